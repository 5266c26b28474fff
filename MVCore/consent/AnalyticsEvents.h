// The vocabulary of the aggregate usage counts: the six usage events the core
// may record, the text each travels as through the usage-data gate, and the
// enumerated values (screens, cleanup modes, buckets, architecture, language)
// that the counters and the report are made of.
//
// Only buckets and enumerated values ever leave an event: the reclaimable
// byte count becomes its bucket when the event is written as text, and no
// path, name, size or identifier of a user's file is part of any event.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/foundation/Routes.h"

namespace mvengine {
struct CleanupResult;
struct EmptyTrashResult;
}  // namespace mvengine

namespace mvcore {

enum class AnalyticsCleanupMode : std::uint8_t { trash, permanent };

template <>
struct RawValueTable<AnalyticsCleanupMode> {
    static constexpr RawValueCase<AnalyticsCleanupMode> cases[] = {
        {AnalyticsCleanupMode::trash, "trash"},
        {AnalyticsCleanupMode::permanent, "permanent"},
    };
};

// The screens whose use is counted: onboarding pages and Old Files are not.
enum class AnalyticsScreen : std::uint8_t {
    scanning,
    overview,
    summary,
    cleanup,
    large,
    dups,
    apps,
    dev,
    analysis,
    history,
    settings,
};

template <>
struct RawValueTable<AnalyticsScreen> {
    static constexpr RawValueCase<AnalyticsScreen> cases[] = {
        {AnalyticsScreen::scanning, "scanning"}, {AnalyticsScreen::overview, "overview"},
        {AnalyticsScreen::summary, "summary"},   {AnalyticsScreen::cleanup, "cleanup"},
        {AnalyticsScreen::large, "large"},       {AnalyticsScreen::dups, "dups"},
        {AnalyticsScreen::apps, "apps"},         {AnalyticsScreen::dev, "dev"},
        {AnalyticsScreen::analysis, "analysis"}, {AnalyticsScreen::history, "history"},
        {AnalyticsScreen::settings, "settings"},
    };
};

// The screen named like the route; none for the onboarding pages and Old
// Files.
std::optional<AnalyticsScreen> analyticsScreen(Route route);

enum class AnalyticsCountBucket : std::uint8_t { zero, one, twoToFive, sixToTwenty, twentyOnePlus };

template <>
struct RawValueTable<AnalyticsCountBucket> {
    static constexpr RawValueCase<AnalyticsCountBucket> cases[] = {
        {AnalyticsCountBucket::zero, "0"},
        {AnalyticsCountBucket::one, "1"},
        {AnalyticsCountBucket::twoToFive, "2-5"},
        {AnalyticsCountBucket::sixToTwenty, "6-20"},
        {AnalyticsCountBucket::twentyOnePlus, "21+"},
    };
};

// Total: a count of zero or less is `zero`.
AnalyticsCountBucket analyticsCountBucket(std::int64_t count);

// Declared in size order; the recorder keeps the largest bucket by it.
enum class AnalyticsReclaimableBucket : std::uint8_t {
    none,
    lt1gb,
    from1to10gb,
    from10to50gb,
    from50to100gb,
    gt100gb,
};

template <>
struct RawValueTable<AnalyticsReclaimableBucket> {
    static constexpr RawValueCase<AnalyticsReclaimableBucket> cases[] = {
        {AnalyticsReclaimableBucket::none, "none"},
        {AnalyticsReclaimableBucket::lt1gb, "lt1gb"},
        {AnalyticsReclaimableBucket::from1to10gb, "1-10gb"},
        {AnalyticsReclaimableBucket::from10to50gb, "10-50gb"},
        {AnalyticsReclaimableBucket::from50to100gb, "50-100gb"},
        {AnalyticsReclaimableBucket::gt100gb, "gt100gb"},
    };
};

// Gigabytes of the buckets are decimal.
inline constexpr std::uint64_t analyticsBytesPerGB = 1'000'000'000;

AnalyticsReclaimableBucket analyticsReclaimableBucket(std::uint64_t bytes);

enum class AnalyticsArch : std::uint8_t { arm64, x86_64 };

template <>
struct RawValueTable<AnalyticsArch> {
    static constexpr RawValueCase<AnalyticsArch> cases[] = {
        {AnalyticsArch::arm64, "arm64"},
        {AnalyticsArch::x86_64, "x86_64"},
    };
};

enum class AnalyticsLanguage : std::uint8_t { en, de, fr, es };

template <>
struct RawValueTable<AnalyticsLanguage> {
    static constexpr RawValueCase<AnalyticsLanguage> cases[] = {
        {AnalyticsLanguage::en, "en"},
        {AnalyticsLanguage::de, "de"},
        {AnalyticsLanguage::fr, "fr"},
        {AnalyticsLanguage::es, "es"},
    };
};

// The six usage events.
struct CleanupCompletedEvent {
    AnalyticsCleanupMode mode{};
    bool operator==(const CleanupCompletedEvent&) const = default;
};
struct ReclaimableFoundEvent {
    std::uint64_t bytes = 0;
    bool operator==(const ReclaimableFoundEvent&) const = default;
};
struct ScreenUsedEvent {
    AnalyticsScreen screen{};
    bool operator==(const ScreenUsedEvent&) const = default;
};
struct FullDiskAccessEvent {
    bool granted = false;
    bool operator==(const FullDiskAccessEvent&) const = default;
};
struct ScanStartedEvent {
    bool operator==(const ScanStartedEvent&) const = default;
};
struct ScanCompletedEvent {
    bool operator==(const ScanCompletedEvent&) const = default;
};

using AnalyticsEvent = std::variant<CleanupCompletedEvent, ReclaimableFoundEvent, ScreenUsedEvent,
                                    FullDiskAccessEvent, ScanStartedEvent, ScanCompletedEvent>;

// The event as it is submitted to the gate: its text form, e.g.
// "reclaimable_found:1-10gb" or "scan_started".
UsageEvent usageEvent(const AnalyticsEvent& event);

// A Trash cleanup counts only when at least one item really went to the
// Trash; an item that moved but changed on the way does not count.
std::optional<AnalyticsEvent> moveToTrashFinished(const mvengine::CleanupResult& result);
// An Empty Trash counts when at least one item was deleted.
std::optional<AnalyticsEvent> emptyTrashFinished(const mvengine::EmptyTrashResult& result);

}  // namespace mvcore
