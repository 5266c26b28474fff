// The group tile's list: the context captured from a treemap (what is
// known, what is drawn, title and size text), the rows listed from it and
// from the engine's pages, and the guards against stale, foreign and
// endless pages.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/TreemapGroupModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace treemap_group_model_test {

using mvengine::DirectoryPage;
using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::TreeEntry;
using mvengine::Treemap;
using mvengine::TreemapUnreadable;

// Page requests held until the test runs them (`answerNext`) and hands
// their answers back (`deliver`). The query is the test's own, so a call
// runs on the test's thread.
class HeldPageCalls final : public EngineCallExecutor {
public:
    // Only the address of this object matters to the guard here: `installed_` is built before the
    // two queues exist, so no call may be submitted until the constructor is done.
    HeldPageCalls() : installed_(*this) {}
    // Not copyable, because `installed_` was built from this very object and a copy would carry a
    // guard that belongs to the first one.
    HeldPageCalls(const HeldPageCalls&) = delete;
    HeldPageCalls& operator=(const HeldPageCalls&) = delete;
    // The body runs while the members still exist, so calls left over by a test are run and their
    // waiters resumed before the queues go away.
    ~HeldPageCalls() override { answerAll(); }

    std::vector<EngineCallKind> kinds;

    // Nothing runs here: the job and its waiter are queued as a pair, which leaves the caller
    // suspended until the test acts. `kinds` grows at submission, so it also counts calls that
    // have not been answered yet.
    void submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) override {
        kinds.push_back(kind);
        waiting_.push_back({std::move(job), waiting});
    }

    // Runs the oldest job but leaves its waiter suspended in `answered_`, which gives a test the
    // moment between an answer being made and its arrival. A call must be waiting, since `front()`
    // on an empty deque is undefined.
    void answerNext() {
        // Taken out of the queue before the job runs, so the queue is already consistent should
        // the job submit another call.
        Call call = std::move(waiting_.front());
        waiting_.pop_front();
        call.job();
        answered_.push_back(call.waiting);
    }

    void deliver() {
        while (!answered_.empty()) {
            const ResumeOnce waiting = answered_.front();
            // Popped before resuming, because the resumed code may submit or deliver again and
            // must not meet the same waiter twice.
            answered_.pop_front();
            waiting.resume();
        }
    }

    void answerAll() {
        // A resumed waiter can submit a further call, so both queues are checked again after each
        // delivery. The loop ends once nothing new is submitted at once; code that waits for the
        // scheduler in between lets it end.
        while (!waiting_.empty() || !answered_.empty()) {
            while (!waiting_.empty()) answerNext();
            deliver();
        }
    }

private:
    struct Call {
        std::function<void()> job;
        ResumeOnce waiting;
    };

    // Declared first and therefore destroyed last, after the queues, which the destructor body has
    // emptied by then.
    ScopedEngineCallExecutor installed_;
    std::deque<Call> waiting_;
    std::deque<ResumeOnce> answered_;
};

// A page source that plays back a script: `answers` in order, then `afterwards` for every further
// request. Each request is recorded, so tests can check what was asked as well as what came of it.
class ScriptedPageQuery final : public TreemapDirectoryQuerying {
public:
    struct Request {
        std::string sessionId;
        std::optional<std::string> directoryId;
        mvengine::ChildSort sort = mvengine::ChildSort::Name;
        mvengine::PageRequest page;
        // Compares all four fields, so one expectation can check a whole request, including the
        // sort and the page limit.
        bool operator==(const Request&) const = default;
    };

    // Mutable, like `requests`, because `directoryPage` is const yet uses up an answer and records
    // the call.
    mutable std::deque<EngineResult<DirectoryPage>> answers;
    // A test that scripts too few answers gets Busy, not an empty page, so the surplus request
    // cannot pass for a good listing.
    EngineResult<DirectoryPage> afterwards = std::unexpected(EngineError::Busy);
    mutable std::vector<Request> requests;

    EngineResult<DirectoryPage> directoryPage(const std::string& sessionId,
                                              const std::optional<std::string>& directoryId,
                                              mvengine::ChildSort sort,
                                              const mvengine::PageRequest& page) const override {
        // Recorded before an answer is picked, so requests that end in an error count too; the
        // test of the busy engine relies on this.
        requests.push_back({sessionId, directoryId, sort, page});
        if (answers.empty()) return afterwards;
        EngineResult<DirectoryPage> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // The cursors in the order of the requests; an element without a value is a request for the
    // first page.
    std::vector<std::optional<std::string>> cursors() const {
        std::vector<std::optional<std::string>> asked;
        for (const Request& request : requests) asked.push_back(request.page.cursor);
        return asked;
    }
    // Whether a request was made, and with which cursor.
    std::optional<std::optional<std::string>> lastCursor() const {
        // The outer optional is empty when nothing was asked. After a request for the first page
        // it holds an inner optional that is empty, so the two cases stay apart.
        if (requests.empty()) return std::nullopt;
        return requests.back().page.cursor;
    }
};

// The identifier doubles as the name and as the last part of the path, so `entryOf("e1")` has the
// path "/data/dir/e1". Pass `std::nullopt` for an entry of unknown size; leaving the argument out
// gives 1,000 bytes.
TreeEntry entryOf(const std::string& id, std::optional<std::uint64_t> bytes = 1000) {
    TreeEntry made;
    made.id = id;
    made.name = id;
    made.displayPath = "/data/dir/" + id;
    made.kind = mvengine::EntryKind::File;
    made.allocatedBytes = bytes;
    return made;
}

// Uses the same path scheme as `entryOf`, so an entry and an unreadable folder of the same name
// collide by path. The paging test needs this for "locked1".
TreemapUnreadable lockedOf(const std::string& name) {
    return TreemapUnreadable{.name = name, .displayPath = "/data/dir/" + name};
}

// An unreadable folder has no identifier of its own here, so its key is the prefix plus its
// display path. The same string is expected as the identifier of its row.
QString lockedKey(const std::string& name) {
    return LiveTreemapViewModel::lockedKeyPrefix() + QString::fromStdString("/data/dir/" + name);
}

// The directory "dir" of session "s": tiles big, mid, small1 and small2, a
// remainder of 50,000 bytes, and two unreadable folders.
Treemap sampleTreemap() {
    Treemap made;
    made.sessionId = "s";
    made.directory = entryOf("dir");
    made.directory.kind = mvengine::EntryKind::Directory;
    // The order matters: the context is expected to keep the order of the tiles, so small1 comes
    // before small2 in every listing.
    made.tiles = {{entryOf("big", 9'000'000)},
                  {entryOf("mid", 2'000'000)},
                  {entryOf("small1", 3'000)},
                  {entryOf("small2", 2'000)}};
    made.remainder = mvengine::TreemapRemainder{.entries = 40, .allocatedBytes = 50'000};
    made.unreadable = {lockedOf("locked1"), lockedOf("locked2")};
    return made;
}

// Takes plain literals only. Keys of unreadable folders and of the remainder are computed strings
// and have to be inserted afterwards.
QSet<QString> keys(std::initializer_list<const char*> names) {
    QSet<QString> made;
    for (const char* name : names) made.insert(QString::fromUtf8(name));
    return made;
}

// Takes the set by value, so the caller's set stays as it was and only the returned one holds the
// remainder's key.
QSet<QString> withRemainder(QSet<QString> grouped) {
    grouped.insert(LiveTreemapViewModel::remainderKey());
    return grouped;
}

// A page that the model accepts for `sampleTreemap`, because session "s" and directory "dir"
// match. Without `next` it is the last page. The three omitted counts are fixed, so a test can
// tell them from the zeros after a reset.
DirectoryPage pageOf(std::vector<TreeEntry> children, std::optional<std::string> next = std::nullopt) {
    DirectoryPage page;
    page.sessionId = "s";
    page.directory = entryOf("dir");
    page.children = std::move(children);
    page.omittedFiles = 7;
    page.foldedDirectories = 2;
    page.omittedBytes = 7'000;
    page.nextCursor = std::move(next);
    return page;
}

std::vector<QString> rowIDs(const TreemapGroupModel& model) {
    std::vector<QString> ids;
    for (const TreemapGroupRow& row : model.rows()) ids.push_back(row.id);
    return ids;
}

std::optional<QString> lastRowID(const TreemapGroupModel& model) {
    // Calling `back()` on an empty vector is undefined, so an empty list gives no identifier,
    // which also fails a comparison with an expected one cleanly.
    if (model.rows().empty()) return std::nullopt;
    return model.rows().back().id;
}

// Holds one model with its executor, clock and script. Requests move only when a test answers them
// through `calls`, and timed waits only when it advances `scheduler`.
class TreemapGroupModelTest : public ::testing::Test {
protected:
    TreemapGroupModelTest() {
        // Counts every emission of `changed`, including those while a test sets up, so a test that
        // counts must set `notifications` to zero first.
        QObject::connect(&model, &TreemapGroupModel::changed, [this] { ++notifications; });
    }

    // The group of small1, small2 and locked2, with the remainder.
    TreemapGroupContext remainderGroup() const {
        // What stays drawn is big, mid and locked1. Each call builds a new context with an
        // identifier of its own, so two openings are never the same to the model.
        QSet<QString> grouped = withRemainder(keys({"small1", "small2"}));
        grouped.insert(lockedKey("locked2"));
        return TreemapGroupContext(sampleTreemap(), QStringLiteral("dir"), grouped);
    }

    // Opens the remainder group and applies a first page with cursor "c1".
    void openWithFirstPage() {
        // Replaces whatever is left of an earlier script. Afterwards the rows are small1, small2,
        // locked2, e1 and e2, one request is added to the record, and the script is empty again.
        query->answers = {pageOf({entryOf("e1"), entryOf("e2")}, "c1")};
        model.open(remainderGroup(), query);
        calls.answerAll();
    }

    // Declared before `model`, so the executor is in place when the model is built and outlives
    // it. Calls still held at the end of a test are thus answered after the model is gone.
    HeldPageCalls calls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedPageQuery> query = std::make_shared<ScriptedPageQuery>();
    TreemapGroupModel model{scheduler};
    int notifications = 0;
};

// --- the context ---

TEST(TreemapGroupContextTest, TheContextSplitsTheTreemapIntoGroupedAndDrawnItems) {
    // The tile keys are given in the reverse of the tile order, to show that `known` follows the
    // treemap and not the set.
    QSet<QString> grouped = withRemainder(keys({"small2", "small1"}));
    grouped.insert(lockedKey("locked2"));
    Treemap result = sampleTreemap();
    result.unreadableOmitted = 3;
    const TreemapGroupContext context(result, QStringLiteral("dir"), grouped);

    EXPECT_FALSE(context.id.isNull());
    EXPECT_EQ(context.session, QStringLiteral("s"));
    EXPECT_EQ(context.directoryId, QStringLiteral("dir"));
    EXPECT_EQ(context.directoryEntryId, QStringLiteral("dir"));
    // The remainder's key sets this flag and is not looked up among the tiles. The flag is also
    // what lets the 3 omitted folders through below.
    EXPECT_TRUE(context.includesRemainder);
    EXPECT_EQ(context.unreadableOmitted, 3u);
    // In tile order, whatever the order of the keys.
    EXPECT_EQ(context.known, (std::vector<TreeEntry>{result.tiles[2].entry, result.tiles[3].entry}));
    EXPECT_EQ(context.unreadable, std::vector<TreemapUnreadable>{lockedOf("locked2")});
    // Drawn tiles are remembered by identifier but drawn unreadable folders by path, since the
    // latter have no entry identifier. A later page is filtered against both sets.
    EXPECT_EQ(context.visibleIDs, keys({"big", "mid"}));
    EXPECT_EQ(context.visiblePaths, keys({"/data/dir/locked1"}));

    // Equal input still gives a new identifier, so a reopened group can be told from the earlier
    // one.
    const TreemapGroupContext again(result, QStringLiteral("dir"), grouped);
    EXPECT_NE(again.id, context.id);

    // Without the remainder the omitted unreadable folders are not the
    // group's; at the top the directory identifier is none.
    const TreemapGroupContext tilesOnly(result, std::nullopt, keys({"small1"}));
    EXPECT_FALSE(tilesOnly.includesRemainder);
    EXPECT_EQ(tilesOnly.unreadableOmitted, 0u);
    EXPECT_EQ(tilesOnly.directoryId, std::nullopt);
    EXPECT_EQ(tilesOnly.directoryEntryId, QStringLiteral("dir"));
}

TEST(TreemapGroupContextTest, TheTitleCountsTheTilesOnlyWhenNothingElseIsGrouped) {
    // Three tiles alone give "Other (3)". With the remainder, which stands for 40 entries in this
    // sample, a count of tiles would not describe the group, so the number is dropped; one
    // unreadable folder is enough to drop it too.
    const Treemap result = sampleTreemap();
    EXPECT_EQ(TreemapGroupContext(result, std::nullopt, keys({"mid", "small1", "small2"})).title,
              QStringLiteral("Other (3)"));
    EXPECT_EQ(TreemapGroupContext(result, std::nullopt, withRemainder(keys({"small1"}))).title,
              QStringLiteral("Other"));
    QSet<QString> withLocked = keys({"small1"});
    withLocked.insert(lockedKey("locked1"));
    EXPECT_EQ(TreemapGroupContext(result, std::nullopt, withLocked).title, QStringLiteral("Other"));
}

TEST(TreemapGroupContextTest, TheAllocationTextAddsTheKnownSizesAndSaysWhatIsUnknown) {
    // Three outcomes are told apart: a plain size when every part is known, the known sum with " +
    // unknown" when some part is not, and "Size unknown" when no part is known. A group with no
    // parts at all is "Zero KB", not unknown.
    struct Case {
        const char* name;
        std::vector<std::optional<std::uint64_t>> tileBytes;  // every tile grouped
        std::optional<mvengine::TreemapRemainder> remainder;
        // Kept apart from `remainder`, so a case can group the remainder's key although the
        // treemap has no remainder.
        bool groupRemainder;
        std::vector<TreemapUnreadable> groupedLocked;
        std::uint64_t unreadableOmitted;
        QString expected;
    };
    // Adding 1,000,000 to this in 64 bits would wrap round to 999,999 and read as about 1 MB. The
    // expected text keeps the largest value and reports the second size as unknown.
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    const std::vector<Case> cases{
        {"a size and an unknown size",
         {1'000'000, std::nullopt},
         std::nullopt,
         false,
         {},
         0,
         QStringLiteral("1.0 MB + unknown")},
        {"only unreadable folders",
         {},
         std::nullopt,
         false,
         {lockedOf("l")},
         0,
         QStringLiteral("Size unknown")},
        {"an empty group", {}, std::nullopt, false, {}, 0, QStringLiteral("Zero KB")},
        {"tiles and the remainder",
         {1'000'000},
         mvengine::TreemapRemainder{.entries = 3, .allocatedBytes = 500'000},
         true,
         {},
         0,
         QStringLiteral("1.5 MB")},
        {"a remainder of unknown size",
         {1'000'000},
         mvengine::TreemapRemainder{.entries = 3, .allocatedBytes = std::nullopt},
         true,
         {},
         0,
         QStringLiteral("1.0 MB + unknown")},
        {"no remainder although it is grouped",
         {},
         std::nullopt,
         true,
         {},
         0,
         QStringLiteral("Size unknown")},
        {"unreadable folders left out of the remainder",
         {2'000'000},
         mvengine::TreemapRemainder{.entries = 3, .allocatedBytes = 0},
         true,
         {},
         4,
         QStringLiteral("2.0 MB + unknown")},
        {"left-out folders count only with the remainder",
         {2'000'000},
         std::nullopt,
         false,
         {},
         4,
         QStringLiteral("2.0 MB")},
        {"a sum beyond 64 bits skips the size that overflows",
         {largest, 1'000'000},
         std::nullopt,
         false,
         {},
         0,
         MVFormat::size(ByteSize{largest}) + QStringLiteral(" + unknown")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Treemap result;
        result.sessionId = "s";
        result.directory = entryOf("dir");
        QSet<QString> grouped;
        // Tiles are named t0, t1 and so on, and each one is grouped, so the expected text covers
        // all of `tileBytes` in that order.
        for (std::size_t index = 0; index < c.tileBytes.size(); ++index) {
            const std::string id = "t" + std::to_string(index);
            result.tiles.push_back({entryOf(id, c.tileBytes[index])});
            grouped.insert(QString::fromStdString(id));
        }
        result.remainder = c.remainder;
        result.unreadable = c.groupedLocked;
        // Set even where the remainder is not grouped, because one case expects its 4 folders to
        // be ignored and the text to stay "2.0 MB".
        result.unreadableOmitted = c.unreadableOmitted;
        for (const TreemapUnreadable& folder : c.groupedLocked) grouped.insert(lockedKey(folder.name));
        if (c.groupRemainder) grouped.insert(LiveTreemapViewModel::remainderKey());
        EXPECT_EQ(TreemapGroupContext(result, std::nullopt, grouped).allocationText, c.expected);
    }
}

TEST(TreemapGroupRowTest, RowsOfEntriesAndOfUnreadableFolders) {
    const TreemapGroupRow known = TreemapGroupRow::from(entryOf("a", 1'000'000));
    EXPECT_EQ(known, (TreemapGroupRow{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("/data/dir/a"),
                                      QStringLiteral("1.0 MB"), false, entryOf("a", 1'000'000)}));
    EXPECT_EQ(TreemapGroupRow::from(entryOf("b", std::nullopt)).size, QStringLiteral("Size unknown"));
    // A row for an unreadable folder carries no entry, so there is nothing for `entry` to resolve
    // it to.
    const TreemapGroupRow locked = TreemapGroupRow::from(lockedOf("l"));
    EXPECT_EQ(locked, (TreemapGroupRow{lockedKey("l"), QStringLiteral("l"), QStringLiteral("/data/dir/l"),
                                       QStringLiteral("Size unknown"), true, std::nullopt}));
}

// --- listing ---

TEST_F(TreemapGroupModelTest, AGroupWithoutTheRemainderListsWhatTheTreemapKnowsAndAsksNothing) {
    QSet<QString> grouped = keys({"small2", "small1"});
    grouped.insert(lockedKey("locked1"));
    const TreemapGroupContext context(sampleTreemap(), QStringLiteral("dir"), grouped);
    model.open(context, query);
    // Requests are recorded when a held call runs, not when it is submitted, so this must come
    // before the check that none was made.
    calls.answerAll();
    EXPECT_EQ(rowIDs(model), (std::vector<QString>{QStringLiteral("small1"), QStringLiteral("small2"),
                                                   lockedKey("locked1")}));
    EXPECT_TRUE(query->requests.empty());
    EXPECT_FALSE(model.hasMore());
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.contextID(), context.id);
}

TEST_F(TreemapGroupModelTest, AGroupWithTheRemainderListsKnownThenLockedThenTheUndrawnChildrenOfAPage) {
    query->answers = {pageOf(
        {entryOf("big"), entryOf("small1"), entryOf("locked1"), entryOf("e1"), entryOf("e2"), entryOf("e1")},
        "c1")};
    model.open(remainderGroup(), query);
    // The request is still held by `calls`, so this sees the model between asking and receiving.
    EXPECT_TRUE(model.isLoading());
    calls.answerAll();

    // "big" is drawn, "locked1" stands at a drawn locked tile's path, and
    // "small1" and "e1" come twice: each is listed once.
    EXPECT_EQ(rowIDs(model),
              (std::vector<QString>{QStringLiteral("small1"), QStringLiteral("small2"), lockedKey("locked2"),
                                    QStringLiteral("e1"), QStringLiteral("e2")}));
    ASSERT_EQ(query->requests.size(), 1u);
    // The first page is asked for without a cursor, sorted by size and limited to 64 children.
    EXPECT_EQ(query->requests.front(),
              (ScriptedPageQuery::Request{"s", "dir", mvengine::ChildSort::Size,
                                          mvengine::PageRequest{.limit = 64, .cursor = std::nullopt}}));
    EXPECT_EQ(calls.kinds, std::vector<EngineCallKind>{EngineCallKind::listing});
    EXPECT_FALSE(model.isLoading());
    EXPECT_TRUE(model.hasMore());
    EXPECT_EQ(model.omittedFiles(), 7u);
    EXPECT_EQ(model.foldedDirectories(), 2u);
    EXPECT_EQ(model.omittedBytes(), 7'000u);
}

TEST_F(TreemapGroupModelTest, LoadMoreAsksForTheNextPageOnlyWhenThereIsOneAndNothingRuns) {
    openWithFirstPage();
    query->answers = {pageOf({entryOf("e3")}, std::nullopt)};
    model.loadMore(query);
    model.loadMore(query);  // while loading: nothing
    model.retry(query);     // nor a retry
    calls.answerAll();
    // Exactly two requests: the opening one without a cursor and one for "c1". Had the second
    // `loadMore` or the retry started a call, a third cursor would stand here.
    EXPECT_EQ(query->cursors(), (std::vector<std::optional<std::string>>{std::nullopt, "c1"}));
    EXPECT_EQ(lastRowID(model), QStringLiteral("e3"));
    EXPECT_FALSE(model.hasMore());
    model.loadMore(query);  // no cursor: nothing
    calls.answerAll();
    EXPECT_EQ(query->requests.size(), 2u);
}

TEST_F(TreemapGroupModelTest, ACursorThatDoesNotMoveOnStopsThePagingAndKeepsTheRows) {
    // In the first case the page for "c1" names "c1" as its next. In the second, "c1" leads to
    // "c2", whose page leads back to "c1". `failingCursor` is the cursor that was asked for, not
    // the one that came back.
    struct Case {
        const char* name;
        std::vector<DirectoryPage> laterPages;  // after the first page, cursor "c1"
        std::optional<std::string> failingCursor;
        const char* unlisted;  // the failing page's child
    };
    const std::vector<Case> cases{
        {"the cursor asked for", {pageOf({entryOf("e3")}, "c1")}, "c1", "e3"},
        {"a cursor seen before", {pageOf({entryOf("e3")}, "c2"), pageOf({entryOf("e4")}, "c1")}, "c2", "e4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        query->requests.clear();
        // The model is reused, so opening must forget the cursors seen in the previous case;
        // otherwise "c1" would already count as a repeat here.
        openWithFirstPage();
        for (const DirectoryPage& page : c.laterPages) {
            query->answers = {page};
            model.loadMore(query);
            calls.answerAll();
        }
        ASSERT_EQ(model.errorText(), TreemapGroupModel::noProgressText());
        const std::vector<QString> rows = rowIDs(model);
        // The cursor of the failed page is kept, so there is still a page to ask for.
        EXPECT_TRUE(model.hasMore());
        // The failing page's rows are not listed; a retry asks for the same
        // page again.
        EXPECT_EQ(std::count(rows.begin(), rows.end(), QString::fromUtf8(c.unlisted)), 0);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), QStringLiteral("e2")), 1);
        // The script is empty, so this request is answered with Busy. Its cursor has been recorded
        // by then, and that is all the check needs.
        model.retry(query);
        calls.answerAll();
        EXPECT_EQ(query->lastCursor(), std::optional(c.failingCursor));
    }
}

TEST_F(TreemapGroupModelTest, ForeignPagesAndEngineFailuresShowTheListErrorAndKeepTheRows) {
    // Each foreign page differs from an acceptable one in a single field, so each case exercises
    // one check alone.
    DirectoryPage otherSession = pageOf({entryOf("x")});
    otherSession.sessionId = "other";
    DirectoryPage otherDirectory = pageOf({entryOf("x")});
    otherDirectory.directory = entryOf("elsewhere");
    const std::vector<std::pair<const char*, EngineResult<DirectoryPage>>> cases{
        {"another session", otherSession},
        {"another directory", otherDirectory},
        {"an engine error", std::unexpected(EngineError::InvalidCursor)},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        query->requests.clear();
        openWithFirstPage();
        const std::vector<QString> before = rowIDs(model);
        query->answers = {answer};
        model.loadMore(query);
        calls.answerAll();
        EXPECT_EQ(model.errorText(), TreemapGroupModel::listFailedText());
        EXPECT_EQ(rowIDs(model), before);
        EXPECT_FALSE(model.isLoading());
        // The failed page is asked for again, and a good answer clears the
        // error.
        query->answers = {pageOf({entryOf("e3")})};
        model.retry(query);
        // Read while the request is still held: starting the retry is enough to clear the text,
        // before any answer arrives.
        EXPECT_EQ(model.errorText(), std::nullopt);
        calls.answerAll();
        // The type is spelled out because two layers are compared: a request was made, and its
        // cursor was "c1".
        EXPECT_EQ(query->lastCursor(), std::optional<std::optional<std::string>>("c1"));
        EXPECT_EQ(lastRowID(model), QStringLiteral("e3"));
    }
}

TEST_F(TreemapGroupModelTest, ARetryAfterAFailedFirstPageAsksForTheFirstPage) {
    // Unlike Busy, StaleScan ends in the list error at once, without the scheduler being advanced.
    query->answers = {std::unexpected(EngineError::StaleScan), pageOf({entryOf("e1")})};
    model.open(remainderGroup(), query);
    calls.answerAll();
    ASSERT_EQ(model.errorText(), TreemapGroupModel::listFailedText());
    model.retry(query);
    calls.answerAll();
    // No page ever arrived, so there is no cursor to go on from and the retry repeats the opening
    // request.
    EXPECT_EQ(query->cursors(), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(model.errorText(), std::nullopt);
    EXPECT_EQ(lastRowID(model), QStringLiteral("e1"));
}

TEST_F(TreemapGroupModelTest, AnEngineBusyFortyTimesEndsInTheListError) {
    // With nothing scripted, every request gets Busy from `afterwards`.
    model.open(remainderGroup(), query);
    calls.answerAll();
    // Each round lets the wait between two attempts pass, drains the events so that the next
    // request is submitted, and answers it. The bound of 60 lies above the expected 40, so a model
    // that never gave up would fail the checks below instead of looping for ever.
    for (int wait = 0; wait < 60 && model.isLoading(); ++wait) {
        scheduler->advance(0.025);
        testing::drainEvents();
        calls.answerAll();
    }
    EXPECT_EQ(query->requests.size(), 40u);
    EXPECT_EQ(model.errorText(), TreemapGroupModel::listFailedText());
    EXPECT_FALSE(model.isLoading());
}

TEST_F(TreemapGroupModelTest, APageArrivingAfterAResetOrAnotherOpeningChangesNothing) {
    // Set as the fallback and not in the script, so both openings below get the same good page.
    query->afterwards = pageOf({entryOf("e1")}, "c1");
    model.open(remainderGroup(), query);
    calls.answerNext();  // answered, on its way back
    model.reset();
    // The page reaches a model without a context. Applied by mistake, it would bring back the row
    // "e1".
    calls.deliver();
    EXPECT_TRUE(model.rows().empty());
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.contextID(), std::nullopt);

    model.open(remainderGroup(), query);
    calls.answerNext();
    QSet<QString> grouped = keys({"small1"});
    const TreemapGroupContext other(sampleTreemap(), QStringLiteral("dir"), grouped);
    // This group has no remainder and asks for nothing, so the only answer still on its way
    // belongs to the opening before. If it were merged, "e1" would be listed and "c1" would make
    // `hasMore` true.
    model.open(other, query);
    calls.answerAll();
    EXPECT_EQ(rowIDs(model), std::vector<QString>{QStringLiteral("small1")});
    EXPECT_EQ(model.contextID(), other.id);
    EXPECT_FALSE(model.hasMore());
}

TEST_F(TreemapGroupModelTest, ResetForgetsEverything) {
    openWithFirstPage();
    model.reset();
    EXPECT_TRUE(model.rows().empty());
    EXPECT_EQ(model.contextID(), std::nullopt);
    EXPECT_FALSE(model.hasMore());
    EXPECT_EQ(model.omittedFiles(), 0u);
    EXPECT_EQ(model.foldedDirectories(), 0u);
    EXPECT_EQ(model.omittedBytes(), 0u);
    // Nothing to page or retry without a context.
    model.loadMore(query);
    model.retry(query);
    calls.answerAll();
    // The one request is that of `openWithFirstPage`; the calls after the reset added none.
    EXPECT_EQ(query->requests.size(), 1u);
}

TEST_F(TreemapGroupModelTest, AReadableRowResolvesToItsEntryWhileEverythingStillMatches) {
    openWithFirstPage();
    const QUuid id = *model.contextID();
    const QString s = QStringLiteral("s");
    const QString dir = QStringLiteral("dir");
    EXPECT_EQ(model.entry(id, QStringLiteral("e1"), s, dir), entryOf("e1"));
    // The 3,000 bytes come from the treemap's tile, which shows that known rows resolve as well as
    // rows from a page.
    EXPECT_EQ(model.entry(id, QStringLiteral("small1"), s, dir), entryOf("small1", 3'000));
    struct Case {
        const char* name;
        QUuid contextID;
        QString row;
        std::optional<QString> session;
        std::optional<QString> directory;
    };
    // Every case changes one argument of the successful calls above, so each mismatch alone has to
    // be enough for no entry.
    const std::vector<Case> cases{
        {"an unreadable row", id, lockedKey("locked2"), s, dir},
        {"a row of nothing", id, QStringLiteral("nothing"), s, dir},
        {"a stale context", QUuid::createUuid(), QStringLiteral("e1"), s, dir},
        {"another session", id, QStringLiteral("e1"), QStringLiteral("other"), dir},
        {"no session", id, QStringLiteral("e1"), std::nullopt, dir},
        {"another directory", id, QStringLiteral("e1"), s, QStringLiteral("elsewhere")},
        {"the top", id, QStringLiteral("e1"), s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.entry(c.contextID, c.row, c.session, c.directory), std::nullopt);
    }
    query->answers = {std::unexpected(EngineError::InvalidCursor)};
    model.loadMore(query);
    calls.answerAll();
    ASSERT_TRUE(model.errorText().has_value());
    // The row and the context are the same as in the first check, but while a list error stands no
    // row may be resolved.
    EXPECT_EQ(model.entry(id, QStringLiteral("e1"), s, dir), std::nullopt);
}

TEST_F(TreemapGroupModelTest, EveryMergeNotifiesAndEqualWritesAreSilent) {
    openWithFirstPage();
    notifications = 0;
    // A page of rows already listed still merges (and notifies once).
    query->answers = {pageOf({entryOf("e1")}, "c2")};
    model.loadMore(query);
    const int afterStart = notifications;
    // Counted before the answer is run, so this one notification is for the start of loading
    // alone.
    EXPECT_EQ(afterStart, 1);  // loading
    calls.answerAll();
    // The end of loading, the new cursor and the merge arrive together as a single notification,
    // even though no row was added.
    EXPECT_EQ(notifications, afterStart + 1);
    model.reset();
    // Cleared after the first reset, which had rows to drop. The second finds nothing to change
    // and must stay silent.
    notifications = 0;
    model.reset();
    EXPECT_EQ(notifications, 0);
}

}  // namespace treemap_group_model_test
}  // namespace mvcore
