// The values of an Old Files search: sizes in binary units and their
// overflow, validation with its messages in order, the query and the saved
// settings made from filters, result keys, results from the engine and from
// the last-scan record, and the texts of health, cloud-only files and load
// reports.
#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/OldFilesValues.h"
#include "QtPrinting.h"

namespace mvcore {
namespace old_files_values_test {

using mvengine::LargeOldQuery;
using Error = OldFilesValidationError;
using Unit = OldFilesSizeUnit;

// The "MB" and "GB" of these tests are binary: 2^20 and 2^30 bytes, so 1 GB is 1024 MB.
constexpr std::uint64_t mib = 1'048'576;
constexpr std::uint64_t gib = 1'073'741'824;

// Sets the minimum and leaves the other fields as a new query has them, so two calls with the same
// size compare equal, which the stamp test relies on.
LargeOldQuery queryAbove(std::uint64_t minBytes) {
    LargeOldQuery query;
    query.minBytes = minBytes;
    return query;
}

// The starting point of the tests that change a field or two: 5 MB to 1 GB, at least 30 days old,
// one root, no last-used range, the rest at its defaults. It has to pass validation as it stands,
// or the error lists expected below would also hold errors that the changes did not cause.
OldFilesFilters validFilters() {
    OldFilesFilters filters;
    filters.minSize = {5, Unit::mb};
    filters.maxSize = {1, Unit::gb};
    filters.age.days = 30;
    filters.roots = {"/data"};
    return filters;
}

TEST(OldFilesValuesTest, UnitsReadTheirRawValuesAndCountInPowersOfTwo) {
    EXPECT_EQ(allCases<Unit>(), (std::array<Unit, 3>{Unit::byte, Unit::mb, Unit::gb}));
    EXPECT_EQ(selectableSizeUnits, (std::array<Unit, 2>{Unit::mb, Unit::gb}));
    // Goes to text and back, so two units sharing a raw value, or one that cannot be read back,
    // would show up here.
    for (const Unit unit : allCases<Unit>()) EXPECT_EQ(fromRawValue<Unit>(QString(rawValue(unit))), unit);
    // Raw values are matched by case: "GB" is the title of the unit but not its raw value, so the
    // two cannot stand in for each other.
    EXPECT_EQ(fromRawValue<Unit>(u"GB"), std::nullopt);
    EXPECT_EQ(fromRawValue<Unit>(u"kb"), std::nullopt);
    EXPECT_EQ(bytesPerUnit(Unit::byte), 1u);
    EXPECT_EQ(bytesPerUnit(Unit::mb), mib);
    EXPECT_EQ(bytesPerUnit(Unit::gb), gib);
    EXPECT_EQ(englishTitle(Unit::byte), QStringLiteral("bytes"));
    EXPECT_EQ(englishTitle(Unit::mb), QStringLiteral("MB"));
    EXPECT_EQ(englishTitle(Unit::gb), QStringLiteral("GB"));
}

TEST(OldFilesValuesTest, SizesConvertOnlyWholeUnitsAndNeverWrap) {
    // Zero is a whole number of any unit, so the largest one, GB, is chosen.
    EXPECT_EQ(OldFilesSize::representing(0), (OldFilesSize{0, Unit::gb}));
    EXPECT_EQ(OldFilesSize::exact(0), (OldFilesSize{0, Unit::gb}));
    // 1536 bytes is no whole number of MB, so representing() falls back to bytes, while exact()
    // below gives nothing for the same count.
    EXPECT_EQ(OldFilesSize::representing(1536), (OldFilesSize{1536, Unit::byte}));
    EXPECT_EQ(OldFilesSize::exact(1536), std::nullopt);
    EXPECT_EQ(OldFilesSize::representing(3 * mib), (OldFilesSize{3, Unit::mb}));
    EXPECT_EQ(OldFilesSize::representing(20'971'520), (OldFilesSize{20, Unit::mb}));
    // This is also 2048 whole MB; the larger unit wins when both fit.
    EXPECT_EQ(OldFilesSize::representing(2'147'483'648), (OldFilesSize{2, Unit::gb}));

    // 1536 / 1024 leaves a remainder, and a conversion gives nothing rather than a rounded size.
    EXPECT_EQ((OldFilesSize{1536, Unit::mb}).converted(Unit::gb), std::nullopt) << "1.5 GiB";
    EXPECT_EQ((OldFilesSize{2, Unit::gb}).converted(Unit::mb), (OldFilesSize{2048, Unit::mb}));
    // Both are 2^30 bytes, but equality looks at number and unit. Compare bytes() where only the
    // amount matters.
    EXPECT_NE((OldFilesSize{1, Unit::gb}), (OldFilesSize{1024, Unit::mb})) << "sizes keep their unit";

    const OldFilesSize huge{17'179'869'184, Unit::gb};  // 2^34 GiB = 2^64 bytes
    // In 64 bits the product would wrap to 0, and a huge limit would pass for an empty one.
    EXPECT_EQ(huge.bytes(), std::nullopt);
    // The count in MB would be 2^44, which fits well in 64 bits; the conversion still fails
    // because the size has no byte count.
    EXPECT_EQ(huge.converted(Unit::mb), std::nullopt);
    // (2^34 - 1) * 2^30 = 2^64 - 2^30, so one GB less than the size above still fits.
    EXPECT_EQ((OldFilesSize{17'179'869'183, Unit::gb}).bytes(), 17'179'869'183 * gib) << "the last that fits";
    EXPECT_EQ((OldFilesSize{std::numeric_limits<std::uint64_t>::max(), Unit::byte}).bytes(),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(OldFilesValuesTest, AgesKnowTheirPresets) {
    EXPECT_EQ(OldFilesAge{}.days, 180);
    EXPECT_FALSE(OldFilesAge{}.isCustom());
    EXPECT_FALSE(OldFilesAge{90}.isCustom());
    EXPECT_FALSE(OldFilesAge{365}.isCustom());
    // One day off the preset of 90 is enough to be custom; there is no rounding to the nearest
    // preset.
    EXPECT_TRUE(OldFilesAge{91}.isCustom());
    EXPECT_EQ(OldFilesAge::presetTitle(90), QStringLiteral("90 days"));
    // Day counts are grouped by thousands, unlike the folder counts in the health message, which
    // stay plain.
    EXPECT_EQ(OldFilesAge::presetTitle(1000), QStringLiteral("1,000 days"));
}

TEST(OldFilesValuesTest, ValidationReportsEveryErrorInItsOrder) {
    // Each case edits a fresh copy of the valid filters through a plain function pointer, so its
    // lambda cannot capture anything. The errors are listed in the order validate() must return
    // them.
    struct Case {
        const char* name;
        void (*change)(OldFilesFilters&);
        std::vector<Error> errors;
    };
    const Case cases[] = {
        {"valid", [](OldFilesFilters&) {}, {}},
        {"minimum above maximum, maximum zero",
         [](OldFilesFilters& f) {
             // 5 MB is above 0, so a zero maximum brings two errors, the comparison first and the
             // zero after it.
             f.minSize = {5, Unit::mb};
             f.maxSize = {0, Unit::mb};
         },
         {Error::minAboveMax(), Error::maxIsZero()}},
        {"minimum too large, maximum zero: no comparison",
         [](OldFilesFilters& f) {
             // The minimum has no byte count, so there is nothing to compare with the maximum. The
             // maximum is still checked by itself and reported as zero.
             f.minSize = {17'179'869'184, Unit::gb};
             f.maxSize = {0, Unit::mb};
         },
         {Error::sizeTooLarge(OldFilesSizeBound::minimum), Error::maxIsZero()}},
        {"both too large",
         [](OldFilesFilters& f) {
             f.minSize = {17'179'869'184, Unit::gb};
             f.maxSize = {17'179'869'184, Unit::gb};
         },
         {Error::sizeTooLarge(OldFilesSizeBound::minimum), Error::sizeTooLarge(OldFilesSizeBound::maximum)}},
        {"maximum too large",
         [](OldFilesFilters& f) {
             // The minimum stays at a valid 5 MB, yet no minAboveMax is expected: the comparison
             // needs a byte count on both sides.
             f.maxSize = {17'179'869'184, Unit::gb};
         },
         {Error::sizeTooLarge(OldFilesSizeBound::maximum)}},
        {"age zero", [](OldFilesFilters& f) { f.age.days = 0; }, {Error::ageBelowOne()}},
        {"age negative", [](OldFilesFilters& f) { f.age.days = -3; }, {Error::ageBelowOne()}},
        {"age past 32 bits", [](OldFilesFilters& f) { f.age.days = 4'294'967'296; }, {Error::ageTooLarge()}},
        {"age at 32 bits", [](OldFilesFilters& f) { f.age.days = 4'294'967'295; }, {}},
        {"range reversed",
         [](OldFilesFilters& f) {
             // The start is one second after the end, the smallest reversal there is.
             f.usedFromSecs = 100;
             f.usedToSecs = 99;
         },
         {Error::rangeFromAfterTo()}},
        {"range of one instant",
         [](OldFilesFilters& f) {
             // Equal ends are a valid range, so the check must refuse a start after the end and
             // not one equal to it.
             f.usedFromSecs = 100;
             f.usedToSecs = 100;
         },
         {}},
        {"range open at its end", [](OldFilesFilters& f) { f.usedFromSecs = 100; }, {}},
        {"a home and an empty root",
         [](OldFilesFilters& f) {
             // The list has two entries and still gives noRoots, so a check of the list's length
             // alone would not do. The error comes once, not once per entry.
             f.roots = {"~", ""};
         },
         {Error::noRoots()}},
        {"no roots", [](OldFilesFilters& f) { f.roots.clear(); }, {Error::noRoots()}},
        {"everything at once",
         [](OldFilesFilters& f) {
             // Neither size has a byte count, so minAboveMax and maxIsZero are absent. The order
             // is sizes, age, range, roots, and the two empty roots share one error.
             f.minSize = {17'179'869'184, Unit::gb};
             f.maxSize = {17'179'869'184, Unit::gb};
             f.age.days = 0;
             f.usedFromSecs = 2;
             f.usedToSecs = 1;
             f.roots = {"", ""};
         },
         {Error::sizeTooLarge(OldFilesSizeBound::minimum), Error::sizeTooLarge(OldFilesSizeBound::maximum),
          Error::ageBelowOne(), Error::rangeFromAfterTo(), Error::noRoots()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, so one case's change cannot leak into the next.
        OldFilesFilters filters = validFilters();
        c.change(filters);
        EXPECT_EQ(filters.validate(), c.errors);
        // Filters without errors must also give a query, here with a limit of 1000 results; the
        // rest of the loop is for the rejected cases.
        if (c.errors.empty()) {
            EXPECT_NO_THROW((void)filters.query(1000));
            continue;
        }
        // query() validates by itself, so a caller that skips validate() gets an exception and not
        // a query made from bad filters.
        try {
            (void)filters.query(1000);
            // Reached only when query() returned. It marks the test as failed without leaving it,
            // so the remaining cases still run.
            ADD_FAILURE() << "no rejection";
        } catch (const OldFilesRejection& rejection) {
            EXPECT_EQ(rejection.errors, c.errors) << "one rejection carries every error";
        }
    }
}

TEST(OldFilesValuesTest, EveryMessageIsExactAndKeepsOrderAndDuplicates) {
    // Built by hand and not by validate(), so it can hold errors that exclude one another, such as
    // an age both too small and too large, and the same error twice.
    const OldFilesRejection rejection{{Error::sizeTooLarge(OldFilesSizeBound::minimum),
                                       Error::sizeTooLarge(OldFilesSizeBound::maximum), Error::minAboveMax(),
                                       Error::maxIsZero(), Error::ageBelowOne(), Error::ageTooLarge(),
                                       Error::rangeFromAfterTo(), Error::noRoots(), Error::noRoots()}};
    // There is one message per error at the same position; the repeated noRoots gives its sentence
    // twice.
    EXPECT_EQ(rejection.messages(),
              (std::vector<QString>{
                  QStringLiteral("The minimum size is too large."),
                  QStringLiteral("The maximum size is too large."),
                  QStringLiteral("The minimum size must not be larger than the maximum size."),
                  QStringLiteral("The maximum size must be greater than zero."),
                  QStringLiteral("The age must be at least 1 day."),
                  QStringLiteral("The age is too large."),
                  QStringLiteral("The last-used start date must not be later than the end date."),
                  QStringLiteral("Choose at least one folder to search."),
                  QStringLiteral("Choose at least one folder to search."),
              }));
    EXPECT_TRUE(OldFilesRejection{}.messages().empty());
}

TEST(OldFilesValuesTest, AnOverflowingSizeGivesNoSettingsAndNoQuery) {
    OldFilesFilters filters = validFilters();
    filters.maxSize = {17'179'869'184, Unit::gb};
    // The same overflow is reported in two ways: engineSettings() returns nothing, while query()
    // throws. Callers have to handle both.
    EXPECT_EQ(filters.engineSettings(), std::nullopt);
    EXPECT_THROW((void)filters.query(1000), OldFilesRejection);

    // Starts again from valid filters, because the oversized maximum would by itself keep the
    // settings empty and hide what the age does.
    filters = validFilters();
    filters.age.days = -1;
    EXPECT_EQ(filters.engineSettings(), std::nullopt) << "a negative day count cannot be stored";
    // 2^32, one more than a 32-bit day count can hold.
    filters.age.days = 4'294'967'296;
    EXPECT_EQ(filters.engineSettings(), std::nullopt);
    // Zero days can be stored, although validate() refuses it with ageBelowOne. Having settings
    // therefore does not mean that a query can be made.
    filters.age.days = 0;
    EXPECT_TRUE(filters.engineSettings().has_value()) << "settings do no validation of their own";
}

TEST(OldFilesValuesTest, TheQueryCarriesTheFiltersButNotRootsSortOrGroup) {
    OldFilesFilters filters = validFilters();
    // Sets one end of the range only, so the query must leave the other end without a value.
    filters.usedToSecs = 1'600'000'000;
    filters.dateRule = mvengine::OldDateRule::Atime;
    // An empty list has to reach the query as an empty list. The result key treats a query that
    // names no exclusions like one with the default ones, so leaving the list out would not say
    // the same.
    filters.exclusions = {};
    filters.sort = mvengine::OldFilesSort::Name;
    filters.group = mvengine::OldFilesGroup::Folder;
    // The argument becomes maxResults. Sizes are turned into bytes on the way, 5 MB into 5,242,880
    // and 1 GB into 1,073,741,824.
    const LargeOldQuery query = filters.query(1000);
    const LargeOldQuery expected{.minBytes = 5 * mib,
                                 .minAgeDays = 30,
                                 .kinds = {},
                                 .maxResults = 1000,
                                 .dateRule = mvengine::OldDateRule::Atime,
                                 .maxBytes = gib,
                                 .usedFromSecs = std::nullopt,
                                 .usedToSecs = 1'600'000'000,
                                 .exclusions = std::vector<std::string>{},
                                 .controlMarker = std::nullopt};
    EXPECT_EQ(query, expected) << "empty exclusions are still sent";
}

TEST(OldFilesValuesTest, SettingsRoundTripInTheUnitsTheyAreShownIn) {
    const OldFilesFilters defaults = OldFilesFilters::defaults();
    // The defaults are pinned from three sides: a default-made object, the sizes as shown, and the
    // engine's own default settings. A change to one of them has to be made in the others.
    EXPECT_EQ(defaults, OldFilesFilters{});
    EXPECT_EQ(defaults.minSize, (OldFilesSize{20, Unit::mb}));
    EXPECT_EQ(defaults.maxSize, (OldFilesSize{2, Unit::gb}));
    EXPECT_EQ(defaults.engineSettings(), mvengine::defaultOldFilesSettings());

    // The settings keep byte counts and no units, so a size comes back equal only if it was
    // already in the largest unit that holds it whole. That is true of 1 GB here and of the 1536
    // bytes set next.
    OldFilesFilters filters = validFilters();
    filters.minSize = {1536, Unit::byte};
    // A time before 1970 must survive the round trip, so the sign may not be lost.
    filters.usedFromSecs = -5;
    filters.exclusions = {"*.iso"};
    filters.sort = mvengine::OldFilesSort::OldestFirst;
    filters.group = mvengine::OldFilesGroup::Kind;
    const std::optional<mvengine::OldFilesSettings> settings = filters.engineSettings();
    // Ends the test if there are no settings, as the lines below dereference them.
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->minBytes, 1536u);
    EXPECT_EQ(settings->maxBytes, gib);
    EXPECT_EQ(settings->ageDays, 30u);
    EXPECT_EQ(OldFilesFilters::fromEngine(*settings), filters);

    // 1024 MB is stored as 1,073,741,824 bytes and read back as 1 GB: the same amount, but unequal
    // as a size.
    filters.maxSize = {1024, Unit::mb};
    EXPECT_EQ(OldFilesFilters::fromEngine(*filters.engineSettings()).maxSize, (OldFilesSize{1, Unit::gb}))
        << "a size entered in another unit comes back in the one that represents it";
}

TEST(OldFilesValuesTest, ResultKeysIgnoreWhatDoesNotChooseFiles) {
    const LargeOldQuery query = validFilters().query(1000);
    LargeOldQuery reordered = query;
    // The same patterns in reverse order. Dereferencing the list relies on query() having filled
    // it in.
    reordered.exclusions = std::vector<std::string>(query.exclusions->rbegin(), query.exclusions->rend());
    // The key leaves out kinds, result limit and control marker, so results of queries that differ
    // only in these cannot be told apart by key.
    reordered.kinds = {"public.movie"};
    reordered.maxResults = 10;
    reordered.controlMarker = ".marker";
    EXPECT_EQ(OldFilesResultKey::fromQuery(reordered), OldFilesResultKey::fromQuery(query));

    const mvengine::OldFilesSettings defaults = mvengine::defaultOldFilesSettings();
    // Nothing is set here, and its key must equal that of the query with the engine's defaults
    // written out. Missing fields are therefore filled in before keys are compared.
    LargeOldQuery bare;
    LargeOldQuery explicitDefaults;
    explicitDefaults.minBytes = defaults.minBytes;
    explicitDefaults.maxBytes = defaults.maxBytes;
    explicitDefaults.minAgeDays = defaults.ageDays;
    explicitDefaults.dateRule = defaults.dateRule;
    explicitDefaults.exclusions = defaults.exclusions;
    EXPECT_EQ(OldFilesResultKey::fromQuery(bare), OldFilesResultKey::fromQuery(explicitDefaults));

    struct Change {
        const char* name;
        void (*apply)(LargeOldQuery&);
    };
    // One entry for each field that does count. A new query field that affects which files are
    // found belongs here as well as in the key.
    const Change changes[] = {
        {"minimum", [](LargeOldQuery& q) { q.minBytes = 1; }},
        {"maximum", [](LargeOldQuery& q) { q.maxBytes = 1; }},
        {"age", [](LargeOldQuery& q) { q.minAgeDays = 1; }},
        {"used from", [](LargeOldQuery& q) { q.usedFromSecs = 1; }},
        {"used to", [](LargeOldQuery& q) { q.usedToSecs = 1; }},
        {"date rule", [](LargeOldQuery& q) { q.dateRule = mvengine::OldDateRule::WithSpotlight; }},
        {"exclusions", [](LargeOldQuery& q) { q.exclusions->push_back("x"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Works on a copy, so each comparison sees a single changed field.
        LargeOldQuery changed = query;
        change.apply(changed);
        EXPECT_NE(OldFilesResultKey::fromQuery(changed), OldFilesResultKey::fromQuery(query));
    }
}

TEST(OldFilesValuesTest, AnEngineResultKeepsItsRowsCountsAndHealth) {
    mvengine::LargeOldResult engine;
    // The rows come in an order that is neither by id nor by path, and the result must keep it.
    engine.items = {
        {.selectionId = "s2",
         .displayPath = "/b",
         .allocatedBytes = 9,
         .mtimeSecs = 5,
         .lastUsedSecs = 6,
         .ageDays = 400,
         .uti = "public.data",
         .dateSource = mvengine::OldDateSource::Atime,
         .dateSecs = 6},
        {.selectionId = "s1",
         .displayPath = "/a",
         .allocatedBytes = 8,
         .mtimeSecs = 4,
         .lastUsedSecs = std::nullopt,
         .ageDays = 300,
         .uti = std::nullopt,
         .dateSource = std::nullopt,
         .dateSecs = std::nullopt},
    };
    // 2 rows shown and 18 omitted make 20 matched. The counts below differ from one another for
    // the most part, so that a mix-up of two fields is noticed.
    engine.matched = 20;
    engine.omitted = 18;
    engine.examined = 1000;
    engine.skippedProtected = 1;
    engine.cloudOnlySkipped = 2;
    engine.cloudOnlyLogicalBytes = 3;
    engine.skippedExcluded = 4;
    engine.skippedUnreadable = 5;
    engine.skipped = 6;
    engine.rootsTotal = 3;
    engine.rootsReadable = 2;
    engine.scanState = mvengine::OldScanState::Incomplete;

    const OldFilesResult result = OldFilesResult::fromEngine(engine);
    // The first row shows date 6 and not the modification time 5. The second has no last use and
    // stays without date and label, although its modification time is known.
    const std::vector<OldFilesRow> rows = {
        {"s2", "/b", 9, 6, 400, QStringLiteral("Last opened")},
        {"s1", "/a", 8, std::nullopt, 300, std::nullopt},
    };
    EXPECT_EQ(result.rows, rows);
    EXPECT_EQ(result.matched, 20u);
    EXPECT_EQ(result.omitted, 18u);
    EXPECT_EQ(result.examined, 1000u);
    EXPECT_EQ(result.skippedProtected, 1u);
    EXPECT_EQ(result.cloudOnlySkipped, 2u);
    EXPECT_EQ(result.cloudOnlyLogicalBytes, 3u);
    EXPECT_EQ(result.skippedExcluded, 4u);
    EXPECT_EQ(result.skippedUnreadable, 5u);
    EXPECT_EQ(result.skipped, 6u);
    // Readable folders come first and the total second, from rootsReadable 2 and rootsTotal 3.
    EXPECT_EQ(result.health, OldFilesScanHealth::partial(2, 3));

    struct Case {
        std::optional<mvengine::OldScanState> state;
        OldFilesScanHealth health;
    };
    // The engine result still says 2 of 3 roots were readable, so in these cases the state decides
    // and the counts do not. A missing state becomes unreported, not healthy.
    const Case cases[] = {
        {mvengine::OldScanState::Complete, OldFilesScanHealth::healthy()},
        {mvengine::OldScanState::Blind, OldFilesScanHealth::blind()},
        {mvengine::OldScanState::Cancelled, OldFilesScanHealth::cancelled()},
        {std::nullopt, OldFilesScanHealth::unreported()},
    };
    for (const Case& c : cases) {
        engine.scanState = c.state;
        EXPECT_EQ(OldFilesResult::fromEngine(engine).health, c.health);
    }

    EXPECT_EQ(OldFilesRow::label(mvengine::OldDateSource::Mtime), QStringLiteral("Last modified"));
    EXPECT_EQ(OldFilesRow::label(mvengine::OldDateSource::Spotlight),
              QStringLiteral("Last used (Spotlight)"));
}

TEST(OldFilesValuesTest, ARestoredResultNeverReadsAsHealthy) {
    mvengine::LastScanLargeOld record;
    record.rows = {{.displayPath = "/a",
                    .allocatedBytes = 7,
                    .mtimeSecs = 10,
                    .lastUsedSecs = 20,
                    .ageDays = 3,
                    .uti = std::nullopt},
                   {.displayPath = "/b",
                    .allocatedBytes = 6,
                    .mtimeSecs = 11,
                    .lastUsedSecs = std::nullopt,
                    .ageDays = 4,
                    .uti = "public.data"}};
    // Becomes matched: 2 saved rows and 7 omitted make 9.
    record.totalCount = 9;
    record.totalBytes = 99;
    record.omittedCount = 7;
    record.complete = true;
    const OldFilesResult restored = OldFilesResult::fromRestored(record);
    // The record's rows have no selection id, so the path serves as one. Unlike a row from the
    // engine, the second falls back to its modification time, 11, when there is no last use;
    // neither row gets a label for its date.
    const std::vector<OldFilesRow> rows = {{"/a", "/a", 7, 20, 3, std::nullopt},
                                           {"/b", "/b", 6, 11, 4, std::nullopt}};
    EXPECT_EQ(restored.rows, rows);
    EXPECT_EQ(restored.matched, 9u);
    EXPECT_EQ(restored.omitted, 7u);
    EXPECT_EQ(restored.health, OldFilesScanHealth::unreported()) << "whatever the saved completeness";
    EXPECT_EQ(restored.examined, 0u);

    // No rows and marked complete, yet not a clean empty result, because a restored result has
    // unreported health. Only a healthy search can say that nothing was found.
    mvengine::LastScanLargeOld emptyRecord;
    emptyRecord.complete = true;
    EXPECT_FALSE(OldFilesResult::fromRestored(emptyRecord).isCleanEmpty());
    OldFilesResult empty;
    empty.health = OldFilesScanHealth::healthy();
    empty.skipped = 3;
    empty.cloudOnlySkipped = 1;
    EXPECT_TRUE(empty.isCleanEmpty()) << "skips do not matter";
    // Still no rows; the partial health alone is enough to change the answer.
    empty.health = OldFilesScanHealth::partial(1, 2);
    EXPECT_FALSE(empty.isCleanEmpty());
}

TEST(OldFilesValuesTest, HealthAndCloudOnlyNotesReadAsWritten) {
    EXPECT_EQ(OldFilesScanHealth::partial(1, 3).message(),
              QStringLiteral("Only 1 of 3 folders could be read, so this list may be incomplete."));
    EXPECT_EQ(OldFilesScanHealth::partial(1000, 2000).message(),
              QStringLiteral("Only 1000 of 2000 folders could be read, so this list may be incomplete."))
        << "plain decimal";
    // A healthy search has nothing to explain, so it gives no text at all rather than an empty
    // one.
    EXPECT_EQ(OldFilesScanHealth::healthy().message(), std::nullopt);
    EXPECT_EQ(
        OldFilesScanHealth::blind().message(),
        QStringLiteral("No folder could be read reliably, so an empty list does not mean there is nothing "
                       "to find."));
    EXPECT_EQ(OldFilesScanHealth::cancelled().message(),
              QStringLiteral("The search was cancelled; this list is only what was found so far."));
    EXPECT_EQ(OldFilesScanHealth::unreported().message(),
              QStringLiteral("The search did not report whether it was complete."));

    OldFilesResult result;
    EXPECT_EQ(result.cloudOnlyNote(), std::nullopt);
    // One file takes the singular; larger counts take the plural and are grouped by thousands.
    result.cloudOnlySkipped = 1;
    EXPECT_EQ(result.cloudOnlyNote(), QStringLiteral("1 cloud-only file not counted"));
    result.cloudOnlySkipped = 1234;
    EXPECT_EQ(result.cloudOnlyNote(), QStringLiteral("1,234 cloud-only files not counted"));
}

TEST(OldFilesValuesTest, ScopesAndCacheEntriesKnowTheirFolders) {
    const OldFilesScanScope folders{OldFilesScanScope::Folders{{"/a", "/b c"}}};
    EXPECT_EQ(folders.roots(), (std::vector<QString>{"/a", "/b c"}));
    // Paths are joined with a comma and a space and are not quoted, so the label is for reading
    // and cannot be split back into folders.
    EXPECT_EQ(folders.label(), QStringLiteral("/a, /b c"));
    EXPECT_TRUE(OldFilesScanScope{}.roots().empty());
    EXPECT_EQ(OldFilesScanScope{}.label(), QStringLiteral("folders not recorded"));
    const OldFilesScanScope disk{OldFilesScanScope::StartupDisk{}};
    // A startup disk scope has no roots either, just like an unrecorded one. Tell them apart by
    // the scope itself, not by an empty list.
    EXPECT_TRUE(disk.roots().empty());
    EXPECT_EQ(disk.label(), QStringLiteral("Startup disk"));
    EXPECT_NE(folders, (OldFilesScanScope{OldFilesScanScope::Folders{{"/b c", "/a"}}})) << "order counts";

    // With neither scope nor roots the entry counts as not recorded; the next line gives roots
    // alone, and the folder scope is made from them in the same order.
    EXPECT_EQ(OldFilesCachedResult::make(1, "s", {}, {}, {}).scope, OldFilesScanScope{});
    EXPECT_EQ(OldFilesCachedResult::make(1, "s", {}, {"/a", "/b c"}, {}).scope, folders);
    const OldFilesCachedResult given = OldFilesCachedResult::make(1, "s", {}, {"/x"}, {}, disk);
    EXPECT_EQ(given.scope, disk) << "a given scope wins over the roots";
    // The roots are read from the scope, so the "/x" passed beside it is not kept as a root.
    EXPECT_TRUE(given.roots().empty());
}

TEST(OldFilesValuesTest, AStampIsKnownOnlyWithQueryAndTime) {
    mvengine::LastScanLargeOld record;
    // Having a row is not enough to know which search it came from; query and time are then added
    // one by one.
    record.rows.resize(1);
    EXPECT_FALSE(OldFilesSearchStamp::fromRecord(record).isKnown());
    record.query = queryAbove(1);
    EXPECT_FALSE(OldFilesSearchStamp::fromRecord(record).isKnown());
    record.searchedAtSecs = 5;
    const OldFilesSearchStamp stamp = OldFilesSearchStamp::fromRecord(record);
    EXPECT_TRUE(stamp.isKnown());
    EXPECT_EQ(stamp, (OldFilesSearchStamp{queryAbove(1), 5}));
    // The other half alone: a time without a query is no better than a query without a time.
    EXPECT_FALSE((OldFilesSearchStamp{std::nullopt, 5}).isKnown());
}

TEST(OldFilesValuesTest, LoadReportsSayWhatWasNotLoaded) {
    using namespace mvengine;
    // Anything but a clean load is a fallback, including settings that were repaired or defaulted
    // in a single field.
    EXPECT_FALSE(isFallback(OldFilesLoadReportLoaded{}));
    EXPECT_TRUE(isFallback(OldFilesLoadReportMissing{}));
    EXPECT_TRUE(isFallback(OldFilesLoadReportCorrupted{}));
    EXPECT_TRUE(isFallback(OldFilesLoadReportDefaulted{{"sort"}}));
    EXPECT_TRUE(isFallback(OldFilesLoadReportRepaired{{"sort"}}));

    EXPECT_EQ(notice(OldFilesLoadReportLoaded{}), std::nullopt);
    // A missing file is a fallback but gives no notice, so isFallback() does not tell whether
    // there is something to show.
    EXPECT_EQ(notice(OldFilesLoadReportMissing{}), std::nullopt);
    // Fields appear under their saved names, in the order given and separated by commas.
    EXPECT_EQ(notice(OldFilesLoadReportRepaired{{"age_days", "sort"}}),
              QStringLiteral("Some saved Old Files settings were not valid and were reset: age_days, sort."));
    EXPECT_EQ(notice(OldFilesLoadReportDefaulted{{"group"}}),
              QStringLiteral("Some saved Old Files settings were missing and use their defaults: group."));
    // An empty field list still gives the whole sentence, with nothing between the colon and the
    // full stop.
    EXPECT_EQ(notice(OldFilesLoadReportDefaulted{}),
              QStringLiteral("Some saved Old Files settings were missing and use their defaults: ."));
    EXPECT_EQ(
        notice(OldFilesLoadReportCorrupted{}),
        QStringLiteral("Your saved Old Files settings could not be read, so the defaults are shown. The "
                       "file was left untouched."));
}

TEST(OldFilesValuesTest, EpochSecondsNeverGoBelowZeroOrWrap) {
    using namespace std::chrono;
    // The 999 milliseconds are dropped, not rounded up to the next second.
    EXPECT_EQ(oldFilesEpochSeconds(Date(seconds(1'700'000'000) + milliseconds(999))), 1'700'000'000u);
    // The result is unsigned, so -1 would turn into the largest possible number if it were not
    // held at 0.
    EXPECT_EQ(oldFilesEpochSeconds(Date(seconds(-1))), 0u) << "before 1970";
    // Less than a second before 1970: rounding down gives -1, so the limit at 0 has to cover this
    // as well.
    EXPECT_EQ(oldFilesEpochSeconds(Date(milliseconds(-1))), 0u);
    EXPECT_EQ(oldFilesDate(5), Date(seconds(5)));
    // Read as a signed number, the largest unsigned value would be -1, a moment before 1970. It
    // must instead come out later than an ordinary future date.
    EXPECT_GT(oldFilesDate(std::numeric_limits<std::uint64_t>::max()), oldFilesDate(4'000'000'000))
        << "a date past the range is the latest, not one in the past";
}

}  // namespace old_files_values_test
}  // namespace mvcore
