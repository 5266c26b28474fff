// The preset settings page over a real preset store: its scope boxes that
// change only the page, the staleness button's cycle, the focus-area chips,
// the exclusion list with its add and remove buttons and the restore toast,
// the Full Disk Access row before and after the simulated grant, and the
// keyboard reaching every control with its ring. Each state is drawn in the
// three appearances, regular and compact.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVChip.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/preset/SettingsScreen.h"
#include "MVFeatures/preset/ShellToast.h"
#include "MVFeatures/settings/SettingsBlocks.h"
#include "preset_focus_rings.h"
#include "preset_screens_support.h"
#include "support/input.h"

namespace mvfeatures::preset {
namespace {

using namespace Qt::StringLiterals;

using mvcore::Route;
using mvcore::SetupGoal;
using mvcore::preset::ScreenPreset;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using testing::opacityOf;
using testing::PresetHost;
using testing::PresetStore;

// The store is declared before the host, so it is built first and destroyed last, and the page
// never outlives the store it was given. The raw screen pointer is only a handle to the widget
// placed in the host.
struct SettingsPage {
    PresetStore fixture;
    PresetHost host;
    SettingsScreen* screen;

    explicit SettingsPage(ScreenPreset preset, bool compact = false)
        : fixture(preset), host(compact), screen(host.place(new SettingsScreen(fixture.store()))) {}

    // Finds a row by its exact path and returns null when no row has it, which the removal tests
    // use as their proof. Look the row up again after a change instead of keeping an older
    // pointer, as the tests here do.
    ExclusionRow* exclusion(const QString& path) const {
        for (ExclusionRow* row : screen->exclusionRows())
            if (row->row().path == path) return row;
        return nullptr;
    }
};

// The parameter is true for the compact layout and false for the regular one; it goes straight to
// the host and also picks the name of the drawn images.
class PresetSettingsScreen : public ::testing::TestWithParam<bool> {};

TEST_P(PresetSettingsScreen, ScopeBoxesChangeOnlyThePageAndTheStalenessButtonCycles) {
    SettingsPage page(ScreenPreset::settings, GetParam());
    page.host.grabAll(GetParam() ? QStringLiteral("preset-settings-compact")
                                 : QStringLiteral("preset-settings"));

    // The reference is kept across the click below and read again afterwards, so it shows the
    // page's present boxes and not a copy of the list.
    const auto& boxes = page.screen->scopeBoxes();
    ASSERT_EQ(boxes.size(), 4U);
    const QStringList labels{u"Home folder"_s, u"Applications"_s, u"Shared caches"_s, u"External drives"_s};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(boxes[std::size_t(index)]->label(), labels[index]);
        // The first three boxes start on and the last one, External drives, starts off.
        EXPECT_EQ(boxes[std::size_t(index)]->state(),
                  index < 3 ? mvdesign::MVCheckState::on : mvdesign::MVCheckState::off);
    }

    // A full copy of the state taken before the click. Comparing whole states catches a change in
    // a field that nobody thought to name here.
    const mvcore::preset::AppState before = page.fixture.state();
    mvdesign::testing::click(boxes[1]);
    PresetHost::settle();
    EXPECT_EQ(boxes[1]->state(), mvdesign::MVCheckState::off);
    // Box 1 is Applications, which the page keeps under ScopeKey::apps in its own ui() and not in
    // the store.
    EXPECT_FALSE(page.screen->ui().scope.at(mvcore::ScopeKey::apps));
    EXPECT_TRUE(page.fixture.state() == before) << "a scope box changes no store state";

    mvdesign::MVButton* stale = page.screen->staleButton();
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->text(), u"7 days"_s);
    EXPECT_EQ(stale->accessibleName(), u"Warn when results are older than"_s);
    // The page starts at 7 days, and three clicks lead through 14 and 30 and then round to 3. The
    // order of the pairs is the order of the cycle, so they cannot be rearranged.
    for (const auto& [days, text] :
         {std::pair{14, u"14 days"_s}, std::pair{30, u"30 days"_s}, std::pair{3, u"3 days"_s}}) {
        // The same pointer is clicked in all three rounds, so the button has to survive the page's
        // updates; only its text is read from the page anew.
        stale->click();
        PresetHost::settle();
        EXPECT_EQ(page.fixture.state().staleDays, days);
        EXPECT_EQ(page.screen->staleButton()->text(), text);
    }
    // This depends on the loop above having ended at 3 days. That limit is shorter than a month,
    // which is why the note adds its second sentence about the scan reminder.
    EXPECT_EQ(
        page.screen->confirmationTitles().back()->noteView()->text(),
        u"Removal is paused until you scan again. Your monthly scan reminder is longer, so results go out "
        "of date first."_s);

    EXPECT_EQ(page.screen->aboutTitle()->text(), u"Morvane 1.0 (124)"_s);
    EXPECT_EQ(page.screen->appearance()->control()->objectName(), u"settings-theme"_s);
}

TEST_P(PresetSettingsScreen, ChipsToggleTheirGoalAndTheNoteFollowsTheCount) {
    SettingsPage page(ScreenPreset::settings, GetParam());
    // The starting count is read from the state instead of being written down, so the test holds
    // whether or not the preset has the first goal chosen. With three goals chosen and media among
    // them, the toggle leaves two and the note has to begin with "2 area".
    const std::size_t chosen = page.fixture.state().goals.size();
    ASSERT_EQ(page.screen->chips().size(), 6U);
    mvdesign::MVChip* media = page.screen->chips().front();
    const bool wasOn = media->isOn();
    media->trigger();
    PresetHost::settle();
    EXPECT_EQ(page.fixture.state().goals.contains(SetupGoal::media), !wasOn);
    const std::size_t now = page.fixture.state().goals.size();
    EXPECT_EQ(now, wasOn ? chosen - 1 : chosen + 1);
    // The prefix stops before a plural ending, so it fits both "1 area" and "2 areas".
    EXPECT_TRUE(page.screen->goalNote()->noteView()->text().startsWith(QString::number(now) + u" area"_s))
        << page.screen->goalNote()->noteView()->text().toStdString();
    EXPECT_EQ(page.screen->chips().front()->isOn(), !wasOn);

    // The segmented controls write the store and show what it holds.
    auto* level =
        static_cast<mvdesign::MVSegmentedControl<mvcore::CleanupLevel>*>(page.screen->levelControl());
    // Segments count from zero, so 2 is the third one, and choosing it has to write
    // CleanupLevel::all. The cast above is unchecked: its template argument must stay the type
    // that the page's control was built with.
    level->choose(2);
    PresetHost::settle();
    EXPECT_EQ(page.fixture.state().level, mvcore::CleanupLevel::all);
    EXPECT_TRUE(level->isSegmentSelected(2));

    // The two locked switches stay on and say why; the third writes only
    // the page.
    const auto& switches = page.screen->switches();
    ASSERT_EQ(switches.size(), 3U);
    for (int index = 0; index < 2; ++index) {
        // A locked switch ignores the toggle. Its state is read at once, so it may not flip even
        // briefly.
        switches[std::size_t(index)]->toggle();
        EXPECT_TRUE(switches[std::size_t(index)]->isOn());
        EXPECT_TRUE(switches[std::size_t(index)]->isLocked());
        EXPECT_EQ(switches[std::size_t(index)]->toolTip(), u"Required"_s);
    }
    // The store has an expand field of its own beside the page's. The switch may change only the
    // page's, so the store's value is remembered here and compared at the end.
    const bool expandBefore = page.fixture.state().expand;
    switches[2]->toggle();
    PresetHost::settle();
    EXPECT_TRUE(page.screen->ui().expand);
    EXPECT_TRUE(switches[2]->isOn());
    EXPECT_EQ(page.fixture.state().expand, expandBefore);
}

TEST_P(PresetSettingsScreen, WithoutExclusionsOnlyTheEmptyStateShowsAndRemoveIsDimmed) {
    SettingsPage page(ScreenPreset::settingsNoexcl, GetParam());
    page.host.grabAll(GetParam() ? u"preset-settings-noexcl-compact"_s : u"preset-settings-noexcl"_s);
    EXPECT_TRUE(page.screen->exclusionRows().empty());
    // isVisibleTo() asks whether the widget would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(page.screen->noExclusions()->isVisibleTo(page.host.window.get()));
    EXPECT_TRUE(mvfeatures::accessibleTexts(page.screen->noExclusions()).contains(u"No exclusions"_s));
    EXPECT_FALSE(page.screen->removeButton()->isEnabled());
    // The dimming is checked apart from the enabled flag, since a button can be disabled and still
    // be drawn at full strength.
    EXPECT_DOUBLE_EQ(opacityOf(page.screen->removeButton()), SettingsScreen::disabledOpacity);
    EXPECT_TRUE(page.screen->addButton()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(page.screen->addButton()), 1.0);
    EXPECT_EQ(page.screen->addButton()->accessibleName(), u"Add folder or file"_s);

    // "-" without a selection (it cannot be pressed) only clears it.
    const auto before = page.fixture.state();
    page.screen->removeButton()->click();
    // The selection lives in the page's ui(), so this comparison speaks for the store alone.
    EXPECT_TRUE(page.fixture.state() == before);

    page.screen->addButton()->click();
    PresetHost::settle();
    // The click must leave a panel in the store's state; the test looks for it there and not for a
    // window.
    EXPECT_TRUE(page.fixture.state().panel.has_value()) << "\"+\" opens the drawn open panel";
}

TEST_P(PresetSettingsScreen, RemovingAPickedExclusionShowsTheRestoreToastAndLeavesNothingPicked) {
    SettingsPage page(ScreenPreset::settings, GetParam());
    ExclusionRow* tax = page.exclusion(u"~/Documents/Tax"_s);
    ASSERT_NE(tax, nullptr);
    EXPECT_EQ(tax->fromView()->text(), u"Added in Settings"_s);
    // Cutting on the left keeps the end of a long path readable, and that is where the excluded
    // folder's own name stands.
    EXPECT_EQ(tax->pathView()->elideMode(), Qt::ElideLeft);
    EXPECT_EQ(tax->iconView()->icon(), MVIcon::folder);
    // The removal button begins disabled because nothing is picked yet. The same check after the
    // removal shows that it returns to this state.
    EXPECT_FALSE(page.screen->removeButton()->isEnabled());

    mvdesign::testing::click(tax);
    PresetHost::settle();
    EXPECT_EQ(page.screen->ui().exclusionSelection, u"~/Documents/Tax"_s);
    // Both rows are fetched again after the click. The second check makes sure that picking one
    // row does not mark the other.
    EXPECT_TRUE(page.exclusion(u"~/Documents/Tax"_s)->row().isSelected);
    EXPECT_FALSE(page.exclusion(u"/Volumes/Backup"_s)->row().isSelected);
    EXPECT_TRUE(page.screen->removeButton()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(page.screen->removeButton()), 1.0);
    page.host.grabAll(GetParam() ? u"preset-settings-picked-compact"_s : u"preset-settings-picked"_s);

    page.screen->removeButton()->click();
    PresetHost::settle();
    EXPECT_EQ(page.exclusion(u"~/Documents/Tax"_s), nullptr);
    // The selection has to be cleared together with the row; otherwise it would name a path that
    // is gone and the button would stay enabled.
    EXPECT_FALSE(page.screen->ui().exclusionSelection.has_value());
    EXPECT_FALSE(page.screen->removeButton()->isEnabled());
    for (ExclusionRow* row : page.screen->exclusionRows()) EXPECT_FALSE(row->row().isSelected);

    // An ASSERT, because the optional is dereferenced on the next line and that is undefined when
    // it is empty.
    ASSERT_TRUE(page.fixture.state().toast.has_value());
    // The settings page only puts the toast into the store's state, so the test builds the widget
    // from it. Adding it to the host's layout gives it a parent, which then owns it.
    auto* toast = new ShellToast(page.fixture.store(), *page.fixture.state().toast);
    page.host.layout->addWidget(toast, 0, Qt::AlignHCenter);
    PresetHost::settle();
    // The title takes only the last part of the path: "~/Documents/Tax" becomes "Tax", in curly
    // quotes.
    EXPECT_EQ(toast->titleView()->text(), u"\u201CTax\u201D is no longer excluded"_s);
    EXPECT_EQ(toast->messageView()->text(), u"It will appear in results after the next scan."_s);
    ASSERT_EQ(toast->actionButtons().size(), 1U);
    EXPECT_EQ(toast->actionButtons().front()->text(), u"Scan Now"_s);
    EXPECT_EQ(toast->actionButtons().front()->buttonStyle().kind, mvdesign::MVButtonKind::primary);
    toast->actionButtons().front()->click();
    // One click has to do two things, go to the scan and take the toast out of the state, and both
    // are read without settling.
    EXPECT_EQ(page.fixture.state().route, Route::scanning);
    EXPECT_FALSE(page.fixture.state().toast.has_value());
}

// Scrolls the page to its end and expects the lower half in view: the
// permissions with the Full Disk Access badge, the confirmations and the
// about row; then draws it as "<name>" in the three appearances.
void grabLowerHalf(SettingsPage& page, const QString& name) {
    auto* scroll = page.screen->findChild<QScrollArea*>();
    // An ASSERT in a helper returns from the helper only. The calling test then carries on without
    // its image, though it is still marked as failed. It also requires the helper to return void.
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Settling comes after the scroll and before the measuring, so the positions below are those
    // of the scrolled page.
    PresetHost::settle();
    const QRect viewport = scroll->viewport()->rect();
    // The list's type is spelled out because the parts are of different widget classes, and a
    // plain braced list could not deduce one common type.
    for (const QWidget* part : std::initializer_list<const QWidget*>{
             page.screen->fdaBadge(), page.screen->openSettingsButton(),
             page.screen->confirmationTitles().front(), page.screen->staleButton(), page.screen->aboutTitle(),
             page.screen->helpLink()}) {
        // Each part is mapped into the viewport's coordinates. contains() needs the whole
        // rectangle inside, so a part cut off at the edge fails, and the class name in the message
        // tells which kind it was.
        const QRect shown(part->mapTo(scroll->viewport(), QPoint()), part->size());
        EXPECT_TRUE(viewport.contains(shown)) << part->metaObject()->className();
    }
    page.host.grabAll(name);
}

TEST_P(PresetSettingsScreen, FullDiskAccessTurnsOnOnceTheSimulatedGrantArrives) {
    SettingsPage page(ScreenPreset::settingsSkipped, GetParam());
    page.host.grabAll(GetParam() ? u"preset-settings-skipped-compact"_s : u"preset-settings-skipped"_s);
    const QString compact = GetParam() ? u"-compact"_s : QString();
    grabLowerHalf(page, u"preset-settings-lower-off"_s + compact);
    // The badge is fetched once and read again after the grant, so the page has to update this
    // very widget and not put a new one in its place.
    StatusBadge* badge = page.screen->fdaBadge();
    EXPECT_EQ(badge->titleView()->text(), u"Off"_s);
    EXPECT_EQ(badge->iconView()->icon(), MVIcon::lock);
    EXPECT_EQ(badge->iconView()->color(), MVColorToken::warn);
    EXPECT_EQ(page.screen->fdaTitle()->noteView()->text(), u"Mail, Safari and some app data are skipped."_s);

    page.screen->openSettingsButton()->click();
    PresetHost::settle();
    // The page settles before the clock moves, so the click has taken effect, and again
    // afterwards, so that the badge and the note have caught up with the store.
    page.fixture.advance(1.8, 1.8);
    PresetHost::settle();
    EXPECT_EQ(badge->titleView()->text(), u"On"_s);
    EXPECT_EQ(badge->iconView()->icon(), MVIcon::check_circle);
    EXPECT_EQ(badge->iconView()->color(), MVColorToken::ok);
    EXPECT_EQ(page.screen->fdaTitle()->noteView()->text(),
              u"Mail, Safari and app containers are included."_s);
    grabLowerHalf(page, u"preset-settings-lower-on"_s + compact);
}

// The exclusion list's footer fills the card down to its rounded corners,
// not over them: its corner pixel shows the page, its middle `surface2`.
TEST(PresetSettingsExclusions, TheFooterKeepsTheCardsRoundedCorners) {
    SettingsPage page(ScreenPreset::settings);
    // The footer is reached as the parent of the "+" button, so this works only while the button
    // is its direct child.
    QWidget* footer = page.screen->addButton()->parentWidget();
    ASSERT_NE(footer, nullptr);
    auto* scroll = page.screen->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The margin of 40 brings some space below the footer into view as well. The bottom corners
    // have to be on screen, or the grabbed image would show something else at those points.
    scroll->ensureWidgetVisible(footer, 0, 40);
    PresetHost::settle();
    const QImage image = page.host.window->grab().toImage();
    // Turns a point in the footer into one in the window and reads that pixel from the image. This
    // fits a grab at a device pixel ratio of 1, where one logical point is one image pixel.
    const auto pixel = [&](QPoint at) { return image.pixelColor(footer->mapTo(page.host.window.get(), at)); };
    const QColor surface2 = mvdesign::MVColor::surface2().resolve(footer);
    // Rows count from zero, so the last one of a footer 40 high is 39.
    const int bottom = footer->height() - 1;
    // The middle of the bottom edge is checked first. It proves that the footer is painted there
    // at all, without which the two corner checks would pass on an empty area.
    EXPECT_TRUE(mvdesign::testing::near(pixel({footer->width() / 2, bottom}), surface2, 2));
    for (const QPoint corner : {QPoint(0, bottom), QPoint(footer->width() - 1, bottom)}) {
        EXPECT_FALSE(mvdesign::testing::near(pixel(corner), surface2, 2))
            << corner.x() << "," << corner.y() << " " << pixel(corner).name().toStdString();
    }
}

TEST(PresetSettingsHelp, MorvaneHelpIsALinkThatLeadsNowhere) {
    SettingsPage page(ScreenPreset::settings);
    QAccessibleInterface* help = QAccessible::queryAccessibleInterface(page.screen->helpLink());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->role(), QAccessible::Link);
    EXPECT_EQ(help->text(QAccessible::Name), u"Morvane Help"_s);
    // An empty description keeps a screen reader from announcing the link twice.
    EXPECT_EQ(help->text(QAccessible::Description), QString()) << "the role says it is a link";
    ASSERT_NE(help->actionInterface(), nullptr);
    // The press action has to be on offer before it is performed, since otherwise a press that did
    // nothing would prove nothing about the link.
    ASSERT_TRUE(help->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    const mvcore::preset::AppState before = page.fixture.state();
    help->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    PresetHost::settle();
    EXPECT_TRUE(page.fixture.state() == before) << "pressing it changes nothing";
}

TEST_P(PresetSettingsScreen, TabReachesEveryControlAndEachShowsItsRing) {
    SettingsPage page(ScreenPreset::settings, GetParam());
    // The walk is recorded once as pairs of widget and ring. The widgets are compared with the
    // expected list first, and the rings are then checked from the same record.
    const std::vector<testing::TabStop> walked = testing::tabStops(*page.host.window);
    std::vector<QWidget*> stops;
    for (const auto& stop : walked) stops.push_back(stop.widget);
    // The theme, six chips, two segmented controls, Run Setup Again, four
    // scope boxes, two exclusion rows, "+", Open System Settings, the
    // unlocked switch, the staleness button and the help link; "-" is off
    // while nothing is picked, the locked switches take no focus.
    const std::vector<QWidget*> expected = [&] {
        // The controls are added in the order Tab visits them, so a control that moves on the page
        // has to move here too.
        std::vector<QWidget*> controls{page.screen->appearance()->control()};
        for (auto* chip : page.screen->chips()) controls.push_back(chip);
        controls.push_back(page.screen->levelControl());
        controls.push_back(page.screen->remindControl());
        controls.push_back(page.screen->runSetupButton());
        for (auto* box : page.screen->scopeBoxes()) controls.push_back(box);
        for (auto* row : page.screen->exclusionRows()) controls.push_back(row);
        controls.push_back(page.screen->addButton());
        controls.push_back(page.screen->openSettingsButton());
        controls.push_back(page.screen->switches()[2]);
        controls.push_back(page.screen->staleButton());
        controls.push_back(page.screen->helpLink());
        return controls;
    }();
    // Order and length both count: with the two exclusion rows this preset shows, the walk has 21
    // stops, and one that is extra, missing or out of place fails.
    EXPECT_EQ(stops, expected);
    for (const auto& stop : walked) EXPECT_TRUE(stop.ringShown) << stop.widget->metaObject()->className();

    // Space on a focused exclusion row picks it; the keyboard then reaches
    // "-" and Space removes it.
    ExclusionRow* backup = page.exclusion(u"/Volumes/Backup"_s);
    // The focus reason is Tab, so the row gets its focus as it would from the keyboard and not
    // from a click.
    backup->setFocus(Qt::TabFocusReason);
    mvdesign::testing::pressSpace(backup);
    PresetHost::settle();
    EXPECT_EQ(page.screen->ui().exclusionSelection, u"/Volumes/Backup"_s);
    // This works only after a row is picked: until then the button is disabled, and a disabled
    // widget does not take keyboard focus.
    page.screen->removeButton()->setFocus(Qt::TabFocusReason);
    mvdesign::testing::pressSpace(page.screen->removeButton());
    PresetHost::settle();
    EXPECT_EQ(page.exclusion(u"/Volumes/Backup"_s), nullptr);
}

// Bool() runs each TEST_P once with false and once with true. The function names the runs
// "regular" and "compact", which makes the test names readable in the output and in filters.
INSTANTIATE_TEST_SUITE_P(Preset, PresetSettingsScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "compact" : "regular"; });

}  // namespace
}  // namespace mvfeatures::preset
