/*
 * Pins down the texts in which usage facts are counted and the rules that decide whether something
 * is counted at all. usageEvent turns an event into a name, with a payload after a colon where it
 * has one, and parse turns such a name back into a fact or refuses it. Exact amounts are reduced
 * to buckets on the way. The last tests cover the step before that, where the result of a cleanup
 * or of emptying the trash becomes an event or nothing.
 */
#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/consent/AnalyticsEventParsing.h"
#include "MVCore/consent/AnalyticsEvents.h"
#include "MVEngine/CleanupPlans.h"
#include "MVEngine/Trash.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using analytics_parsing::parse;
using analytics_parsing::Parsed;

// The name is the whole of what these tests compare, so payloads have to show up in it.
QString textOf(const AnalyticsEvent& event) {
    return usageEvent(event).name;
}

TEST(AnalyticsEventsTest, ReclaimableBytesTravelOnlyAsTheirDecimalGigabyteBucket) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Gigabytes are decimal, and each bucket includes its lower limit and excludes its upper one:
    // 999,999,999 bytes is still lt1gb and one byte more is 1-10gb. Zero has a bucket of its own,
    // and the largest 64-bit value must land in the top one without overflowing.
    const Case cases[] = {
        {0, "reclaimable_found:none"},
        {1, "reclaimable_found:lt1gb"},
        {999'999'999, "reclaimable_found:lt1gb"},
        {1'000'000'000, "reclaimable_found:1-10gb"},
        {9'999'999'999, "reclaimable_found:1-10gb"},
        {10'000'000'000, "reclaimable_found:10-50gb"},
        {49'999'999'999, "reclaimable_found:10-50gb"},
        {50'000'000'000, "reclaimable_found:50-100gb"},
        {99'999'999'999, "reclaimable_found:50-100gb"},
        {100'000'000'000, "reclaimable_found:gt100gb"},
        {UINT64_MAX, "reclaimable_found:gt100gb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(ReclaimableFoundEvent{c.bytes}), QString::fromLatin1(c.text)) << c.bytes;
    }
}

// Parsing does not restore the event but the fact that can be counted. For 12,000,000,000 bytes
// that is the bucket from10to50gb, as the amount cannot be recovered from the text. Events with no
// payload, and the access event with its flag, come back as themselves.
TEST(AnalyticsEventsTest, EachEventHasItsTextAndParsesBackToItsFact) {
    struct Case {
        AnalyticsEvent event;
        const char* text;
        Parsed fact;
    };
    const Case cases[] = {
        {CleanupCompletedEvent{AnalyticsCleanupMode::trash}, "cleanup_completed:trash",
         AnalyticsCleanupMode::trash},
        {CleanupCompletedEvent{AnalyticsCleanupMode::permanent}, "cleanup_completed:permanent",
         AnalyticsCleanupMode::permanent},
        {ReclaimableFoundEvent{12'000'000'000}, "reclaimable_found:10-50gb",
         AnalyticsReclaimableBucket::from10to50gb},
        {ScreenUsedEvent{AnalyticsScreen::dups}, "screen_used:dups", AnalyticsScreen::dups},
        {ScreenUsedEvent{AnalyticsScreen::settings}, "screen_used:settings", AnalyticsScreen::settings},
        {FullDiskAccessEvent{true}, "full_disk_access:true", FullDiskAccessEvent{true}},
        {FullDiskAccessEvent{false}, "full_disk_access:false", FullDiskAccessEvent{false}},
        {ScanStartedEvent{}, "scan_started", ScanStartedEvent{}},
        {ScanCompletedEvent{}, "scan_completed", ScanCompletedEvent{}},
    };
    for (const auto& c : cases) {
        const QString text = textOf(c.event);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // The expected fact is wrapped in an optional, so a refused text shows up as a mismatch
        // and nothing empty is dereferenced.
        EXPECT_EQ(parse(text), std::optional<Parsed>(c.fact)) << c.text;
    }
}

TEST(AnalyticsEventsTest, TheParserRefusesEveryTextTheCoreDoesNotWrite) {
    // The match covers the whole text, with no trimming and no folding of case. A raw byte count
    // after reclaimable_found is refused as well, so an exact amount cannot enter the counts
    // through the parser.
    const char* refused[] = {
        "cleanup_completed:Trash",    // wrong case
        "scan_started:",              // a colon after an event without payload
        "full_disk_access:",          // empty suffix
        "screen_used:oldFiles",       // not a counted screen
        "screen_used:welcome",        // onboarding pages are not counted
        "cleanup_completed:trash:x",  // only the first colon splits
        "Scan_started",
        "scan_started ",
        "",
        ":",
        "reclaimable_found:12000000000",
        "full_disk_access:TRUE",
        "unknown:trash",
    };
    for (const char* text : refused) {
        EXPECT_EQ(parse(QString::fromLatin1(text)), std::nullopt) << text;
    }
}

TEST(AnalyticsEventsTest, OnlyScreensOutsideOnboardingAndOldFilesAreCounted) {
    // Walks all routes, so a route added later is expected to be counted until it is listed as an
    // exception here.
    for (const Route route : allCases<Route>()) {
        const auto screen = analyticsScreen(route);
        const bool uncounted = route == Route::welcome || route == Route::setup || route == Route::access ||
                               route == Route::oldFiles;
        EXPECT_EQ(screen.has_value(), !uncounted) << rawValue(route).data();
        if (screen) {
            // Screen and route share their raw text, so renaming one without the other fails here.
            EXPECT_EQ(rawValue(*screen), rawValue(route));
        }
    }
}

TEST(AnalyticsEventsTest, CountsFallIntoTheirBuckets) {
    // Upper limits are inclusive: 5 is still twoToFive and 6 starts the next bucket, just as 20
    // and 21 do. A negative count is treated as zero.
    const std::pair<std::int64_t, AnalyticsCountBucket> cases[] = {
        {-3, AnalyticsCountBucket::zero},
        {0, AnalyticsCountBucket::zero},
        {1, AnalyticsCountBucket::one},
        {2, AnalyticsCountBucket::twoToFive},
        {5, AnalyticsCountBucket::twoToFive},
        {6, AnalyticsCountBucket::sixToTwenty},
        {20, AnalyticsCountBucket::sixToTwenty},
        {21, AnalyticsCountBucket::twentyOnePlus},
        {1'000'000, AnalyticsCountBucket::twentyOnePlus},
    };
    for (const auto& [count, bucket] : cases) EXPECT_EQ(analyticsCountBucket(count), bucket) << count;
}

// Raw values are matched character by character. "DE" and "X86_64" fail on case and "permanent "
// on its trailing space; oldFiles exists as a route but not as a counted screen.
TEST(AnalyticsEventsTest, RawValuesConstructOnlyByExactMatch) {
    EXPECT_EQ(fromRawValue<AnalyticsCountBucket>(u"21+"), AnalyticsCountBucket::twentyOnePlus);
    EXPECT_EQ(fromRawValue<AnalyticsReclaimableBucket>(u"1-10gb"), AnalyticsReclaimableBucket::from1to10gb);
    EXPECT_EQ(fromRawValue<AnalyticsArch>(u"x86_64"), AnalyticsArch::x86_64);
    EXPECT_EQ(fromRawValue<AnalyticsLanguage>(u"de"), AnalyticsLanguage::de);
    EXPECT_EQ(fromRawValue<AnalyticsLanguage>(u"DE"), std::nullopt);
    EXPECT_EQ(fromRawValue<AnalyticsArch>(u"X86_64"), std::nullopt);
    EXPECT_EQ(fromRawValue<AnalyticsCleanupMode>(u"permanent "), std::nullopt);
    EXPECT_EQ(fromRawValue<AnalyticsScreen>(u"oldFiles"), std::nullopt);
}

// All items share one id, so the tests below depend on the outcome alone.
mvengine::ItemResult item(mvengine::ItemOutcome outcome) {
    return {.itemId = "i", .outcome = std::move(outcome)};
}

TEST(AnalyticsEventsTest, ATrashCleanupCountsOnlyWhenAnItemReallyWentToTheTrash) {
    mvengine::CleanupResult changedOnly;
    // None of these outcomes is a move to the trash. That includes Deleted: an item removed
    // directly must not turn the run into a trash cleanup.
    changedOnly.items = {item(mvengine::ItemOutcomeChangedDuringClean{"/t/a"}),
                         item(mvengine::ItemOutcomeInUse{}), item(mvengine::ItemOutcomeDeleted{})};
    EXPECT_EQ(moveToTrashFinished(changedOnly), std::nullopt);
    EXPECT_EQ(moveToTrashFinished(mvengine::CleanupResult{}), std::nullopt);

    // Built on a copy of the three uncounted items, so one trashed item at the end is enough
    // despite the others.
    mvengine::CleanupResult oneTrashed = changedOnly;
    oneTrashed.items.push_back(item(mvengine::ItemOutcomeTrashed{"/t/b"}));
    EXPECT_EQ(moveToTrashFinished(oneTrashed),
              std::optional<AnalyticsEvent>(CleanupCompletedEvent{AnalyticsCleanupMode::trash}));
}

TEST(AnalyticsEventsTest, AnEmptyTrashCountsWhenOneItemAmongFailuresWasDeleted) {
    mvengine::EmptyTrashResult failures;
    // Gone is listed with the failures: an item that was no longer there does not count as one
    // deleted by this run.
    failures.items = {{"a", mvengine::EmptyTrashOutcomeLocked{true}},
                      {"b", mvengine::EmptyTrashOutcomeFailed{}},
                      {"c", mvengine::EmptyTrashOutcomeGone{}}};
    EXPECT_EQ(emptyTrashFinished(failures), std::nullopt);

    // Placed at index 1, between a and b, so a check of just the first or the last item would miss
    // it.
    failures.items.insert(failures.items.begin() + 1, {"d", mvengine::EmptyTrashOutcomeDeleted{}});
    const auto event = emptyTrashFinished(failures);
    ASSERT_TRUE(event.has_value());
    // Emptying the trash shares its text with a permanent cleanup, so the two cannot be told apart
    // in the counts.
    EXPECT_EQ(usageEvent(*event).name, QStringLiteral("cleanup_completed:permanent"));
}

}  // namespace
}  // namespace mvcore
