// The drawn open panel over a real preset store: where it opens, picking
// and unpicking once the double-click interval has passed on the store's
// clock, a double click that opens and never picks, the search text,
// Cancel and Exclude, rows that cannot be picked or opened, and the
// keyboard reaching every control with its ring. Drawn in the three
// appearances, regular and compact.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVPanelRow.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/preset/OpenPanelView.h"
#include "MVFeatures/preset/ShellToast.h"
#include "preset_focus_rings.h"
#include "preset_screens_support.h"
#include "support/input.h"

namespace mvfeatures::preset {
namespace {

using namespace Qt::StringLiterals;
using mvcore::preset::ScreenPreset;
using testing::PresetHost;
using testing::PresetStore;

// Runs an OpenPanelView against a store whose double-click wait is driven by a manual scheduler,
// so the tests choose when a pending click turns into a pick. PanelFixture owns the store, the
// host window and the view; its helpers send mouse input to a row, settle the event loop and
// advance the clock by parts of the interval read here. The tests then compare the store's state
// with what the panel shows. Qt gives the interval in milliseconds and the scheduler is fed
// seconds, so 400 becomes 0.4. Each test runs once regular and once compact through its bool
// parameter.
double doubleClickInterval() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

// The panel as the root view shows it: centred, 52 below the top edge.
struct PanelFixture {
    // Members are built in this order and destroyed in reverse, so the store exists before the
    // view takes a reference to it and outlives the host that shows the view. The view is a raw
    // pointer the fixture never deletes, because adding it to the layout gives it a parent widget.
    PresetStore fixture;
    PresetHost host;
    OpenPanelView* panel;

    explicit PanelFixture(ScreenPreset preset, bool compact = false, bool open = true)
        : fixture(preset), host(compact) {
        // This comes before the view is constructed, so the view starts from an open panel. Pass
        // false for a preset that already arrives with its panel open.
        if (open) fixture.store().openPanel();
        host.layout->setContentsMargins(0, 52, 0, 0);
        panel = new OpenPanelView(fixture.store());
        host.layout->addWidget(panel, 0, Qt::AlignHCenter | Qt::AlignTop);
        host.window->show();
        // Keyboard focus belongs to the active window, and the Tab walk and key tests depend on
        // focus.
        QApplication::setActiveWindow(host.window.get());
        PresetHost::settle();
    }

    // Dereferences the optional without a check, so call it only while the panel is open. It
    // returns a reference into the store; a test that needs the state from before an action copies
    // it with auto first.
    const mvcore::preset::OpenPanelState& state() const { return *fixture.state().panel; }
    PanelRow* row(const QString& name) const { return panel->row(name); }
    // A single click, then the wait that tells it from a double click.
    void clickAndWait(const QString& name) {
        mvdesign::testing::click(row(name));
        PresetHost::settle();
        // A full interval with no second press lets the store take the click as a single one and
        // pick.
        fixture.scheduler->advance(doubleClickInterval());
        PresetHost::settle();
    }
    void doubleClick(const QString& name) {
        PanelRow* target = row(name);
        // A fatal assertion here returns from this helper only; the test that called it carries on
        // with its next line.
        ASSERT_NE(target, nullptr) << name.toStdString();
        // As the window delivers it: a press and release, then the second
        // press as a double click, half an interval later.
        mvdesign::testing::click(target);
        PresetHost::settle();
        // Half the interval keeps the first click pending: with 400 ms the second press comes at
        // 0.2 s, before the pick would happen.
        fixture.scheduler->advance(doubleClickInterval() / 2);
        const QPointF middle(target->width() / 2.0, target->height() / 2.0);
        // Sending the event directly makes it a double click whatever the real time between the
        // presses. The left button counts as held during the press and no longer during the
        // release, as Qt reports them.
        QMouseEvent second(QEvent::MouseButtonDblClick, middle, target->mapToGlobal(middle), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &second);
        QMouseEvent release(QEvent::MouseButtonRelease, middle, target->mapToGlobal(middle), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        PresetHost::settle();
    }
    void choosePlace(const QString& label) {
        // Returns right after the click, so the list is not walked any further once the panel has
        // moved to another folder.
        for (PresetPressable* place : panel->places()) {
            if (place->accessibleName() == label) {
                place->click();
                PresetHost::settle();
                return;
            }
        }
        ADD_FAILURE() << "no place " << label.toStdString();
    }
    QStringList names() const {
        QStringList result;
        for (PanelRow* shown : panel->rows()) result.append(shown->row().name);
        return result;
    }
};

class PresetOpenPanelView : public ::testing::TestWithParam<bool> {};

TEST_P(PresetOpenPanelView, OpensOnMoviesAndAClickPicksOnceTheDoubleClickIntervalHasPassed) {
    PanelFixture run(ScreenPreset::settings, GetParam());
    run.host.grabAll(GetParam() ? u"preset-openpanel-compact"_s : u"preset-openpanel"_s);
    EXPECT_EQ(run.panel->size(), QSize(720, 480));
    EXPECT_EQ(run.panel->accessibleName(), u"Choose items to exclude from scans"_s);
    EXPECT_EQ(run.panel->titleView()->text(), u"Movies"_s);
    int current = 0;
    // The two lists are paired by index, so they must keep the same order. The counter proves that
    // exactly one place is marked, which the name check alone would not.
    for (std::size_t index = 0; index < run.panel->placeItems().size(); ++index) {
        if (run.panel->placeItems()[index]->isSelected()) {
            ++current;
            EXPECT_EQ(run.panel->places()[index]->accessibleName(), u"Movies"_s);
        }
    }
    EXPECT_EQ(current, 1);
    EXPECT_FALSE(run.panel->backButton()->isEnabled());
    EXPECT_DOUBLE_EQ(run.panel->backButton()->drawnOpacity(), OpenPanelView::disabledOpacity);
    EXPECT_FALSE(run.panel->excludeButton()->isEnabled());
    EXPECT_EQ(run.panel->footNoteView()->text(),
              u"Select one or more folders or files. Double-click a folder to open it."_s);
    EXPECT_TRUE(run.names().contains(u"Final Cut Libraries"_s));

    mvdesign::testing::click(run.row(u"Final Cut Libraries"_s));
    PresetHost::settle();
    EXPECT_TRUE(run.state().selection.empty()) << "a click waits the double-click interval";
    run.fixture.scheduler->advance(doubleClickInterval());
    PresetHost::settle();
    EXPECT_EQ(run.state().selection, std::vector<QString>{u"~/Movies/Final Cut Libraries"_s});
    EXPECT_TRUE(run.row(u"Final Cut Libraries"_s)->drawn()->isSelected());
    EXPECT_TRUE(run.panel->excludeButton()->isEnabled());
    EXPECT_EQ(run.panel->footNoteView()->text(),
              u"1 item selected. Anything inside a selected folder is excluded too."_s);

    run.clickAndWait(u"Screen Recordings"_s);
    EXPECT_EQ(run.state().selection.size(), 2U);
    EXPECT_EQ(run.panel->footNoteView()->text(),
              u"2 items selected. Anything inside a selected folder is excluded too."_s);
    run.host.grabAll(GetParam() ? u"preset-openpanel-picked-compact"_s : u"preset-openpanel-picked"_s);

    // Clicking a picked row takes it out again: the selection goes from none to Final Cut
    // Libraries, then to both, and here back to Screen Recordings alone.
    run.clickAndWait(u"Final Cut Libraries"_s);
    EXPECT_EQ(run.state().selection, std::vector<QString>{u"~/Movies/Screen Recordings"_s});
    EXPECT_FALSE(run.row(u"Final Cut Libraries"_s)->drawn()->isSelected());

    // A double click on a file changes nothing, and picks nothing later.
    const auto before = run.state();
    run.doubleClick(u"Iceland_trip_4K_master.mov"_s);
    // With the half interval inside doubleClick this makes one and a half since the first press,
    // so a pick still pending would have shown up by now.
    run.fixture.scheduler->advance(doubleClickInterval());
    PresetHost::settle();
    EXPECT_TRUE(run.state() == before);

    const auto excluded = run.fixture.state().excluded;
    run.panel->cancelButton()->click();
    PresetHost::settle();
    // Cancel empties the optional, so this asks the fixture's state directly; state() would
    // dereference nothing.
    EXPECT_FALSE(run.fixture.state().panel.has_value());
    EXPECT_EQ(run.fixture.state().excluded, excluded);
}

TEST_P(PresetOpenPanelView, ADoubleClickOpensAFolderAndNeverPicks) {
    PanelFixture run(ScreenPreset::settings, GetParam());
    run.choosePlace(u"demo"_s);
    EXPECT_EQ(run.panel->titleView()->text(), u"demo"_s);
    EXPECT_FALSE(run.panel->backButton()->isEnabled());

    run.doubleClick(u"Library"_s);
    // The location lists the folders below home. It grows from empty to Library and then to
    // Library, Developer, while the title shows the last folder. Back stays off at one entry and
    // comes on at two.
    EXPECT_EQ(run.state().location, std::vector<QString>{u"Library"_s});
    EXPECT_EQ(run.panel->titleView()->text(), u"Library"_s);
    EXPECT_FALSE(run.panel->backButton()->isEnabled()) << "one level below home";

    run.doubleClick(u"Developer"_s);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(run.state().location, (std::vector<QString>{u"Library"_s, u"Developer"_s}));
    EXPECT_TRUE(run.panel->backButton()->isEnabled());
    EXPECT_DOUBLE_EQ(run.panel->backButton()->drawnOpacity(), 1.0);
    run.fixture.scheduler->advance(doubleClickInterval() * 2);
    PresetHost::settle();
    EXPECT_TRUE(run.state().selection.empty()) << "a double click never also picks";
    run.host.grabAll(GetParam() ? u"preset-openpanel-developer-compact"_s : u"preset-openpanel-developer"_s);

    run.panel->backButton()->click();
    PresetHost::settle();
    EXPECT_EQ(run.state().location, std::vector<QString>{u"Library"_s});
}

// What the window shows of Back in its slot of the path bar: how far the
// strongest ink inside the slot lies from the slot's ground (0: nothing is
// drawn there), and where that ink lies.
struct BackInk {
    int strength = 0;
    // Relative to the slot's top left corner, and empty when no pixel stands out enough from the
    // ground.
    QRect bounds;
};

BackInk backInk(PanelFixture& run, const QString& name) {
    const QImage image = mvdesign::testing::grab(*run.host.window, name);
    QWidget* back = run.panel->backButton();
    const QRect slot(back->mapTo(run.host.window.get(), QPoint()), back->size());
    // The corner pixel stands for the ground, so the glyph must not reach it. The slot's window
    // coordinates index the image directly, which needs one image pixel for each unit.
    const QColor ground = image.pixelColor(slot.topLeft());
    BackInk ink;
    for (int y = slot.top(); y <= slot.bottom(); ++y) {
        for (int x = slot.left(); x <= slot.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Takes the largest difference in a single channel: ground 250, 250, 250 against pixel
            // 100, 120, 110 gives 150.
            const int distance = std::max({std::abs(pixel.red() - ground.red()),
                                           std::abs(pixel.green() - ground.green()),
                                           std::abs(pixel.blue() - ground.blue())});
            ink.strength = std::max(ink.strength, distance);
            // Strength counts faint pixels too, but the bounds skip differences up to 8, so slight
            // shading does not widen them. Uniting with an empty rectangle yields the pixel
            // itself.
            if (distance > 8) ink.bounds |= QRect(x, y, 1, 1);
        }
    }
    ink.bounds.translate(-slot.topLeft());
    return ink;
}

// Back is drawn in its slot of the path bar, at full strength once it can
// go back (two levels below home) and at 35 % only while it cannot.
TEST_P(PresetOpenPanelView, BackIsDrawnInThePathBarDimmedOnlyWhileDisabled) {
    PanelFixture run(ScreenPreset::settings, GetParam());
    const QString suffix = GetParam() ? u"-compact"_s : QString();
    run.choosePlace(u"demo"_s);
    // One level below home leaves Back off and the second folder turns it on, so both images show
    // the same slot and differ in Back's state.
    run.doubleClick(u"Library"_s);
    ASSERT_FALSE(run.panel->backButton()->isEnabled());
    EXPECT_DOUBLE_EQ(run.panel->backButton()->drawnOpacity(), OpenPanelView::disabledOpacity);
    const BackInk disabled = backInk(run, u"preset-openpanel-back-disabled"_s + suffix);

    run.doubleClick(u"Developer"_s);
    ASSERT_TRUE(run.panel->backButton()->isEnabled());
    EXPECT_DOUBLE_EQ(run.panel->backButton()->drawnOpacity(), 1.0);
    EXPECT_EQ(run.panel->backButton()->graphicsEffect(), nullptr);
    const BackInk enabled = backInk(run, u"preset-openpanel-back-enabled"_s + suffix);

    // The 18-point chevron, centred in the 26 × 24 slot.
    ASSERT_FALSE(enabled.bounds.isEmpty()) << "nothing drawn in Back's slot";
    // Half of 26 by 24 is 13, 12; with the tolerance the centre may lie at x 10 to 16 and y 9 to
    // 15.
    const QPoint middle = enabled.bounds.center();
    EXPECT_NEAR(middle.x(), 13, 3);
    EXPECT_NEAR(middle.y(), 12, 3);
    EXPECT_GE(enabled.bounds.height(), 8);
    // The same glyph, dimmed.
    ASSERT_GT(enabled.strength, 0);
    // The cast avoids integer division, which would turn 70 / 200 into 0, and the assertion above
    // rules out dividing by zero. At 35 % opacity an enabled strength of 200 accepts a dimmed one
    // from 54 to 86.
    EXPECT_NEAR(double(disabled.strength) / enabled.strength, OpenPanelView::disabledOpacity, 0.08);
}

TEST_P(PresetOpenPanelView, TheSearchTextFiltersTheFolderShownInAnyLetterCase) {
    PanelFixture run(ScreenPreset::settings, GetParam());
    run.choosePlace(u"demo"_s);
    QTest::keyClicks(run.panel->searchField()->lineEdit(), u"LIB"_s);
    PresetHost::settle();
    EXPECT_EQ(run.panel->query(), u"LIB"_s);
    EXPECT_EQ(run.names(), QStringList{u"Library"_s});
    // The text stays when the folder changes.
    run.choosePlace(u"Movies"_s);
    // The same query now matches inside a name, at Libraries, and not just at its start.
    EXPECT_EQ(run.names(), QStringList{u"Final Cut Libraries"_s});
}

TEST_P(PresetOpenPanelView, ExcludeRecordsThePickedFolderAndShowsItsToast) {
    PanelFixture run(ScreenPreset::settingsOpenpanel, GetParam(), false);
    run.host.grabAll(GetParam() ? u"preset-settings-openpanel-compact"_s : u"preset-settings-openpanel"_s);
    ASSERT_TRUE(run.panel->excludeButton()->isEnabled());
    run.panel->excludeButton()->click();
    PresetHost::settle();
    EXPECT_FALSE(run.fixture.state().panel.has_value());
    const auto& excluded = run.fixture.state().excluded;
    const auto added = std::find_if(excluded.begin(), excluded.end(), [](const auto& exclusion) {
        return exclusion.path == u"~/Movies/Final Cut Libraries"_s;
    });
    // Guards the dereference below, since find_if returns end() when no exclusion has that path.
    ASSERT_NE(added, excluded.end());
    EXPECT_EQ(added->from, u"Added from Settings"_s);

    ASSERT_TRUE(run.fixture.state().toast.has_value());
    // The fixture shows the panel alone, so the test builds the toast from the value the store now
    // holds. The layout gives it a parent, which then owns it.
    auto* toast = new ShellToast(run.fixture.store(), *run.fixture.state().toast);
    run.host.layout->addWidget(toast, 0, Qt::AlignHCenter);
    PresetHost::settle();
    EXPECT_EQ(toast->titleView()->text(), u"\u201CFinal Cut Libraries\u201D is excluded"_s);
    EXPECT_EQ(toast->messageView()->text(), u"It won\u2019t be scanned, counted or suggested for removal."_s);
    ASSERT_EQ(toast->actionButtons().size(), 2U);
    EXPECT_EQ(toast->actionButtons()[0]->text(), u"Undo"_s);
    EXPECT_EQ(toast->actionButtons()[1]->text(), u"Manage\u2026"_s);
    EXPECT_EQ(toast->closeButton()->accessibleName(), u"Dismiss"_s);
}

TEST_P(PresetOpenPanelView, AnExcludedRowCannotBePickedYetItsFolderOpens) {
    PanelFixture run(ScreenPreset::settings, GetParam());
    run.fixture.store().exclude({u"~/Library"_s}, u"Settings"_s);
    // The fixture opened the panel before the exclusion existed, so it is opened again on the
    // changed store.
    run.fixture.store().openPanel();
    run.choosePlace(u"demo"_s);
    PanelRow* library = run.row(u"Library"_s);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->row().isDisabled);
    const auto before = run.state();
    run.clickAndWait(u"Library"_s);
    // The whole panel state is compared, so the click may alter neither the selection nor the
    // location. The double click after it still moves into the folder, where the rows inherit the
    // exclusion.
    EXPECT_TRUE(run.state() == before);
    run.doubleClick(u"Library"_s);
    EXPECT_EQ(run.state().location, std::vector<QString>{u"Library"_s});
    for (PanelRow* inside : run.panel->rows())
        EXPECT_TRUE(inside->row().isDisabled) << inside->row().name.toStdString();
}

TEST_P(PresetOpenPanelView, TabReachesEveryControlAndTheKeyboardPicksAndOpens) {
    PanelFixture run(ScreenPreset::settings, GetParam());
    // Walk before anything is picked or opened: the expected order runs from places to search
    // text, rows and Cancel, and a pick would enable Exclude and add a stop.
    const std::vector<testing::TabStop> walked = testing::tabStops(*run.host.window);
    std::vector<QWidget*> stops;
    for (const auto& stop : walked) stops.push_back(stop.widget);
    std::vector<QWidget*> expected(run.panel->places().begin(), run.panel->places().end());
    expected.push_back(run.panel->searchField()->lineEdit());
    for (PanelRow* row : run.panel->rows()) expected.push_back(row);
    expected.push_back(run.panel->cancelButton());
    EXPECT_EQ(stops, expected) << "Back and Exclude are off at the start";
    for (const auto& stop : walked) EXPECT_TRUE(stop.ringShown) << stop.widget->metaObject()->className();

    PanelRow* libraries = run.row(u"Final Cut Libraries"_s);
    libraries->setFocus(Qt::TabFocusReason);
    mvdesign::testing::pressSpace(libraries);
    PresetHost::settle();
    // The clock is not advanced between the key press and this check, so a pick that waited like a
    // mouse click would fail here. Return below is tested the same way.
    EXPECT_EQ(run.state().selection, std::vector<QString>{u"~/Movies/Final Cut Libraries"_s})
        << "Space picks at once";
    run.choosePlace(u"demo"_s);
    PanelRow* library = run.row(u"Library"_s);
    library->setFocus(Qt::TabFocusReason);
    mvdesign::testing::pressKey(library, Qt::Key_Return);
    PresetHost::settle();
    EXPECT_EQ(run.state().location, std::vector<QString>{u"Library"_s}) << "Return opens";
}

// Bool() supplies false and true, and the lambda turns them into the suffixes regular and compact
// in the test names.
INSTANTIATE_TEST_SUITE_P(Preset, PresetOpenPanelView, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "compact" : "regular"; });

}  // namespace
}  // namespace mvfeatures::preset
