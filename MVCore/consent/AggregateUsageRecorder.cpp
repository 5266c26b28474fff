/*
 * Turns event texts into capped counters, and those counters into a report's bucketed values on
 * request. An event must pass the parse, the rate window and the pairing of completions with
 * starts before it changes a counter. Work that depends on the gate notes the generation, reads
 * the gate with the recorder's lock free, then locks and compares the generation, so a discard in
 * between makes it give up.
 */
#include "MVCore/consent/AggregateUsageRecorder.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "MVCore/consent/AnalyticsEventParsing.h"
#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

namespace {

// Adds one but saturates: at 1'000'000 the sum is 1'000'001 and min brings it back, so the
// addition can never overflow.
void raise(std::int64_t& counter) {
    counter = std::min(counter + 1, AggregateUsageRecorder::counterCap);
}

// Run this only with lock_ released: an observer may call back into the recorder, and std::mutex
// is not recursive.
void callEach(const std::vector<std::function<void()>>& observers) {
    for (const auto& observer : observers) observer();
}

}  // namespace

// The clock's epoch is unspecified, so only the difference between two readings has a meaning.
double AggregateUsageRecorder::steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Starting the window at minus infinity makes the first reading lie infinitely far past it, so the
// first event opens a window without a special case.
AggregateUsageRecorder::AggregateUsageRecorder(std::shared_ptr<InstallIDStore> installIDs,
                                               MonotonicClock monotonicNow, std::int64_t maxEventsPerWindow)
    : installIDs_(std::move(installIDs)),
      monotonicNow_(std::move(monotonicNow)),
      maxEventsPerWindow_(maxEventsPerWindow),
      windowStart_(-std::numeric_limits<double>::infinity()) {}

void AggregateUsageRecorder::deliver(const UsageEvent& event) {
    const std::lock_guard guard(lock_);
    const auto fact = analytics_parsing::parse(event.name);
    // An unparseable text does not use a slot of the window.
    if (!fact || !admitted(monotonicNow_())) {
        ++dropped_;
        return;
    }
    // A completion must have an outstanding start; the window slot stays
    // used.
    if (std::holds_alternative<ScanCompletedEvent>(*fact) &&
        counters_.scansCompleted >= counters_.scansStarted) {
        // With two starts and two completions counted, a third completion ends here, which keeps
        // scansCompleted at or below scansStarted.
        ++dropped_;
        return;
    }
    ++accepted_;
    std::visit(Overloaded{
                   [this](ScanStartedEvent) { raise(counters_.scansStarted); },
                   [this](ScanCompletedEvent) { raise(counters_.scansCompleted); },
                   [this](AnalyticsCleanupMode mode) {
                       raise(mode == AnalyticsCleanupMode::trash ? counters_.cleanupsTrash
                                                                 : counters_.cleanupsPermanent);
                   },
                   [this](AnalyticsReclaimableBucket bucket) {
                       // Comparing enumerators works only while they are declared from the
                       // smallest bucket to the largest.
                       counters_.reclaimable = std::max(counters_.reclaimable, bucket);
                   },
                   [this](AnalyticsScreen screen) { counters_.screens.insert(screen); },
                   [this](FullDiskAccessEvent state) { counters_.fullDiskAccess = state.granted; },
               },
               *fact);
}

// Fixed-window limit; the caller holds lock_. With a limit of 50 and a window opened at 10.0, the
// 51st event at 10.9 is refused, while one at 11.0 opens a new window and takes its first slot.
// Refused events do not raise windowCount_.
bool AggregateUsageRecorder::admitted(double now) {
    // A clock that went backwards opens a new window rather than stalling
    // admission until it catches up.
    if (now < windowStart_ || now - windowStart_ >= windowSeconds) {
        windowStart_ = now;
        windowCount_ = 0;
    }
    if (windowCount_ >= maxEventsPerWindow_) return false;
    ++windowCount_;
    return true;
}

void AggregateUsageRecorder::discardPending() {
    std::vector<std::function<void()>> observers;
    {
        const std::lock_guard guard(lock_);
        ++generation_;
        counters_ = Counters{};
        installIDs_->remove();
        // Copied under the lock because addObserver() may change the vector while the calls below
        // run.
        observers = observers_;
    }
    callEach(observers);
}

bool AggregateUsageRecorder::resetInstallID() {
    const std::int64_t generation = currentGeneration();
    if (!gateIsOpen()) return false;
    bool replaced = false;
    std::vector<std::function<void()>> observers;
    {
        const std::lock_guard guard(lock_);
        // The period ended while the gate was read: that discard already
        // forgot the identifier.
        if (generation_ != generation) return false;
        installIDs_->remove();
        counters_ = Counters{};
        // Raised before the new identifier is requested, so a report built under the old one is
        // out of date even if creation fails. The observers are told in that case too, and the
        // result is false.
        ++generation_;
        // Created at once, so that the new identifier exists from now on.
        replaced = installIDs_->currentOrCreate().has_value();
        observers = observers_;
    }
    callEach(observers);
    return replaced;
}

// Leaves the counters as they are: the caller clears them through resetCounters() with the
// generation returned here, once the report is dealt with.
std::optional<AggregateUsageRecorder::BuiltReport> AggregateUsageRecorder::buildReport(
    const AnalyticsEnvironment& environment) {
    const std::int64_t generation = currentGeneration();
    if (!gateIsOpen()) return std::nullopt;
    // Held until the report is complete, so identifier, counters and generation all come from one
    // period.
    const std::lock_guard guard(lock_);
    if (generation_ != generation) return std::nullopt;
    const auto installID = installIDs_->currentOrCreate();
    if (!installID) return std::nullopt;

    std::vector<AnalyticsScreen> screens(counters_.screens.begin(), counters_.screens.end());
    // The set iterates in enumerator order; sorting by raw value makes the report's order
    // independent of how the enum is declared.
    std::ranges::sort(screens,
                      [](AnalyticsScreen a, AnalyticsScreen b) { return rawValue(a) < rawValue(b); });
    AnalyticsReport report{
        .installID = *installID,
        .consentPolicy = environment.consentPolicy,
        .appVersion = environment.appVersion,
        .macosMajor = environment.macosMajor,
        .arch = environment.arch,
        .uiLanguage = environment.uiLanguage,
        .fullDiskAccess = counters_.fullDiskAccess,
        .scansStarted = analyticsCountBucket(counters_.scansStarted),
        .scansCompleted = analyticsCountBucket(counters_.scansCompleted),
        .reclaimableFound = counters_.reclaimable,
        .cleanupsCompleted = analyticsCountBucket(counters_.cleanupsTrash + counters_.cleanupsPermanent),
        .cleanupModeTrash = analyticsCountBucket(counters_.cleanupsTrash),
        .cleanupModePermanent = analyticsCountBucket(counters_.cleanupsPermanent),
        .screensUsed = std::move(screens),
    };
    return BuiltReport{std::move(report), generation};
}

// Comparing and clearing in one locked section leaves no gap for a discard. The generation stays
// the same, since the period goes on.
void AggregateUsageRecorder::resetCounters(std::int64_t ifGeneration) {
    const std::lock_guard guard(lock_);
    if (generation_ == ifGeneration) counters_ = Counters{};
}

AggregateUsageRecorder::Counters AggregateUsageRecorder::counters() const {
    const std::lock_guard guard(lock_);
    return counters_;
}

std::int64_t AggregateUsageRecorder::acceptedEvents() const {
    const std::lock_guard guard(lock_);
    return accepted_;
}

std::int64_t AggregateUsageRecorder::droppedEvents() const {
    const std::lock_guard guard(lock_);
    return dropped_;
}

void AggregateUsageRecorder::setGate(std::weak_ptr<UsageDataGate> gate) {
    const std::lock_guard guard(lock_);
    gate_ = std::move(gate);
}

void AggregateUsageRecorder::addObserver(std::function<void()> observer) {
    const std::lock_guard guard(lock_);
    observers_.push_back(std::move(observer));
}

std::int64_t AggregateUsageRecorder::currentGeneration() const {
    const std::lock_guard guard(lock_);
    return generation_;
}

// A gate never set or already destroyed counts as closed. The local shared pointer keeps the gate
// alive during isOpen(), after lock_ is released.
bool AggregateUsageRecorder::gateIsOpen() const {
    std::shared_ptr<UsageDataGate> gate;
    {
        const std::lock_guard guard(lock_);
        gate = gate_.lock();
    }
    // Read outside the recorder's lock: the gate's lock comes first.
    return gate && gate->isOpen();
}

}  // namespace mvcore
