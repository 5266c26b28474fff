// The preset sheets' models, read from preset states: the wording of counts
// and sizes under every locale the suite runs in, groups in the order of
// their first item, the clamped progress position, the result's outcome
// and the Trash's own items once the store emptied it.
#include <gtest/gtest.h>

#include <QLocale>

#include <optional>
#include <vector>

#include "MVFeatures/preset/SheetModels.h"
#include "preset_screens_support.h"

namespace mvfeatures::preset {
namespace {

using namespace mvfeatures::testing;
using mvcore::ByteSize;
using mvcore::HistoryLine;
using mvcore::HistoryStatus;
using mvcore::Module;
using mvcore::Operation;
using mvcore::OperationItem;
using mvcore::preset::AppState;
using mvcore::preset::ScreenPreset;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using namespace mvcore::literals;

namespace preset_sheet_models_test {

// The default locale for the life of the value.
class DefaultLocale {
public:
    // A QLocale made without arguments is the current default, so the old one is saved before the
    // new one is set. In the other order the destructor would restore the wrong locale.
    explicit DefaultLocale(const char* name) : saved_(QLocale()) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~DefaultLocale() { QLocale::setDefault(saved_); }
    // A copy would restore the saved locale a second time when it ended, perhaps in the middle of
    // another scope.
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale saved_;
};

// Builds an item whose path follows from its name: "a" lies at "~/demo/a". The text is read as
// Latin-1, so names and groups passed here should stay plain ASCII.
OperationItem item(const char* name, ByteSize size, const char* group, bool overlap = false) {
    return {.path = QStringLiteral("~/demo/") + QString::fromLatin1(name),
            .name = QString::fromLatin1(name),
            .size = size,
            .module = Module::cleanup,
            .group = QString::fromLatin1(group),
            .overlap = overlap};
}

// A fresh demo state holding an operation over `list`, at `index`.
AppState withOperation(std::vector<OperationItem> list, std::int64_t index = 0, bool scoped = false) {
    // Starts from the full demo state, so the fields that a test does not set still hold ordinary
    // values. The index is passed on unchecked, which lets the tests hand in positions outside the
    // list.
    AppState state(presetDemo());
    state.operation = Operation{.title = QStringLiteral("Uninstall Blender"),
                                .list = std::move(list),
                                .index = index,
                                .stopping = false,
                                .scoped = scoped,
                                .appID = std::nullopt};
    return state;
}

// A null reason becomes an absent one, and the size may be absent too. The two cases are shown
// differently later: an empty text for the reason and "-" for the size.
HistoryLine line(const char* name, std::optional<ByteSize> size, const char* reason) {
    return HistoryLine::make(
        {.name = QString::fromLatin1(name),
         .size = size,
         .reason = reason != nullptr ? std::optional(QString::fromUtf8(reason)) : std::nullopt});
}

// A demo state whose last operation ended as described.
AppState withResult(std::vector<HistoryLine> errors, std::vector<HistoryLine> skipped, bool stopped,
                    std::optional<ByteSize> size = 120_MB) {
    AppState state(presetDemo());
    // The numbers belong together: 7 items moved out of 9, which leaves 2 for a stopped operation.
    // The lists of errors and skipped items are given separately and do not alter these counts.
    mvcore::HistoryEntry entry =
        mvcore::HistoryEntry::make({.count = 7,
                                    .size = size,
                                    .status = stopped ? HistoryStatus::stopped : HistoryStatus::completed,
                                    .skipped = std::move(skipped),
                                    .errors = std::move(errors),
                                    .total = 9});
    // Only a stopped operation has items that were never reached. These two make up the difference
    // between 7 and 9.
    if (stopped) entry.notDone = {item("a", 1_MB, "Caches"), item("b", 1_MB, "Caches")};
    state.result = entry;
    return state;
}

}  // namespace preset_sheet_models_test

namespace t = preset_sheet_models_test;

TEST(PresetSheetModels, CountsAndSizesReadTheSameUnderEveryLocale) {
    // German is here because it writes a decimal comma, so a size formatted with the default
    // locale would read "3,8 MB" and fail. Turkish has its own rules for upper and lower case i.
    for (const char* locale : {"C", "de_DE", "tr_TR"}) {
        SCOPED_TRACE(locale);
        // The guard lives inside the loop body, so each round restores the default before the next
        // one sets its own, and a failed ASSERT restores it as well.
        const t::DefaultLocale scope(locale);

        // One item that is not scoped: no singular in the title.
        const ConfirmModel one(t::withOperation({t::item("Xcode cache", 96_MB, "System Caches")}));
        EXPECT_EQ(one.title, QStringLiteral("Move 1 items to the Trash?"));
        EXPECT_EQ(one.groups,
                  (std::vector<ConfirmModel::Group>{
                      {QStringLiteral("System Caches"), QStringLiteral("1 item"), QStringLiteral("96 MB")}}));
        EXPECT_EQ(one.count, QStringLiteral("1"));
        EXPECT_EQ(one.size, QStringLiteral("96 MB"));
        EXPECT_EQ(one.text,
                  QStringLiteral("About 96 MB will be moved. You can put items back from the Trash until "
                                 "it’s emptied. Space is freed only when the Trash is emptied."));
        EXPECT_EQ(one.overlap, std::nullopt);
        EXPECT_EQ(one.toggleLabel, QStringLiteral("Show all 1 items"));

        // Items of one group apart in the list: one row, at the first's place.
        const ConfirmModel split(
            t::withOperation({t::item("a", ByteSize::megabytes(1.5), "Logs"), t::item("b", 2_MB, "Downloads"),
                              t::item("c", ByteSize::megabytes(2.25), "Logs")}));
        ASSERT_EQ(split.groups.size(), 2U);
        // The two Logs items add up to 1.5 + 2.25 = 3.75, which is shown as 3.8. The group keeps
        // first place although its second item comes after the Downloads one.
        EXPECT_EQ(split.groups[0], (ConfirmModel::Group{QStringLiteral("Logs"), QStringLiteral("2 items"),
                                                        QStringLiteral("3.8 MB")}));
        EXPECT_EQ(split.groups[1].label, QStringLiteral("Downloads"));
        // The whole list is 1.5 + 2 + 2.25 = 5.75, again rounded up to one decimal.
        EXPECT_EQ(split.size, QStringLiteral("5.8 MB"));
        ASSERT_EQ(split.items.size(), 3U);
        EXPECT_EQ(split.items[0], (ConfirmModel::Item{QStringLiteral("a"), QStringLiteral("~/demo/a"),
                                                      QStringLiteral("1.5 MB")}));

        // Two items listed twice: the same wording for every count.
        const ConfirmModel twice(
            t::withOperation({t::item("a", 1_MB, "Logs", true), t::item("b", 1_MB, "Logs"),
                              t::item("c", 1_MB, "Apps", true)}));
        // Only the items flagged as overlapping count, here "a" and "c"; the unflagged "b" is left
        // out.
        EXPECT_EQ(
            twice.overlap,
            QStringLiteral("2 item was found in more than one section. It is listed and counted once."));

        // The position past the end holds at the last item.
        const std::vector<OperationItem> nine = [] {
            std::vector<OperationItem> list;
            // Eight items named "x" in one group and a ninth with its own name and group, so that
            // the checks can tell from either text whether the last item was reached.
            for (int i = 0; i < 9; ++i)
                list.push_back(t::item(i == 8 ? "last" : "x", 1_MB, i == 8 ? "End" : "Start"));
            return list;
        }();
        const ProgressModel past(t::withOperation(nine, 20));
        // Position 20 is held at 8, the index of the last of nine items. The number done is the
        // same 8 and not 9, since the current item still counts as under way.
        EXPECT_EQ(past.done, 8);
        EXPECT_EQ(past.total, 9);
        EXPECT_DOUBLE_EQ(past.fraction, 8.0 / 9.0) << "unrounded";
        EXPECT_EQ(past.current, QStringLiteral("last"));
        EXPECT_EQ(past.group, QStringLiteral("End"));
        // The eight items before the current one make up 8 MB; the current item adds nothing until
        // it is done.
        EXPECT_EQ(past.sizeLine, QStringLiteral("8.0 MB of 9.0 MB"));
        const ProgressModel before(t::withOperation(nine, -4));
        // A negative position is held at 0, so the first item is current and nothing counts as
        // moved.
        EXPECT_EQ(before.done, 0);
        EXPECT_EQ(before.current, QStringLiteral("x"));
        EXPECT_EQ(before.sizeLine, QStringLiteral("Zero KB of 9.0 MB"));
    }
}

TEST(PresetSheetModels, WithoutAnOperationTheConfirmationAndProgressCountNothing) {
    // The demo state is used as it comes, with no operation put into it, so both models have to
    // manage without a list.
    const AppState state(presetDemo());
    const ConfirmModel confirm(state);
    EXPECT_EQ(confirm.title, QStringLiteral("Move 0 items to the Trash?"));
    EXPECT_EQ(confirm.size, QStringLiteral("Zero KB"));
    EXPECT_TRUE(confirm.groups.empty());
    EXPECT_TRUE(confirm.items.empty());
    EXPECT_EQ(confirm.overlap, std::nullopt);

    const ProgressModel progress(state);
    EXPECT_EQ(progress.title, QStringLiteral("Moving items to the Trash"));
    EXPECT_EQ(progress.done, 0);
    EXPECT_EQ(progress.total, 0);
    // With no items the fraction would be zero divided by zero; it has to come out as 0 so that a
    // progress bar gets a usable number.
    EXPECT_EQ(progress.fraction, 0.0);
    EXPECT_EQ(progress.sizeLine, QStringLiteral("Zero KB of Zero KB"));
    EXPECT_TRUE(progress.group.isEmpty());
    EXPECT_TRUE(progress.current.isEmpty());
    EXPECT_FALSE(progress.stopping);

    // Unlike the other two models, which fall back to zero counts, the result model is absent
    // altogether, so callers have to test the optional first.
    EXPECT_EQ(ResultModel::of(state), std::nullopt) << "no result, no model";
}

TEST(PresetSheetModels, AScopedOperationIsNamedByItsTitle) {
    const AppState state = t::withOperation(
        {t::item("Blender", 400_MB, "Applications"), t::item("Blender prefs", 2_MB, "Applications")}, 1,
        true);
    const ConfirmModel confirm(state);
    EXPECT_EQ(confirm.title, QStringLiteral("Uninstall Blender?"));
    // The app itself is one of the two items, so the related ones are 2 - 1 = 1. The size covers
    // both: 400 + 2 = 402 MB.
    EXPECT_EQ(confirm.text,
              QStringLiteral("The app and the 1 related items you selected will be moved to the "
                             "Trash (402 MB). You can put them back from the Trash until it’s emptied."));
    const ProgressModel progress(state);
    EXPECT_EQ(progress.title, QStringLiteral("Uninstall Blender"));
    // Position 1 of 2 items gives one half, by number of items. By size it would be almost the
    // whole, as the first item has 400 of the 402 MB.
    EXPECT_EQ(progress.fraction, 0.5);
}

TEST(PresetSheetModels, TheResultNamesItsOutcomeAndListsErrorsBeforeSkippedItems) {
    struct Case {
        const char* name;
        AppState state;
        MVIcon icon;
        MVColorToken background;
        const char* title;
        std::size_t issues;
    };
    // The checks after the loop pick cases 2 and 3 by index, so new cases belong at the end. The
    // third case has one error and one skipped item, which the title counts together as 2 issues;
    // the last has none and still takes the warning look, because it was stopped.
    const std::vector<Case> cases = {
        {"success", t::withResult({}, {}, false), MVIcon::check_circle, MVColorToken::okBg,
         "Moved to the Trash", 0},
        {"one issue", t::withResult({}, {t::line("report.pdf", 1_MB, "In use")}, false), MVIcon::error,
         MVColorToken::warnBg, "Finished with 1 issue", 1},
        {"two issues",
         t::withResult({t::line("locked.db", std::nullopt, "Permission denied")},
                       {t::line("report.pdf", 1_MB, nullptr)}, false),
         MVIcon::error, MVColorToken::warnBg, "Finished with 2 issues", 2},
        {"stopped", t::withResult({}, {}, true), MVIcon::error, MVColorToken::warnBg, "Stopped", 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::optional<ResultModel> model = ResultModel::of(each.state);
        // Each case has to yield a model before it is dereferenced. The ASSERT ends the whole
        // test, so the unchecked dereferences after the loop are reached only when all the cases
        // had one.
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(model->icon, each.icon);
        EXPECT_EQ(model->iconBackground, each.background);
        EXPECT_EQ(model->title, QString::fromUtf8(each.title));
        EXPECT_EQ(model->issues.size(), each.issues);
        EXPECT_EQ(model->movedCount, QStringLiteral("7 of 9 items"));
        // Moving items to the Trash frees nothing yet, so the amount freed stays at zero even
        // though 120 MB were moved.
        EXPECT_EQ(model->freed, QStringLiteral("Zero KB"));
    }

    const ResultModel two = *ResultModel::of(cases[2].state);
    EXPECT_EQ(two.issues[0], (ResultModel::Issue{QStringLiteral("Not moved"), MVIcon::error,
                                                 MVColorToken::danger, QStringLiteral("locked.db"),
                                                 QStringLiteral("Permission denied"), QStringLiteral("-")}))
        << "an unavailable allocation reads \"-\"";
    // The missing reason is shown as an empty text here, whereas a missing size in the issue
    // before it becomes "-".
    EXPECT_EQ(two.issues[1],
              (ResultModel::Issue{QStringLiteral("Skipped"), MVIcon::skip_next, MVColorToken::text2,
                                  QStringLiteral("report.pdf"), QString(), QStringLiteral("1.0 MB")}));

    const ResultModel stopped = *ResultModel::of(cases[3].state);
    // The 2 is the length of the entry's list of items not done, which withResult() fills only for
    // a stopped operation.
    EXPECT_EQ(stopped.stoppedNote,
              QStringLiteral("2 items were not processed and are still in place. They stay "
                             "selected if you want to continue later."));
    EXPECT_EQ(ResultModel::of(cases[0].state)->stoppedNote, std::nullopt);

    // Without a known size the moved amount is a dash, so that it cannot be mistaken for zero.
    EXPECT_EQ(ResultModel::of(t::withResult({}, {}, false, std::nullopt))->moved, QStringLiteral("-"));
}

TEST(PresetSheetModels, OnceTheStoreEmptiedTheTrashEveryItemInItIsTheStoresOwn) {
    PresetStore fixture(ScreenPreset::resultSuccess);
    const PermanentModel before(fixture.state());
    EXPECT_TRUE(before.title.startsWith(QStringLiteral("Permanently delete "))) << before.title.toStdString();
    // Before the Trash is emptied the user's own share must not be zero. Otherwise the zero
    // expected at the end would prove nothing.
    EXPECT_FALSE(before.text.contains(QStringLiteral(" and 0 you moved there yourself")))
        << before.text.toStdString();
    // The result has to offer emptying at this point, so that the false expected after the Trash
    // was emptied is a real change.
    ASSERT_TRUE(ResultModel::of(fixture.state())->canEmpty);

    fixture.store().emptyTrashAsk();
    fixture.store().emptyTrashConfirm();
    const std::optional<ResultModel> emptied = ResultModel::of(fixture.state());
    // The result must still be there after the emptying; it is the same sheet with another title,
    // icon and amount.
    ASSERT_TRUE(emptied.has_value());
    EXPECT_EQ(emptied->title, QStringLiteral("Trash emptied"));
    EXPECT_EQ(emptied->icon, MVIcon::delete_forever);
    // Only the sign for "about" is checked, as the amount depends on what the preset put in the
    // Trash.
    EXPECT_TRUE(emptied->freed.startsWith(QStringLiteral("≈ "))) << emptied->freed.toStdString();
    EXPECT_TRUE(emptied->freedNote.startsWith(QStringLiteral("Available space is now ")));
    EXPECT_FALSE(emptied->canEmpty);

    // Something is moved to the Trash again: none of it is the user's own.
    fixture.store().closeSheet();
    // A copy of the state is changed by hand and the store keeps its own. What the store recorded
    // about the emptied Trash comes along in the copy, and the last check relies on it.
    AppState state = fixture.state();
    state.trashAdded = {.count = 3, .size = 5_MB};
    // All 3 items are those just added, so 3 - 3 = 0 are left as the user's own, and the size is
    // the added 5 MB alone.
    EXPECT_EQ(PermanentModel(state).text,
              QStringLiteral("The Trash has 3 items (5.0 MB): 3 moved by Morvane today and 0 you moved there "
                             "yourself. About 5.0 MB will be freed."));
}

}  // namespace
}  // namespace mvfeatures::preset
