/*
 * Pins down what the user is told when a scan cannot start, and which actions go with each
 * message. The tests build feedback from a kind, compare it with a table of exact texts, check the
 * names the enums convert to and from, and then check equality, both of feedback and of the start
 * outcome that carries it when blocked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MVCore/store/ScanScopeFeedback.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using Kind = ScanScopeFeedback::Kind;
using Action = ScanScopeFeedback::Action;

TEST(ScanScopeFeedbackTest, EachKindHasItsMessageAndActions) {
    struct Case {
        Kind kind;
        QString message;
        std::vector<Action> actions;
    };
    // The four kinds that pass by waiting, cancelling or closing a window offer no action. The
    // others list theirs in a fixed order, since vectors compare element by element: for noScope,
    // chooseFolders comes before selectAll.
    const std::vector<Case> cases = {
        {Kind::scanning, "A scan is already running. Cancel it to change what is scanned.", {}},
        {Kind::preparing, QStringLiteral("Preparing the selected folders\u2026"), {}},
        {Kind::choosingFolders, "Finish choosing folders in the open window.", {}},
        {Kind::sheetBusy, "Finish the open dialog before scanning.", {}},
        {Kind::needsReview,
         "Review the selected folders in Settings before scanning.",
         {Action::openSettings}},
        {Kind::noScope,
         "No folders are selected. Choose folders to scan, or select the whole startup disk. Nothing is "
         "scanned until you press Scan.",
         {Action::chooseFolders, Action::selectAll}},
        {Kind::settingsUnavailable,
         "Scanning is unavailable until settings finish loading or are fixed.",
         {Action::openSettings}},
        {Kind::admissionFailed, "Save exclusions in Settings before scanning.", {Action::openSettings}},
    };
    // Ties the table to the enum, so a kind added without a row here fails the test before the
    // loop starts.
    ASSERT_EQ(cases.size(), allCases<Kind>().size());
    for (const Case& c : cases) {
        const ScanScopeFeedback feedback = ScanScopeFeedback::of(c.kind);
        EXPECT_EQ(feedback.kind, c.kind);
        EXPECT_EQ(feedback.message, c.message) << QString(rawValue(c.kind)).toStdString();
        EXPECT_EQ(feedback.actions, c.actions) << QString(rawValue(c.kind)).toStdString();
        // Run for each row, this also proves that isPreparing is false for the other kinds.
        EXPECT_EQ(feedback.isPreparing(), c.kind == Kind::preparing);
    }
}

// The order expected here is that of allCases, which differs from the order of the table above.
// Renaming or moving a kind breaks this test.
TEST(ScanScopeFeedbackTest, RawValuesAreTheCaseNamesInOrder) {
    const auto kinds = allCases<Kind>();
    std::vector<QString> names;
    for (const Kind kind : kinds) names.push_back(rawValue(kind));
    EXPECT_EQ(names,
              (std::vector<QString>{"noScope", "preparing", "choosingFolders", "sheetBusy", "needsReview",
                                    "scanning", "settingsUnavailable", "admissionFailed"}));
    EXPECT_EQ(fromRawValue<Action>(u"selectAll"), Action::selectAll);
    // Lookup is case-sensitive, and an unknown name gives nullopt instead of a fallback action.
    EXPECT_EQ(fromRawValue<Action>(u"SelectAll"), std::nullopt);
}

TEST(ScanScopeFeedbackTest, FeedbacksAndOutcomesAreEqualFieldByField) {
    // Starts from a real needsReview feedback and swaps only its actions, so the inequality can
    // come from no other field.
    ScanScopeFeedback withOtherActions = ScanScopeFeedback::of(Kind::needsReview);
    withOtherActions.actions = {Action::chooseFolders};
    EXPECT_NE(withOtherActions, ScanScopeFeedback::of(Kind::needsReview))
        << "same kind and message, different actions";

    const ScanStartOutcome started{ScanStartOutcome::Started{}};
    const ScanStartOutcome blocked{ScanStartOutcome::Blocked{ScanScopeFeedback::of(Kind::noScope)}};
    // A default-constructed outcome equals Started, so code that leaves an outcome unset reports a
    // started scan.
    EXPECT_EQ(started, ScanStartOutcome{});
    EXPECT_NE(started, blocked);
    EXPECT_EQ(blocked, ScanStartOutcome{ScanStartOutcome::Blocked{ScanScopeFeedback::of(Kind::noScope)}});
    // Both sides are Blocked, so the difference has to come from the feedback inside.
    EXPECT_NE(blocked, ScanStartOutcome{ScanStartOutcome::Blocked{ScanScopeFeedback::of(Kind::sheetBusy)}});
}

}  // namespace
}  // namespace mvcore
