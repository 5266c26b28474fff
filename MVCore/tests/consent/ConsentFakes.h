// Stand-ins for the consent layer's collaborators: a backing in memory whose
// writes can be made not to stick, a store whose saves the test releases one
// by one, and recording sinks, diagnostics and evidence. They note what
// happened, in order, in one shared log where the order matters.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/consent/ConsentCollaborators.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/foundation/Date.h"

namespace mvcore::testing {

using Log = std::shared_ptr<std::vector<std::string>>;

inline Log makeLog() {
    return std::make_shared<std::vector<std::string>>();
}

// 5 January 2025, 10:20:30 UTC, plus `extra`: when the consent tests decide.
inline Date at(std::chrono::milliseconds extra = std::chrono::milliseconds{0}) {
    using namespace std::chrono;
    return Date(sys_days{2025y / January / 5} + 10h + 20min + 30s + extra);
}

// Keys in memory. A key named in `failing` keeps its old value on a write,
// which then answers false.
class MemoryBacking final : public ConsentBacking {
public:
    std::optional<QVariant> object(const QString& key) const override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool write(const QByteArray& bytes, const QString& key) override {
        ++writes[key];
        if (failing.contains(key)) return false;
        values[key] = bytes;
        return true;
    }

    std::map<QString, QVariant> values;
    std::set<QString> failing;
    std::map<QString, int> writes;
};

// Loads what it is given; each save is noted and either answered at once or
// held until `release`.
class ScriptedStore final : public UsageDataConsentStore {
public:
    explicit ScriptedStore(UsageDataConsentLoad loaded = std::nullopt, Log log = makeLog())
        : loaded(std::move(loaded)), log(std::move(log)) {}

    UsageDataConsentLoad load() override { return loaded; }

    QCoro::Task<UsageDataConsentSave> save(UsageDataConsentRecord record) override {
        saves.push_back(record);
        log->push_back(record.granted ? "save grant" : "save withdrawal");
        if (!holds) co_return answer();
        auto slot = std::make_shared<Slot>();
        held.push_back(slot);
        // Named first: GCC 12 destroys an owning temporary in a co_await twice.
        Hold hold{slot};
        const UsageDataConsentSave outcome = co_await hold;
        co_return outcome;
    }

    // Ends the oldest held save with `failing`'s answer at the time.
    void release() {
        std::shared_ptr<Slot> slot = held.front();
        held.pop_front();
        slot->outcome = answer();
        slot->waiting.resume();
    }

    UsageDataConsentLoad loaded;
    Log log;
    bool holds = false;
    bool failing = false;
    std::vector<UsageDataConsentRecord> saves;

private:
    struct Slot {
        std::coroutine_handle<> waiting;
        UsageDataConsentSave outcome;
    };
    struct Hold {
        std::shared_ptr<Slot> slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) const noexcept { slot->waiting = waiting; }
        UsageDataConsentSave await_resume() const { return slot->outcome; }
    };

    UsageDataConsentSave answer() const {
        if (failing) return std::unexpected(UsageDataConsentStoreError::notSaved);
        return {};
    }

    std::deque<std::shared_ptr<Slot>> held;
};

// Counts deliveries and discards under its own lock; a delivery after the
// latest discard, with no reopening between, is counted as late.
class RecordingSink final : public UsageEventSink {
public:
    explicit RecordingSink(Log log = makeLog()) : log_(std::move(log)) {}

    void deliver(const UsageEvent& event) override {
        const std::lock_guard lock(mutex_);
        delivered_.push_back(event);
        if (discarded_) ++late_;
    }
    void discardPending() override {
        const std::lock_guard lock(mutex_);
        ++discards_;
        discarded_ = true;
        log_->push_back("discardPending");
    }

    std::vector<UsageEvent> delivered() const {
        const std::lock_guard lock(mutex_);
        return delivered_;
    }
    int discards() const {
        const std::lock_guard lock(mutex_);
        return discards_;
    }
    int late() const {
        const std::lock_guard lock(mutex_);
        return late_;
    }

private:
    mutable std::mutex mutex_;
    Log log_;
    std::vector<UsageEvent> delivered_;
    int discards_ = 0;
    bool discarded_ = false;
    int late_ = 0;
};

class RecordingDiagnostics final : public AppDiagnostics {
public:
    explicit RecordingDiagnostics(Log log = makeLog()) : log(std::move(log)) {}
    bool setEnabled(bool enabled) override {
        switches.push_back(enabled);
        log->push_back(enabled ? "diagnostics on" : "diagnostics off");
        return enabled;
    }
    void recordError(const QStringList& addresses) override { errors.push_back(addresses); }

    Log log;
    std::vector<bool> switches;
    std::vector<QStringList> errors;
};

class RecordingEvidence final : public ConsentEvidenceRecording {
public:
    void record(ConsentEvidenceDecision decision) override { decisions.push_back(decision); }
    std::vector<ConsentEvidenceDecision> decisions;
};

class FakeInstallIDResetter final : public UsageInstallIDResetting {
public:
    bool resetInstallID() override {
        ++resets;
        return answers;
    }
    bool answers = true;
    int resets = 0;
};

}  // namespace mvcore::testing
