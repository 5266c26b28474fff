// The scan scope block over a store in fixed states: what it says the scan
// covers, which buttons it offers and when, the feedback row and its
// "Select All", and the coverage line after a scan.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QRegularExpression>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "overview_support.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;

// Puts a scope block in a host window over a test store, drives the store, and reads the block's
// texts and buttons back. State set before the block is made shows once it is placed; a change
// made afterwards is looked for only after a settle, because the block renders on a later turn of
// the event loop. Child widgets are found by object name, the constructor's prefix plus a suffix
// such as .change or .startup. The note, reason and coverage lines are hidden when they do not
// apply, while the feedback row and the startup button must then not exist at all.
const QString noFoldersMessage = QStringLiteral(
    "No folders are selected. Choose folders to scan, or select the whole startup disk. Nothing is scanned until "
    "you press Scan.");

// Only coverage and the skipped count vary, since the wording of the coverage line is what the
// cases compare. The session id is left at its default, so a case that passes the snapshot to
// receive sets one itself.
mvengine::ScanSnapshot snapshot(mvengine::Coverage coverage, std::uint64_t skipped) {
    mvengine::ScanSnapshot value;
    value.roots = {{"r1", "/"}};
    value.coverage = coverage;
    value.skippedCount = skipped;
    value.allocatedBytes = 1'000'000;
    return value;
}

// One row of the table. arrange runs before the block is made, so the block is built from the
// finished state and never sees the steps. An empty note or coverage means the line must be
// hidden, and an empty feedback means its widget must be absent.
struct ScopeCase {
    const char* name;
    std::function<void(ScanStore&)> arrange;
    QString title;
    std::optional<QString> note;  // the startup-disk note, else the paths
    QStringList paths;
    QString folderButton;
    bool startupButton;
    // True requires the buttons to be disabled; false leaves their enabled state unchecked.
    bool buttonsDisabled;
    std::optional<QString> coverage;
    std::optional<QString> feedback;
};

TEST(LiveScanScopeView, WhatTheBlockShowsInEachStateOfTheStore) {
    const QString note = QStringLiteral("External drives are not included. Exclusions are preserved.");
    const std::vector<ScopeCase> cases = {
        {"startup disk, no scan", [](ScanStore&) {}, QStringLiteral("Startup disk"), note, {},
         QStringLiteral("Choose Folders…"), false, false, std::nullopt, std::nullopt},
        {"two folders", [](ScanStore& s) { s.store().selectFolders({"/data/a", "/data/b"}); },
         QStringLiteral("Selected folders"), std::nullopt, {"/data/a", "/data/b"}, QStringLiteral("Change…"), true,
         false, std::nullopt, std::nullopt},
        {"no folder, refused start",
         [](ScanStore& s) {
             // The empty selection alone gives no feedback row; it takes the refused start to
             // bring the message. The result is dropped because the refusal is read from what the
             // block shows.
             s.store().selectFolders({});
             (void)s.store().startScan({});
         },
         QStringLiteral("Selected folders"), std::nullopt, {}, QStringLiteral("Change…"), true, false, std::nullopt,
         noFoldersMessage},
        {"scanning", [](ScanStore& s) { s.begin(); }, QStringLiteral("Startup disk"), note, {},
         QStringLiteral("Choose Folders…"), false, true, QStringLiteral("Scanning included locations…"),
         std::nullopt},
        {"completed, complete, nothing skipped",
         [](ScanStore& s) {
             // Complete coverage with 0 skipped is the one combination here that reads as
             // finished; the next two cases each change one thing about it.
             s.begin();
             s.complete(snapshot(mvengine::Coverage::Complete, 0));
         },
         QStringLiteral("Startup disk"), note, {}, QStringLiteral("Choose Folders…"), false, false,
         QStringLiteral("Scan finished. Coverage is limited to readable, included locations."), std::nullopt},
        {"completed, complete, one skipped",
         [](ScanStore& s) {
             // A single skipped location is enough: the coverage is still Complete, yet the line
             // must say the scan was partial.
             s.begin();
             s.complete(snapshot(mvengine::Coverage::Complete, 1));
         },
         QStringLiteral("Startup disk"), note, {}, QStringLiteral("Choose Folders…"), false, false,
         QStringLiteral("Partial scan. Some locations were skipped or unreadable."), std::nullopt},
        {"cancelled with a snapshot",
         [](ScanStore& s) {
             s.begin();
             // Complete with 0 skipped would read as finished had the scan completed. Here it
             // arrives through receive and the scan is then cancelled, so the partial sentence
             // must come from the cancellation and not from the snapshot's own figures.
             mvengine::ScanSnapshot partial = snapshot(mvengine::Coverage::Complete, 0);
             partial.sessionId = "s1";
             s.state().receive(partial);
             s.state().cancel();
         },
         QStringLiteral("Startup disk"), note, {}, QStringLiteral("Choose Folders…"), false, false,
         QStringLiteral("Partial scan. Some locations were skipped or unreadable."), std::nullopt},
    };
    for (const ScopeCase& each : cases) {
        SCOPED_TRACE(each.name);
        // A fresh store for each row keeps one case's scan or selection out of the next. It is
        // declared before the host, so it is destroyed after it and outlives the window holding
        // the block.
        ScanStore fixture;
        each.arrange(fixture);
        Host host;
        auto* view = host.place(new LiveScanScopeView(fixture.store(), nullptr, QStringLiteral("live.overview")));
        // Runs of spaces and commas become one underscore, so "startup disk, no scan" is grabbed
        // as overview_scope_startup_disk_no_scan.
        host.grab(QStringLiteral("overview_scope_") + QString::fromUtf8(each.name).replace(QRegularExpression(QStringLiteral("[ ,]+")), QStringLiteral("_")));

        EXPECT_EQ(view->objectName(), QStringLiteral("live.overview.scope"));
        EXPECT_EQ(view->titleView()->text(), each.title);
        // isVisibleTo asks whether the line would show if the block did, so the answer does not
        // depend on the window being on screen.
        EXPECT_EQ(view->noteView()->isVisibleTo(view), each.note.has_value());
        if (each.note) { EXPECT_EQ(view->noteView()->text(), *each.note); }
        QStringList paths;
        // The block may hold path lines that are hidden, so only the visible ones are collected
        // for the comparison. Selectability is required of the hidden ones too.
        for (mvdesign::MVText* path : view->pathViews()) {
            EXPECT_TRUE(path->isSelectable());
            if (path->isVisibleTo(view)) paths << path->text();
        }
        EXPECT_EQ(paths, each.paths);

        auto* change = shown<QAbstractButton>(*view, QStringLiteral("live.overview.change"));
        // A failed ASSERT returns from the whole test, so the rows after this one would not run;
        // the pointer is used right below.
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->text(), each.folderButton);
        auto* startup = view->findChild<QAbstractButton*>(QStringLiteral("live.overview.startup"));
        // Looked up with plain findChild, so a button that exists but is hidden also fails a row
        // that expects none.
        EXPECT_EQ(startup != nullptr, each.startupButton);
        if (startup != nullptr) { EXPECT_EQ(startup->text(), QStringLiteral("Use Startup Disk")); }
        if (each.buttonsDisabled) {
            EXPECT_FALSE(change->isEnabled());
            if (startup != nullptr) { EXPECT_FALSE(startup->isEnabled()); }
        }

        EXPECT_EQ(view->coverageView()->isVisibleTo(view), each.coverage.has_value());
        if (each.coverage) { EXPECT_EQ(view->coverageView()->text(), *each.coverage); }
        auto* feedback = view->findChild<mvdesign::MVText*>(QStringLiteral("live.overview.feedback"));
        EXPECT_EQ(feedback != nullptr, each.feedback.has_value());
        // Both sides are checked again because the EXPECT above does not stop the test: on a
        // mismatch one of them is empty and must not be dereferenced.
        if (feedback != nullptr && each.feedback) { EXPECT_EQ(feedback->text(), *each.feedback); }
    }
}

// Walks one block through three states: an empty selection, the refused start that adds the
// feedback row, and the press on Select All that removes it again.
TEST(LiveScanScopeView, SelectAllAfterARefusedStartSwitchesToTheStartupDisk) {
    ScanStore fixture;
    fixture.store().selectFolders({});
    Host host;
    auto* view = host.place(new LiveScanScopeView(fixture.store(), nullptr, QStringLiteral("live.overview")));
    // Before the user asks for a scan only the reason shows, and no button.
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.overview.feedback")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.overview.selectAll")), nullptr);
    ASSERT_TRUE(view->reasonView()->isVisibleTo(view));
    EXPECT_EQ(view->reasonView()->text(),
              QStringLiteral("Scanning is unavailable until settings finish loading or are fixed."));

    (void)fixture.store().startScan({});
    // The refusal is already in the store; the row and its button appear only when the block
    // renders on the turn run here.
    host.settle();
    auto* selectAll = shown<QAbstractButton>(*view, QStringLiteral("live.overview.selectAll"));
    ASSERT_NE(selectAll, nullptr);
    EXPECT_EQ(selectAll->text(), QStringLiteral("Select All"));
    EXPECT_TRUE(selectAll->isEnabled());
    // The feedback row shows the feedback and never the reason beside it.
    EXPECT_FALSE(view->reasonView()->isVisibleTo(view));
    host.grab(QStringLiteral("overview_scope_select_all"));

    selectAll->click();
    host.settle();
    // The store is checked first, then the block, so a failure tells whether the press missed the
    // store or the block missed the change.
    EXPECT_TRUE(fixture.store().isStartupDisk());
    EXPECT_EQ(view->titleView()->text(), QStringLiteral("Startup disk"));
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.overview.feedback")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.overview.startup")), nullptr);
}

// The other prefix, live.cleanup, also shows that the buttons' names follow the constructor's
// argument.
TEST(LiveScanScopeView, TheTitleFollowsTheScannedScopeAndTheButtonsTheChosenOne) {
    ScanStore fixture;
    fixture.begin();
    fixture.complete(snapshot(mvengine::Coverage::Complete, 0));
    Host host;
    auto* view = host.place(new LiveScanScopeView(fixture.store(), nullptr, QStringLiteral("live.cleanup")));
    ASSERT_EQ(view->titleView()->text(), QStringLiteral("Startup disk"));
    // Choosing folders discards the session: the block describes the new
    // scope from then on, without a coverage line.
    fixture.store().selectFolders({"/srv/photos"});
    host.settle();
    EXPECT_EQ(view->titleView()->text(), QStringLiteral("Selected folders"));
    // Must hold before the element is read on the next line. The size counts hidden path lines as
    // well, so none may be left over.
    ASSERT_EQ(view->pathViews().size(), 1U);
    EXPECT_EQ(view->pathViews()[0]->text(), QStringLiteral("/srv/photos"));
    EXPECT_FALSE(view->coverageView()->isVisibleTo(view));
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("live.cleanup.startup")), nullptr);
    EXPECT_EQ(view->findChild<QAbstractButton*>(QStringLiteral("live.cleanup.change"))->text(),
              QStringLiteral("Change…"));
}

TEST(LiveScanScopeView, TheStoreErrorShowsAsTheErrorLine) {
    mvcore::testing::ShellStore fixture;
    // A scan refused for unsaved exclusions leaves the store's error.
    (void)fixture.store().startScan({QStringLiteral("/tmp")});
    // The error is the precondition of the rest. Its text is later compared with the store's own,
    // so the wording can change without touching this test.
    ASSERT_TRUE(fixture.store().errorMessage().has_value());
    Host host;
    auto* view = host.place(new LiveScanScopeView(fixture.store(), nullptr, QStringLiteral("live.overview")));
    ASSERT_TRUE(view->errorView()->isVisibleTo(view));
    EXPECT_EQ(view->errorView()->text(), *fixture.store().errorMessage());
}

TEST(LiveScanScopeView, EachPressStartsTheStoreOperationAndASecondIsRefusedByTheStore) {
    mvcore::testing::ShellStore fixture;
    // Choosing folders needs a reachable picker root, registered under the store's own picker
    // owner.
    fixture.store().setPickerRootReachable(true, fixture.store().pickerOwner().get());
    // Shared with the block, so the test can still read how often the picker was opened.
    auto picker = std::make_shared<mvcore::testing::ScriptedPicker>();
    Host host;
    auto* view = host.place(new LiveScanScopeView(fixture.store(), picker, QStringLiteral("live.overview")));
    auto* change = view->folderButton();
    ASSERT_TRUE(change->isEnabled()) << "the store with settings lets the user choose";
    // Two presses in one turn: the first task asks the store for a picker
    // session and is left running; the second, pressed before the block has
    // rendered the store's change, is refused by the store and opens
    // nothing.
    change->click();
    change->click();
    mvcore::testing::settle();
    // One opening for two presses. The session has also ended by now, so the store is no longer
    // choosing and the button can be pressed again.
    EXPECT_EQ(picker->opened, 1);
    EXPECT_FALSE(fixture.store().isChoosingFolders());
    EXPECT_TRUE(change->isEnabled());
}

}  // namespace
}  // namespace mvfeatures
