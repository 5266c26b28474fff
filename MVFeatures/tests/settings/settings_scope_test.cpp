// The settings window's scan scope over a store whose settings live in a
// temporary folder, with folders made there and a picker that keeps the
// requests it gets: the area switches by scan mode, the remembered scan
// folders and exclusions with their rows, the picker's requests, the check
// of saved locations and its warning. Each state is grabbed in the three
// appearances.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/settings/LiveSettingsScope.h"
#include "MVFeatures/settings/LiveSettingsView.h"
#include "MVFeatures/settings/SettingsBlocks.h"
#include "store/StoreTestSupport.h"
#include "support/appearances.h"
#include "support/drawn_whole.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using Kind = mvcore::LiveLocationCheck::Kind;
using mvcore::testing::finish;
using mvcore::testing::settle;
using mvdesign::MVColorToken;

// The row and warning texts are compared whole with what the widgets hold, so a change of wording
// in the settings must be made here as well.
const QString notChecked = QStringLiteral("Not checked in this session.");
const QString unchanged = QStringLiteral("Identity checked; access is verified again when scanning.");
const QString changed = QStringLiteral("This location changed. Choose it again before scanning.");
// This text and the next one appear in the same widget, "live-settings-scope-warning": this one
// when a saved location has changed, the next when custom folders are checked with none
// remembered. Comparing the text is what tells the two apart.
const QString reviewWarning =
    QStringLiteral("Saved locations need review. No exclusion was removed and scanning must stay blocked.");
const QString noRootWarning =
    QStringLiteral("Choose at least one scan folder. Restored settings never grant access by themselves.");
// The order matters: the startup disk test reaches the boxes by index, 0 to 3, and expects number
// 3, the external drives, to be the one that is off.
const QStringList areaIdentifiers = {
    QStringLiteral("live-settings-scope-home"), QStringLiteral("live-settings-scope-apps"),
    QStringLiteral("live-settings-scope-lib"), QStringLiteral("live-settings-scope-ext")};

// The whole settings view runs in a window of its own over a real store. Tests change things
// through the controller or the widgets, let the event loop settle, then compare what the window
// shows with what was saved. The store is declared first, so it is destroyed after the picker
// handle and the window that use it.
struct ScopeFixture {
    mvcore::testing::StoreWithSettings store;
    // Shared between the view and the test: the test keeps this handle to set the next answer and
    // to read the requests that arrived.
    std::shared_ptr<mvcore::testing::ScriptedPicker> picker =
        std::make_shared<mvcore::testing::ScriptedPicker>();
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // The layout makes the host the parent of the view, so the host deletes it. The pointer must
    // not be used once the host has been reset.
    LiveSettingsView* view = nullptr;

    ScopeFixture() {
        view = new LiveSettingsView(store.controller(), false, picker, &store.app->reminders(),
                                    &store.app->access(), nullptr, &store.app->backgroundScans(), {}, {}, {});
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        // A fixed size keeps line wrapping and the length of the page the same from run to run.
        // The scrolling tests need the page to be taller than its view at this size, and assert it
        // before they go on.
        host->resize(1208, 907);
        host->show();
        // QApplication::focusWidget() reports a widget only in the active window, so the focus
        // tests depend on this activation.
        QApplication::setActiveWindow(host.get());
        settle();
    }
    ~ScopeFixture() {
        // The widgets go first, while the store, controller and picker they were given still
        // exist. Settling afterwards lets work they left in the event queue run before the store
        // goes too.
        host.reset();
        settle();
    }

    mvcore::LivePreferencesController& controller() { return store.controller(); }
    // This is the controller's view in memory, while stored() and revision() read what was saved.
    // The reference belongs to the present snapshot, so read it at once and do not keep it over a
    // change.
    const mvengine::Preferences& preferences() { return controller().snapshot()->preferences; }
    // Tests take this number before an action and compare it afterwards: an equal number means
    // that the action saved nothing.
    std::uint64_t revision() { return store.folders.stored().revision; }
    QStringList stored(bool roots) {
        // A copy, so the list that the loop walks stays alive and unchanged until the loop ends.
        // The order of the saved list is kept, and tests compare it with the order of the rows.
        const mvengine::Preferences saved = store.folders.stored().preferences;
        QStringList paths;
        for (const auto& location : roots ? saved.roots : saved.exclusions) {
            paths.append(QString::fromStdString(location.path));
        }
        return paths;
    }

    template <class W = QWidget>
    W* find(const QString& identifier) const {
        // The search goes through the whole tree below the host and includes hidden widgets. It
        // gives null when no widget has the name, and also when the one that has it is of another
        // type than W.
        return host->findChild<W*>(identifier);
    }
    bool shows(const QString& identifier) const {
        const QWidget* widget = find(identifier);
        // Visible here means not hidden, by itself or by a parent below the host. A widget
        // scrolled out of the view still counts; tests that need it in sight use drawnWhole or
        // sightIn.
        return widget != nullptr && widget->isVisibleTo(host.get());
    }
    bool enabled(const QString& identifier) const {
        const QWidget* widget = find(identifier);
        // Disabled parents up to the host count too, so a control in a disabled section is
        // reported as disabled. A missing widget counts as disabled, as it counts as not shown
        // above.
        return widget != nullptr && widget->isEnabledTo(host.get());
    }
    // A checkbox takes a click only while it and its section are enabled.
    bool boxTakesClicks(const QString& identifier) const {
        // Two conditions are needed: isEnabledTo covers the widget and its parents, while
        // isDisabled is a state that the checkbox reports for itself.
        auto* box = find<mvdesign::MVCheckbox>(identifier);
        return box != nullptr && box->isEnabledTo(host.get()) && !box->isDisabled();
    }
    bool showsText(const QString& text) const {
        const QList<mvdesign::MVText*> texts = host->findChildren<mvdesign::MVText*>();
        // The text must match whole and the view must not be hidden, so a message that is kept in
        // a hidden widget does not count as shown.
        return std::any_of(texts.begin(), texts.end(), [this, &text](const mvdesign::MVText* view) {
            return view->text() == text && view->isVisibleTo(host.get());
        });
    }
    void click(const QString& identifier) {
        auto* button = find<QAbstractButton>(identifier);
        // A fatal assertion returns from this helper only, and it works here because the helper
        // returns void. The calling test carries on with its next line.
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        // The click is made in code: it does nothing on a disabled button and does not move the
        // focus as a mouse press would. Tests about focus therefore use QTest::mouseClick or
        // pressSpace instead.
        button->click();
        settle();
    }

    // The rows of one kind, in the order shown.
    std::vector<SettingsLocationRow*> rows(Kind kind) const {
        // findChildren follows the widget tree, which need not be the order on screen, so the rows
        // are collected first and then sorted by their height on the page.
        std::vector<SettingsLocationRow*> found;
        for (SettingsLocationRow* row : host->findChildren<SettingsLocationRow*>()) {
            if (row->kind() == kind && row->isVisibleTo(host.get())) found.push_back(row);
        }
        std::sort(found.begin(), found.end(), [this](const QWidget* a, const QWidget* b) {
            // Both positions are taken in the host's coordinates, since rows may have different
            // parents. Rows scrolled out of the view still have a position there, below the edge
            // or negative, so the scroll position does not change the order.
            return a->mapTo(host.get(), QPoint()).y() < b->mapTo(host.get(), QPoint()).y();
        });
        return found;
    }
    QStringList rowPaths(Kind kind) const {
        QStringList paths;
        for (const SettingsLocationRow* row : rows(kind)) paths.append(row->path());
        return paths;
    }
    SettingsLocationRow* row(Kind kind, const QString& path) const {
        for (SettingsLocationRow* each : rows(kind)) {
            // The path has to match exactly, so callers pass it as it was saved. Null comes back
            // when no visible row of that kind has it.
            if (each->path() == path) return each;
        }
        return nullptr;
    }
    // The button beside a row.
    mvdesign::MVButton* buttonBeside(const SettingsLocationRow* row) const {
        // The row and its button are children of one parent, which has to hold just that pair for
        // the answer to be the right button. Searching direct children only keeps out buttons
        // nested deeper, in the row or elsewhere.
        return row->parentWidget()->findChild<mvdesign::MVButton*>(QString(), Qt::FindDirectChildrenOnly);
    }

    // Scrolls the page so the "Scan scope" section is at its top, then grabs.
    void grab(const QString& name) {
        auto* page = host->findChild<QScrollArea*>();
        const QList<SettingsSectionFrame*> frames = host->findChildren<SettingsSectionFrame*>();
        // Sections are told apart by their title, so a new title for this one must be made here
        // too. Without a match the page is grabbed where it stands.
        const auto scope = std::find_if(frames.begin(), frames.end(), [](const SettingsSectionFrame* frame) {
            return frame->titleView()->text() == QStringLiteral("Scan scope");
        });
        if (page != nullptr && scope != frames.end()) {
            // The position is measured in the scrolled content, so it does not depend on where the
            // page stands now. With the section at 600 the page goes to 576, which leaves 24
            // pixels above it; the scroll bar limits the value to its own range.
            page->verticalScrollBar()->setValue((*scope)->mapTo(page->widget(), QPoint()).y() - 24);
        }
        settle();
        static_cast<void>(testing::grabAppearances(*host, name));
    }
};

// The startup disk is chosen last on purpose: after folders are remembered the mode is
// custom_folders, as the next test asserts, so the other order would not leave the store in the
// mode wanted here.
TEST(LiveSettingsScope, StartupDiskModeListsRememberedFoldersAndDisablesTheAreas) {
    ScopeFixture fixture;
    const QString music = fixture.store.folders.folder(QStringLiteral("Music"));
    const QString photos = fixture.store.folders.folder(QStringLiteral("Photos"));
    fixture.store.rememberRoots({music, photos});
    finish(fixture.controller().addExclusions({fixture.store.folders.folder(QStringLiteral("Music/Cache"))}));
    finish(fixture.controller().useStartupDisk());
    settle();
    ASSERT_EQ(fixture.preferences().scanMode, "startup_disk");

    EXPECT_TRUE(fixture.showsText(
        QStringLiteral("Current scope: startup disk. Remembered custom folders are inactive.")));
    // In this mode the button is hidden, not merely disabled; the custom folder test expects it to
    // be back.
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-startup-disk")));
    EXPECT_TRUE(fixture.showsText(QStringLiteral(
        "The startup disk is scanned by default. These area switches apply only to custom folders. "
        "Exclusions always apply.")));
    EXPECT_FALSE(fixture.showsText(QStringLiteral("No folders remembered.")));
    // The rows are compared with the saved list rather than with the two local names, so order and
    // spelling have to match what was stored. The count after it makes sure that two empty lists
    // cannot pass as equal.
    ASSERT_EQ(fixture.rowPaths(Kind::root), fixture.stored(true));
    ASSERT_EQ(fixture.rows(Kind::root).size(), 2u);
    // The remembered folders are inactive in this mode, yet they can still be forgotten one by
    // one.
    for (const SettingsLocationRow* row : fixture.rows(Kind::root)) {
        mvdesign::MVButton* forget = fixture.buttonBeside(row);
        ASSERT_NE(forget, nullptr);
        EXPECT_EQ(forget->text(), QStringLiteral("Forget"));
        EXPECT_TRUE(forget->isEnabledTo(fixture.host.get()));
        // The buttons share the visible text "Forget", so the path in the accessible name is what
        // tells them apart for a screen reader.
        EXPECT_EQ(forget->accessibleName(), QStringLiteral("Forget scan folder ") + row->path());
    }
    for (const QString& area : areaIdentifiers) {
        // Both checks are needed: the areas must stay on the page and refuse clicks, and a box
        // that had vanished would satisfy the second check alone.
        EXPECT_TRUE(fixture.shows(area)) << area.toStdString();
        EXPECT_FALSE(fixture.boxTakesClicks(area)) << area.toStdString();
    }
    // The stored switches: external drives start off.
    for (const auto& [area, on] : {std::pair{0, true}, {1, true}, {2, true}, {3, false}}) {
        // A disabled box still has to show its saved value. The mode must not make the areas look
        // switched off.
        EXPECT_EQ(fixture.find<mvdesign::MVCheckbox>(areaIdentifiers[area])->state(),
                  on ? mvdesign::MVCheckState::on : mvdesign::MVCheckState::off);
    }
    // This preference does not belong to the scan mode, so it stays usable while the areas above
    // are disabled.
    EXPECT_TRUE(fixture.boxTakesClicks(QStringLiteral("live-settings-confirm-expanded")));
    EXPECT_TRUE(fixture.showsText(QStringLiteral("Home folder")));
    EXPECT_TRUE(fixture.showsText(QStringLiteral("/Library/Caches")));
    fixture.grab(QStringLiteral("live-settings-scope-startup-disk"));

    // A click on a disabled area changes nothing.
    fixture.find<mvdesign::MVCheckbox>(areaIdentifiers[0])->toggle();
    settle();
    // Read from the saved settings, not from the box. The home area was on before, so a toggle
    // that got through would appear here as false.
    EXPECT_TRUE(fixture.store.folders.stored().preferences.scopeHome);
}

TEST(LiveSettingsScope, CustomModeEnablesTheAreasAndTurningOneOffKeepsEveryLocation) {
    ScopeFixture fixture;
    fixture.store.rememberRoots({fixture.store.folders.folder(QStringLiteral("Music")),
                                 fixture.store.folders.folder(QStringLiteral("Photos"))});
    finish(fixture.controller().addExclusions({fixture.store.folders.folder(QStringLiteral("Music/Cache"))}));
    settle();
    // The mode follows from remembering the folders; nothing else in this test has set it up to
    // here.
    ASSERT_EQ(fixture.preferences().scanMode, "custom_folders");
    for (const QString& area : areaIdentifiers)
        EXPECT_TRUE(fixture.boxTakesClicks(area)) << area.toStdString();
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-startup-disk")));
    EXPECT_FALSE(fixture.showsText(
        QStringLiteral("Current scope: startup disk. Remembered custom folders are inactive.")));
    EXPECT_TRUE(fixture.showsText(QStringLiteral(
        "Saved scan folders are scanned only while their area is on. Turning an area off never "
        "removes a folder or its exclusions.")));
    fixture.grab(QStringLiteral("live-settings-scope-custom"));

    // Both lists are taken before the first change and serve twice: after an area is turned off,
    // and the roots again after the switch to the startup disk. The comparison includes their
    // order.
    const QStringList roots = fixture.stored(true);
    const QStringList exclusions = fixture.stored(false);
    fixture.find<mvdesign::MVCheckbox>(QStringLiteral("live-settings-scope-home"))->toggle();
    settle();
    // One copy is read for the four switches, so they come from the same save. Only home may
    // differ: apps and library stay on, and external stays off as it began.
    const mvengine::Preferences saved = fixture.store.folders.stored().preferences;
    EXPECT_FALSE(saved.scopeHome);
    EXPECT_TRUE(saved.scopeApps && saved.scopeLibrary);
    EXPECT_FALSE(saved.scopeExternal);
    EXPECT_EQ(fixture.stored(true), roots);
    EXPECT_EQ(fixture.stored(false), exclusions);
    EXPECT_EQ(fixture.find<mvdesign::MVCheckbox>(QStringLiteral("live-settings-scope-home"))->state(),
              mvdesign::MVCheckState::off);

    // The confirmation preference, and Use Startup Disk keeping the folders.
    fixture.find<mvdesign::MVCheckbox>(QStringLiteral("live-settings-confirm-expanded"))->toggle();
    settle();
    // The expected value is the opposite of the default, so the test holds whichever default the
    // preferences have. It relies on the fixture starting from default settings.
    EXPECT_EQ(fixture.store.folders.stored().preferences.confirmExpanded,
              !mvengine::Preferences{}.confirmExpanded);
    fixture.click(QStringLiteral("live-settings-startup-disk"));
    EXPECT_EQ(fixture.store.folders.stored().preferences.scanMode, "startup_disk");
    EXPECT_EQ(fixture.stored(true), roots);
    // The same window has to follow the change of mode: this box took clicks at the start of the
    // test and refuses them now.
    EXPECT_FALSE(fixture.boxTakesClicks(QStringLiteral("live-settings-scope-apps")));
}

TEST(LiveSettingsScope, ChoosingFoldersAsksThePickerOnceAndACancelChangesNothing) {
    ScopeFixture fixture;
    EXPECT_TRUE(fixture.showsText(QStringLiteral("No folders remembered.")));
    EXPECT_TRUE(fixture.showsText(QStringLiteral("No exclusions.")));
    fixture.grab(QStringLiteral("live-settings-scope-empty"));

    const QString music = fixture.store.folders.folder(QStringLiteral("Music"));
    const QString photos = fixture.store.folders.folder(QStringLiteral("Photos"));
    // The answer must be in place before the click, because click() settles, and the request is
    // made and answered by the time it returns.
    fixture.picker->answer = mvcore::FolderPickerChosen{{music, photos}};
    fixture.click(QStringLiteral("live-settings-choose-roots"));
    ASSERT_EQ(fixture.picker->requests.size(), 1u);
    // The reference is used only up to the second click, which adds another request to the same
    // list.
    const mvcore::FolderPickerRequest& request = fixture.picker->requests.front();
    EXPECT_EQ(request.purpose, mvcore::FolderPickerPurpose::scanFolders);
    EXPECT_EQ(request.prompt, QStringLiteral("Choose"));
    EXPECT_EQ(request.message, QStringLiteral("Choose the folders Morvane may scan."));
    // Folders already remembered or excluded are no obstacle here, and files cannot be picked. The
    // request for an exclusion differs in both points, as the next test shows.
    EXPECT_TRUE(request.disabledPaths.isEmpty());
    EXPECT_FALSE(request.canChooseFiles);
    EXPECT_EQ(fixture.store.folders.stored().preferences.scanMode, "custom_folders");
    ASSERT_EQ(fixture.stored(true).size(), 2);
    EXPECT_EQ(fixture.rowPaths(Kind::root), fixture.stored(true));
    EXPECT_FALSE(fixture.showsText(QStringLiteral("No folders remembered.")));
    for (const SettingsLocationRow* row : fixture.rows(Kind::root)) {
        // Choosing and saving a folder does not count as checking it. A result comes only from the
        // check of the saved locations.
        EXPECT_EQ(row->statusView()->text(), notChecked);
    }

    // Read after the first choice was saved, so the comparison below speaks of the cancelled one
    // alone.
    const std::uint64_t revision = fixture.revision();
    fixture.picker->answer = mvcore::FolderPickerCancelled{};
    fixture.click(QStringLiteral("live-settings-choose-roots"));
    // The second request shows that the button did ask again. Without it, an unchanged revision
    // could also mean that the click had no effect.
    EXPECT_EQ(fixture.picker->requests.size(), 2u);
    EXPECT_EQ(fixture.revision(), revision);
    EXPECT_EQ(fixture.rows(Kind::root).size(), 2u);
}

TEST(LiveSettingsScope, AddingAnExclusionDimsTheCurrentOnesAndRefusesAPathInsideOne) {
    ScopeFixture fixture;
    // This exclusion is the one the second choice must collide with: "Cache" is saved first, then
    // "Cache/Inner" is offered, which the saved one already covers.
    const QString cache = fixture.store.folders.folder(QStringLiteral("Cache"));
    fixture.picker->answer = mvcore::FolderPickerChosen{{cache}};
    fixture.click(QStringLiteral("live-settings-add-exclusion"));
    ASSERT_EQ(fixture.stored(false).size(), 1);
    EXPECT_EQ(fixture.rowPaths(Kind::exclusion), fixture.stored(false));
    EXPECT_FALSE(fixture.showsText(QStringLiteral("No exclusions.")));
    // The rows are the settings' shared exclusion rows.
    EXPECT_EQ(fixture.view->exclusionRows(),
              (std::vector<mvcore::ExclusionRowModel>{{.path = cache, .icon = QStringLiteral("folder")}}));

    const std::uint64_t revision = fixture.revision();
    fixture.picker->answer =
        mvcore::FolderPickerChosen{{fixture.store.folders.folder(QStringLiteral("Cache/Inner"))}};
    fixture.click(QStringLiteral("live-settings-add-exclusion"));
    // The refusal comes after the picker was asked, so two requests have arrived although only one
    // exclusion is saved.
    ASSERT_EQ(fixture.picker->requests.size(), 2u);
    const mvcore::FolderPickerRequest& request = fixture.picker->requests.back();
    EXPECT_EQ(request.purpose, mvcore::FolderPickerPurpose::exclusions);
    // The picker gets the saved exclusions so that it can dim them. Reading them after the click
    // is sound because the second choice saved nothing: the list is still the one entry that was
    // there when the request was made.
    EXPECT_EQ(request.disabledPaths, fixture.stored(false));
    // Single files may be excluded, while scan folders have to be folders.
    EXPECT_TRUE(request.canChooseFiles);
    EXPECT_EQ(request.prompt, QStringLiteral("Exclude"));
    EXPECT_EQ(fixture.revision(), revision);
    EXPECT_EQ(fixture.stored(false).size(), 1);
}

// A folder whose name the settings cannot keep, chosen with either button:
// the page stays ready with what it showed, and a line under the button
// says why, until the next choice is saved.
TEST(LiveSettingsScope, AFolderTheSettingsCannotKeepIsRefusedWithItsReason) {
    ScopeFixture fixture;
    // One exclusion that is accepted gives the page a row, so the refusals below can be seen to
    // leave it in place.
    const QString kept = fixture.store.folders.folder(QStringLiteral("Kept"));
    fixture.picker->answer = mvcore::FolderPickerChosen{{kept}};
    fixture.click(QStringLiteral("live-settings-add-exclusion"));
    ASSERT_EQ(fixture.stored(false).size(), 1);
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-location-refusal")));
    // The bytes FF and FE never occur in valid UTF-8, so this name cannot be turned into text and
    // back unchanged. The literal is split in two because B, a and d are hexadecimal digits:
    // written in one piece, they would be read as part of the escape before them.
    const QString bad = fixture.store.folders.folderInBytes(QStringLiteral("p"), "\xff\xfe" "Bad");
    // Taken after the good folder was saved. Both refusals are compared with it, so neither may
    // save anything.
    const std::uint64_t revision = fixture.revision();

    for (const QString& button :
         {QStringLiteral("live-settings-add-exclusion"), QStringLiteral("live-settings-choose-roots")}) {
        SCOPED_TRACE(button.toStdString());
        fixture.picker->answer = mvcore::FolderPickerChosen{{bad}};
        fixture.click(button);
        EXPECT_EQ(fixture.revision(), revision);
        // A refused name is not an error of the page: the ready content stays and the error
        // content must not take its place.
        EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-ready")));
        EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-error")));
        EXPECT_EQ(fixture.rowPaths(Kind::exclusion), fixture.stored(false));
        // The button has to work again straight after the refusal, so that another folder can be
        // chosen.
        EXPECT_TRUE(fixture.enabled(QStringLiteral("live-settings-add-exclusion")));
        ASSERT_TRUE(fixture.shows(QStringLiteral("live-settings-location-refusal")));
        auto* refusal = fixture.find<mvdesign::MVText>(QStringLiteral("live-settings-location-refusal"));
        EXPECT_EQ(refusal->text(), QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion"));
        EXPECT_EQ(refusal->color(), MVColorToken::warn);
    }
    fixture.grab(QStringLiteral("live-settings-scope-refused-name"));

    fixture.picker->answer = mvcore::FolderPickerChosen{{fixture.store.folders.folder(QStringLiteral("Other"))}};
    fixture.click(QStringLiteral("live-settings-add-exclusion"));
    // From one exclusion to two: the refused folder is not among them. This save is also what
    // removes the reason from the page.
    EXPECT_EQ(fixture.stored(false).size(), 2);
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-location-refusal")));
}

// With two saved exclusions, the page scrolled so that the opener stands at
// the foot of the view (where it stays after a choice): a refused choice
// says why right under the opener it was made with, inside its section,
// and the page brings the reason into sight with the opener still in view.
// The reason moves with the opener used last.
TEST(LiveSettingsScope, TheReasonOfARefusalStandsUnderItsOpenerInSight) {
    ScopeFixture fixture;
    for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        fixture.picker->answer = mvcore::FolderPickerChosen{{fixture.store.folders.folder(name)}};
        fixture.click(QStringLiteral("live-settings-add-exclusion"));
    }
    ASSERT_EQ(fixture.stored(false).size(), 2);
    // The same kind of name as in the test above, with bytes that are not valid UTF-8 and the
    // literal split so that "Bad" stays out of the last escape.
    const QString bad = fixture.store.folders.folderInBytes(QStringLiteral("p"),
                                                            "\xff\xfe"
                                                            "Bad");
    auto* page = fixture.host->findChild<QScrollArea*>();
    ASSERT_NE(page, nullptr);
    // Looked up once, while it is still hidden, and kept for the whole loop. There is a single
    // reason widget that changes its parent, so the pointer stays good as it moves between the
    // sections.
    auto* refusal = fixture.find<mvdesign::MVText>(QStringLiteral("live-settings-location-refusal"));
    ASSERT_NE(refusal, nullptr);

    // The first opener comes again at the end, so the reason has to move away from its section and
    // also back into it.
    for (const char* opener :
         {"live-settings-choose-roots", "live-settings-add-exclusion", "live-settings-choose-roots"}) {
        SCOPED_TRACE(opener);
        auto* button = fixture.find<mvdesign::MVButton>(QString::fromLatin1(opener));
        ASSERT_NE(button, nullptr);
        // Puts the lower edge of the button 2 pixels above the foot of the view. With the button
        // at 700, 28 high, and a view of 600, the page goes to 130 and shows 130 to 730, while the
        // button ends at 728.
        page->verticalScrollBar()->setValue(button->mapTo(page->widget(), QPoint()).y() + button->height() +
                                            2 - page->viewport()->height());
        settle();
        // Read back instead of reusing the computed value, since the scroll bar limits what it is
        // given to its range. The checks at the end of the pass measure from the real position.
        const int scrolled = page->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        fixture.picker->answer = mvcore::FolderPickerChosen{{bad}};
        // The key press needs the focus on the button, and the Tab reason marks it as focus from
        // the keyboard.
        button->setFocus(Qt::TabFocusReason);
        settle();
        mvdesign::testing::pressSpace(button);
        settle();
        ASSERT_TRUE(fixture.shows(QStringLiteral("live-settings-location-refusal")));
        EXPECT_EQ(refusal->text(),
                  QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion"));
        EXPECT_EQ(fixture.stored(false).size(), 2);

        // Under the opener, in the opener's own section.
        EXPECT_TRUE(button->parentWidget()->isAncestorOf(refusal));
        // Both frames are taken after the page has settled, in the window's coordinates, so any
        // scrolling that the refusal caused is already in them.
        const QRect opened = testing::frameIn(*button, *fixture.host);
        const QRect reason = testing::frameIn(*refusal, *fixture.host);
        EXPECT_GT(reason.top(), opened.bottom());
        // Together with the line above, the distance must be from 1 to 24. With the opener's last
        // pixel row at 500, the reason may start anywhere from 501 to 524.
        EXPECT_LE(reason.top() - opened.bottom(), 24);
        // Both in sight; the page moved no further than the reason needs
        // (not at all where the page ends below the opener).
        EXPECT_TRUE(testing::drawnWhole(*refusal, *fixture.host));
        // The part in sight equals the whole frame, so no edge of the opener was cut off when the
        // page moved to show the reason.
        EXPECT_EQ(testing::sightIn(*button, *fixture.host), opened);
        EXPECT_GE(page->verticalScrollBar()->value(), scrolled);
        // The page may move down by the height of the reason and the gap of 24 at most: a reason
        // 16 high allows 40. The line above rules out a move upwards.
        EXPECT_LE(page->verticalScrollBar()->value() - scrolled, reason.height() + 24);
        // Showing the reason must not take the focus, so the keyboard can open the picker again at
        // once.
        EXPECT_EQ(QApplication::focusWidget(), button);
        static_cast<void>(testing::grabAppearances(
            *fixture.host, QStringLiteral("live-settings-refusal-under-") + QLatin1String(opener)));
    }
}

// A choice refused on another screen (an exclusion from the map, scan
// folders from Disk Analysis) shows its reason under the opener of what it
// was to become, not under the one pressed last in Settings.
TEST(LiveSettingsScope, ARefusalFromAnotherScreenStandsUnderTheOpenerOfItsKind) {
    ScopeFixture fixture;
    const QString bad = fixture.store.folders.folderInBytes(QStringLiteral("p"), "\xff\xfe" "Bad");
    auto* refusal = fixture.find<mvdesign::MVText>(QStringLiteral("live-settings-location-refusal"));
    ASSERT_NE(refusal, nullptr);
    fixture.picker->answer = mvcore::FolderPickerChosen{{bad}};
    // This first refusal puts the reason under the scan folder button. The first case below is an
    // exclusion, so it passes only if the reason really moves.
    fixture.click(QStringLiteral("live-settings-choose-roots"));
    ASSERT_TRUE(fixture.shows(QStringLiteral("live-settings-location-refusal")));

    struct Case {
        bool roots;
        const char* opener;
    };
    // The exclusion comes first and the scan folders second, so each case finds the reason under
    // the other opener and has to bring it over.
    for (const Case& made : {Case{false, "live-settings-add-exclusion"}, Case{true, "live-settings-choose-roots"}}) {
        SCOPED_TRACE(made.opener);
        // The controller is called directly, with no button pressed and no picker asked, as a
        // choice made on another screen would be. The result is held in a variable while the event
        // loop settles.
        auto choice = made.roots ? fixture.controller().rememberRoots({bad}) : fixture.controller().addExclusions({bad});
        settle();
        ASSERT_TRUE(fixture.shows(QStringLiteral("live-settings-location-refusal")));
        auto* button = fixture.find<mvdesign::MVButton>(QString::fromLatin1(made.opener));
        ASSERT_NE(button, nullptr);
        // The position is judged as in the test above: inside the section of the opener, below it,
        // and at most 24 pixels away.
        EXPECT_TRUE(button->parentWidget()->isAncestorOf(refusal));
        const QRect opened = testing::frameIn(*button, *fixture.host);
        const QRect reason = testing::frameIn(*refusal, *fixture.host);
        EXPECT_GT(reason.top(), opened.bottom());
        EXPECT_LE(reason.top() - opened.bottom(), 24);
    }
}

// Far down the page, "Add Exclusion…" or "Choose Scan Folders…" pressed
// with the mouse or from the keyboard, a folder chosen: the row is saved,
// the page stays where it was, and the focus comes back to the button
// (with its ring only when the keyboard pressed it). With the button at the
// foot of the view, the next control of the chain is out of sight below.
TEST(LiveSettingsScope, AChosenFolderKeepsThePagesPlaceAndGivesTheFocusBack) {
    struct Case {
        const char* name;
        const char* button;
        bool keyboard;
    };
    // Two places on the page times four ways to choose make eight runs. Each has a window and
    // store of its own, because the row saved by one run would shift the button for the next.
    for (const bool atTheFoot : {false, true}) {
        for (const Case& test : {Case{"exclusion by mouse", "live-settings-add-exclusion", false},
                                 Case{"exclusion by keyboard", "live-settings-add-exclusion", true},
                                 Case{"scan folder by mouse", "live-settings-choose-roots", false},
                                 Case{"scan folder by keyboard", "live-settings-choose-roots", true}}) {
            SCOPED_TRACE(std::string(test.name) +
                         (atTheFoot ? ", at the foot of the view" : ", a third down"));
            ScopeFixture fixture;
            auto* page = fixture.host->findChild<QScrollArea*>();
            auto* button = fixture.find<mvdesign::MVButton>(QString::fromLatin1(test.button));
            ASSERT_NE(page, nullptr);
            ASSERT_NE(button, nullptr);
            const int buttonTop = button->mapTo(page->widget(), QPoint()).y();
            // With the button at 900, 28 high, and a view of 600, the foot position is 330 and
            // puts the button at the lower edge. The other is 700, which leaves the button 200
            // pixels, a third of the view, below the top.
            page->verticalScrollBar()->setValue(atTheFoot ? buttonTop + button->height() + 2 -
                                                                page->viewport()->height()
                                                          : buttonTop - page->viewport()->height() / 3);
            settle();
            const int scrolled = page->verticalScrollBar()->value();
            // At 0 the page would stand at its top and the position kept below would prove little,
            // so the test stops here.
            ASSERT_GT(scrolled, 0);

            // The comparison is by content, not by pointer. The result selects both the saved list
            // and the kind of row to look at afterwards.
            const bool roots = QLatin1String(test.button) == QLatin1String("live-settings-choose-roots");
            fixture.picker->answer =
                mvcore::FolderPickerChosen{{fixture.store.folders.folder(QStringLiteral("Chosen"))}};
            if (test.keyboard) {
                button->setFocus(Qt::TabFocusReason);
                settle();
                mvdesign::testing::pressSpace(button);
            } else {
                // As from the pointer: the press focuses the button.
                QTest::mouseClick(button, Qt::LeftButton);
            }
            settle();
            // One press must open the picker exactly once, whichever way it was made.
            ASSERT_EQ(fixture.picker->requests.size(), 1u);
            EXPECT_EQ(fixture.stored(roots).size(), 1);
            EXPECT_EQ(fixture.rows(roots ? Kind::root : Kind::exclusion).size(), 1u);
            EXPECT_EQ(QApplication::focusWidget(), button);
            // The focus returns to the button in all the cases, but the keyboard mark must come
            // back only where the keyboard had set it.
            EXPECT_EQ(mvdesign::mvHasKeyboardFocus(button), test.keyboard);
            if (test.keyboard && atTheFoot) {
                // The new row pushed the button below the view: the page
                // moves just so far that the focus the keyboard left there
                // is seen.
                EXPECT_GT(page->verticalScrollBar()->value(), scrolled);
                // The allowance is the height of the new row plus 80 pixels for what surrounds it:
                // a row 50 high lets the page move by 130 at most.
                EXPECT_LE(page->verticalScrollBar()->value() - scrolled,
                          fixture.rows(roots ? Kind::root : Kind::exclusion).front()->height() + 80);
                EXPECT_EQ(testing::sightIn(*button, *fixture.host), testing::frameIn(*button, *fixture.host));
            } else {
                // Here the position must be the same to the pixel, even though the new row has
                // made the page longer.
                EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
            }
        }
    }
}

// The same with the engine slow to answer, so that the page is drawn busy
// while the button still holds the window's focus, in the active window and
// while the picker holds the active window: the button and the check below
// it are disabled, Qt hands that focus on as a Tab would, and the page must
// not scroll to wherever it lands.
TEST(LiveSettingsScope, AChoiceKeptBusyKeepsThePagesPlace) {
    // Each state of the window gets a fresh fixture, and the button starts at the foot of the
    // view, where a stray focus would make the page scroll most readily.
    for (const bool pickerActive : {false, true}) {
        SCOPED_TRACE(pickerActive ? "the picker's window active meanwhile" : "the window active");
        ScopeFixture fixture;
        auto* page = fixture.host->findChild<QScrollArea*>();
        auto* button = fixture.find<mvdesign::MVButton>(QStringLiteral("live-settings-add-exclusion"));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(button, nullptr);
        page->verticalScrollBar()->setValue(button->mapTo(page->widget(), QPoint()).y() + button->height() +
                                            2 - page->viewport()->height());
        settle();
        const int scrolled = page->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        // The button must hold the focus before the page goes busy, because disabling the focused
        // widget is what makes Qt pass the focus on.
        button->setFocus(Qt::TabFocusReason);
        settle();

        // The picker's own window takes the activation while it is open.
        QWidget picker;
        if (pickerActive) {
            // The hook runs while the request is open. It refers to the local window, so the
            // picker must be asked only within this pass of the loop.
            fixture.picker->whileOpen = [&picker] {
                picker.show();
                QApplication::setActiveWindow(&picker);
            };
        }
        fixture.picker->answer =
            mvcore::FolderPickerChosen{{fixture.store.folders.folder(QStringLiteral("Chosen"))}};
        {
            // While this object lives, calls to the engine do not finish, so the page stays busy
            // after settling. The braces end its life, and the save is completed by the settle
            // after them.
            mvcore::testing::HeldEngineCalls held;
            mvdesign::testing::pressSpace(button);
            settle();
            // This and the next line prove that the page is busy and that both controls are
            // disabled. Otherwise an unmoved scroll position would say nothing.
            ASSERT_FALSE(fixture.enabled(QStringLiteral("live-settings-add-exclusion")));
            ASSERT_FALSE(fixture.enabled(QStringLiteral("live-settings-check-scope")));
            EXPECT_EQ(page->verticalScrollBar()->value(), scrolled) << "while busy";
            if (pickerActive) {
                // Closed: the window is active again while the choice is saved.
                picker.hide();
                // The activation returns while the calls are still held, so the window becomes
                // active again with its opener disabled and unable to take the focus yet.
                QApplication::setActiveWindow(fixture.host.get());
                settle();
            }
        }
        settle();
        EXPECT_EQ(fixture.stored(false).size(), 1);
        // The button was disabled in between and could not keep the focus, so the page has to give
        // it back once the button is usable again.
        EXPECT_EQ(QApplication::focusWidget(), button);
        // Once saved, the new row has pushed the button below the view; the
        // keyboard's focus comes back to it and the page moves just so far
        // that it is seen, no further.
        EXPECT_GE(page->verticalScrollBar()->value(), scrolled);
        // The same allowance as in the test above: the height of the new row plus 80 pixels.
        EXPECT_LE(page->verticalScrollBar()->value() - scrolled, fixture.rows(Kind::exclusion).front()->height() + 80);
        EXPECT_EQ(testing::sightIn(*button, *fixture.host), testing::frameIn(*button, *fixture.host));
    }
}

TEST(LiveSettingsScope, RemoveOnlyAsksWhileForgetRemovesAtOnce) {
    ScopeFixture fixture;
    fixture.store.rememberRoots({fixture.store.folders.folder(QStringLiteral("Music")),
                                 fixture.store.folders.folder(QStringLiteral("Photos"))});
    finish(fixture.controller().addExclusions({fixture.store.folders.folder(QStringLiteral("Cache"))}));
    settle();
    // The path is read back from the settings, so the row lookup and the button's accessible name
    // are compared with the saved spelling.
    const QString excluded = fixture.stored(false).front();
    SettingsLocationRow* exclusion = fixture.row(Kind::exclusion, excluded);
    ASSERT_NE(exclusion, nullptr);
    mvdesign::MVButton* remove = fixture.buttonBeside(exclusion);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove…"));
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Review removal of exclusion ") + excluded);
    remove->click();
    settle();
    // The click only opens a question. It must be there before its close() is called below, and
    // removal() names the path that the question is about.
    ASSERT_NE(fixture.view->confirmation(), nullptr);
    EXPECT_EQ(fixture.view->removal(), std::optional(excluded));
    EXPECT_EQ(fixture.stored(false), QStringList{excluded}) << "nothing removed by the button itself";
    // Closing the question without confirming counts as no: the exclusion has to be in the
    // settings afterwards.
    fixture.view->confirmation()->close();
    settle();
    EXPECT_EQ(fixture.stored(false), QStringList{excluded});

    const QStringList roots = fixture.stored(true);
    // No question is asked here: after this one click the first folder is gone from the settings
    // and from the rows, and the second one is left.
    fixture.buttonBeside(fixture.row(Kind::root, roots.front()))->click();
    settle();
    EXPECT_EQ(fixture.stored(true), QStringList{roots.back()});
    EXPECT_EQ(fixture.rowPaths(Kind::root), QStringList{roots.back()});
    EXPECT_EQ(fixture.store.folders.stored().preferences.scanMode, "custom_folders");
}

TEST(LiveSettingsScope, CheckingCustomFoldersWithoutOneWarns) {
    ScopeFixture fixture;
    fixture.store.rememberRoots({fixture.store.folders.folder(QStringLiteral("Music"))});
    // Remembering a folder and removing it again leads to custom folders with an empty list.
    // Removing the last folder does not switch to the startup disk, which the assertion below
    // confirms.
    finish(fixture.controller().removeRoot(fixture.stored(true).front()));
    settle();
    ASSERT_EQ(fixture.preferences().scanMode, "custom_folders");
    ASSERT_TRUE(fixture.preferences().roots.empty());
    // The empty list alone raises no warning; it appears only after the locations have been
    // checked.
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-scope-warning")));
    EXPECT_TRUE(fixture.showsText(QStringLiteral("No folders remembered.")));

    fixture.click(QStringLiteral("live-settings-check-scope"));
    ASSERT_TRUE(fixture.shows(QStringLiteral("live-settings-scope-warning")));
    auto* warning = fixture.find<mvdesign::MVText>(QStringLiteral("live-settings-scope-warning"));
    EXPECT_EQ(warning->text(), noRootWarning);
    EXPECT_EQ(warning->color(), MVColorToken::warn);
    fixture.grab(QStringLiteral("live-settings-scope-no-root-warning"));
}

TEST(LiveSettingsScope, AReplacedExclusionWarnsOnItsOwnRowUntilTheNextSave) {
    ScopeFixture fixture;
    fixture.store.rememberRoots({fixture.store.folders.folder(QStringLiteral("Music"))});
    finish(fixture.controller().addExclusions({fixture.store.folders.folder(QStringLiteral("Music/Cache")),
                                               fixture.store.folders.folder(QStringLiteral("Music/Old"))}));
    settle();
    // Front and back are taken in the saved order, so the test does not depend on which of the two
    // folders was stored first.
    const QStringList exclusions = fixture.stored(false);
    ASSERT_EQ(exclusions.size(), 2);
    // The first exclusion becomes a file of the same name.
    ASSERT_TRUE(QDir(exclusions.front()).removeRecursively());
    QFile replacement(exclusions.front());
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.close();

    fixture.click(QStringLiteral("live-settings-check-scope"));
    const SettingsLocationRow* replaced = fixture.row(Kind::exclusion, exclusions.front());
    const SettingsLocationRow* kept = fixture.row(Kind::exclusion, exclusions.back());
    const SettingsLocationRow* root = fixture.row(Kind::root, fixture.stored(true).front());
    // The rows are looked up by path and may be null, so the test stops here before it reads
    // through them.
    ASSERT_TRUE(replaced && kept && root);
    EXPECT_EQ(replaced->statusView()->text(), changed);
    EXPECT_EQ(replaced->statusView()->color(), MVColorToken::warn);
    // Only the replaced location is marked; the other exclusion and the root were checked in the
    // same run and keep the good result in the ordinary text colour.
    EXPECT_EQ(kept->statusView()->text(), unchanged);
    EXPECT_EQ(kept->statusView()->color(), MVColorToken::text2);
    EXPECT_EQ(root->statusView()->text(), unchanged);
    // One changed exclusion is enough for the warning of the whole section.
    EXPECT_EQ(fixture.find<mvdesign::MVText>(QStringLiteral("live-settings-scope-warning"))->text(),
              reviewWarning);
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-scope-warning")));
    fixture.grab(QStringLiteral("live-settings-scope-replaced"));

    // The next saved change empties the checks and clears the warning.
    fixture.find<mvdesign::MVCheckbox>(QStringLiteral("live-settings-scope-lib"))->toggle();
    settle();
    // Confirms that the toggle was saved, since it is the save that must clear the results and the
    // warning.
    EXPECT_FALSE(fixture.store.folders.stored().preferences.scopeLibrary);
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-scope-warning")));
    // The results of the unchanged locations go as well as the one that warned: after a save each
    // row reads as not checked. The rows are collected anew, because the save may have rebuilt
    // them.
    for (const Kind kind : {Kind::root, Kind::exclusion}) {
        for (const SettingsLocationRow* row : fixture.rows(kind)) {
            EXPECT_EQ(row->statusView()->text(), notChecked) << row->path().toStdString();
            EXPECT_EQ(row->statusView()->color(), MVColorToken::text2);
        }
    }
}

TEST(LiveSettingsScope, APathSavedAsRootAndExclusionShowsEachKindsOwnResult) {
    ScopeFixture fixture;
    const QString both = fixture.store.folders.folder(QStringLiteral("Both"));
    // The same folder is accepted as a root and as an exclusion, which gives two rows with one
    // path. Only the kind tells them apart.
    fixture.store.rememberRoots({both});
    finish(fixture.controller().addExclusions({both}));
    finish(fixture.controller().useStartupDisk());
    settle();
    const QString path = fixture.stored(true).front();
    ASSERT_EQ(fixture.stored(false), QStringList{path});

    // On the startup disk only the exclusions are checked.
    fixture.click(QStringLiteral("live-settings-check-scope"));
    EXPECT_EQ(fixture.row(Kind::exclusion, path)->statusView()->text(), unchanged);
    // The exclusion with this very path has just been checked. Its result must not appear on the
    // root's row, so path and kind both have to match.
    EXPECT_EQ(fixture.row(Kind::root, path)->statusView()->text(), notChecked);
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-scope-warning")));

    // The lookup itself: the first check of the row's kind and exact path.
    using Validity = mvengine::LocationValidity;
    // Builds a check by hand with just the three fields that these cases are about; the others
    // keep their defaults.
    const auto check = [](Kind kind, const std::string& at, Validity validity) {
        mvcore::LiveLocationCheck result;
        result.kind = kind;
        result.location.path = at;
        result.validity = validity;
        return result;
    };
    // "/data/a" is listed three times. As an exclusion it is first unavailable and later
    // unchanged, and the unavailable one has to win because it comes first; the root entry between
    // them must be passed over.
    const std::vector<mvcore::LiveLocationCheck> checks = {
        check(Kind::exclusion, "/data/a", Validity::Unavailable),
        check(Kind::root, "/data/a", Validity::UnchangedCandidate),
        check(Kind::exclusion, "/data/a", Validity::UnchangedCandidate),
        check(Kind::exclusion, "/data/b", Validity::RevalidationRequired),
        check(Kind::root, "/data/c", Validity::Unreadable),
    };
    // Each case gives a path, a kind and the expected text and colour. "/data/b" has a check as an
    // exclusion only, so as a root it is not checked. "/data/b/" and "/DATA/a" find nothing
    // either, since a trailing slash or other letter case makes a different path.
    const struct {
        const char* path;
        Kind kind;
        SettingsLocationStatus status;
    } cases[] = {
        {"/data/a",
         Kind::exclusion,
         {QStringLiteral("Unavailable. Restore access or review this saved location."), MVColorToken::warn}},
        {"/data/a", Kind::root, {unchanged, MVColorToken::text2}},
        {"/data/b",
         Kind::exclusion,
         {QStringLiteral("Identity cannot be proven. Choose this location again."), MVColorToken::warn}},
        {"/data/b", Kind::root, {notChecked, MVColorToken::text2}},
        {"/data/c",
         Kind::root,
         {QStringLiteral("This folder can't be read. Restore access to it or forget it."), MVColorToken::warn}},
        {"/data/b/", Kind::exclusion, {notChecked, MVColorToken::text2}},
        {"/DATA/a", Kind::exclusion, {notChecked, MVColorToken::text2}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(settingsLocationStatus(checks, QString::fromUtf8(each.path), each.kind), each.status)
            << each.path;
    }
}

TEST(LiveSettingsScope, WhileCheckingEveryControlIsDisabledAndTheRowsStayReadable) {
    ScopeFixture fixture;
    // A folder whose path needs more than two lines of the row.
    QString deep = QStringLiteral("Projects");
    // Fourteen levels of 26 or 27 characters, with the first and last folder, give 395 characters
    // before the temporary folder is even added, which is far more than two lines of the row can
    // hold.
    for (int level = 0; level < 14; ++level) deep += QStringLiteral("/Quarterly-Archive-Level-%1").arg(level);
    deep += QStringLiteral("/final-deliverables");
    fixture.store.rememberRoots({fixture.store.folders.folder(deep)});
    finish(fixture.controller().addExclusions({fixture.store.folders.folder(QStringLiteral("Cache"))}));
    settle();

    // The pointer is kept until the end of the test: later comparisons with it show that the row
    // is the same object during and after the check, not a new one with the same text.
    const SettingsLocationRow* longRow = fixture.rows(Kind::root).front();
    const QString shown = longRow->pathView()->shownText();
    // The character is the ellipsis. The path is shortened at its start, so the last folder, which
    // says most about the location, stays readable.
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/final-deliverables")));
    EXPECT_TRUE(longRow->pathView()->isSelectable());
    // Two lines high: the row gives the path the height its width needs.
    EXPECT_EQ(longRow->pathView()->height(),
              longRow->pathView()->heightForWidth(longRow->pathView()->width()));
    // The status line serves as the measure of one line of text. If it is 16 high, the path must
    // be more than 24, which two lines reach and one does not.
    EXPECT_GT(longRow->pathView()->height(), longRow->statusView()->height() * 3 / 2);

    // Focus on a Forget button survives a check that leaves the lists alone.
    mvdesign::MVButton* forget = fixture.buttonBeside(longRow);
    forget->setFocus();
    settle();
    // The focus has to be on the button before the check starts, or the comparison at the end
    // would prove nothing about keeping it.
    ASSERT_EQ(QApplication::focusWidget(), forget);

    {
        mvcore::testing::HeldEngineCalls held;
        fixture.find<QAbstractButton>(QStringLiteral("live-settings-check-scope"))->click();
        settle();
        // Makes sure that the check is still running, so the disabled controls below are those of
        // a check in progress.
        ASSERT_TRUE(std::holds_alternative<mvcore::PreferencesValidating>(fixture.controller().phase()));
        for (const QString& identifier :
             {QStringLiteral("live-settings-startup-disk"), QStringLiteral("live-settings-choose-roots"),
              QStringLiteral("live-settings-add-exclusion"), QStringLiteral("live-settings-check-scope")}) {
            EXPECT_FALSE(fixture.enabled(identifier)) << identifier.toStdString();
        }
        for (const QString& area : areaIdentifiers) EXPECT_FALSE(fixture.boxTakesClicks(area));
        EXPECT_FALSE(fixture.boxTakesClicks(QStringLiteral("live-settings-confirm-expanded")));
        for (const Kind kind : {Kind::root, Kind::exclusion}) {
            for (const SettingsLocationRow* row : fixture.rows(kind)) {
                // The button is disabled while the row beside it stays enabled, so the path and
                // status are not dimmed with the controls and can still be read.
                EXPECT_FALSE(fixture.buttonBeside(row)->isEnabledTo(fixture.host.get()));
                EXPECT_TRUE(row->isEnabledTo(fixture.host.get()));
                EXPECT_FALSE(row->pathView()->shownText().isEmpty());
            }
        }
        EXPECT_EQ(fixture.rows(Kind::root).front(), longRow);
        fixture.grab(QStringLiteral("live-settings-scope-checking"));
    }
    // The held calls were released at the closing brace; settling here lets the check finish and
    // its results reach the rows.
    settle();
    ASSERT_TRUE(std::holds_alternative<mvcore::PreferencesReady>(fixture.controller().phase()));
    EXPECT_EQ(fixture.rows(Kind::root).front(), longRow) << "the rows stay through the check";
    EXPECT_EQ(longRow->statusView()->text(), unchanged);
    // The button was disabled during the check, and Qt takes the focus from a widget that is
    // disabled. The focus must therefore have been given back to the same button.
    EXPECT_EQ(QApplication::focusWidget(), forget);
}

}  // namespace
}  // namespace mvfeatures
