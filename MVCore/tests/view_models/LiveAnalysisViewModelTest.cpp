// The analysis screen's value over a store whose scan the tests drive
// directly: the status, allocation, reclaimable and coverage lines, the
// listed items and their order, the selected item's card, and the skipped
// locations grouped by reason with their sentences and summary. The counts
// that follow the user's locale are checked under two pinned locales.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <limits>

#include "MVCore/view_models/LiveAnalysisViewModel.h"
#include "OverviewTestSupport.h"

namespace mvcore {
namespace {

using mvengine::IssueKind;
using mvengine::ScanIssue;
using testing::DefaultLocale;
using testing::OverviewStore;

// 2^64 - 1, so adding even 1 to it would wrap around. The tests use it to show that totals stop at
// this value instead.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// The two locales group digits differently: 1234 is written "1,234" in this one and "1.234" in the
// German one. That makes it visible which texts follow the locale.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

// Makes an item under the root "r1", the one snapshotOf() lists. Passing no bytes stands for an
// unknown size, which is not the same as a size of zero. The default accounting is the one whose
// card warns about shared blocks.
mvengine::ScanItem item(const char* id, const char* path, std::optional<std::uint64_t> bytes,
                        mvengine::Accounting accounting = mvengine::Accounting::AllocatedUpperBound) {
    mvengine::ScanItem result;
    result.id = id;
    result.rootId = "r1";
    result.displayPath = path;
    result.allocatedBytes = bytes;
    result.accounting = accounting;
    return result;
}

// A snapshot with three items, listed neither largest first nor smallest last, so that sorting by
// size visibly moves them. Tests change the returned copy before handing it to a store.
mvengine::ScanSnapshot snapshotOf(const char* session) {
    mvengine::ScanSnapshot snapshot = OverviewStore::snapshot(QString::fromUtf8(session));
    snapshot.roots = {{"r1", "/home/someone"}};
    // Set apart from the items, whose known sizes add up to only 4 MB. The allocation line must
    // show this total and not a sum of what is listed.
    snapshot.allocatedBytes = 2'500'000'000;
    snapshot.items = {item("a", "/home/someone/a.iso", 1'000'000),
                      item("b", "/home/someone/b.iso", 3'000'000),
                      item("c", "/home/someone/c.iso", std::nullopt)};
    return snapshot;
}

// The store most tests use. The two tests that go through folder selection or saved exclusions
// take an OverviewStore with its default arguments instead.
struct Analysis : OverviewStore {
    Analysis() : OverviewStore(false) {}
    // Computed from the store at the moment of the call. A model taken earlier does not follow
    // later changes, so tests call this again after each step.
    LiveAnalysisViewModel model() const { return LiveAnalysisViewModel(*app); }
};

// The order is kept, so a comparison with the result checks the sorting as well as the selection
// of items.
std::vector<std::string> ids(const LiveAnalysisViewModel& model) {
    std::vector<std::string> result;
    for (const mvengine::ScanItem& listed : model.items) result.push_back(listed.id);
    return result;
}

TEST(LiveAnalysisViewModelTest, WithoutASnapshotEveryLineSaysSo) {
    Analysis store;
    const LiveAnalysisViewModel model = store.model();
    EXPECT_EQ(model.snapshotSessionID, std::nullopt);
    EXPECT_EQ(model.detail, std::nullopt);
    EXPECT_EQ(model.status, QStringLiteral("Choose a folder to analyze"));
    EXPECT_EQ(model.allocation, QStringLiteral("Allocated size unavailable"));
    EXPECT_EQ(model.reclaimable, QStringLiteral("Reclaimable: unknown"));
    EXPECT_EQ(model.coverage, QStringLiteral("No folders have been scanned."));
    EXPECT_EQ(model.sample, QStringLiteral("0 observed files"));
    EXPECT_TRUE(model.items.empty());
    EXPECT_EQ(model.excludedCount, 0);
    // An empty list is not taken for one emptied by exclusions: nothing was left out, so this
    // stays false.
    EXPECT_FALSE(model.allExcluded);
    EXPECT_TRUE(model.skippedGroups.empty());
    EXPECT_TRUE(model.issues.empty());
    EXPECT_EQ(model.skippedSummaryText, std::nullopt);
}

TEST(LiveAnalysisViewModelTest, TheStatusFollowsHowTheScanStands) {
    // Each case brings a fresh store into one state through its function, and the status line is
    // then read once.
    const struct {
        const char* name;
        std::function<void(Analysis&)> arrange;
        const char* status;
    } cases[] = {
        {"running", [](Analysis& f) { f.scanRuns(); }, "Scanning\u2026"},
        {"completed", [](Analysis& f) { f.complete(snapshotOf("s1")); }, "Scan complete"},
        {"completed over part of its scope",
         [](Analysis& f) {
             // The same ending as in the case before; the coverage alone turns "Scan complete"
             // into "Partial scan".
             mvengine::ScanSnapshot snapshot = snapshotOf("s1");
             snapshot.coverage = mvengine::Coverage::Partial;
             f.complete(snapshot);
         },
         "Partial scan"},
        {"cancelled",
         [](Analysis& f) {
             // A scan has to be running before it can be cancelled or fail, so these two cases
             // start one first.
             f.scanRuns();
             f.scanCancelled();
         },
         "Scan cancelled"},
        {"failed",
         [](Analysis& f) {
             f.scanRuns();
             // The scan fails before any snapshot has arrived, so there are no results to fall
             // back on and the line calls the scan unavailable.
             f.app->state().receive(
                 mvengine::ScanTerminal(mvengine::ScanTerminalFailed{"s1", IssueKind::PermissionDenied}));
         },
         "Scan unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis store;
        // Made inside the loop, so that no case inherits the scan or the ending of another.
        c.arrange(store);
        EXPECT_EQ(store.model().status, QString::fromUtf8(c.status));
    }
}

TEST(LiveAnalysisViewModelTest, FoldersBeingValidatedComeBeforeAnyScan) {
    OverviewStore store;
    store.app->refreshPreferencesSelection();
    store.app->selectFolders({store.folders.folder(QStringLiteral("a"))});
    // Stops the test if the validation is not under way, since the status line below describes
    // that short phase only. It has to be read before the pending work is run at the end.
    ASSERT_TRUE(store.app->preparing());
    EXPECT_EQ(LiveAnalysisViewModel(*store.app).status, QStringLiteral("Validating selected folders\u2026"));
    testing::settle();
}

// The scan runs, delivers a snapshot and has an item selected before it ends in one of several
// ways. The card must survive each ending, with the captured figures unchanged and only the words
// about the scan's state differing.
TEST(LiveAnalysisViewModelTest, TheSelectedItemHasACardThatSaysHowTheScanEnded) {
    const struct {
        const char* name;
        std::function<void(Analysis&)> end;
        const char* state;
    } cases[] = {
        {"still running", [](Analysis&) {}, "scan in progress, incomplete"},
        {"completed",
         [](Analysis& f) {
             // The terminal brings the snapshot a second time under the same session, and the
             // selection made on the first one has to stay valid.
             f.app->state().receive(
                 mvengine::ScanTerminal(mvengine::ScanTerminalCompleted{snapshotOf("s1")}));
         },
         "completed scan"},
        {"completed over part of its scope",
         [](Analysis& f) {
             // Completed, but called incomplete on the card, because the coverage is partial.
             mvengine::ScanSnapshot snapshot = snapshotOf("s1");
             snapshot.coverage = mvengine::Coverage::Partial;
             f.app->state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalCompleted{snapshot}));
         },
         "partial scan, incomplete"},
        {"cancelled", [](Analysis& f) { f.scanCancelled(); }, "cancelled scan, incomplete"},
        {"failed",
         [](Analysis& f) {
             // The failure carries no snapshot. The card goes on showing the one received while
             // the scan was running.
             f.app->state().receive(
                 mvengine::ScanTerminal(mvengine::ScanTerminalFailed{"s1", IssueKind::Io}));
         },
         "failed scan, incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis store;
        store.scanRuns();
        store.app->state().receive(snapshotOf("s1"));
        // A selection names the session along with the item. It can be made only for an item the
        // store already has, so the snapshot is received first.
        store.app->state().select(QStringLiteral("b"), QStringLiteral("s1"));
        c.end(store);
        // The first three fields follow from item "b" and its accounting: 3'000'000 bytes give
        // "3.0 MB". The last is put together from the state of the case and a fixed warning that
        // the file was not looked at again.
        EXPECT_EQ(store.model().detail,
                  (LiveSnapshotDetail{
                      "/home/someone/b.iso", "3.0 MB allocated",
                      "Allocated upper bound; shared APFS blocks may be counted more than once. This "
                      "is not reclaimable space.",
                      QStringLiteral("Captured snapshot - ") + QString::fromUtf8(c.state) +
                          QStringLiteral(". File not revalidated; its location and metadata may "
                                         "have changed.")}));
    }
}

TEST(LiveAnalysisViewModelTest, TheCardQualifiesTheFigureByHowItWasMeasured) {
    // Covers the two accountings that the test before does not reach. An unknown size replaces the
    // whole figure with a sentence instead of showing zero, and every variant says that the space
    // is not reclaimable.
    const struct {
        mvengine::Accounting accounting;
        std::optional<std::uint64_t> bytes;
        const char* allocation;
        const char* qualification;
    } cases[] = {
        {mvengine::Accounting::Exact, 4'096, "4 KB allocated",
         "Exact observed allocation; not reclaimable space."},
        {mvengine::Accounting::Unknown, std::nullopt, "Allocated size unavailable",
         "Accounting unknown; not reclaimable space."},
    };
    for (const auto& c : cases) {
        Analysis store;
        mvengine::ScanSnapshot snapshot = snapshotOf("s1");
        // Appended as a fourth item with an id of its own, since a card exists only for an item
        // the snapshot lists.
        snapshot.items.push_back(item("d", "/home/someone/d", c.bytes, c.accounting));
        store.complete(snapshot);
        // Here the selection comes after the scan has completed, while the test before selects
        // during the scan; both lead to a card.
        store.app->state().select(QStringLiteral("d"), QStringLiteral("s1"));
        const std::optional<LiveSnapshotDetail> detail = store.model().detail;
        // The optional is dereferenced below, so the test must stop here if it is empty.
        ASSERT_TRUE(detail.has_value());
        EXPECT_EQ(detail->allocation, QString::fromUtf8(c.allocation));
        EXPECT_EQ(detail->qualification, QString::fromUtf8(c.qualification));
    }
}

// The selection stays as it was and the snapshot changes beneath it, so the card has to be looked
// up again in the current items each time.
TEST(LiveAnalysisViewModelTest, ASelectionTheSnapshotNoLongerListsHasNoCard) {
    Analysis store;
    store.scanRuns();
    store.app->state().receive(snapshotOf("s1"));
    store.app->state().select(QStringLiteral("b"), QStringLiteral("s1"));
    // Makes sure that the card existed, otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(store.model().detail.has_value());
    mvengine::ScanSnapshot later = snapshotOf("s1");
    // The second item is "b", the selected one. The session stays "s1", so the card goes because
    // the item is gone and not because another scan took over.
    later.items.erase(later.items.begin() + 1);
    store.app->state().receive(later);
    EXPECT_EQ(store.model().detail, std::nullopt);
}

TEST(LiveAnalysisViewModelTest, AllocationAndReclaimableLinesNameTheirSource) {
    // A refinement of the snapshot's session takes the place of the snapshot's own figure, and the
    // line then says how many files were examined. Shared bytes come from the same source as the
    // figure: the refinement over one file has none, so the snapshot's 2 MB are not mentioned.
    // Without a figure the line is just "unknown", whatever is shared.
    const struct {
        const char* name;
        std::function<void(mvengine::ScanSnapshot&)> snapshot;
        std::optional<mvengine::ReclaimRefinement> refinement;  // of session s1
        const char* reclaimable;
    } cases[] = {
        {"no figure yet", [](mvengine::ScanSnapshot&) {}, std::nullopt, "Reclaimable: unknown"},
        {"the snapshot's figure without shared bytes",
         [](mvengine::ScanSnapshot& s) {
             s.reclaimableBytes = 1'000'000;
             s.reclaimableConfidence = mvengine::ReclaimConfidence::Preliminary;
             // Zero is a known amount, yet it adds no words about sharing; the next case shows the
             // suffix that a larger amount brings.
             s.sharedBytes = 0;
         },
         std::nullopt, "Reclaimable: 1.0 MB (not yet estimated)"},
        {"the snapshot's figure with shared bytes",
         [](mvengine::ScanSnapshot& s) {
             // The shared 2 MB are larger than the reclaimable 1 MB and are named beside it, never
             // added to it.
             s.reclaimableBytes = 1'000'000;
             s.reclaimableConfidence = mvengine::ReclaimConfidence::Preliminary;
             s.sharedBytes = 2'000'000;
         },
         std::nullopt, "Reclaimable: 1.0 MB (not yet estimated) \u00b7 2.0 MB shared, not counted"},
        {"shared bytes without a figure", [](mvengine::ScanSnapshot& s) { s.sharedBytes = 2'000'000; },
         std::nullopt, "Reclaimable: unknown"},
        {"a refinement over one file", [](mvengine::ScanSnapshot& s) { s.sharedBytes = 2'000'000; },
         mvengine::ReclaimRefinement{.sessionId = "s1",
                                     .reclaimableBytes = 42'000'000,
                                     .sharedBytes = std::nullopt,
                                     .confidence = mvengine::ReclaimConfidence::LowerBound,
                                     .examinedItems = 1,
                                     .unresolvedItems = 0},
         "Reclaimable in 1 listed file: 42 MB (estimate)"},
        {"a refinement over many files with shared bytes", [](mvengine::ScanSnapshot&) {},
         mvengine::ReclaimRefinement{.sessionId = "s1",
                                     .reclaimableBytes = 42'000'000,
                                     .sharedBytes = 3'000'000,
                                     .confidence = mvengine::ReclaimConfidence::LowerBound,
                                     .examinedItems = 1'234,
                                     .unresolvedItems = 0},
         "Reclaimable in 1,234 listed files: 42 MB (estimate) \u00b7 3.0 MB shared, not counted"},
        {"a refinement without a figure", [](mvengine::ScanSnapshot&) {},
         mvengine::ReclaimRefinement{.sessionId = "s1",
                                     .reclaimableBytes = std::nullopt,
                                     .sharedBytes = 3'000'000,
                                     .confidence = mvengine::ReclaimConfidence::Unknown,
                                     .examinedItems = 7,
                                     .unresolvedItems = 7},
         "Reclaimable: unknown"},
    };
    // Pinned for the whole loop, because the expected texts contain a grouped count, "1,234", that
    // must not depend on the machine running the test.
    const DefaultLocale locale(english);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis store;
        mvengine::ScanSnapshot snapshot = snapshotOf("s1");
        // The case edits the snapshot before the store receives it; changes made to this copy
        // afterwards would have no effect on the model.
        c.snapshot(snapshot);
        store.complete(snapshot);
        // Sent after the completed scan, so that the store already holds the session "s1" which
        // the refinement names.
        if (c.refinement) store.app->state().receive(*c.refinement);
        const LiveAnalysisViewModel model = store.model();
        EXPECT_EQ(model.reclaimable, QString::fromUtf8(c.reclaimable));
        // The same in every case, since neither the reclaimable figure nor a refinement changes
        // the allocated total. 2'500'000'000 bytes read as 2.50 GB because the units are powers of
        // 1000, not of 1024.
        EXPECT_EQ(model.allocation, QStringLiteral("2.50 GB allocated (upper bound)"));
        EXPECT_EQ(model.snapshotSessionID, QStringLiteral("s1"));
    }
}

TEST(LiveAnalysisViewModelTest, ARefinementOfAnotherSessionLeavesTheSnapshotsFigure) {
    Analysis store;
    mvengine::ScanSnapshot snapshot = snapshotOf("s1");
    snapshot.reclaimableBytes = 1'000'000;
    store.complete(snapshot);
    mvengine::ReclaimRefinement refinement;
    // The snapshot belongs to "s1". Were the session not compared, the line would show this
    // refinement's 42 MB instead of the snapshot's 1.0 MB.
    refinement.sessionId = "s0";
    refinement.reclaimableBytes = 42'000'000;
    refinement.examinedItems = 1;
    store.app->state().receive(refinement);
    EXPECT_EQ(store.model().reclaimable, QStringLiteral("Reclaimable: 1.0 MB unknown"));
}

// Two kinds of numbers appear side by side. The coverage and sample lines are written in the
// default locale, while the skipped sentences and their summary always group with commas, even
// under the German locale.
TEST(LiveAnalysisViewModelTest, LocaleCountsFollowTheDefaultLocaleAndSentenceCountsDoNot) {
    const struct {
        const QLocale* locale;
        const char* coverage;
        const char* sample;
    } cases[] = {
        {&english, "1,234 unique files \u00b7 5,678 entries examined \u00b7 9 skipped",
         "Showing 3 sampled files; 12,345 more files are included in the observed total."},
        {&german, "1.234 unique files \u00b7 5.678 entries examined \u00b7 9 skipped",
         "Showing 3 sampled files; 12.345 more files are included in the observed total."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale->name().toStdString());
        // In place before the model is made, because the model holds finished texts; a later
        // change of locale would not reach them.
        const DefaultLocale locale(*c.locale);
        Analysis store;
        mvengine::ScanSnapshot snapshot = snapshotOf("s1");
        snapshot.fileCount = 1'234;
        snapshot.examinedItems = 5'678;
        // The coverage line takes its 9 from here, while the summary counts the 1'234 of the issue
        // below. The two are separate inputs and need not agree.
        snapshot.skippedCount = 9;
        // Omitted files switch the sample line to its longer form, which names the listed files
        // and the others apart. With none omitted it is just a number of observed files.
        snapshot.omittedItems = 12'345;
        // The same number as the file count, so under the German locale one model holds both
        // "1.234" and "1,234".
        snapshot.issues = {{"r1", IssueKind::Excluded, 1'234}};
        store.complete(snapshot);
        const LiveAnalysisViewModel model = store.model();
        EXPECT_EQ(model.coverage, QString::fromUtf8(c.coverage));
        EXPECT_EQ(model.sample, QString::fromUtf8(c.sample));
        EXPECT_EQ(model.issues, (std::vector<QString>{"1,234 items were skipped by your scan settings."}));
        EXPECT_EQ(model.skippedSummaryText, QStringLiteral("1,234 items were skipped for 1 reason."));
    }
}

TEST(LiveAnalysisViewModelTest, TheListedItemCountIsWrittenWithoutGrouping) {
    // This locale would write 1,000, so the plain "1000" below cannot be owed to a locale without
    // grouping.
    const DefaultLocale locale(english);
    Analysis store;
    mvengine::ScanSnapshot snapshot = snapshotOf("s1");
    snapshot.items.clear();
    // A thousand is the smallest count in which a grouping mark could appear.
    for (int index = 0; index < 1'000; ++index) {
        const std::string id = "i" + std::to_string(index);
        snapshot.items.push_back(item(id.c_str(), ("/home/someone/" + id).c_str(), 4'096));
    }
    store.complete(snapshot);
    EXPECT_EQ(store.model().sample, QStringLiteral("1000 observed files"));
}

// The sorts live in the app, apart from the snapshot, and each table has its own. The model
// applies the analysis table's sort when it is made and leaves the stored items alone.
TEST(LiveAnalysisViewModelTest, ItemsFollowTheAnalysisTableSortAndTheStoreOrderWithoutOne) {
    Analysis store;
    store.complete(snapshotOf("s1"));
    EXPECT_EQ(ids(store.model()), (std::vector<std::string>{"a", "b", "c"}));
    TableSortSession& sorts = store.app->tableSorts();
    // The first use of the size column puts the largest on top: "b" with 3 MB, then "a" with 1 MB.
    // "c" has no size and goes last instead of being treated as zero or as the largest.
    sorts.activate(ResultTableColumn::size, ResultTable::analysis);
    EXPECT_EQ(ids(store.model()), (std::vector<std::string>{"b", "a", "c"})) << "largest first, no size last";
    // Activated twice, as the second time reverses the direction. The paths differ only in a, b
    // and c, so the result runs backwards, and "c" comes first: a missing size matters only when
    // sorting by size.
    sorts.activate(ResultTableColumn::location, ResultTable::analysis);
    sorts.activate(ResultTableColumn::location, ResultTable::analysis);
    EXPECT_EQ(ids(store.model()), (std::vector<std::string>{"c", "b", "a"}));
    sorts.activate(ResultTableColumn::size, ResultTable::cleanup);
    EXPECT_EQ(ids(store.model()), (std::vector<std::string>{"c", "b", "a"}))
        << "another table's sort changes nothing";
    // Sorting moves items but drops none, so nothing counts as excluded.
    EXPECT_EQ(store.model().excludedCount, 0);
}

TEST(LiveAnalysisViewModelTest, ItemsUnderSavedExclusionsAreLeftOutAndCounted) {
    OverviewStore store;
    // The canonical path has its symbolic links resolved, so the paths built from it below agree
    // with the stored exclusion even where the temporary directory is reached through a link. Qt
    // returns an empty string for a path that does not exist, so the folder has to be created
    // first.
    const QString excluded = QFileInfo(store.folders.folder(QStringLiteral("cache"))).canonicalFilePath();
    // The exclusion must be saved before the scan's items are looked at, hence the wait for the
    // task.
    testing::finish(store.app->preferences()->addExclusions({excluded}));
    mvengine::ScanSnapshot snapshot = snapshotOf("s1");
    // One item is the excluded folder itself, one lies inside it and one is elsewhere. An
    // exclusion covers the folder and what is below it.
    snapshot.items = {item("a", excluded.toStdString().c_str(), 1'000), item("b", "/elsewhere/b", 2'000),
                      item("c", (excluded + QStringLiteral("/inside")).toStdString().c_str(), 3'000)};
    store.complete(snapshot);
    // Checks the store's own filter first, so that a failure there is not mistaken for one in the
    // model.
    ASSERT_EQ(store.app->visibleItems().size(), 1u);
    const LiveAnalysisViewModel model(*store.app);
    EXPECT_EQ(ids(model), std::vector<std::string>{"b"});
    // "a" and "c" were left out. The sample line below counts what remains, 3 - 2 = 1, and not
    // what the scan listed.
    EXPECT_EQ(model.excludedCount, 2);
    EXPECT_FALSE(model.allExcluded);
    EXPECT_EQ(model.sample, QStringLiteral("1 observed files"));
}

// Issues are added up by reason across roots, and several kinds can share a reason: Unavailable,
// Unsupported and Io give 1 + 2 + 3 = 6 under "metadata", and the two denials give 4. Symlink with
// a count of 0 makes no group. The groups come with the largest total first.
TEST(LiveAnalysisViewModelTest, IssuesMergeByReasonAndDropZeroCounts) {
    const std::vector<SkippedGroup> groups = LiveAnalysisViewModel::groupSkipped({
        {"r1", IssueKind::Unavailable, 1},
        {"r1", IssueKind::Unsupported, 2},
        {"r2", IssueKind::Io, 3},
        {"r1", IssueKind::PermissionDenied, 2},
        {"r2", IssueKind::PermissionDenied, 2},
        {"r1", IssueKind::Symlink, 0},
        {"r1", IssueKind::Changed, largest},
        {"r2", IssueKind::Changed, 5},
    });
    ASSERT_EQ(groups.size(), 3u);
    // The total stops at 2^64 - 1, where 5 more would have wrapped around to 4. The sentence has a
    // lower limit of its own and writes 2^63 - 1, so the number in the text and the count in the
    // group differ here.
    EXPECT_EQ(groups[0],
              (SkippedGroup{"changed", largest,
                            "9,223,372,036,854,775,807 items changed during the scan. Scan again for "
                            "current numbers.",
                            false}))
        << "a group's total stops at the largest count";
    EXPECT_EQ(groups[1], (SkippedGroup{"metadata", 6, "Metadata was unavailable for 6 items.", false}));
    // The last field is true for this group and false for the two others; it goes with the
    // sentence that points to Full Disk Access.
    EXPECT_EQ(groups[2],
              (SkippedGroup{"permission", 4,
                            "4 items were not readable because permission was denied. Allow Full Disk "
                            "Access to include them.",
                            true}));
}

TEST(LiveAnalysisViewModelTest, EqualCountsKeepTheFixedOrderOfReasons) {
    std::vector<ScanIssue> issues;
    // Nearly the expected order backwards, but with Io ahead of the overflow's neighbours and not
    // at the end. Neither keeping the order of arrival nor reversing it would give the expected
    // list.
    for (const IssueKind kind : {IssueKind::AccountingOverflow, IssueKind::Io, IssueKind::ResourceLimit,
                                 IssueKind::Changed, IssueKind::OtherVolume, IssueKind::CloudOnly,
                                 IssueKind::Symlink, IssueKind::Excluded, IssueKind::PermissionDenied}) {
        issues.push_back({"r1", kind, 2});
    }
    std::vector<QString> order;
    for (const SkippedGroup& group : LiveAnalysisViewModel::groupSkipped(issues)) order.push_back(group.id);
    // Every count is 2, so size decides nothing and the fixed order of reasons shows through. Io
    // appears under the id of its reason, "metadata".
    EXPECT_EQ(order, (std::vector<QString>{"permission", "excluded", "symlink", "cloud", "volume", "changed",
                                           "limit", "overflow", "metadata"}));
}

TEST(LiveAnalysisViewModelTest, EachReasonHasItsSingularAndPluralSentence) {
    // The noun is not all that changes with the number: verbs and pronouns do too, as in "is" and
    // "are" or "it" and "them". Each reason therefore has two whole sentences to compare.
    const struct {
        IssueKind kind;
        const char* one;
        const char* two;
    } cases[] = {
        {IssueKind::PermissionDenied,
         "1 item was not readable because permission was denied. Allow Full Disk Access to include it.",
         "2 items were not readable because permission was denied. Allow Full Disk Access to include them."},
        {IssueKind::Excluded, "1 item was skipped by your scan settings.",
         "2 items were skipped by your scan settings."},
        {IssueKind::Symlink, "1 symbolic link was not followed.", "2 symbolic links were not followed."},
        {IssueKind::CloudOnly, "1 cloud-only item was not downloaded; only metadata was read.",
         "2 cloud-only items were not downloaded; only metadata was read."},
        {IssueKind::OtherVolume, "1 item is on another volume and was not scanned.",
         "2 items are on another volume and were not scanned."},
        {IssueKind::Changed, "1 item changed during the scan. Scan again for current numbers.",
         "2 items changed during the scan. Scan again for current numbers."},
        {IssueKind::ResourceLimit,
         "1 item was not scanned because a resource limit was reached. Select a smaller folder to continue.",
         "2 items were not scanned because a resource limit was reached. Select a smaller folder to "
         "continue."},
        {IssueKind::AccountingOverflow, "Allocation overflowed for 1 item, so the total is unavailable.",
         "Allocation overflowed for 2 items, so the total is unavailable."},
        {IssueKind::Unsupported, "Metadata was unavailable for 1 item.",
         "Metadata was unavailable for 2 items."},
    };
    for (const auto& c : cases) {
        // One and two are the counts on either side of the change from singular to plural.
        for (const std::uint64_t count : {1U, 2U}) {
            const std::vector<SkippedGroup> groups =
                LiveAnalysisViewModel::groupSkipped({{"r1", c.kind, count}});
            // Guards the access to the first group; a single issue with a count above zero makes
            // exactly one.
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0].sentence, QString::fromUtf8(count == 1 ? c.one : c.two));
        }
    }
}

TEST(LiveAnalysisViewModelTest, TheSummaryCountsItemsAndReasonsApart) {
    // The sentence is left empty, because the summary needs only the counts and the number of
    // groups.
    const auto group = [](const char* id, std::uint64_t count) { return SkippedGroup{id, count, {}, false}; };
    const struct {
        const char* name;
        std::vector<SkippedGroup> groups;
        // Without groups there is no summary at all, as opposed to a sentence about 0 items.
        std::optional<QString> summary;
    } cases[] = {
        {"no groups", {}, std::nullopt},
        {"one group of five", {group("excluded", 5)}, QStringLiteral("5 items were skipped for 1 reason.")},
        {"one item", {group("symlink", 1)}, QStringLiteral("1 item was skipped for 1 reason.")},
        {"two groups",
         {group("symlink", 1), group("cloud", 1'000)},
         QStringLiteral("1,001 items were skipped for 2 reasons.")},
        // Added without a cap the two would wrap around to 1.
        {"counts beyond 64 bits",
         {group("changed", largest), group("symlink", 2)},
         QStringLiteral("9,223,372,036,854,775,807 items were skipped for 2 reasons.")},
    };
    // Items and reasons take their plural separately: five items in one group read "5 items" but
    // "1 reason", and 1 + 1'000 in two groups read "1,001 items" and "2 reasons".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveAnalysisViewModel::skippedSummary(c.groups), c.summary);
    }
}

TEST(LiveAnalysisViewModelTest, TheSnapshotsIssuesBecomeTheGroupsSentencesAndSummary) {
    Analysis store;
    mvengine::ScanSnapshot snapshot = snapshotOf("s1");
    // The larger count wins over the fixed order of reasons: permission would come first between
    // equals, but with 1 against 3 it follows the links.
    snapshot.issues = {{"r1", IssueKind::Symlink, 3}, {"r1", IssueKind::PermissionDenied, 1}};
    store.complete(snapshot);
    const LiveAnalysisViewModel model = store.model();
    // The model groups the stored issues exactly as the static function does, so the tests of that
    // function hold for the model too.
    EXPECT_EQ(model.skippedGroups, LiveAnalysisViewModel::groupSkipped(snapshot.issues));
    EXPECT_EQ(model.issues,
              (std::vector<QString>{
                  "3 symbolic links were not followed.",
                  "1 item was not readable because permission was denied. Allow Full Disk Access to "
                  "include it.",
              }));
    // The counts of both groups are added, 3 + 1 = 4, and the number of groups gives the reasons.
    EXPECT_EQ(model.skippedSummaryText, QStringLiteral("4 items were skipped for 2 reasons."));
}

}  // namespace
}  // namespace mvcore
