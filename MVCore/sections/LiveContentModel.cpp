/*
 * Reads a session's content breakdown, checks that its figures balance, and publishes either a bar
 * or an unavailable phase. Calling find cancels the previous job, enters Finding and starts the
 * findBody coroutine, which asks the finder through sectionCall and tries again while it is busy.
 * The last answer goes to found, which accepts it only while the phase still awaits that session
 * and lets ContentBar::make decide between Ready and Unavailable. The mock finder at the end plays
 * back a scripted outcome, with its counters behind a mutex.
 */
#include "MVCore/sections/LiveContentModel.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/sections/SectionCall.h"

namespace mvcore {

namespace {

using mvengine::ContentBreakdown;
using mvengine::ContentCategory;
using mvengine::EngineError;
using mvengine::EngineResult;

// A busy engine is asked at most this often, this many seconds apart.
constexpr int busyAttempts = 40;
// The loop waits after the last busy answer too, so a finder that stays busy costs 40 x 0.025 = 1
// second of waiting.
constexpr double busyWait = 0.025;

constexpr std::uint64_t largestBytes = std::numeric_limits<std::uint64_t>::max();

// The sum, or none when it does not fit in 64 bits: a wrapped total could
// add up by accident and draw a bar with wrong proportions.
std::optional<std::uint64_t> checkedAdd(std::optional<std::uint64_t> a, std::uint64_t b) {
    // Compares before adding, so nothing wraps: with a at the maximum and b = 1, the room left is
    // 0 and the result is none. A none passed in stays none, which lets callers chain sums and
    // test once at the end.
    if (!a || b > largestBytes - *a) return std::nullopt;
    return *a + b;
}

// The categories that hold bytes in bar order: largest first, equal sizes in
// the engine's order, the unclassified remainder last whatever its size.
std::vector<ContentBar::Part> barParts(const std::vector<mvengine::CategoryBytes>& categories) {
    std::vector<mvengine::CategoryBytes> classified;
    std::vector<mvengine::CategoryBytes> unclassified;
    for (const mvengine::CategoryBytes& category : categories) {
        if (category.allocatedBytes == 0) continue;
        if (category.category == ContentCategory::Unclassified) {
            unclassified.push_back(category);
        } else {
            classified.push_back(category);
        }
    }
    // Equal sizes keep the engine's order only because the sort is stable; std::sort could swap
    // them between runs of different input.
    std::stable_sort(classified.begin(), classified.end(),
                     [](const mvengine::CategoryBytes& a, const mvengine::CategoryBytes& b) {
                         return a.allocatedBytes > b.allocatedBytes;
                     });
    classified.insert(classified.end(), unclassified.begin(), unclassified.end());

    std::vector<ContentBar::Part> parts;
    parts.reserve(classified.size());
    for (const mvengine::CategoryBytes& category : classified) {
        parts.push_back({.name = displayName(category.category),
                         .bytes = category.allocatedBytes,
                         .isUnclassified = category.category == ContentCategory::Unclassified});
    }
    return parts;
}

}  // namespace

QString displayName(ContentCategory category) {
    switch (category) {
        case ContentCategory::System: return QStringLiteral("System");
        case ContentCategory::Apps: return QStringLiteral("Apps");
        case ContentCategory::Caches: return QStringLiteral("Caches");
        case ContentCategory::Developer: return QStringLiteral("Developer");
        case ContentCategory::Documents: return QStringLiteral("Documents");
        case ContentCategory::Media: return QStringLiteral("Media");
        case ContentCategory::Downloads: return QStringLiteral("Downloads");
        case ContentCategory::Trash: return QStringLiteral("Trash");
        case ContentCategory::AppData: return QStringLiteral("App data");
        case ContentCategory::Unclassified: return QStringLiteral("Unclassified");
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler can
    // warn when a new category lacks a name.
    return QStringLiteral("Unclassified");
}

std::optional<ContentBar> ContentBar::make(const ContentBreakdown& breakdown) {
    // Both optionals are dereferenced further down, so this test has to come first.
    if (breakdown.accounting == mvengine::Accounting::Unknown || !breakdown.scannedBytes || !breakdown.volume)
        return std::nullopt;

    std::optional<std::uint64_t> categorySum = 0;
    for (const mvengine::CategoryBytes& category : breakdown.categories)
        categorySum = checkedAdd(categorySum, category.allocatedBytes);
    const std::uint64_t scanned = *breakdown.scannedBytes;
    if (!categorySum || *categorySum != scanned) return std::nullopt;

    // Every byte of the volume is scanned, not scanned or free, up to the
    // overshoot by which the scan counted more than the volume uses.
    const mvengine::VolumeBreakdown& volume = *breakdown.volume;
    // For example, capacity 500, free 200, scanned 320, not scanned 0 and overshoot 20 balance:
    // 320 + 0 + 200 = 500 + 20.
    const std::optional<std::uint64_t> scannedAndNot = checkedAdd(scanned, volume.notScannedBytes);
    const std::optional<std::uint64_t> accounted = checkedAdd(scannedAndNot, volume.availableBytes);
    const std::optional<std::uint64_t> capacityAndOvershoot =
        checkedAdd(volume.capacityBytes, volume.overshootBytes);
    // A breakdown of zeros would balance as 0 = 0, so zero capacity is refused separately.
    if (!accounted || !capacityAndOvershoot || volume.capacityBytes == 0 ||
        *accounted != *capacityAndOvershoot)
        return std::nullopt;

    // Incomplete coverage does not prevent a bar as long as the sums balance; it only sets
    // isPartial.
    return ContentBar{.sessionID = QString::fromStdString(breakdown.sessionId),
                      .parts = barParts(breakdown.categories),
                      .capacity = volume.capacityBytes,
                      .available = volume.availableBytes,
                      .notScanned = volume.notScannedBytes,
                      .overshoot = volume.overshootBytes,
                      .isPartial = breakdown.coverage != mvengine::Coverage::Complete};
}

std::uint64_t ContentBar::scannedBytes() const {
    // A made bar's parts fit in 64 bits; one built by hand saturates rather
    // than wraps.
    std::uint64_t sum = 0;
    for (const Part& part : parts) sum = checkedAdd(sum, part.bytes).value_or(largestBytes);
    return sum;
}

LiveContentModel::LiveContentModel(std::shared_ptr<MVScheduler> scheduler)
    : PhasedModel(Phases::Idle{}), scheduler_(std::move(scheduler)) {}

std::optional<QString> LiveContentModel::session() const {
    return phaseSession(phase());
}

void LiveContentModel::find(const QString& session, std::shared_ptr<ContentBreakdownFinding> finder) {
    // The session check in found cannot tell two reads of the same session apart. Stopping the
    // older task's token is what keeps its answer from being published.
    job_.cancel();
    setPhase(Phases::Finding{session});
    job_ = CancellableTask::start(&LiveContentModel::findBody, QPointer<LiveContentModel>(this),
                                  std::move(finder), session, scheduler_);
}

void LiveContentModel::reset() {
    // Reading a breakdown has nothing to stop in the engine.
    job_ = {};
    setPhase(Phases::Idle{});
}

// The parameters are taken by value because the coroutine outlives the call that started it, and
// references would dangle after the first suspension. The QPointer turns null if the model is
// destroyed meanwhile.
QCoro::Task<> LiveContentModel::findBody(std::stop_token token, QPointer<LiveContentModel> model,
                                         std::shared_ptr<ContentBreakdownFinding> finder, QString session,
                                         std::shared_ptr<MVScheduler> scheduler) {
    const std::string sessionId = session.toStdString();
    std::optional<ContentBreakdown> breakdown;
    for (int attempt = 1; attempt <= busyAttempts; ++attempt) {
        if (token.stop_requested()) co_return;
        // The lambda shares ownership of the finder, so it stays alive for the call even when the
        // model is gone.
        auto call = [finder, sessionId] { return finder->findContentBreakdown(sessionId); };
        SectionCallOutcome<ContentBreakdown> outcome =
            co_await sectionCall(EngineCallKind::listing, std::move(call), token);
        if (outcome.dropped) co_return;
        breakdown = std::move(outcome.answer);
        if (!outcome.busy) break;
        co_await delay(scheduler, busyWait, token);
    }
    // The wait or the call may resume after a cancel or after the model's destruction, so both are
    // tested right before the model is used, with no suspension in between.
    if (token.stop_requested() || !model) co_return;
    model->found(session, breakdown);
}

void LiveContentModel::found(const QString& session, const std::optional<ContentBreakdown>& breakdown) {
    const auto* finding = std::get_if<Phases::Finding>(&phase());
    if (finding == nullptr || finding->session != session) return;
    std::optional<ContentBar> bar;
    // A breakdown that names another session is treated like a missing one and ends in
    // Unavailable.
    if (breakdown && breakdown->sessionId == session.toStdString()) bar = ContentBar::make(*breakdown);
    if (bar) {
        setPhase(Phases::Ready{session, std::move(*bar)});
    } else {
        setPhase(Phases::Unavailable{session});
    }
}

MockContentBreakdownFinder::MockContentBreakdownFinder(EngineResult<ContentBreakdown> outcome)
    : outcome_(std::move(outcome)) {}

EngineResult<ContentBreakdown> MockContentBreakdownFinder::findContentBreakdown(const std::string&) const {
    {
        // Busy answers count as calls: with two scripted, three calls give Busy, Busy, then the
        // outcome, and count() is 3. The lock covers only the counters, since outcome_ is not
        // changed after construction.
        const std::lock_guard lock(mutex_);
        ++calls_;
        if (busy_ > 0) {
            --busy_;
            return std::unexpected(EngineError::Busy);
        }
    }
    return outcome_;
}

int MockContentBreakdownFinder::count() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

int MockContentBreakdownFinder::busyFirst() const {
    const std::lock_guard lock(mutex_);
    return busy_;
}

void MockContentBreakdownFinder::setBusyFirst(int busy) {
    const std::lock_guard lock(mutex_);
    // Replaces whatever is left of the earlier number instead of adding to it; zero or less means
    // no busy answers.
    busy_ = busy;
}

}  // namespace mvcore
