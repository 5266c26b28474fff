// The apps screen: its tab strip and tiles, both tabs over a store whose
// apps section lists a small fixture, the details with quit and uninstall,
// the states that replace the tables, what each appearance asks of the
// store, and the compact layout. Each look is also written as PNG files in
// the three appearances.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QLineEdit>

#include <optional>

#include "MVCore/foundation/AppIcons.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sections/AppTile.h"
#include "MVFeatures/sections/AppsTabs.h"
#include "MVFeatures/sections/AppsText.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"
#include "kit/kit_test_support.h"
#include "sections/apps_screen_support.h"
#include "support/input.h"
#include "support/keyboard_rule.h"

namespace mvfeatures {
namespace {

using namespace Qt::Literals::StringLiterals;
using mvcore::AppsTab;
using mvcore::AppsTabModel;
using mvdesign::MVButton;
using mvdesign::MVText;
using testing::AppsStore;
using testing::RecordedAppsCalls;
using testing::SectionHost;

// An icon provider that has one image, for one bundle.
class OneIconProvider final : public mvcore::AppIconProviding {
public:
    // The image is a flat green, unlike the tile's chart colour, so one pixel tells which of the
    // two was drawn. At 64 pixels it is larger than the 28 pixel tile and has to be scaled.
    explicit OneIconProvider(QString bundle) : bundle_(std::move(bundle)) {
        QPixmap pixmap(64, 64);
        pixmap.fill(QColor(20, 160, 90));
        icon_ = QIcon(pixmap);
    }
    std::optional<mvcore::AppIcon> iconForBundleAt(const QString& bundlePath) override {
        // Logged before the comparison, so questions that get no image are kept too.
        asked.push_back(bundlePath);
        if (bundlePath != bundle_) return std::nullopt;
        return QVariant::fromValue(icon_);
    }
    std::vector<QString> asked;

private:
    QString bundle_;
    QIcon icon_;
};

// Paints the widget over white in an image of its logical size, so a coordinate in the image is a
// coordinate in the widget. Whatever the widget leaves unpainted comes out white.
QImage renderedTile(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// The separator is the zero-width space U+200B, put between characters as a reader sees them. A
// letter with its combining accent stays whole, and so does an emoji that takes two UTF-16 units.
TEST(AppsText, BreaksBetweenCharactersButNeverInsideOne) {
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {u"abc"_s, u"a\u200Bb\u200Bc"_s},
        {QString(), QString()},
        {u"e"_s, u"e"_s},
        {u"e\u0301"_s, u"e\u0301"_s},
        {u"e\u0301x"_s, u"e\u0301\u200Bx"_s},
        {u"\U0001F600/"_s, u"\U0001F600\u200B/"_s},
    };
    for (const auto& each : cases)
        EXPECT_EQ(AppsText::breakAll(each.input), each.expected) << each.input.toStdString();
    // Three letters and two separators make 5. The separators are invisible in a failure message,
    // so the length is checked as well.
    EXPECT_EQ(AppsText::breakAll(u"abc"_s).size(), 5);
}

// Covers the two ways to have no image, which are no path or provider at all and a provider that
// does not know the path, and then the one match.
TEST(AppTile, ShowsTheLetterOnItsChartColourUnlessTheProviderHasAnImage) {
    SectionHost host;
    OneIconProvider provider(u"/Applications/Notes.app"_s);
    AppTile letterOnly(u"N"_s, mvcore::ChartColor::c4, 28, 7, 12, std::nullopt, nullptr);
    AppTile noImage(u"N"_s, mvcore::ChartColor::c4, 28, 7, 12, u"/Applications/Other.app"_s, &provider);
    AppTile withImage(u"N"_s, mvcore::ChartColor::c4, 28, 7, 12, u"/Applications/Notes.app"_s, &provider);
    for (AppTile* tile : {&letterOnly, &noImage, &withImage}) {
        // The tiles stand alone, with no parent to take a theme from, so each is given its own.
        mvdesign::setTheme(tile, mvdesign::MVTheme::light);
        EXPECT_EQ(tile->size(), QSize(28, 28));
    }
    EXPECT_FALSE(letterOnly.icon().has_value());
    EXPECT_FALSE(noImage.icon().has_value());
    ASSERT_TRUE(withImage.icon().has_value());

    for (AppTile* tile : {&letterOnly, &noImage}) {
        const QImage image = renderedTile(*tile);
        // A point near the left edge at half height, clear of the letter in the middle.
        EXPECT_EQ(image.pixelColor(4, 14), QColor(197, 128, 36)) << "the c4 tile";
        bool white = false;
        // The letter's exact shape depends on the font, so one fully white pixel anywhere from 8
        // to 19 both ways is enough. The search keeps to the middle because the white fill may
        // show through at the corners.
        for (int x = 8; x < 20 && !white; ++x)
            for (int y = 8; y < 20 && !white; ++y) white = image.pixelColor(x, y) == QColor(Qt::white);
        EXPECT_TRUE(white) << "a white letter";
    }
    const QImage icon = renderedTile(withImage);
    EXPECT_EQ(icon.pixelColor(14, 14), QColor(20, 160, 90)) << "the image, no letter";
    // One pixel from the edge: an image drawn smaller than the tile would show the chart colour
    // here.
    EXPECT_EQ(icon.pixelColor(1, 14), QColor(20, 160, 90)) << "scaled to the whole tile, no colour behind";
}

TEST(AppsTabs, RaisesTheTabThatIsOnAndReportsEveryPick) {
    SectionHost host;
    std::vector<AppsTab> picked;
    auto* tabs = new AppsTabs(
        {{AppsTab::apps, u"Installed Apps"_s, true}, {AppsTab::leftovers, u"Leftovers (3)"_s, false}},
        [&picked](AppsTab tab) { picked.push_back(tab); });
    host.place(tabs);
    const std::vector<AppsTabButton*>& buttons = tabs->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->height(), 22);
    EXPECT_EQ(buttons[0]->labelFont().weight(), QFont::DemiBold);
    EXPECT_EQ(buttons[1]->labelFont().weight(), QFont::Normal);
    // The buttons' 22 and 2 above and below make 26.
    EXPECT_EQ(tabs->height(), 26) << "padded 2 on every edge";

    // The thumb is drawn in `ctl` behind the tab that is on only.
    const QImage image = tabs->grab().toImage();
    // Resolved against the strip itself, because the colour depends on the appearance the widget
    // is in.
    const QColor ctl = mvdesign::MVColor::ctl().resolve(tabs);
    // The image is in device pixels and the buttons' geometry is not, so each point is scaled. At
    // a ratio of 2 the point (6, 13) is read at (12, 26).
    const qreal ratio = image.devicePixelRatio();
    // Halfway down the 22 high button and 4 in from its left edge. The same point is read in both
    // buttons, so only the thumb can make the difference.
    EXPECT_EQ(image.pixelColor((buttons[0]->geometry().topLeft() + QPoint(4, 11)) * ratio), ctl);
    EXPECT_NE(image.pixelColor((buttons[1]->geometry().topLeft() + QPoint(4, 11)) * ratio), ctl);

    // Picking the tab that is already on is reported as well; the strip leaves it to its owner to
    // ignore that.
    mvdesign::testing::click(buttons[0]);
    mvdesign::testing::click(buttons[1]);
    EXPECT_EQ(picked, (std::vector<AppsTab>{AppsTab::apps, AppsTab::leftovers})) << "the tab that is on too";

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(buttons[0]);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), u"Installed Apps"_s);
    // Still the first tab, although the second was clicked last. The strip shows what its models
    // say, and a pick only reports; the owner has to build the new state.
    EXPECT_TRUE(element->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(buttons[1])->state().selected);

    // With no tab on there is no thumb and no bold label. Nothing clicks this strip, so it gets no
    // callback.
    auto* none = new AppsTabs(
        {{AppsTab::apps, u"Installed Apps"_s, false}, {AppsTab::leftovers, u"Leftovers"_s, false}}, nullptr);
    host.layout->addWidget(none);
    // The new strip needs its layout before its buttons have the geometry read below.
    SectionHost::settle();
    for (AppsTabButton* button : none->buttons()) EXPECT_EQ(button->labelFont().weight(), QFont::Normal);
    const QImage plain = none->grab().toImage();
    EXPECT_NE(plain.pixelColor((none->buttons()[0]->geometry().topLeft() + QPoint(4, 11)) *
                               plain.devicePixelRatio()),
              ctl)
        << "no thumb";
    host.grabAll(u"apps-tabs"_s);
}

// The screen over a loaded store, in the shell's content area.
class AppsScreenTest : public ::testing::Test {
protected:
    // With `loaded` false the listing has never been read when the screen appears, so the screen
    // asks for it itself. With true it is loaded beforehand and directly on the store, which
    // leaves no entry in the log.
    void open(bool loaded = true, AppsTab tab = AppsTab::apps) {
        if (loaded) store.load();
        screen = host.place(
            new LiveAppsScreen(store.store(), nullptr, calls.over(store.store()), tab, clock.function()));
        settle();
    }
    void settle() {
        // Flushing the binding brings the screen up to the store's state, and the host's settling
        // then does the layout and the events that follow. In the other order a test could look at
        // a screen not yet laid out. The pointer is null until a test has opened the screen.
        if (screen != nullptr) screen->binding()->flush();
        SectionHost::settle();
    }
    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        return host.shown<W>(identifier);
    }
    std::vector<AppsListRow*> rows(AppsTable* table) const { return table->rows(); }
    // Joins the texts with bars, so a contains() check finds a sentence only if a single text view
    // holds it. Hidden texts are left out, which lets a test rely on what the reader sees.
    static QString texts(QWidget* widget) {
        QStringList all;
        for (const MVText* text : widget->findChildren<MVText*>())
            if (text->isVisibleTo(widget)) all.append(text->paragraph());
        return all.join(u'|');
    }

    // The order matters: the host, with the screen in it, is destroyed first, while the store, the
    // recorder and the clock that the screen calls are still there.
    AppsStore store;
    RecordedAppsCalls calls;
    testing::ManualClock clock;
    SectionHost host;
    LiveAppsScreen* screen = nullptr;
};

TEST_F(AppsScreenTest, TheInstalledTabListsTheAppsWithTheDetailsOfTheFirst) {
    open();
    ASSERT_EQ(screen->block(), LiveAppsScreen::Block::installed);
    const std::vector<AppsTabButton*>& tabs = screen->tabs()->buttons();
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0]->model().label, u"Installed Apps"_s);
    EXPECT_TRUE(tabs[0]->isOn());
    EXPECT_EQ(tabs[1]->model().label, u"Leftovers (3)"_s);
    EXPECT_EQ(screen->searchField()->width(), 200);

    AppsTable* table = screen->appsTable();
    // The expected widths are worked out from the table's real width, so the check does not depend
    // on the size of the host.
    const qreal W = table->width();
    const std::vector<qreal> expected =
        D2Col::widths({D2Col::fr(1), D2Col::fixed(84), D2Col::fixed(160), D2Col::fixed(120)}, W - 36, 10);
    ASSERT_EQ(table->widths(), expected);
    for (const char* name : {"sort.apps.name", "sort.apps.size", "sort.apps.status", "sort.apps.location"})
        EXPECT_NE(shown<ResultSortHeader>(QString::fromLatin1(name)), nullptr) << name;

    const std::vector<AppsListRow*> shownRows = rows(table);
    ASSERT_EQ(shownRows.size(), 3u);
    for (AppsListRow* row : shownRows) {
        EXPECT_EQ(row->objectName(), u"live.apps.row"_s);
        EXPECT_EQ(row->height(), 41) << "40 and the separator";
        EXPECT_EQ(row->reading().actionName, u"Show Details"_s);
        // Widgets have whole widths, so each cell gets its column's width rounded down.
        for (std::size_t cell = 0; cell < row->cells().size(); ++cell)
            EXPECT_EQ(row->cells()[cell]->width(), qFloor(expected[cell]));
    }
    EXPECT_TRUE(shownRows[0]->isCurrent()) << "no current row: the first";
    // The keyboard cursor starts on the row that is current by default, although nothing was
    // picked. The arrow keys move from there.
    EXPECT_EQ(table->list()->cursorID(), shownRows[0]->navID());
    // Only the running app has the dot.
    int dots = 0;
    for (AppsListRow* row : shownRows) {
        const bool running = store.apps().running().value(row->navID());
        const QList<QWidget*> sized = row->cells()[2]->findChildren<QWidget*>();
        // The dot has no name to look for, so it is recognised as a 6 by 6 widget in the third
        // cell. Another widget of that size in the cell would be taken for it.
        const bool hasDot = std::any_of(sized.begin(), sized.end(),
                                        [](QWidget* each) { return each->size() == QSize(6, 6); });
        EXPECT_EQ(hasDot, running) << row->navID().toStdString();
        dots += hasDot;
    }
    // The loop above would also pass if no app ran and no row had a dot, so the total is checked
    // too.
    EXPECT_EQ(dots, 1);
    EXPECT_NE(shown(u"live.apps.footer"_s), nullptr);
    EXPECT_NE(shown(u"live.apps.banner"_s), nullptr) << "the inventory is incomplete";
    EXPECT_TRUE(texts(shown(u"live.apps.banner"_s)).contains(u"The list may be incomplete"_s));

    QWidget* detail = shown(u"live.apps.detail"_s);
    ASSERT_NE(detail, nullptr);
    // The panel's width in the regular layout; the compact one makes it 280.
    EXPECT_EQ(detail->width(), 340);
    EXPECT_EQ(detail->accessibleName(), u"App details"_s);
    host.grabAll(u"apps-installed"_s);
}

TEST_F(AppsScreenTest, ARunningAppWarnsAndAsksToQuitOnce) {
    open();
    const QString notes = rows(screen->appsTable()).front()->navID();
    // Pick the running app explicitly.
    for (AppsListRow* row : rows(screen->appsTable()))
        if (store.apps().running().value(row->navID())) mvdesign::testing::click(row);
    settle();
    EXPECT_EQ(calls.count(u"refreshRunning"_s), 2) << "one on appearance, one for the pick";
    // A copy, because the renders that follow replace the shown model while the name and id are
    // still needed.
    const mvcore::LiveAppDetail detail = *screen->shown().apps.detail;
    ASSERT_TRUE(detail.isRunning);
    QWidget* panel = shown(u"live.apps.detail"_s);
    EXPECT_TRUE(texts(panel).contains(detail.name +
                                      u" is open. Save your work in the app first. Quitting it asks "
                                      u"the app to close normally; it may decline."_s));
    auto* quit = shown<MVButton>(u"live.apps.quit"_s);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), u"Quit "_s + detail.name);
    EXPECT_TRUE(quit->isEnabled());
    // There is no notice until a quit has been asked for.
    EXPECT_EQ(shown(u"live.apps.quitNotice"_s), nullptr);
    host.grabAll(u"apps-running"_s);

    mvdesign::testing::click(quit);
    settle();
    EXPECT_EQ(calls.count(u"quit:"_s + detail.appID), 1);
    // Looked up again after the render rather than kept, since the panel's widgets may have been
    // replaced.
    quit = shown<MVButton>(u"live.apps.quit"_s);
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(quit->isEnabled()) << "while the quit is pending";
    auto* notice = shown<MVText>(u"live.apps.quitNotice"_s);
    ASSERT_NE(notice, nullptr);
    // Read from the model shown now. The copy in `detail` was taken before the quit and does not
    // have this notice.
    EXPECT_EQ(notice->text(), *screen->shown().apps.detail->quitNotice);
    host.grabAll(u"apps-quitting"_s);

    // An app that is not running has no alert.
    for (AppsListRow* row : rows(screen->appsTable()))
        if (!store.apps().running().value(row->navID())) {
            mvdesign::testing::click(row);
            // The click changes the current row and may change the rows with it, so the loop does
            // not go on.
            break;
        }
    settle();
    // The quit button belongs to the running app alone. It goes when another app is picked, even
    // while the first app's quit is pending.
    EXPECT_EQ(shown(u"live.apps.quit"_s), nullptr);
    static_cast<void>(notes);
}

// Calls the rule directly with models made by hand, so no screen is opened. The app's own reason
// comes first, then the store's note, and the general description is used when neither is there.
TEST_F(AppsScreenTest, TheUninstallNoteSaysWhyInOrder) {
    mvcore::LiveAppDetail detail{.appID = u"a"_s, .name = u"Atlas"_s, .canUninstall = true};
    LiveAppsScreenModel model{.canClean = true};
    EXPECT_EQ(appsUninstallState(detail, model),
              (AppsUninstallState{
                  true, u"Moves the app and the data you tick to the Trash. You review the list first."_s}));

    const QString cannotClean = u"Cleanup is unavailable right now, so apps cannot be uninstalled."_s;
    const QString busy = u"Another action is in progress. Uninstall is available once it finishes."_s;
    // The first case sets both notes and expects the app's own. The next two leave only the
    // store's. The last has no note but an uninstall under way, so the button is disabled while
    // the text stays the general description.
    const struct {
        bool canUninstall;
        std::optional<QString> own;
        bool uninstallBusy;
        bool canClean;
        bool sheetBusy;
        std::optional<QString> storeNote;
        AppsUninstallState expected;
    } cases[] = {
        {false,
         u"Quit the app first to uninstall it."_s,
         false,
         false,
         true,
         cannotClean,
         {false, u"Quit the app first to uninstall it."_s}},
        {true, std::nullopt, false, false, false, cannotClean, {false, cannotClean}},
        {true, std::nullopt, false, true, true, busy, {false, busy}},
        {true,
         std::nullopt,
         true,
         true,
         false,
         std::nullopt,
         {false, u"Moves the app and the data you tick to the Trash. You review the list first."_s}},
    };
    for (const auto& each : cases) {
        // Each case sets all six inputs, so none carries over from the case before.
        detail.canUninstall = each.canUninstall;
        detail.uninstallNote = each.own;
        model.uninstallBusy = each.uninstallBusy;
        model.canClean = each.canClean;
        model.sheetBusy = each.sheetBusy;
        model.storeUninstallNote = each.storeNote;
        EXPECT_EQ(appsUninstallState(detail, model), each.expected) << each.expected.note.toStdString();
    }
}

TEST_F(AppsScreenTest, UninstallHandsTheShownAppToTheStore) {
    open();
    // An app that is not running can be uninstalled.
    for (AppsListRow* row : rows(screen->appsTable()))
        if (!store.apps().running().value(row->navID())) {
            mvdesign::testing::click(row);
            break;
        }
    settle();
    // A copy, since the uninstall changes the model that the later checks would otherwise read.
    const mvcore::LiveAppDetail detail = *screen->shown().apps.detail;
    auto* button = shown<MVButton>(u"live.apps.uninstall"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Uninstall "_s + detail.name + u"\u2026"_s);
    EXPECT_EQ(button->isEnabled(), appsUninstallState(detail, screen->shown()).enabled);
    // The line above ties the button to the rule, and this one ties the rule to the store and the
    // app. Nothing else holds the button back while no flow is open.
    EXPECT_EQ(button->isEnabled(), store.store().canClean() && detail.canUninstall);
    EXPECT_TRUE(
        texts(shown(u"live.apps.detail"_s)).contains(appsUninstallState(detail, screen->shown()).note));
    // Comes after the checks on the text and the note, which hold for a store that cannot clean as
    // well.
    if (!button->isEnabled()) GTEST_SKIP() << "this store cannot clean";
    mvdesign::testing::click(button);
    // Read before settling, because the screen may make further calls then and this would no
    // longer be the last entry.
    EXPECT_EQ(calls.log.back(), u"uninstall:"_s + detail.appID + u'|' + detail.name + u'|' + detail.path);
    settle();
    // The start really reached the store, since the recorder passes each call on.
    ASSERT_TRUE(store.store().isSheetBusy()) << "the uninstall flow started";

    // While the flow is open the button is disabled and says why, and a
    // start that still reaches the store changes nothing.
    button = shown<MVButton>(u"live.apps.uninstall"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(texts(shown(u"live.apps.detail"_s))
                    .contains(u"Another action is in progress. Uninstall is available once it finishes."_s));
    // A copy of the state before the second start, to compare with afterwards.
    const auto flow = store.store().uninstall().flow();
    // Goes round the disabled button by making the call the screen would have made. The new set
    // writes to the same log.
    calls.over(store.store()).startUninstall(detail.appID, detail.name, detail.path);
    settle();
    // Compares which state the flow is in, not what the state holds.
    EXPECT_EQ(store.store().uninstall().flow().index(), flow.index());
    host.grabAll(u"apps-uninstall-busy"_s);
    // Ends the flow, so the store is not destroyed in the middle of an uninstall.
    store.store().cancelUninstall();
    settle();
}

TEST_F(AppsScreenTest, ASortPinsTheShownAppFirstSoItStaysCurrent) {
    open();
    const QString first = screen->shown().apps.detail->appID;
    // The details show the first row only by default. Without the pin, a new order would hand them
    // to whichever app came first.
    EXPECT_EQ(screen->current(), std::nullopt);
    auto* size = shown<ResultSortHeader>(u"sort.apps.size"_s);
    ASSERT_NE(size, nullptr);
    // Before the sort takes effect the screen stores the shown app's id as the current one, and
    // the next check reads it.
    size->activate();
    settle();
    EXPECT_EQ(screen->current(), first);
    EXPECT_TRUE(store.store().tableSorts().sort(mvcore::ResultTable::apps).has_value());
    EXPECT_EQ(screen->shown().apps.detail->appID, first);
    // Without this the test would prove nothing: if the app stayed on top, it would be current by
    // default as well.
    EXPECT_NE(rows(screen->appsTable()).front()->navID(), first) << "the order changed";
    for (AppsListRow* row : rows(screen->appsTable())) EXPECT_EQ(row->isCurrent(), row->navID() == first);
}

TEST_F(AppsScreenTest, TheLeftoversTabTicksOnceByCheckboxSpaceOrAction) {
    open();
    screen->tabs()->buttons()[1]->click();
    settle();
    ASSERT_EQ(screen->block(), LiveAppsScreen::Block::leftovers);
    // Only the table of the tab that is on exists, so a pointer to the other tab's table must not
    // be kept across a switch.
    EXPECT_EQ(screen->appsTable(), nullptr);
    EXPECT_NE(shown(u"live.apps.leftovers.summary"_s), nullptr);
    for (const char* name :
         {"sort.leftovers.name", "sort.leftovers.app", "sort.leftovers.match", "sort.leftovers.size"})
        EXPECT_NE(shown<ResultSortHeader>(QString::fromLatin1(name)), nullptr) << name;
    AppsTable* table = screen->leftoversTable();
    // The narrow first column holds the checkbox; the name gets a larger share of the free width
    // than the app.
    EXPECT_EQ(table->widths(), D2Col::widths({D2Col::fixed(14), D2Col::fr(2), D2Col::fr(0.8),
                                              D2Col::fixed(130), D2Col::fixed(80)},
                                             table->width() - 36, 10));
    std::vector<AppsListRow*> shownRows = rows(table);
    ASSERT_EQ(shownRows.size(), 3u);
    for (AppsListRow* row : shownRows) {
        EXPECT_EQ(row->objectName(), u"live.apps.leftover"_s);
        EXPECT_EQ(row->height(), 45);
        // An unticked row reads no value at all rather than a word for it, and its action is named
        // after what it would do next.
        EXPECT_EQ(row->reading().value, QString());
        EXPECT_EQ(row->reading().actionName, u"Select"_s);
    }
    EXPECT_TRUE(shownRows[0]->isCurrent());
    auto* review = screen->reviewButton();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->text(), u"Review Files to Remove\u2026"_s);
    // Disabled whatever is ticked, with the reason in the tooltip.
    EXPECT_FALSE(review->isEnabled());
    EXPECT_EQ(review->toolTip(), u"Removing leftovers is not available in this version."_s);

    // The checkbox, Space on the list and the row's action: one toggle each.
    const QString first = shownRows[0]->navID();
    // The click lands on the checkbox inside the row and must count once, not once for the box and
    // again for the row.
    mvdesign::testing::click(shownRows[0]->findChild<mvdesign::MVCheckbox*>());
    settle();
    EXPECT_EQ(calls.count(u"toggle:"_s + first), 1);
    // Fetched again after each render, since the row objects may be new ones.
    shownRows = rows(table);
    EXPECT_EQ(shownRows[0]->reading().value, u"Selected"_s);
    EXPECT_EQ(shownRows[0]->reading().actionName, u"Deselect"_s);
    host.grabAll(u"apps-leftovers"_s);

    table->list()->setFocus();
    // Space goes to the list, not to a row, and acts on the row under the cursor, which is still
    // the first.
    EXPECT_TRUE(testing::sendKey(table->list(), Qt::Key_Space, Qt::NoModifier, u" "_s));
    settle();
    // The count runs on from the click above, so 2 means that Space added exactly one. The second
    // toggle takes the tick away again.
    EXPECT_EQ(calls.count(u"toggle:"_s + first), 2);
    shownRows = rows(table);
    EXPECT_EQ(shownRows[0]->reading().value, QString());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(shownRows[1]);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->actionInterface()->actionNames(), QStringList{u"Select"_s});
    // The action is found by its name, which has to be the one the row reads out. It acts on the
    // second row while the cursor stays on the first.
    element->actionInterface()->doAction(u"Select"_s);
    EXPECT_EQ(calls.count(u"toggle:"_s + shownRows[1]->navID()), 1);
    EXPECT_EQ(element->text(QAccessible::Name), shownRows[1]->reading().label);

    // The Sketchbook leftover matches by name only.
    for (AppsListRow* row : rows(table))
        if (row->reading().label.contains(u"Sketchbook"_s)) mvdesign::testing::click(row);
    settle();
    QWidget* panel = shown(u"live.apps.leftover.detail"_s);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 340);
    EXPECT_TRUE(texts(panel).contains(u"WHY IT\u2019S LISTED"_s));
    EXPECT_TRUE(texts(panel).contains(u"Possible match by name."_s)) << texts(panel).toStdString();
}

// Space toggles only in the leftovers table. Here the list has to let it pass without a call to
// the store.
TEST_F(AppsScreenTest, SpaceInTheAppsTableDoesNothing) {
    open();
    KeyboardListScroll* list = screen->appsTable()->list();
    list->setFocus();
    testing::sendKey(list, Qt::Key_Space, Qt::NoModifier, u" "_s);
    // The first row is current only by default, yet Down goes to the second one, because the
    // cursor is already on the first.
    testing::sendKey(list, Qt::Key_Down);
    settle();
    // The whole log is compared, so a call of any other kind would fail the test too.
    EXPECT_EQ(calls.log, (std::vector<QString>{u"refreshRunning"_s, u"refreshRunning"_s}))
        << "the appearance, then the move; no toggle";
    EXPECT_EQ(screen->current(), rows(screen->appsTable())[1]->navID());
}

TEST_F(AppsScreenTest, AnIdKeptFromTheOtherTabLeavesTheFirstRowCurrent) {
    open();
    screen->tabs()->buttons()[1]->click();
    settle();
    // A leftover's id, which no app has. Once the apps are shown again it matches no row, and the
    // table falls back to the first as if nothing had been picked.
    screen->setCurrent(rows(screen->leftoversTable()).back()->navID());
    settle();
    screen->tabs()->buttons()[0]->click();
    settle();
    ASSERT_EQ(screen->block(), LiveAppsScreen::Block::installed);
    EXPECT_TRUE(rows(screen->appsTable()).front()->isCurrent());
    // The details fall back together with the row, so the two cannot show different apps.
    EXPECT_EQ(screen->shown().apps.detail->appID, rows(screen->appsTable()).front()->navID());
}

TEST_F(AppsScreenTest, AMixedCheckShowsAsOff) {
    open();
    screen->setTab(AppsTab::leftovers);
    settle();
    // The mixed state is put into a copy of the shown model and rendered directly, without going
    // through the store.
    LiveAppsScreenModel model = screen->shown();
    model.apps.leftovers.at(0).check = mvcore::CheckState::mixed;
    screen->render(model);
    // Checked without settling first, because settle() flushes the binding and that could put the
    // store's own state back on the screen.
    const AppsListRow* row = rows(screen->leftoversTable()).front();
    EXPECT_EQ(row->findChild<mvdesign::MVCheckbox*>()->state(), mvdesign::MVCheckState::off);
    // The spoken value and the action follow the checkbox: mixed reads like an unticked row and
    // offers to select it.
    EXPECT_EQ(row->reading().value, QString());
    EXPECT_EQ(row->reading().actionName, u"Select"_s);
}

TEST_F(AppsScreenTest, AppearanceLoadsOnlyANeverLoadedList) {
    open(false);
    // Exactly one entry: the first appearance asks for the list and does not also refresh which
    // apps run.
    EXPECT_EQ(calls.log, std::vector<QString>{u"loadApps"_s});
    // Shown while the listing is read (the scripted one is already done).
    store.apps().setPhase(mvcore::AppsPhases::Loading{});
    settle();
    EXPECT_EQ(screen->block(), LiveAppsScreen::Block::state);
    auto* state = shown<SectionStateView>(u"live.apps.state"_s);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleView()->text(), u"Reading installed apps"_s);
    // While the list is being read there is nothing to press; the failed state has a button.
    EXPECT_EQ(state->button(), nullptr);
    host.grabAll(u"apps-loading"_s);

    calls.log.clear();
    // Loads past the recorder, so the log stays empty until the screen appears again.
    store.load();
    // Hiding and showing stands for a second visit. The list is there by now, so only the running
    // apps are refreshed.
    screen->hide();
    screen->show();
    settle();
    EXPECT_EQ(calls.log, std::vector<QString>{u"refreshRunning"_s});
    EXPECT_EQ(screen->block(), LiveAppsScreen::Block::installed);
}

TEST_F(AppsScreenTest, AFailedListingOffersRefresh) {
    open(false);
    store.apps().setPhase(mvcore::AppsPhases::Failed{});
    settle();
    auto* state = shown<SectionStateView>(u"live.apps.state"_s);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleView()->text(), u"Apps could not be listed"_s);
    ASSERT_NE(state->button(), nullptr);
    EXPECT_EQ(state->button()->text(), u"Refresh"_s);
    host.grabAll(u"apps-failed"_s);
    // Drops the loadApps of the first appearance, so the entry checked below can only come from
    // the button.
    calls.log.clear();
    state->button()->click();
    EXPECT_EQ(calls.log, std::vector<QString>{u"loadApps"_s});
}

TEST_F(AppsScreenTest, ANoticeOnTheLeftoversTabHidesTheHeaderAndTheBar) {
    open(true, AppsTab::leftovers);
    LiveAppsScreenModel model = screen->shown();
    // The icon name is one that does not exist, to reach the fallback, which is the draft icon.
    // The last value, false, leaves the notice without a button.
    model.apps.notice = mvcore::LiveAppsNotice{u"no-such-icon"_s, u"Title"_s, u"Text"_s, false};
    screen->render(model);
    // The host's settling and not the fixture's, which would flush the binding and could replace
    // this model with the store's.
    SectionHost::settle();
    EXPECT_EQ(screen->block(), LiveAppsScreen::Block::state);
    EXPECT_EQ(shown(u"live.apps.leftovers.summary"_s), nullptr);
    EXPECT_EQ(screen->reviewButton(), nullptr);
    auto* state = shown<SectionStateView>(u"live.apps.state"_s);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->iconView()->icon(), mvdesign::MVIcon::draft);
    EXPECT_EQ(state->button(), nullptr);
}

TEST_F(AppsScreenTest, TheCompactLayoutDropsTheLocationColumn) {
    // open() is not used here: the window has to have its size and be marked compact before the
    // screen is built.
    store.load();
    // 880 wide, which is 1100 less 220.
    host.window->resize(1100 - 220, 760);
    // The mark is set by hand on the window. The smaller size alone is not relied on to make the
    // screen compact.
    mvdesign::mvCompactWidth.set(host.window.get(), true);
    screen = host.place(new LiveAppsScreen(store.store(), nullptr, calls.over(store.store()), AppsTab::apps,
                                           clock.function()));
    settle();
    EXPECT_EQ(screen->searchField()->width(), 150);
    AppsTable* table = screen->appsTable();
    // Three columns are left: the location is gone and the status column goes from 160 to 150,
    // which leaves the name more of the narrow table.
    EXPECT_EQ(table->widths(),
              D2Col::widths({D2Col::fr(1), D2Col::fixed(84), D2Col::fixed(150)}, table->width() - 36, 10));
    EXPECT_EQ(shown(u"sort.apps.location"_s), nullptr);
    // The rows drop the cell along with its header, so the cells still line up with the widths.
    EXPECT_EQ(rows(table).front()->cells().size(), 3u);
    EXPECT_EQ(shown(u"live.apps.detail"_s)->width(), 280);
    host.grabAll(u"apps-compact"_s);

    screen->setTab(AppsTab::leftovers);
    settle();
    EXPECT_EQ(shown(u"live.apps.leftover.detail"_s)->width(), 280);
    table = screen->leftoversTable();
    // All five columns stay here, but the name's share goes from 2 to 1.6 and the last two columns
    // from 130 and 80 to 110 and 70.
    EXPECT_EQ(table->widths(), D2Col::widths({D2Col::fixed(14), D2Col::fr(1.6), D2Col::fr(0.8),
                                              D2Col::fixed(110), D2Col::fixed(70)},
                                             table->width() - 36, 10));
    host.grabAll(u"apps-compact-leftovers"_s);
}

// Leftovers that were not checked, by keyboard: Space on the notice's
// Refresh reads the apps again, and the notice goes with its button while
// they are read. The focus stays with the screen meanwhile, never on the
// search field, and goes to the Refresh of the notice that comes back, with
// its ring, so that Space refreshes again rather than type a space.
TEST(AppsScreenKeyboard, RefreshOfTheLeftoversNoticeGetsTheFocusBack) {
    // The sample rows stay in the result, and only the status says that the leftovers were not
    // checked. That is enough for the notice to take the table's place.
    mvengine::LeftoversResult unchecked = testing::sampleLeftovers();
    unchecked.status = mvengine::AppsLeftoverStatus::InventoryIncomplete;
    AppsStore store(testing::sampleApps(), unchecked);
    store.load();
    // Declared before the host, as the clock is, so that both are still there when the screen is
    // destroyed.
    RecordedAppsCalls calls;
    testing::ManualClock clock;
    SectionHost host;
    auto* screen = host.place(new LiveAppsScreen(store.store(), nullptr, calls.over(store.store()),
                                                 AppsTab::leftovers, clock.function()));
    // As the shell marks every screen it shows.
    mvKeepFocusWithin(screen);
    // Does what the fixture's settle() does, for a test without the fixture. The walk gets it as
    // well, to bring the screen up to date between keys.
    const auto settle = [screen] {
        screen->binding()->flush();
        SectionHost::settle();
    };
    settle();
    // Whatever got the focus on appearance gives it up, so the walk starts from no focus.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    testing::KeyboardWalk walk(*host.window, QStringLiteral("apps leftovers"), settle);
    QWidget* refresh = walk.tabTo(u"live.apps.state.button"_s);
    ASSERT_NE(refresh, nullptr);
    QTest::keyClick(refresh, Qt::Key_Space);
    // Only the pending events are handled, without a flush, so that the reading is seen under way
    // before the screen is rendered for it.
    QCoreApplication::processEvents();
    ASSERT_TRUE(store.apps().isLoading());
    settle();
    QWidget* held = QApplication::focusWidget();
    // Only a text field is ruled out. Having no focus widget at all passes too, because the cast
    // of null is null.
    EXPECT_EQ(qobject_cast<QLineEdit*>(held), nullptr) << testing::describeFocus(held).toStdString();
    // The same wait as in AppsStore::load(), but the screen is flushed at each step, so it goes
    // through the states that a user would see.
    for (int step = 0; step < 200 && store.apps().isLoading(); ++step) {
        store.scheduler->advance(mvcore::appsRetryPause);
        settle();
    }
    // The loop also ends after 200 steps, so this tells a finished reading from one given up on.
    ASSERT_FALSE(store.apps().isLoading());
    walk.check(u"the apps were read again"_s);
    // Looked up anew, because `refresh` went with the first notice and must not be used any more.
    auto* again = host.shown(u"live.apps.state.button"_s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), again)
        << testing::describeFocus(QApplication::focusWidget()).toStdString();
    // Forgets the calls of the first refresh, so the single loadApps below belongs to the second
    // press.
    calls.log.clear();
    walk.press(Qt::Key_Space);
    EXPECT_EQ(calls.count(u"loadApps"_s), 1);
}

}  // namespace
}  // namespace mvfeatures
