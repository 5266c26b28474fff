// Excluding a folder from the treemap's inspector in the whole window (the
// root view over the shell) on the real engine: the scan stays, the folder's
// item leaves the results at once, its tile reads "Excluded from scans", the
// undo notice floats over the screen, nothing is scanned again and the
// sections keep their badges. Undo brings the item back, and a notice left
// alone goes after seven seconds.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <variant>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVToast.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/LiveTreemapMap.h"
#include "MVFeatures/overview/LiveTreemapPanel.h"
#include "MVFeatures/root/LiveRootView.h"
#include "MVFeatures/sections/AnalysisResultsList.h"
#include "MVFeatures/sections/LiveAnalysisScreen.h"
#include "MVFeatures/sections/LiveExclusionNotice.h"
#include "root/EngineRootWindow.h"
#include "support/focus_rings.h"
#include "support/grab.h"

namespace mvfeatures {
namespace {

using mvcore::Route;
using mvcore::testing::settle;

// The ASSERT macros return from this helper alone, not from the test that called it, so the tests
// check HasFatalFailure() once their files are written. The parent folders are made first, because
// QFile does not create them, and the file is closed when it goes out of scope, before a scan can
// read it.
void writeBytes(const QString& path, qsizetype bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// The window as the application builds it, with what these tests read of it.
struct WindowOverTheEngine : testing::EngineRootWindow {
    // A status text that is not shown reads as an empty string, so a comparison with it fails with
    // a message instead of dereferencing null.
    QString status() const {
        auto* text = shown<mvdesign::MVText>(QStringLiteral("live.status"));
        return text != nullptr ? text->text() : QString();
    }
    // Found by type whether visible or not, unlike shown(); null while the window has no such
    // widget.
    LiveTreemapPanel* panel() const { return window->findChild<LiveTreemapPanel*>(); }
    LiveAnalysisScreen* analysis() const { return window->findChild<LiveAnalysisScreen*>(); }
    // The paths keep the order of the model's rows, so comparing two of these lists checks the
    // order of the results as well as which ones are there.
    QStringList resultPaths() const {
        QStringList paths;
        for (const AnalysisResultRow& row : analysis()->results()->model()->rows()) paths << row.path;
        return paths;
    }
    // Keyed by route, so two readings compare equal whatever order the shell lists its sections
    // in.
    std::map<Route, QString> badges() const {
        std::map<Route, QString> shownBadges;
        for (const mvcore::NavItemModel& item : shell.sections()) shownBadges[item.route] = item.badge;
        return shownBadges;
    }
    // A cell may be named by a bare name or by a path, so the last path part is matched too:
    // "scanned" finds "/tmp/a/scanned" but not "/tmp/a/unscanned", because the slash is part of
    // the match. The panel is used without a null check, so the analysis screen has to be there
    // before this is called.
    TreemapCell* tileNamed(const QString& name) const {
        for (TreemapCell* cell : panel()->canvas()->map()->cells())
            if (cell->c().name == name || cell->c().name.endsWith(QLatin1Char('/') + name)) return cell;
        return nullptr;
    }
    // Exclusions that are not there to read count as none.
    std::size_t exclusions() const {
        const auto& remembered = fixture.app->rememberedExclusions();
        return remembered ? remembered->size() : 0;
    }
    // A failed map counts as finished, so a wait on this ends on failure too and the checks that
    // follow report it, rather than the wait going on for a map that will not come.
    bool treemapLoading() const {
        return !std::holds_alternative<mvcore::TreemapPhases::Ready>(fixture.app->treemap().phase()) &&
               !std::holds_alternative<mvcore::TreemapPhases::Failed>(fixture.app->treemap().phase());
    }
};

// The steps build on one another in a single window: the session, paths and badges read after the
// scan are the reference for the exclusion, its undo and the second exclusion.
TEST(ExclusionEndToEnd, ExcludingAFolderFromTheTreemapKeepsTheScanAndOffersUndo) {
    WindowOverTheEngine w;
    mvcore::LiveAppStore& store = *w.fixture.app;
    const QString root = w.fixture.folders.folder(QStringLiteral("scanned"));
    // "Photos" holds a single file, so excluding it has to take exactly one path out of the
    // results, while the files in the two other folders stay.
    writeBytes(root + QStringLiteral("/Photos/beach.jpg"), 256 * 1024);
    writeBytes(root + QStringLiteral("/Music/song.flac"), 128 * 1024);
    writeBytes(root + QStringLiteral("/.cache/pip/wheel.bin"), 64 * 1024);
    if (HasFatalFailure()) return;
    w.fixture.saveScope({root});

    w.window->show();
    settle();
    ASSERT_EQ(w.root->content(), LiveRootView::Content::shell);
    w.shell.go(Route::analysis);
    settle();
    auto* scan = w.shown<QAbstractButton>(QStringLiteral("live.scan"));
    ASSERT_NE(scan, nullptr);
    scan->click();
    // The click need not have started the scan by the time it returns. Without this bounded wait
    // for the start, the next wait could find isScanning() still false and end before the scan had
    // begun.
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
    w.fixture.runWhile([&] { return store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    // A terminal state alone does not mean success, so its kind is checked as well before the
    // results are relied on.
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    // The end of the scan is not the end of the work: the sections' session has to be gone and the
    // map settled before the paths and badges are recorded, or the reference could be taken from
    // half-filled lists.
    w.fixture.runWhile([&] { return store.sectionsSession().has_value() || w.treemapLoading(); });
    settle();
    ASSERT_EQ(w.status(), QStringLiteral("Scan complete"));
    ASSERT_NE(w.panel(), nullptr);
    // Kept as a copy, so it can still be compared after the store's state has changed.
    const std::string session = store.state().snapshot().value().sessionId;
    const QStringList pathsBefore = w.resultPaths();
    const QString photos = root + QStringLiteral("/Photos");
    // The items are the files the scan measured: those in the folder leave
    // with it.
    QStringList pathsAfter;
    // The slash keeps the match to what lies inside the folder: "Photos/beach.jpg" is dropped,
    // while a sibling such as "Photos2/a.jpg" would stay.
    for (const QString& path : pathsBefore)
        if (!path.startsWith(photos + QLatin1Char('/'))) pathsAfter << path;
    // Guards the later comparison: if the photo were missing from the results to begin with, both
    // lists would be equal and an exclusion that removed nothing would pass.
    ASSERT_EQ(pathsAfter.size(), pathsBefore.size() - 1) << pathsBefore.join(QLatin1Char('|')).toStdString();
    const std::map<Route, QString> badgesBefore = w.badges();

    // Into the scanned folder, then "Photos" is chosen and excluded.
    TreemapCell* scanned = w.tileNamed(QStringLiteral("scanned"));
    ASSERT_NE(scanned, nullptr);
    // A double click opens the folder in the map, where a single click, used on "Photos" below,
    // only selects it for the inspector.
    QTest::mouseDClick(scanned, Qt::LeftButton, {}, scanned->rect().center());
    w.fixture.runWhile([&] { return w.treemapLoading(); });
    settle();
    // Looked up after the load, because "Photos" is a tile of the opened folder's level and not of
    // the one before it.
    TreemapCell* tile = w.tileNamed(QStringLiteral("Photos"));
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    settle();
    auto* exclude = w.shown<QAbstractButton>(QStringLiteral("live.treemap.exclude"));
    ASSERT_NE(exclude, nullptr);
    ASSERT_TRUE(exclude->isEnabled());
    exclude->click();
    // Waits for the label that replaces the button in the inspector, which is the last visible
    // sign of the exclusion these checks depend on.
    w.fixture.runWhile([&] { return w.shown(QStringLiteral("live.treemap.excluded")) == nullptr; }, 40);
    settle();

    // The scan is the one it was, shown as it was but for the excluded item.
    EXPECT_EQ(w.status(), QStringLiteral("Scan complete"));
    // A fatal check, because the next line dereferences the snapshot.
    ASSERT_TRUE(store.state().snapshot().has_value()) << "the results were thrown away";
    EXPECT_EQ(store.state().snapshot()->sessionId, session) << "nothing was scanned again";
    EXPECT_FALSE(store.isScanning());
    EXPECT_TRUE(std::holds_alternative<mvcore::TreemapPhases::Ready>(store.treemap().phase()));
    // One step in the trail is the double click into "scanned"; an empty trail would mean that the
    // exclusion had sent the map back to the top.
    EXPECT_EQ(store.treemap().trail().size(), 1u) << "the map stays in the scanned folder";
    auto* excluded = w.shown<mvdesign::MVText>(QStringLiteral("live.treemap.excluded"));
    ASSERT_NE(excluded, nullptr);
    EXPECT_EQ(excluded->text(), QStringLiteral("Excluded from scans"));
    EXPECT_EQ(w.resultPaths(), pathsAfter);
    // The badges stay equal even though the results have one item fewer.
    EXPECT_EQ(w.badges(), badgesBefore);
    EXPECT_EQ(w.exclusions(), 1u);

    mvdesign::MVToast* notice = w.analysis()->exclusionNotice()->toast();
    // toast() is null while no notice is up, so this has to hold before its place and text are
    // read.
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisibleTo(w.window.get()));
    EXPECT_EQ(
        notice->textView()->spokenText(),
        QStringLiteral("\u201CPhotos\u201D is excluded, Added from Disk Analysis. It won\u2019t be scanned, "
                       "counted or suggested for removal."));
    // At the bottom centre of the screen, over its content.
    const QRect place = notice->geometry();
    const QWidget* screen = w.analysis();
    // The left and right gaps may differ by one pixel, since an odd remainder cannot be halved: a
    // notice 401 wide on a screen 1000 wide leaves 599, split into 299 and 300.
    EXPECT_LE(std::abs(place.left() - (screen->width() - place.left() - place.width())), 1);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge: top
    // 700 and height 40 give bottom 739 and edge 740.
    EXPECT_EQ(place.bottom() + 1, screen->height() - LiveExclusionNotice::margin);
    mvdesign::testing::grab(*w.window, QStringLiteral("exclusion_e2e_notice"));

    // Undo takes the exclusion back; the scan still stands.
    auto* undo = w.shown<QAbstractButton>(QStringLiteral("live.exclusion.undo"));
    ASSERT_NE(undo, nullptr);
    undo->click();
    // Both conditions are waited for, as the notice and the remembered exclusion need not go in
    // the same turn; stopping at the first could catch the undo halfway.
    w.fixture.runWhile([&] { return store.exclusionToast().has_value() || w.exclusions() != 0; }, 40);
    settle();
    EXPECT_EQ(w.exclusions(), 0u);
    EXPECT_EQ(w.analysis()->exclusionNotice()->toast(), nullptr);
    EXPECT_EQ(w.status(), QStringLiteral("Scan complete"));
    ASSERT_TRUE(store.state().snapshot().has_value());
    EXPECT_EQ(store.state().snapshot()->sessionId, session);
    // The full list in its first order: the item comes back to its old place, not to the end.
    EXPECT_EQ(w.resultPaths(), pathsBefore);
    EXPECT_EQ(w.badges(), badgesBefore);

    // A second exclusion's notice goes by itself after seven seconds.
    tile = w.tileNamed(QStringLiteral("Photos"));
    // The tile was looked up again rather than reused, since the map may have rebuilt its cells
    // during the exclusion and the undo.
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    settle();
    exclude = w.shown<QAbstractButton>(QStringLiteral("live.treemap.exclude"));
    ASSERT_NE(exclude, nullptr);
    exclude->click();
    w.fixture.runWhile([&] { return !store.exclusionToast().has_value(); }, 40);
    settle();
    ASSERT_NE(w.analysis()->exclusionNotice()->toast(), nullptr);
    // The fixture's clock is moved by hand, so no real time is spent: 6.9 seconds leave the notice
    // up, and 0.2 more make 7.1, past the seven-second limit.
    w.fixture.clock->advance(6.9);
    settle();
    EXPECT_NE(w.analysis()->exclusionNotice()->toast(), nullptr);
    w.fixture.clock->advance(0.2);
    settle();
    EXPECT_EQ(w.analysis()->exclusionNotice()->toast(), nullptr);
    // Running out of time closes the notice without undoing anything.
    EXPECT_EQ(w.exclusions(), 1u) << "the exclusion stays";
    EXPECT_EQ(store.state().snapshot()->sessionId, session);
}

// By keyboard, "Exclude from Scans" hides once its folder is excluded, and
// the undo notice goes with its "Undo" or its close button: each time the
// focus stays with the folder in the map where the user sees it, never on
// nothing. Its tile is the selected one, which draws its selection and no
// focus ring, so the focus goes to the first control of its details,
// with its ring.
TEST(ExclusionEndToEnd, ExcludeUndoAndCloseByKeyboardLeaveAVisibleFocusWithTheFolder) {
    WindowOverTheEngine w;
    mvcore::LiveAppStore& store = *w.fixture.app;
    const QString root = w.fixture.folders.folder(QStringLiteral("scanned"));
    writeBytes(root + QStringLiteral("/Photos/beach.jpg"), 256 * 1024);
    writeBytes(root + QStringLiteral("/Music/song.flac"), 128 * 1024);
    if (HasFatalFailure()) return;
    w.fixture.saveScope({root});
    w.window->show();
    // QApplication::focusWidget() answers null unless a window of the application is active, and
    // the focus checks below read it.
    QApplication::setActiveWindow(w.window.get());
    settle();
    w.shell.go(Route::analysis);
    settle();
    auto* scan = w.shown<QAbstractButton>(QStringLiteral("live.scan"));
    ASSERT_NE(scan, nullptr);
    scan->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
    w.fixture.runWhile([&] { return store.isScanning(); });
    w.fixture.runWhile([&] { return store.sectionsSession().has_value() || w.treemapLoading(); });
    settle();
    TreemapCell* scanned = w.tileNamed(QStringLiteral("scanned"));
    ASSERT_NE(scanned, nullptr);
    // The Tab reason makes this count as keyboard focus, which the ring depends on. Return then
    // opens the folder, as the double click does in the test above.
    scanned->setFocus(Qt::TabFocusReason);
    QTest::keyClick(scanned, Qt::Key_Return);
    w.fixture.runWhile([&] { return w.treemapLoading(); });
    settle();
    TreemapCell* photos = w.tileNamed(QStringLiteral("Photos"));
    ASSERT_NE(photos, nullptr);
    photos->setFocus(Qt::TabFocusReason);
    // Space selects the tile without opening it, which brings up its details and their exclude
    // button.
    QTest::keyClick(photos, Qt::Key_Space);
    settle();
    auto* exclude = w.shown<QAbstractButton>(QStringLiteral("live.treemap.exclude"));
    ASSERT_NE(exclude, nullptr);
    ASSERT_TRUE(exclude->isEnabled());

    // The ASSERT macros leave only this lambda, so the test goes on after a failure here. The text
    // passed in names the step in messages and in the picture's file name.
    const auto focusIsOnPhotos = [&](const char* after) {
        QWidget* focus = QApplication::focusWidget();
        TreemapCell* tile = w.tileNamed(QStringLiteral("Photos"));
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(tile->c().isSelected) << after;
        // If the button were not shown and nothing had the focus, both sides would be null and
        // equal; the check for a null focus that follows rules that out.
        EXPECT_EQ(focus, w.shown(QStringLiteral("live.treemap.open")))
            << after << ": focus is on " << (focus != nullptr ? focus->metaObject()->className() : "nothing")
            << " " << (focus != nullptr ? focus->objectName().toStdString() : "");
        ASSERT_NE(focus, nullptr) << after;
        EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(focus)) << after;
        // Its ring, drawn around it.
        mvdesign::testing::grab(
            *w.window, QStringLiteral("exclusion-focus-after-%1")
                           .arg(QString::fromLatin1(after).replace(QLatin1Char(' '), QLatin1Char('-'))));
        // Four sides means that the ring is seen all the way round, not cut off by a parent or
        // covered by a neighbour.
        EXPECT_EQ(testing::ringSidesShown(*w.window, focus), 4) << after;
    };
    exclude->setFocus(Qt::TabFocusReason);
    QTest::keyClick(exclude, Qt::Key_Space);
    // By now the button that had the focus has given way to the label, so the focus has had to
    // move by itself.
    w.fixture.runWhile([&] { return w.shown(QStringLiteral("live.treemap.excluded")) == nullptr; }, 40);
    settle();
    ASSERT_EQ(w.exclusions(), 1u);
    focusIsOnPhotos("Exclude from Scans");

    auto* undo = w.shown<QAbstractButton>(QStringLiteral("live.exclusion.undo"));
    ASSERT_NE(undo, nullptr);
    undo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(undo, Qt::Key_Space);
    // The focused "Undo" goes away with its notice, the second way for the focus to lose its
    // widget.
    w.fixture.runWhile([&] { return store.exclusionToast().has_value() || w.exclusions() != 0; }, 40);
    settle();
    ASSERT_EQ(w.exclusions(), 0u);
    ASSERT_EQ(w.analysis()->exclusionNotice()->toast(), nullptr);
    focusIsOnPhotos("Undo");

    // Undoing brings the button back, and it is looked up again for the second exclusion.
    exclude = w.shown<QAbstractButton>(QStringLiteral("live.treemap.exclude"));
    ASSERT_NE(exclude, nullptr);
    exclude->setFocus(Qt::TabFocusReason);
    QTest::keyClick(exclude, Qt::Key_Space);
    w.fixture.runWhile([&] { return w.shown(QStringLiteral("live.treemap.excluded")) == nullptr; }, 40);
    settle();
    ASSERT_NE(w.analysis()->exclusionNotice()->toast(), nullptr);
    QWidget* close = w.analysis()->exclusionNotice()->toast()->closeButton();
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Space);
    // Only the notice is waited for: closing it, unlike "Undo", leaves the exclusion in place, as
    // the count of one below confirms.
    w.fixture.runWhile([&] { return store.exclusionToast().has_value(); }, 40);
    settle();
    ASSERT_EQ(w.analysis()->exclusionNotice()->toast(), nullptr);
    EXPECT_EQ(w.exclusions(), 1u);
    focusIsOnPhotos("the close button");
}

}  // namespace
}  // namespace mvfeatures
