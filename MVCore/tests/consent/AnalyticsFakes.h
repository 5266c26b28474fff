// Stand-ins for the aggregate recorder's collaborators: an install
// identifier store in memory whose creation can be made to fail, and a clock
// the test moves by hand.
#pragma once

#include <QString>

#include <mutex>
#include <optional>

#include "MVCore/consent/AggregateUsageRecorder.h"

namespace mvcore::testing {

class MemoryInstallIDStore final : public InstallIDStore {
public:
    std::optional<QString> current() override {
        const std::lock_guard guard(lock_);
        return stored_;
    }
    std::optional<QString> currentOrCreate() override {
        const std::lock_guard guard(lock_);
        if (!stored_ && !failCreation) {
            ++created_;
            stored_ = QStringLiteral("%1").arg(created_, 32, 16, QLatin1Char('0'));
        }
        return stored_;
    }
    void remove() override {
        const std::lock_guard guard(lock_);
        stored_.reset();
    }
    int created() const {
        const std::lock_guard guard(lock_);
        return created_;
    }

    bool failCreation = false;  // set before use

private:
    mutable std::mutex lock_;
    std::optional<QString> stored_;
    int created_ = 0;
};

// Seconds that move only when the test says so.
struct ManualClock {
    double now = 100.0;
    AggregateUsageRecorder::MonotonicClock function() {
        return [this] { return now; };
    }
};

}  // namespace mvcore::testing
