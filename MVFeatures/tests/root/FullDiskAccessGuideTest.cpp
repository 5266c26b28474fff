/*
 * Checks the guide window that opens when Full Disk Access is asked for but missing. A request to
 * the access model raises its guide flag, the modifier watching the model opens or closes the
 * panel's window to match, and closing that window lowers the flag again. The tests drive this
 * from both ends, then drain the event queue and look for the window among the application's
 * top-level widgets. The panel's placement, its behaviour without a model and the drawn and spoken
 * contents of the view are tested on their own.
 */
#include "MVFeatures/root/FullDiskAccessGuide.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVDesignSystem/controls/MVText.h"
#include "support/appearances.h"

namespace mvfeatures {
namespace {

using mvcore::FullDiskAccessStatus;
using mvcore::LiveAccessModel;

// The answer can be changed in the middle of a test; the model takes it up when it next asks,
// which the tests bring about with refresh().
class SwitchableProbe final : public mvcore::FullDiskAccessProbe {
public:
    FullDiskAccessStatus currentStatus() override { return status; }
    FullDiskAccessStatus status = FullDiskAccessStatus::Unknown;
};

// As on this platform: nothing can open a settings pane.
class RefusingOpener final : public mvcore::SystemSettingsOpener {
public:
    // False reports that no settings pane was opened, which leaves the guide as the help the user
    // gets.
    bool open(const QUrl&) override { return false; }
};

// Several passes, because handling one event may queue another, such as a model change that leads
// to a window opening or closing.
void drain() {
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
}

// The guide is told apart by its title, and a hidden window counts as closed. The fixture's own
// window is titled "main", so it is not picked up.
QList<QWidget*> guideWindows() {
    QList<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == QStringLiteral("Full Disk Access"))
            found.append(window);
    }
    return found;
}

// Matched by its label, so null means that the window has no button with that text.
QAbstractButton* closeButton(QWidget* window) {
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Close")) return button;
    }
    return nullptr;
}

// A main window holding the content the modifier watches, over an access
// model whose probe answers unknown and whose opener opens nothing.
struct GuideFixture {
    // The order of these members matters: the probe is made before the model that asks it, and the
    // model and the content before the modifier that takes both.
    std::shared_ptr<SwitchableProbe> probe = std::make_shared<SwitchableProbe>();
    std::unique_ptr<LiveAccessModel> access = std::make_unique<LiveAccessModel>(
        std::make_shared<mvcore::LiveAccessProvider>(probe, std::make_shared<RefusingOpener>()), nullptr,
        nullptr, nullptr, 2.0, std::make_shared<mvcore::ManualScheduler>());
    std::unique_ptr<QWidget> main = std::make_unique<QWidget>();
    QWidget* content = new QWidget(main.get());
    FullDiskAccessGuideModifier* modifier = new FullDiskAccessGuideModifier(*access, content);

    GuideFixture() {
        main->setWindowTitle(QStringLiteral("main"));
        main->resize(400, 300);
        main->show();
        QApplication::setActiveWindow(main.get());
        // The tests tell the modifier by hand that its content is on screen, and later that it has
        // left.
        modifier->appeared();
        drain();
    }
    ~GuideFixture() {
        // The widgets go first, while the model they watch is still alive. A test may have dropped
        // the model already; resetting an empty pointer does nothing.
        main.reset();
        access.reset();
        drain();
    }
};

TEST(FullDiskAccessGuide, IsPlacedBesideTheRightEdgeCentredInTheAvailableArea) {
    for (const int height : {400, 517, 1175}) {
        // With a right edge at 1920, x is 1920 - 360 - 24 = 1536. The height is centred below the
        // 25 pixels at the top: 400 gives 25 + 387 = 412 with the half dropped, 517 gives 354, and
        // 1175 fills the area and starts at 25.
        EXPECT_EQ(FullDiskAccessGuidePanel::origin(QRect(0, 25, 1920, 1175), QSize(360, height)),
                  QPoint(1536, 25 + (1175 - height) / 2))
            << height;
    }
    // A second screen that starts at x 1920 shows that the area's own origin is counted: 1920 +
    // 1280 - 360 - 24 = 2816, and (800 - 500) / 2 = 150.
    EXPECT_EQ(FullDiskAccessGuidePanel::origin(QRect(1920, 0, 1280, 800), QSize(360, 500)),
              QPoint(2816, 150));
}

TEST(FullDiskAccessGuide, OpensOneToolWindowWhenAccessIsMissingAndClosesItSilentlyOnceGranted) {
    GuideFixture fixture;
    fixture.access->openSystemSettings();
    drain();
    ASSERT_TRUE(fixture.access->showsGuide());
    QList<QWidget*> windows = guideWindows();
    ASSERT_EQ(windows.size(), 1);
    QWidget* window = windows.front();
    EXPECT_EQ(window->windowType(), Qt::Tool);
    // The title bar offers closing, but neither minimising nor maximising.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->width(), 360);
    ASSERT_NE(window->findChild<QWidget*>(QStringLiteral("live.access.guide")), nullptr);
    // The offscreen platform activates every window it shows; the window
    // asks the window system not to.
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating)) << "the guide does not take the focus";
    // Without a screen there is no available area to compare with, so the check is skipped.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        EXPECT_EQ(window->pos(),
                  FullDiskAccessGuidePanel::origin(screen->availableGeometry(), window->size()));
    }

    // Asked again: still one window, in its place.
    window->move(window->pos() + QPoint(-40, 30));
    // The window was moved off its computed place first, so a second request that placed it again
    // would show up as a changed position.
    const QPoint moved = window->pos();
    fixture.access->openSystemSettings();
    // Showing a panel that is already open must neither make a second window nor move the first.
    fixture.modifier->panel()->setVisible(true);
    drain();
    ASSERT_EQ(guideWindows().size(), 1);
    EXPECT_EQ(guideWindows().front(), window);
    EXPECT_EQ(window->pos(), moved);

    // Access found: the window goes, and the model is not told of a close.
    fixture.probe->status = FullDiskAccessStatus::Granted;
    // Counted from here on, so the earlier requests do not add to it. The refresh makes one
    // change; a close reported back to the model would make it two.
    int changes = 0;
    QObject::connect(fixture.access.get(), &LiveAccessModel::changed, [&changes] { ++changes; });
    fixture.access->refresh();
    drain();
    EXPECT_TRUE(guideWindows().isEmpty());
    // The panel lets go of its window as well, so a later opening starts from nothing.
    EXPECT_EQ(fixture.modifier->panel()->window(), nullptr);
    EXPECT_FALSE(fixture.access->showsGuide());
    EXPECT_EQ(changes, 1) << "only the refresh changed the model";

    // With access on, asking opens nothing.
    fixture.access->openSystemSettings();
    drain();
    EXPECT_TRUE(guideWindows().isEmpty());
}

TEST(FullDiskAccessGuide, EitherCloseLowersTheGuideOnceAndAnotherRequestPlacesItAfresh) {
    // True closes the window as its title bar would, false presses the button inside it; both have
    // to end in the same state.
    for (const bool titleBar : {false, true}) {
        GuideFixture fixture;
        int changes = 0;
        QObject::connect(fixture.access.get(), &LiveAccessModel::changed, [&changes] { ++changes; });
        fixture.access->openSystemSettings();
        drain();
        ASSERT_EQ(guideWindows().size(), 1);
        QWidget* window = guideWindows().front();
        const QPoint placed = window->pos();
        // Moved away from its first place, so that the reopened window can be seen to start there
        // again and not where this one was left.
        window->move(placed + QPoint(-100, -10));
        // Opening the guide changed the model too; from here only the close is counted.
        changes = 0;
        if (titleBar) {
            window->close();
        } else {
            QAbstractButton* button = closeButton(window);
            ASSERT_NE(button, nullptr);
            button->click();
            // No events are processed between the two presses, so the button has to outlive the
            // first one, and the second must not lower the guide again.
            button->click();  // the second press finds no window
        }
        drain();
        EXPECT_TRUE(guideWindows().isEmpty()) << titleBar;
        EXPECT_FALSE(fixture.access->showsGuide()) << titleBar;
        EXPECT_EQ(changes, 1) << titleBar;

        fixture.access->openSystemSettings();
        drain();
        ASSERT_EQ(guideWindows().size(), 1) << titleBar;
        EXPECT_EQ(guideWindows().front()->pos(), placed) << "placed afresh, " << titleBar;
    }
}

// Leaving the screen differs from a close by the user: the window goes, but the model's flag stays
// up, which is what lets the guide return with the content.
TEST(FullDiskAccessGuide, LeavingTheScreenClosesTheWindowAndKeepsTheRequest) {
    GuideFixture fixture;
    fixture.access->openSystemSettings();
    drain();
    ASSERT_EQ(guideWindows().size(), 1);

    fixture.modifier->disappeared();
    drain();
    EXPECT_TRUE(guideWindows().isEmpty());
    EXPECT_TRUE(fixture.access->showsGuide());

    // Back on screen with the request still up: the guide opens at once.
    fixture.modifier->appeared();
    drain();
    EXPECT_EQ(guideWindows().size(), 1);

    // The model going away takes the window with it.
    fixture.access.reset();
    drain();
    EXPECT_TRUE(guideWindows().isEmpty());
}

TEST(FullDiskAccessGuide, OwnerGoneMakesCloseDoNothingAndTheOwnerClosesItsWindow) {
    int closes = 0;
    // The panel is used without a model or modifier, so the counter sees each call it makes to its
    // close handler.
    auto panel = std::make_unique<FullDiskAccessGuidePanel>([&closes] { ++closes; });
    panel->setVisible(true);
    drain();
    ASSERT_EQ(guideWindows().size(), 1);
    // A QPointer turns null when its widget is destroyed, so the check below proves that the
    // window was deleted and not just hidden.
    QPointer<QWidget> window = panel->window();
    panel.reset();
    drain();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(guideWindows().isEmpty());
    // Destroying the panel must not call the handler, which may refer to an owner that is going
    // away too.
    EXPECT_EQ(closes, 0);
}

TEST(FullDiskAccessGuide, DrawsTheStepsAndThePictureInEachAppearance) {
    FullDiskAccessGuideView view([] {});
    // The steps wrap, so the height depends on the fixed width and is asked of the view.
    view.resize(FullDiskAccessGuideView::guideWidth, view.fittingHeight());
    view.show();
    drain();
    EXPECT_EQ(view.width(), 360);

    // The steps wrap inside the width, and the height holds them all.
    const QList<mvdesign::MVText*> texts = view.findChildren<mvdesign::MVText*>();
    mvdesign::MVText* firstStep = nullptr;
    for (mvdesign::MVText* text : texts) {
        if (text->text() == mvcore::FullDiskAccessGuide::steps().front()) firstStep = text;
    }
    ASSERT_NE(firstStep, nullptr);
    // The step has to take at least two lines, with a pixel allowed for rounding: at a line height
    // of 16 the limit is 31, so 32 passes and a single line of 16 fails.
    EXPECT_GT(firstStep->height(), 2 * mvdesign::lineHeight(mvdesign::MVTextStyle::body) - 1);
    // The text has to end 20 pixels short of the view's right edge, at 340 or less.
    EXPECT_LE(firstStep->geometry().right(), 360 - 20);
    EXPECT_GE(view.fittingHeight(), view.layout()->sizeHint().height() - 1);

    // Assistive technology reads the heading and each step as "Step n. …";
    // the picture and the numbers say nothing.
    QAccessibleInterface* title = nullptr;
    QStringList stepNames;
    for (mvdesign::MVText* text : texts) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(text);
        if (text->text() == mvcore::FullDiskAccessGuide::title()) title = element;
        // A text may have no accessible element, hence the null check before its name is read.
        if (element && element->text(QAccessible::Name).startsWith(QStringLiteral("Step "))) {
            stepNames.append(element->text(QAccessible::Name));
        }
    }
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::Heading);
    ASSERT_EQ(stepNames.size(), 3);
    // The spoken number starts at one and the list at zero, so index 2 is "Step 3. ".
    EXPECT_EQ(stepNames[2], QStringLiteral("Step 3. ") + mvcore::FullDiskAccessGuide::steps()[2]);
    auto* picture = view.findChild<FullDiskAccessSchematic*>();
    ASSERT_NE(picture, nullptr);
    QAccessibleInterface* pictureElement = QAccessible::queryAccessibleInterface(picture);
    ASSERT_NE(pictureElement, nullptr);
    // Marked invisible and without children, the picture gives a screen reader nothing to stop at.
    EXPECT_TRUE(pictureElement->state().invisible);
    EXPECT_EQ(pictureElement->childCount(), 0);

    const auto grabs = testing::grabAppearances(view, QStringLiteral("access-guide"));
    // A point in the margin, clear of text and picture, so its colour is the plain background:
    // white in the first grab, near black in the second.
    const QPoint corner(4, 4);
    EXPECT_EQ(grabs[0].image.pixelColor(corner), QColor(255, 255, 255));
    EXPECT_EQ(grabs[1].image.pixelColor(corner), QColor(42, 42, 45));
    // The step numbers' circles: left of the digit, inside the circle.
    const QRect numberBox = [&] {
        for (QWidget* child : view.findChildren<QWidget*>()) {
            // The circle is recognised by its size of 18 by 18; texts are passed over in case one
            // has the same size. Its corner is mapped to the view, because the grabs are in the
            // view's coordinates.
            if (child->size() == QSize(18, 18) && !qobject_cast<mvdesign::MVText*>(child)) {
                return QRect(child->mapTo(&view, QPoint(0, 0)), child->size());
            }
        }
        // An empty rectangle is not valid, so a missing circle fails the check below before a
        // colour is read.
        return QRect();
    }();
    ASSERT_TRUE(numberBox.isValid());
    // The centre of an 18-pixel box is at offset 8, so this point is at offset 2 on the middle
    // row: inside the circle's left edge and clear of the digit.
    const QPoint insideCircle = numberBox.center() + QPoint(-6, 0);
    EXPECT_EQ(grabs[0].image.pixelColor(insideCircle), QColor(10, 102, 216));
    EXPECT_EQ(grabs[1].image.pixelColor(insideCircle), QColor(18, 115, 234));
}

}  // namespace
}  // namespace mvfeatures
