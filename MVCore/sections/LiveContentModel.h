// The content breakdown of a completed scan as the overview's bar shows it:
// how many bytes each content category holds, how many are free and how many
// the scan did not attribute. A bar is made only from numbers that are
// complete and add up; anything else leaves the section unavailable rather
// than drawing wrong proportions. Main thread only, except the finder.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>
#include <QPointer>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

// The name the bar gives a category ("System", …, "App data", "Unclassified").
QString displayName(mvengine::ContentCategory category);

// The content breakdown as the overview's bar shows it.
struct ContentBar {
    struct Part {
        QString name{};
        std::uint64_t bytes = 0;
        bool isUnclassified = false;
        bool operator==(const Part&) const = default;
    };

    QString sessionID{};
    std::vector<Part> parts{};
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;
    std::uint64_t notScanned = 0;
    std::uint64_t overshoot = 0;  // scanned bytes beyond the volume's used space
    bool isPartial = false;

    // The bar of `breakdown`, or none when its numbers are incomplete or do
    // not add up.
    static std::optional<ContentBar> make(const mvengine::ContentBreakdown& breakdown);
    // The sum of the parts.
    std::uint64_t scannedBytes() const;

    bool operator==(const ContentBar&) const = default;
};

struct ContentPhases {
    struct Finding {
        QString session{};
        bool operator==(const Finding&) const = default;
    };
    struct Ready {
        QString session{};
        ContentBar bar{};
        bool operator==(const Ready&) const = default;
    };
    struct Unavailable {
        QString session{};
        bool operator==(const Unavailable&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Finding, Ready, Unavailable, Idle>;
};

class LiveContentModel final : public PhasedModel<ContentPhases::Phase> {
public:
    using Phases = ContentPhases;
    // Waits between busy answers go through `scheduler`.
    explicit LiveContentModel(std::shared_ptr<MVScheduler> scheduler);

    bool isFinding() const { return is<Phases::Finding>(); }
    // The session of any phase but idle.
    std::optional<QString> session() const;

    // Reads the breakdown of `session` off the main thread.
    void find(const QString& session, std::shared_ptr<ContentBreakdownFinding> finder);
    // Cancels the running read; the phase becomes idle.
    void reset();

private:
    // Reads the breakdown, asking again while the engine is busy, and hands
    // the outcome (absent for any failure) back unless the task was
    // cancelled or the model is gone.
    static QCoro::Task<> findBody(std::stop_token token, QPointer<LiveContentModel> model,
                                  std::shared_ptr<ContentBreakdownFinding> finder, QString session,
                                  std::shared_ptr<MVScheduler> scheduler);
    // Publishes the outcome of a read of `session` while that read is still
    // the one awaited.
    void found(const QString& session, const std::optional<mvengine::ContentBreakdown>& breakdown);

    std::shared_ptr<MVScheduler> scheduler_;
    CancellableTask job_;
};

// A finder with a scripted outcome, a scripted number of busy answers first
// and a count of its calls. Safe to call from any thread.
class MockContentBreakdownFinder final : public ContentBreakdownFinding {
public:
    explicit MockContentBreakdownFinder(mvengine::EngineResult<mvengine::ContentBreakdown> outcome);

    mvengine::EngineResult<mvengine::ContentBreakdown> findContentBreakdown(
        const std::string& sessionId) const override;

    // The calls so far.
    int count() const;
    // How many of the next calls answer busy.
    int busyFirst() const;
    void setBusyFirst(int busy);

private:
    mutable std::mutex mutex_;
    mutable int calls_ = 0;
    mutable int busy_ = 0;
    mvengine::EngineResult<mvengine::ContentBreakdown> outcome_;
};

}  // namespace mvcore
