/*
 * Turns usage facts into the short texts that pass through the gate, and reads such texts back
 * into facts. An event is written either as a bare name or as a prefix, a colon and a value, and
 * the reader compares against the same constants, so a changed constant changes both directions at
 * once. The byte count of a reclaimable finding is replaced by its bucket while writing, which is
 * why reading gives back a bucket and not the event. The two cleanup functions come before this
 * path: they decide from an engine result whether there is an event at all. No function keeps
 * state between calls.
 */
#include "MVCore/consent/AnalyticsEvents.h"

#include <QLatin1StringView>
#include <QString>

#include <algorithm>

#include "MVCore/consent/AnalyticsEventParsing.h"
#include "MVCore/foundation/Overloaded.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/Trash.h"

namespace mvcore {

namespace {

constexpr QLatin1StringView scanStartedText("scan_started");
constexpr QLatin1StringView scanCompletedText("scan_completed");
constexpr QLatin1StringView cleanupPrefix("cleanup_completed");
constexpr QLatin1StringView reclaimablePrefix("reclaimable_found");
constexpr QLatin1StringView screenPrefix("screen_used");
constexpr QLatin1StringView fullDiskAccessPrefix("full_disk_access");
constexpr QLatin1StringView trueText("true");
constexpr QLatin1StringView falseText("false");

QString withSuffix(QLatin1StringView prefix, QLatin1StringView suffix) {
    QString text = prefix;
    text += u':';
    text += suffix;
    return text;
}

}  // namespace

// The route's raw text is looked up among the screen names, so the two tables must spell a shared
// screen alike. A route renamed on one side only would yield none, and its use would silently go
// uncounted.
std::optional<AnalyticsScreen> analyticsScreen(Route route) {
    return fromRawValue<AnalyticsScreen>(QString(rawValue(route)));
}

// The limits are inclusive: 5 is still twoToFive, 6 begins sixToTwenty and 21 begins
// twentyOnePlus.
AnalyticsCountBucket analyticsCountBucket(std::int64_t count) {
    if (count <= 0) return AnalyticsCountBucket::zero;
    if (count == 1) return AnalyticsCountBucket::one;
    if (count <= 5) return AnalyticsCountBucket::twoToFive;
    if (count <= 20) return AnalyticsCountBucket::sixToTwenty;
    return AnalyticsCountBucket::twentyOnePlus;
}

// The upper limits are exclusive: 999'999'999 bytes give lt1gb, 1'000'000'000 give from1to10gb,
// and exactly 100 GB gives gt100gb. The tests must stay in rising order, because each one relies
// on the smaller sizes having returned already.
AnalyticsReclaimableBucket analyticsReclaimableBucket(std::uint64_t bytes) {
    if (bytes == 0) return AnalyticsReclaimableBucket::none;
    if (bytes < 1 * analyticsBytesPerGB) return AnalyticsReclaimableBucket::lt1gb;
    if (bytes < 10 * analyticsBytesPerGB) return AnalyticsReclaimableBucket::from1to10gb;
    if (bytes < 50 * analyticsBytesPerGB) return AnalyticsReclaimableBucket::from10to50gb;
    if (bytes < 100 * analyticsBytesPerGB) return AnalyticsReclaimableBucket::from50to100gb;
    return AnalyticsReclaimableBucket::gt100gb;
}

// The visit needs a handler for each alternative, so a new event type does not compile until it
// has a text here. The reader has no such check and must be extended by hand.
UsageEvent usageEvent(const AnalyticsEvent& event) {
    const QString name = std::visit(
        Overloaded{
            [](const CleanupCompletedEvent& e) { return withSuffix(cleanupPrefix, rawValue(e.mode)); },
            [](const ReclaimableFoundEvent& e) {
                return withSuffix(reclaimablePrefix, rawValue(analyticsReclaimableBucket(e.bytes)));
            },
            [](const ScreenUsedEvent& e) { return withSuffix(screenPrefix, rawValue(e.screen)); },
            [](const FullDiskAccessEvent& e) {
                return withSuffix(fullDiskAccessPrefix, e.granted ? trueText : falseText);
            },
            [](const ScanStartedEvent&) { return QString(scanStartedText); },
            [](const ScanCompletedEvent&) { return QString(scanCompletedText); },
        },
        event);
    return UsageEvent{name};
}

std::optional<AnalyticsEvent> moveToTrashFinished(const mvengine::CleanupResult& result) {
    // An empty item list gives false and so no event. Many trashed items still make one event,
    // since the cleanup is counted and not its items.
    const bool trashed = std::ranges::any_of(result.items, [](const mvengine::ItemResult& item) {
        return std::holds_alternative<mvengine::ItemOutcomeTrashed>(item.outcome);
    });
    if (!trashed) return std::nullopt;
    return CleanupCompletedEvent{AnalyticsCleanupMode::trash};
}

std::optional<AnalyticsEvent> emptyTrashFinished(const mvengine::EmptyTrashResult& result) {
    const bool deleted = std::ranges::any_of(result.items, [](const mvengine::EmptyTrashItemResult& item) {
        return std::holds_alternative<mvengine::EmptyTrashOutcomeDeleted>(item.outcome);
    });
    if (!deleted) return std::nullopt;
    return CleanupCompletedEvent{AnalyticsCleanupMode::permanent};
}

namespace analytics_parsing {

std::optional<Parsed> parse(QStringView text) {
    if (text == scanStartedText) return ScanStartedEvent{};
    if (text == scanCompletedText) return ScanCompletedEvent{};
    // The split is at the first colon, so "screen_used:large:x" leaves the suffix "large:x", which
    // names no screen. A bare name followed by a colon matches no prefix below and is refused too.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) return std::nullopt;
    const QStringView prefix = text.first(colon);
    const QStringView suffix = text.sliced(colon + 1);
    if (prefix == cleanupPrefix) {
        // An unknown suffix does not return here; it falls through to the none at the end, as in
        // the other branches.
        if (const auto mode = fromRawValue<AnalyticsCleanupMode>(suffix)) return *mode;
    } else if (prefix == reclaimablePrefix) {
        if (const auto bucket = fromRawValue<AnalyticsReclaimableBucket>(suffix)) return *bucket;
    } else if (prefix == screenPrefix) {
        if (const auto screen = fromRawValue<AnalyticsScreen>(suffix)) return *screen;
    } else if (prefix == fullDiskAccessPrefix) {
        if (suffix == trueText) return FullDiskAccessEvent{true};
        if (suffix == falseText) return FullDiskAccessEvent{false};
    }
    return std::nullopt;
}

}  // namespace analytics_parsing

}  // namespace mvcore
