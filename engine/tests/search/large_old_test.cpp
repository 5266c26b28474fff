// The large-and-old request and what the searches share: exclusion patterns,
// the effective date and age, the Old Files defaults, the criteria
// comparison, selection identifiers, the kinds hierarchy, the helper's date
// format and answer, and the operation context's stop latch, deadline (on
// the operation's own clock) and entry checks.
#include "search/large_old.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "search/large_old_bridge.h"
#include "search/old_files.h"

namespace mvengine::large_old {
namespace {

using old_files::ComponentsRule;
using old_files::ExclusionSet;
using old_files::SuffixRule;

TEST(ExclusionSetTest, PatternsMatchAsTheirFormSays) {
    struct Case {
        std::vector<std::string> patterns;
        const char* path;
        bool directory;
        bool excluded;
    };
    // A "*.ext" rule applies to folders alone and also to a name that is nothing but the suffix.
    // Other patterns compare whole components at the end of the path, so ".git" leaves
    // ".gitignore" alone and a leading slash does not tie "/a/b" to the top. Case is ignored for
    // ASCII letters but not for the accented pair, and ".." is an ordinary component that is not
    // resolved.
    const std::vector<Case> cases = {
        {{"*.app"}, "Apps/X.APP", true, true},
        {{"*.app"}, "Apps/X.APP", false, false},
        {{"*.app"}, ".app", true, true},
        {{".git"}, "src/.GIT", true, true},
        {{".git"}, "src/.gitignore", false, false},
        {{"Library/Application Support/MobileSync"}, "Library/Application Support/MobileSync", true, true},
        {{"Library/Application Support/MobileSync"}, "x/library/application support/mobilesync", true, true},
        {{"Library/Application Support/MobileSync"}, "Application Support/MobileSync", true, false},
        {{"/a/b"}, "z/a/b", false, true},
        {{"a/../b"}, "a/../b", false, true},
        {{"*.app"}, "x/..", true, false},
        {{"\xc3\x89t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9", false, false},
        {{}, "anything", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExclusionSet::compile(c.patterns).matches(c.path, c.directory), c.excluded)
            << c.path << (c.directory ? " (folder)" : " (file)");
    }
}

TEST(ExclusionSetTest, UnreadablePatternsAreIgnoredAndSpellingsOfOneRuleAgree) {
    // The first four start with a star but are not a star, a dot and a plain extension: no suffix,
    // no dot, or a slash inside. The rest have no component left once empty parts and "." are
    // dropped. Keeping such a rule with nothing in it could match every path.
    for (const char* ignored : {"*", "*.", "*abc", "*.a/b", "", "/", "./", "//."}) {
        const std::vector<std::string> patterns{ignored};
        const ExclusionSet set = ExclusionSet::compile(patterns);
        EXPECT_TRUE(set.rules().empty()) << '"' << ignored << '"';
        EXPECT_FALSE(set.matches(std::string(ignored) + "/x", true));
    }
    const std::vector<std::string> spelled{"//a/./b", "A/B", "*.APP"};
    const ExclusionSet set = ExclusionSet::compile(spelled);
    // Rules keep the order and number of the patterns; the two spellings of "a/b" become equal
    // rules but are not merged.
    ASSERT_EQ(set.rules().size(), 3u);
    // The doubled slash and the "." drop out, and "A/B" is lowered, so both compile to the
    // components "a" and "b".
    EXPECT_EQ(set.rules()[0], old_files::Rule(ComponentsRule{{"a", "b"}}));
    EXPECT_EQ(set.rules()[1], set.rules()[0]);
    EXPECT_EQ(set.rules()[2], old_files::Rule(SuffixRule{".app"}));
}

// Sets just the two fields that dating a file depends on; the others keep their defaults.
Query request_with(std::optional<OldDateRule> rule, std::int64_t now) {
    Query query;
    query.date_rule = rule;
    query.now_secs = now;
    return query;
}

TEST(DatedTest, EffectiveDateAndAgeFollowTheRule) {
    // A fixed present makes the expected ages independent of the day the test runs.
    constexpr std::int64_t now = 1'700'000'000;
    constexpr std::int64_t day = secondsPerDay;
    struct Case {
        const char* name;
        std::optional<OldDateRule> rule;
        std::int64_t atime;
        std::int64_t mtime;
        std::optional<std::int64_t> lastUsed;
        Dated expected;
    };
    // Expected values are the date in seconds, the age in whole days and the source. Without a
    // rule the last use replaces the modification time even when it is earlier, and no source is
    // given; the rule with last use takes the latest of the three. A date ahead of now is pulled
    // back to now, for an age of 0. The far past would overflow a plain subtraction, and its age
    // stops at the largest 32-bit value.
    const std::vector<Case> cases = {
        {"equal times count as mtime", OldDateRule::BothAtimeMtime, now - 10 * day, now - 10 * day, {},
         {now - 10 * day, 10, OldDateSource::Mtime}},
        {"the later of both", OldDateRule::BothAtimeMtime, now - 2 * day, now - 9 * day, {},
         {now - 2 * day, 2, OldDateSource::Atime}},
        {"an mtime an hour ahead is now", OldDateRule::BothAtimeMtime, now - day, now + 3600, {},
         {now, 0, OldDateSource::Mtime}},
        {"mtime alone", OldDateRule::Mtime, now - day, now - 3 * day, {}, {now - 3 * day, 3, OldDateSource::Mtime}},
        {"atime alone", OldDateRule::Atime, now - day, now - 3 * day, {}, {now - day, 1, OldDateSource::Atime}},
        {"legacy takes an earlier last use", std::nullopt, now - day, now - 3 * day, now - 30 * day,
         {now - 30 * day, 30, std::nullopt}},
        {"legacy without last use takes mtime", std::nullopt, now - day, now - 3 * day, {},
         {now - 3 * day, 3, std::nullopt}},
        {"with last use only when it is later than both", OldDateRule::WithSpotlight, now - 5 * day, now - 3 * day,
         now - 30 * day, {now - 3 * day, 3, OldDateSource::Mtime}},
        {"a recent last use wins", OldDateRule::WithSpotlight, now - 50 * day, now - 60 * day, now - day,
         {now - day, 1, OldDateSource::Spotlight}},
        {"the far negative end saturates the age", OldDateRule::Mtime, std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::int64_t>::min(), {},
         {std::numeric_limits<std::int64_t>::min(), 4'294'967'295u, OldDateSource::Mtime}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request_with(c.rule, now).dated(c.atime, c.mtime, c.lastUsed), c.expected) << c.name;
    }
}

TEST(DatedTest, DateCriteriaAreInclusive) {
    // The dates and ages below are handed in ready-made and need not agree with each other, so the
    // bounds can be tried one at a time.
    Query query = request_with(OldDateRule::Mtime, 1000 * secondsPerDay);
    query.min_age_days = 10;
    query.used_from_secs = 100;
    query.used_to_secs = 200;
    // Date 100 and age 10 sit exactly on two limits and 200 on the third. The failing calls below
    // step over one limit each, by one: 99, 201 and an age of 9.
    EXPECT_TRUE(query.date_matches({100, 10, {}}));
    EXPECT_TRUE(query.date_matches({200, 900, {}}));
    EXPECT_FALSE(query.date_matches({99, 900, {}}));
    EXPECT_FALSE(query.date_matches({201, 900, {}}));
    EXPECT_FALSE(query.date_matches({150, 9, {}}));
}

TEST(QueryTest, ADateRuleSwitchesOnTheOldFilesDefaults) {
    LargeOldQuery query;
    query.dateRule = OldDateRule::Mtime;
    query.maxResults = 10;
    const Query request = to_request(query, 5, 7);
    // The expected bounds are 20 x 1024 x 1024 and 2 x 1024 x 1024 x 1024 bytes.
    EXPECT_EQ(request.min_bytes, 20'971'520u);
    EXPECT_EQ(request.max_bytes, 2'147'483'648u);
    ASSERT_TRUE(request.exclusions.has_value());
    EXPECT_EQ(*request.exclusions, defaultOldFileExclusions());
    EXPECT_EQ(request.exclusions->size(), 12u);
    EXPECT_EQ(request.now_secs, 5);
    // The query asks for 10 rows but the caller's limit of 7 holds.
    EXPECT_EQ(request.result_cap, 7u);
    EXPECT_EQ(request.progress, nullptr);

    // A list that is present but empty says "exclude nothing" and has to survive as it is.
    // Likewise the explicit minimum of 1 below is not replaced by the default.
    query.exclusions = std::vector<std::string>{};
    query.minBytes = 1;
    EXPECT_EQ(to_request(query, 5, 7).exclusions, std::vector<std::string>{}) << "only an absent list takes defaults";
    EXPECT_EQ(to_request(query, 5, 7).min_bytes, 1u);

    LargeOldQuery kindsOnly;
    kindsOnly.kinds = {"public.movie"};
    const Query legacy = to_request(kindsOnly, 5, 7);
    // Without a date rule no default is filled in, so all three stay absent.
    EXPECT_FALSE(legacy.min_bytes || legacy.max_bytes || legacy.exclusions);
}

TEST(QueryTest, SameCriteriaIgnoresTheRowCountButNotTheKindsOrder) {
    LargeOldQuery base;
    base.minBytes = 10;
    base.kinds = {"public.movie", "public.audio"};
    base.maxResults = 5;
    // The largest possible limit keeps the cap out of the way, so the row count of the query alone
    // differs in the first comparison.
    const Query request = to_request(base, 100, std::numeric_limits<std::uint64_t>::max());
    LargeOldQuery moreRows = base;
    moreRows.maxResults = 1000;
    EXPECT_TRUE(same_criteria(moreRows, request));
    LargeOldQuery swapped = base;
    std::swap(swapped.kinds[0], swapped.kinds[1]);
    // Kinds are compared as a list in order, so the same two kinds swapped count as other
    // criteria, although they would match the same files.
    EXPECT_FALSE(same_criteria(swapped, request));

    LargeOldQuery ruled;
    ruled.dateRule = OldDateRule::BothAtimeMtime;
    LargeOldQuery explicitBounds;
    explicitBounds.minBytes = oldFilesMinBytes;
    explicitBounds.maxBytes = oldFilesMaxBytes;
    explicitBounds.exclusions = defaultOldFileExclusions();
    // The bounds and exclusions are spelled out to equal the defaults, which leaves the missing
    // date rule as the one difference.
    EXPECT_FALSE(same_criteria(explicitBounds, to_request(ruled, 1, 1))) << "the rule differs";
    // The query itself has no bounds, while the request built from it has the defaults filled in.
    // They still compare equal, so the comparison has to take the defaults into account on the
    // query's side.
    EXPECT_TRUE(same_criteria(ruled, to_request(ruled, 1, 1)));
}

TEST(SelectionIdTest, IdsArePathFreeHexPerPathAndPerSession) {
    LargeOldItem item;
    item.path = "/data/movie.mp4";
    item.device = 2049;
    item.inode = 77;
    LargeOldItem other = item;
    other.path = "/data/movie2.mp4";
    // The second differs from the first in its path alone, the third in its session alone. A set
    // drops equal entries, so three left over means that either difference changes the id.
    const std::set<std::string> ids{large_old_bridge::selection_id("session-1", item),
                                    large_old_bridge::selection_id("session-1", other),
                                    large_old_bridge::selection_id("session-2", item)};
    EXPECT_EQ(ids.size(), 3u);
    for (const std::string& id : ids) {
        EXPECT_EQ(id.size(), 32u);
        // An id made of lowercase hex digits alone has no room for a slash or a readable name.
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
    // The same session and item give the same id again, so a selection can be found by computing
    // it anew.
    EXPECT_EQ(large_old_bridge::selection_id("session-1", item), large_old_bridge::selection_id("session-1", item));
}

TEST(KindsTest, ConformanceFollowsTheHierarchy) {
    struct Case {
        const char* type;
        const char* kind;
        bool conforms;
    };
    // Conformance follows parents upwards over several steps and does not run back down, so
    // "public.data" is not "public.text". The kind is compared without regard to case, and a type
    // equals itself in any case, but its parents are found under the exact spelling only:
    // "Public.MPEG-4" conforms to "public.mpeg-4" and not to "public.movie".
    const std::vector<Case> cases = {
        {"com.apple.quicktime-movie", "public.movie", true},
        {"com.apple.quicktime-movie", "public.audiovisual-content", true},
        {"com.apple.quicktime-movie", "public.data", true},
        {"com.apple.quicktime-movie", "public.audio", false},
        {"com.apple.application-bundle", "public.executable", true},
        {"com.apple.application-bundle", "public.data", true},
        {"com.apple.disk-image-udif", "public.archive", true},
        {"com.adobe.pdf", "public.data", true},
        {"public.mpeg-4", "PUBLIC.MOVIE", true},
        {"Public.MPEG-4", "public.mpeg-4", true},
        {"Public.MPEG-4", "public.movie", false},
        {"public.data", "public.data", true},
        {"public.data", "public.text", false},
        {"public.folder", "public.data", false},
        {"public.folder", "public.folder", true},
    };
    for (const Case& c : cases) EXPECT_EQ(uti_conforms(c.type, c.kind), c.conforms) << c.type << " / " << c.kind;
    // No kinds means no restriction, so even a file of unknown type passes. Once a kind is asked
    // for, an unknown type fails, and with several kinds one match is enough.
    EXPECT_TRUE(kinds_match({}, std::nullopt));
    EXPECT_FALSE(kinds_match({"public.data"}, std::nullopt));
    EXPECT_TRUE(kinds_match({"public.audio", "public.movie"}, std::string("public.avi")));
}

TEST(MetadataDateTest, DatesReadAsTheyArePrinted) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // The first three rows are one instant: 12:00 at +0200 and 08:30 at -0130 are both 10:00 UTC.
    // Second 60 is accepted and runs into the next minute, and a day past the end of its month
    // runs into the next, but month 13, hour 24, minute 60 and day 0 are refused. The row giving
    // -1 is a valid date just before 1970, which is why a failure is an empty optional and not a
    // number.
    const std::vector<Case> cases = {
        {"2024-03-01 10:00:00 +0000", 1'709'287'200},
        {"2024-03-01 12:00:00 +0200", 1'709'287'200},
        {"2024-03-01 08:30:00 -0130", 1'709'287'200},
        {"  2024-03-01 10:00:00 +0000 trailing", 1'709'287'200},
        {"2016-12-31 23:59:60 +0000", 1'483'228'800},
        {"2023-02-30 00:00:00 +0000", 1'677'715'200},  // read as 2 March
        {"1969-12-31 23:59:59 +0000", -1},
        {"+2024-03-01 10:00:00 +0000", 1'709'287'200},
        {"2024-13-01 10:00:00 +0000", std::nullopt},
        {"2024-03-01 24:00:00 +0000", std::nullopt},
        {"2024-03-01 10:00:00 +000", std::nullopt},
        {"2024-03-01 10:00:00 +00:0", std::nullopt},
        {"2024-03-00 10:00:00 +0000", std::nullopt},
        {"2024-03-01 10:60:00 +0000", std::nullopt},
        {"2024-03-01 10:00:00", std::nullopt},
        {"(null)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_mdls_date(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(MetadataAnswerTest, AnAnswerHoldsTwoPiecesPerFile) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the literal; as a plain C string it would end at the first
    // NUL. Three NULs separate four pieces, two for each of the two files.
    const auto two = split_answer("a\0b\0c\0d"sv, 2);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ((*two)[3], "d");
    EXPECT_FALSE(split_answer("a\0b\0c\0d\0"sv, 2).has_value()) << "a trailing NUL makes five pieces";
    EXPECT_FALSE(split_answer("a\0b\0c"sv, 2).has_value());
    // One NUL separates two pieces even when both are empty, so an empty value counts as an answer
    // and not as a missing one.
    EXPECT_TRUE(split_answer("\0"sv, 1).has_value()) << "two empty values";
    // Trimming takes off the white space around the text and leaves the placeholder for a missing
    // value as it is.
    EXPECT_EQ(trim(" \t(null)\n"), "(null)");
}

// ---------------------------------------------------------------------------
// The operation context

class LargeOperationContextTest : public ::testing::Test {
public:
    LifecycleDomain domain;
    // What the operation's clock reads; it moves only when a test moves it.
    std::shared_ptr<MonotonicInstant> reading = std::make_shared<MonotonicInstant>(MonotonicInstant{});

    // The lambda holds its own share of the pointer, so the clock stays valid for as long as the
    // context keeps it, and a later write through the fixture's pointer is what it reads next.
    OperationClock clock() const {
        return [reading = reading] { return *reading; };
    }

    // Goes through the steps a real search takes: reserve a place in the domain, enter it, and
    // hand over the lease. The same reservation is passed twice, as the one reserved and the one
    // entered, because the context refuses parts in which the two differ.
    EnteredLargeParts entered() {
        auto reservation = domain.reserve(LifecycleOperationKind::LargeSearch);
        EXPECT_TRUE(reservation.has_value());
        auto lease = lifecycle::enter(domain.impl(), *reservation, LifecycleOperationKind::LargeSearch);
        EXPECT_TRUE(lease.has_value());
        return EnteredLargeParts{domain.impl(), *reservation, std::move(*lease), *reservation};
    }

    // Counts from the test clock's present reading, so a test has to set the reading before it
    // asks for a deadline.
    MonotonicInstant in(std::chrono::seconds offset) const { return *reading + offset; }
};

TEST_F(LargeOperationContextTest, ALifecycleStopLatches) {
    EnteredLargeParts parts = entered();
    // Copied out now, because the parts are moved into the context and the test still needs the
    // reservation to request the stop.
    const LifecycleReservation reservation = parts.reservation;
    auto context =
        LargeOperationContext::from_entered(std::move(parts), in(std::chrono::seconds(30)), clock(), nullptr);
    ASSERT_TRUE(context.has_value());
    const derived_scope::Check check = LargeOperationContext::owned_scope_check(*context);
    EXPECT_TRUE((*check)().has_value());
    ASSERT_TRUE(domain.requestStop(reservation).has_value());
    EXPECT_EQ((*check)().error(), EngineError::Cancelled);
    // Takes the request back behind the domain's back. A context that merely looked at the flag
    // would carry on from here.
    reservation.impl()->slot->stopRequested.store(false);
    EXPECT_EQ((*check)().error(), EngineError::Cancelled) << "the latch never clears";
    EXPECT_TRUE((*context)->stopped());
    // The latch reaches the other entry points too; a new child is refused with the helper's own
    // word for a stop.
    EXPECT_EQ((*context)->enter_child().error(), HelperFailure::Stopped);
}

TEST_F(LargeOperationContextTest, APassedDeadlineAloneIsDeadlineExceededAndAStopWinsOverIt) {
    auto context =
        LargeOperationContext::from_entered(entered(), in(std::chrono::seconds(-1)), clock(), nullptr);
    ASSERT_TRUE(context.has_value());
    // The clock is read only now and then, but a passed deadline is seen
    // at the first check and at every one after it.
    for (int check = 0; check < 40; ++check) {
        ASSERT_EQ((*context)->check().error(), EngineError::DeadlineExceeded) << check;
    }
    // The deadline lies a second in the past, but the time left ends at zero and does not go
    // negative.
    EXPECT_EQ((*context)->remaining(), std::chrono::nanoseconds::zero());
    EXPECT_EQ((*context)->enter_child().error(), HelperFailure::TimedOut);

    bool outside = false;
    // The predicate refers to the local flag, which is declared first and so outlives the context.
    auto stoppable = LargeOperationContext::from_entered(entered(), in(std::chrono::seconds(-1)), clock(),
                                                         [&outside] { return outside; });
    ASSERT_TRUE(stoppable.has_value());
    outside = true;
    // Both reasons hold at this point, the deadline has passed and a stop is asked for, and the
    // stop is the one reported.
    EXPECT_EQ((*stoppable)->check().error(), EngineError::Cancelled);
    outside = false;
    // The outside flag is down again, so this answer comes from what the context remembered at the
    // previous check.
    EXPECT_EQ((*stoppable)->check().error(), EngineError::Cancelled);
}

// The deadline is an instant of the operation's clock, and only that clock
// judges it: not the walk's checks, nor the time left, nor a child's
// admission may read the real clock. The operation's clock starts an hour
// before the steady clock's own start (so the real clock has long passed the
// deadline) or an hour before its last instant (so the real clock never
// reaches it); either way the deadline passes exactly when the operation's
// clock reaches it.
TEST_F(LargeOperationContextTest, TheOperationsClockAloneJudgesTheDeadline) {
    struct Case {
        const char* name;
        MonotonicInstant start;
    };
    const std::vector<Case> cases = {
        {"the real clock far past the deadline", MonotonicInstant{} - std::chrono::hours(1)},
        {"the real clock far before the deadline", MonotonicInstant::max() - std::chrono::hours(1)},
    };
    // Turns a result into text, so that a failed comparison names the error it got.
    const auto outcome = [](const EngineResult<void>& checked) {
        return checked ? std::string("passed") : std::string(caseName(checked.error()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *reading = c.start;
        auto context =
            LargeOperationContext::from_entered(entered(), in(std::chrono::seconds(30)), clock(), nullptr);
        ASSERT_TRUE(context.has_value());
        int passed = 0;
        // Forty checks cover at least two readings of the clock at one in sixteen, so a wrong
        // clock would have been noticed.
        for (int check = 0; check < 40; ++check) passed += (*context)->check().has_value() ? 1 : 0;
        EXPECT_EQ(passed, 40) << "checks passed before the deadline";
        EXPECT_EQ((*context)->remaining(), std::chrono::seconds(30));
        EXPECT_TRUE((*context)->enter_child().has_value());

        *reading = c.start + std::chrono::seconds(29);
        // The time left is worked out from the clock at the moment of asking: 30 - 29 = 1 second,
        // without a check in between.
        EXPECT_EQ((*context)->remaining(), std::chrono::seconds(1));
        EXPECT_TRUE((*context)->enter_child().has_value());

        *reading = c.start + std::chrono::seconds(30);
        // The walk reads the clock on every sixteenth check only.
        EngineResult<void> checked;
        // Sixteen checks in a row are sure to include one that reads the clock, wherever the count
        // stood after the forty above. The loop ends at the first failure, so the line after it
        // tests the very next check.
        for (int check = 0; check < 16 && checked.has_value(); ++check) checked = (*context)->check();
        EXPECT_EQ(outcome(checked), "DeadlineExceeded");
        EXPECT_EQ(outcome((*context)->check()), "DeadlineExceeded") << "a passed deadline stays passed";
        EXPECT_EQ((*context)->remaining(), std::chrono::nanoseconds::zero());
        const auto late = (*context)->enter_child();
        EXPECT_TRUE(!late.has_value() && late.error() == HelperFailure::TimedOut);
    }
}

TEST_F(LargeOperationContextTest, EntryChecksHandThePartsBackWithTheirReason) {
    EnteredLargeParts mismatched = entered();
    // A second reservation from the same domain is valid in itself but is not the one the lease
    // was entered under.
    mismatched.entry = *domain.reserve(LifecycleOperationKind::LargeSearch);
    auto rejected = LargeOperationContext::from_entered(std::move(mismatched), in(std::chrono::seconds(30)),
                                                        clock(), nullptr);
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error().reason, 3);
    // After a refusal the caller owns the parts again, lease included, and can still leave the
    // search properly; had they been dropped, nothing would be left to release.
    EXPECT_TRUE(rejected.error().parts.lease.slot() != nullptr) << "the parts come back whole";

    auto context =
        LargeOperationContext::from_entered(entered(), in(std::chrono::seconds(30)), clock(), nullptr);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ((*context)->remaining(), std::chrono::seconds(30));
    auto child = (*context)->enter_child();
    // The child needs no reservation of its own here; the entered search and the time left are
    // enough to admit it.
    ASSERT_TRUE(child.has_value()) << "a metadata child is admitted under the entered search";
}

}  // namespace
}  // namespace mvengine::large_old
