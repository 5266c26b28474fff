// The preset shell's toast over a real preset store: what each kind says and
// offers, the store's seven seconds on the manual clock (restarted by a new
// toast, suspended while a screen reader runs), its actions, and a long
// title cut at 620 points while the message wraps. Drawn in the three
// appearances.
#include <gtest/gtest.h>

#include <QLayout>

#include <algorithm>
#include <memory>

#include "MVCore/foundation/AccessibilityAnnouncer.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/preset/ShellToast.h"
#include "preset_screens_support.h"

namespace mvfeatures::preset {
namespace {

using namespace Qt::StringLiterals;
using mvcore::Route;
using mvcore::preset::AppStore;
using mvcore::preset::ScreenPreset;
using testing::PresetHost;
using testing::PresetStore;

// The toast of the store's state, at the bottom centre of a host window.
ShellToast* showToast(PresetHost& host, AppStore& store) {
    // Dereferences the store's optional toast, so the store must already hold one: call exclude or
    // unexclude first.
    auto* toast = new ShellToast(store, *store.state().toast);
    // The stretch takes the free height above the toast and the spacing keeps 68 pixels free below
    // it. Each call appends another such group to the same layout.
    host.layout->addStretch(1);
    host.layout->addWidget(toast, 0, Qt::AlignHCenter);
    host.layout->addSpacing(68);
    host.window->show();
    PresetHost::settle();
    return toast;
}

// Compares the stored spelling exactly, with no expansion of "~", so pass the path just as it was
// given to the store.
bool excludedPath(const AppStore& store, const QString& path) {
    const auto& excluded = store.state().excluded;
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](const auto& exclusion) { return exclusion.path == path; });
}

TEST(PresetShellToast, AnExclusionToastOffersUndoAndManageAndLeavesAfterSevenSeconds) {
    PresetStore fixture(ScreenPreset::settings);
    fixture.store().exclude({u"~/Downloads"_s}, u"Settings"_s);
    PresetHost host;
    ShellToast* toast = showToast(host, fixture.store());
    host.grabAll(u"preset-toast-exclude"_s);
    EXPECT_EQ(toast->objectName(), u"shell.toast"_s);
    EXPECT_LE(toast->width(), ShellToast::maximumWidth);
    // For a single path the title shows only the last component in curly quotes: "~/Downloads"
    // gives “Downloads”.
    EXPECT_EQ(toast->titleView()->text(), u"\u201CDownloads\u201D is excluded"_s);
    // The order of the buttons counts: index 0 is Undo and index 1 is Manage, and the tests below
    // click them by these numbers.
    ASSERT_EQ(toast->actionButtons().size(), 2U);
    EXPECT_EQ(toast->actionButtons()[0]->buttonStyle().kind, mvdesign::MVButtonKind::secondary);

    // The two steps bracket the limit: the toast must be there at 6.9 s and gone at 7.1 s, so both
    // a shorter and a longer timer fail.
    fixture.advance(6.9, 0.1);
    EXPECT_TRUE(fixture.state().toast.has_value());
    fixture.advance(0.2, 0.1);
    EXPECT_FALSE(fixture.state().toast.has_value());

    // A second exclusion at 5 s restarts the seven seconds.
    fixture.store().exclude({u"~/Documents/Work"_s}, u"Settings"_s);
    // With the first toast's timer still running, the toast would go at 7 s, two seconds into the
    // next wait. Restarted at 5 s, it is due at 12 s: shown at 5 + 6.9 = 11.9 s, gone at 12.1 s.
    fixture.advance(5, 0.1);
    fixture.store().exclude({u"~/Documents/Clients"_s}, u"Settings"_s);
    fixture.advance(6.9, 0.1);
    EXPECT_TRUE(fixture.state().toast.has_value()) << "still shown at 11.9 s";
    fixture.advance(0.2, 0.1);
    EXPECT_FALSE(fixture.state().toast.has_value()) << "gone at 12 s";
}

TEST(PresetShellToast, WhileAScreenReaderRunsTheToastStays) {
    PresetStore fixture;
    // A copy, so that only the announcer differs from the fixture's services. The store below must
    // still run on the fixture's clock, or the advance would not reach it and the last check would
    // prove nothing.
    mvcore::preset::MVServices services = fixture.services;
    services.announcer = std::make_shared<mvcore::MockAnnouncer>(true);
    AppStore store(services, testing::presetDemo(), ScreenPreset::settings);
    store.exclude({u"~/Downloads"_s}, u"Settings"_s);
    // More than four times the usual seven seconds, so a merely longer timer would not pass.
    fixture.advance(30, 0.5);
    EXPECT_TRUE(store.state().toast.has_value());
}

TEST(PresetShellToast, ManageGoesToSettingsAndDismissClears) {
    // Starts away from Settings, so that the route check after Manage shows a real move.
    PresetStore fixture(ScreenPreset::overviewDone);
    fixture.store().exclude({u"~/Downloads"_s}, u"Cleanup"_s);
    PresetHost host;
    ShellToast* toast = showToast(host, fixture.store());
    toast->actionButtons()[1]->click();
    EXPECT_EQ(fixture.state().route, Route::settings);
    EXPECT_FALSE(fixture.state().toast.has_value());

    fixture.store().exclude({u"~/Documents/Work"_s}, u"Cleanup"_s);
    // The toast widget stands for one toast of the store, so the new exclusion needs a new widget,
    // added to the layout after the first.
    ShellToast* second = showToast(host, fixture.store());
    second->closeButton()->click();
    EXPECT_FALSE(fixture.state().toast.has_value());
}

TEST(PresetShellToast, UndoKeepsAnExclusionThatWasThereBefore) {
    PresetStore fixture(ScreenPreset::settings);
    // The premise of the test: the preset already excludes this path. Without it, Undo would
    // rightly remove both.
    ASSERT_TRUE(excludedPath(fixture.store(), u"/Volumes/Backup"_s));
    // One path is old and one is new, yet the title counts both that were passed in, hence "2
    // items".
    fixture.store().exclude({u"/Volumes/Backup"_s, u"~/Downloads"_s}, u"Settings"_s);
    PresetHost host;
    ShellToast* toast = showToast(host, fixture.store());
    EXPECT_EQ(toast->titleView()->text(), u"2 items are excluded"_s);
    // Undo takes back only what this call added: Downloads goes, while Backup stays along with its
    // source text.
    toast->actionButtons()[0]->click();
    EXPECT_FALSE(fixture.state().toast.has_value());
    EXPECT_FALSE(excludedPath(fixture.store(), u"~/Downloads"_s));
    const auto& excluded = fixture.state().excluded;
    const auto backup = std::find_if(excluded.begin(), excluded.end(), [](const auto& exclusion) {
        return exclusion.path == u"/Volumes/Backup"_s;
    });
    ASSERT_NE(backup, excluded.end());
    EXPECT_EQ(backup->from, u"Added in Settings"_s);
}

TEST(PresetShellToast, ALongTitleEndsInAnEllipsisAtTheWidestAndTheMessageWraps) {
    PresetStore fixture(ScreenPreset::settings);
    const QString label = u"Quarterly reports of every department with their drafts, scans and attachments"_s;
    // The third argument replaces the path's own name in the title, which lets a short path give a
    // title too long for the toast.
    fixture.store().exclude({u"~/Documents/Work"_s}, u"Settings"_s, label);
    PresetHost host;
    ShellToast* toast = showToast(host, fixture.store());
    host.grabAll(u"preset-toast-long"_s);
    EXPECT_EQ(toast->width(), ShellToast::maximumWidth);
    // Reads shownText, the text as drawn after any cut, where the first test reads the full text.
    EXPECT_TRUE(toast->titleView()->shownText().endsWith(QChar(0x2026)))
        << toast->titleView()->shownText().toStdString();
    EXPECT_FALSE(toast->messageView()->shownText().endsWith(QChar(0x2026)));

    // The restore toast, for the look of its primary button.
    fixture.store().unexclude(u"~/Documents/Tax"_s);
    // A second host, so that the picture holds the restore toast alone. showToast takes the
    // store's current toast, which unexclude has just replaced.
    PresetHost restoreHost;
    showToast(restoreHost, fixture.store());
    restoreHost.grabAll(u"preset-toast-restore"_s);
}

}  // namespace
}  // namespace mvfeatures::preset
