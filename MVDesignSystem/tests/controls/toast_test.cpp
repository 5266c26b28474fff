// Toasts and notification cards on a light grey window, grabbed whole: the
// toast's actions in order and style, its named close button, its growing
// wrapped message and its read order; the card's fixed width, its 32-pixel
// bar of two equal cells that take clicks anywhere in them, and its read
// order.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVToast.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

// The pixel checks compare against this grey. A shadow pixel must have a red value below 234 (236
// - 2), and the card's corner pixel must stay within 2 of it.
const QColor toastBackdrop(236, 236, 236);

// Presses and releases the left button at `at` in `window`, on the widget
// found there.
void clickAt(QWidget* window, QPoint at) {
    // childAt answers the deepest visible child at the point, so the click lands on whatever
    // really lies on top there, not on a cell the test picked. With no child there, the assertion
    // leaves this helper only, and the calling test runs on.
    QWidget* target = window->childAt(at);
    ASSERT_NE(target, nullptr);
    // The event needs the point in the target's own coordinates. mapFrom requires `window` to be
    // an ancestor of the target, which childAt guarantees.
    const QPointF local = target->mapFrom(window, QPointF(at));
    const QPointF global = window->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once, without the event loop, so whatever the click triggers directly
    // has run by the time clickAt returns.
    QCoreApplication::sendEvent(target, &press);
    // The last button argument is the state after the event: the left button is held during the
    // press, and nothing is held once it is released.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// The names in the order a screen reader meets the children. On the way, each child is checked to
// point back to this element and to know its own index. These are EXPECT checks because gtest's
// ASSERT macros cannot be used in a function that returns a value.
QStringList childNames(QWidget* widget) {
    QStringList names;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    for (int index = 0; index < element->childCount(); ++index) {
        QAccessibleInterface* child = element->child(index);
        EXPECT_EQ(child->parent(), element);
        EXPECT_EQ(element->indexOfChild(child), index);
        names.append(child->text(QAccessible::Name));
    }
    return names;
}

// A toast placed by hand in a window of the backdrop colour. The close closure captures `this`, so
// a ToastWindow must stay where it was built and not be copied or moved while its toast can still
// be dismissed.
struct ToastWindow {
    ColorWindow window{toastBackdrop, {560, 140}};
    MVToast* toast;
    // Only the close closure writes here. The actions record into a list the test owns, so a
    // dismissal can be told from an action that ran.
    QStringList ran;

    ToastWindow(std::vector<MVToastAction> actions,
                const QString& message = QStringLiteral("3 items moved to the Trash.")) {
        toast = new MVToast(
            MVIcon::check_circle, QStringLiteral("Moved to Trash"), message, std::move(actions),
            [this] { ran.append(QStringLiteral("dismiss")); }, window.get());
        // At x = 20 and 480 wide, the toast covers columns 20 to 499 of the 560, which leaves
        // backdrop on both sides for its shadow.
        place(480);
    }

    // No layout sizes the toast, so its height has to be worked out here: for the given width when
    // its message wraps, otherwise from the size hint.
    void place(int width) {
        toast->setGeometry(
            20, 20, width,
            toast->hasHeightForWidth() ? toast->heightForWidth(width) : toast->sizeHint().height());
    }
};

// Each closure holds `ran` by reference, so the list must outlive the toast; the tests declare it
// before the window for that reason. The name is captured by value, because it ends with its turn
// of the loop.
std::vector<MVToastAction> threeActions(QStringList& ran) {
    std::vector<MVToastAction> actions;
    for (const auto& [title, primary] :
         {std::pair("Undo", false), std::pair("Show", true), std::pair("Keep", false)}) {
        const QString name = QString::fromLatin1(title);
        actions.push_back({name, primary, [&ran, name] { ran.append(name); }});
    }
    return actions;
}

TEST(Toast, ShowsItsActionsInOrderAndACloseButtonNamedDismiss) {
    QStringList ranActions;
    ToastWindow host(threeActions(ranActions));
    host.window.show();
    // Grabbed before the clicks, so the pixel checks at the end read the toast at rest.
    const QImage image = testing::grab(*host.window, QStringLiteral("toast-actions"));
    const std::vector<MVButton*>& buttons = host.toast->actionButtons();
    ASSERT_EQ(buttons.size(), 3u);
    const char* titles[] = {"Undo", "Show", "Keep"};
    // Starts at the text's right edge and moves on with each button. QRect::right() is the last
    // column inside, so x > lastRight means in order and without overlap.
    int lastRight = host.toast->textView()->geometry().right();
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(buttons[index]->text(), QString::fromLatin1(titles[index]));
        EXPECT_GT(buttons[index]->x(), lastRight);
        lastRight = buttons[index]->geometry().right();
        EXPECT_EQ(buttons[index]->buttonStyle().kind,
                  index == 1 ? MVButtonKind::primary : MVButtonKind::secondary);
        EXPECT_EQ(buttons[index]->buttonStyle().size, MVButtonSize::small);
        buttons[index]->click();
    }
    EXPECT_EQ(ranActions, (QStringList{"Undo", "Show", "Keep"}));
    MVIconButton* close = host.toast->closeButton();
    EXPECT_GT(close->x(), lastRight);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Dismiss"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name),
              QStringLiteral("Dismiss"));
    // The three action clicks above must not have dismissed the toast by themselves.
    EXPECT_TRUE(host.ran.isEmpty());
    close->click();
    EXPECT_EQ(host.ran, QStringList{QStringLiteral("dismiss")});
    // The sheet colour inside, the shadow below.
    const QRect bounds = host.toast->geometry();
    EXPECT_TRUE(near(image.pixelColor(bounds.left() + 6, bounds.center().y()),
                     MVColor::sheet().resolve(host.toast), 2));
    // Six pixels below the toast there is only the backdrop, so a red value under 234 can come
    // only from the shadow.
    EXPECT_LT(image.pixelColor(bounds.center().x(), bounds.bottom() + 6).red(), toastBackdrop.red() - 2);
}

TEST(Toast, ReadsItsTextThenItsActionsThenDismiss) {
    QStringList ranActions;
    ToastWindow host(threeActions(ranActions));
    host.window.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(host.toast);
    // Title and message are read as one child, then come three actions and the close button: 1 + 3
    // + 1. Without actions, two children are left.
    EXPECT_EQ(element->childCount(), 5);
    EXPECT_EQ(childNames(host.toast), (QStringList{"Moved to Trash, 3 items moved to the Trash.", "Undo",
                                                   "Show", "Keep", "Dismiss"}));
    ToastWindow bare({});
    EXPECT_TRUE(bare.toast->actionButtons().empty());
    EXPECT_EQ(childNames(bare.toast),
              (QStringList{"Moved to Trash, 3 items moved to the Trash.", "Dismiss"}));
}

// Both toasts are 480 wide, so a difference in height comes from the message alone. The missing
// ellipsis (U+2026) shows that the text was wrapped and not cut.
TEST(Toast, WrapsALongMessageAndGrows) {
    ToastWindow shortMessage({});
    ToastWindow longMessage(
        {}, QStringLiteral("The items could not all be moved: some of them are on a volume "
                           "without a Trash, and the rest are still in use by another program."));
    longMessage.window.show();
    testing::grab(*longMessage.window, QStringLiteral("toast-long-message"));
    EXPECT_GT(longMessage.toast->height(), shortMessage.toast->height() + 10);
    EXPECT_FALSE(longMessage.toast->messageView()->shownText().contains(QChar(0x2026)));
    const MVText* message = longMessage.toast->messageView();
    // The height must be the one measured for the width the message really got: less would clip a
    // line, more would leave a gap.
    EXPECT_EQ(message->height(), message->heightForWidth(message->width()));
}

struct CardWindow {
    ColorWindow window{toastBackdrop, {420, 200}};
    MVNotificationCard* card;

    CardWindow(const QString& message, std::function<void()> onSecondary, std::function<void()> onPrimary) {
        card = new MVNotificationCard(MVIcon::folder, QStringLiteral("Morvane"), QStringLiteral("now"),
                                      message, QStringLiteral("Later"), QStringLiteral("Open"),
                                      std::move(onSecondary), std::move(onPrimary), window.get());
        card->move(30, 20);
        // The width is the card's own size hint and no test sets it, so the 356 pixels they find
        // are the card's doing.
        card->resize(card->sizeHint());
    }
};

TEST(NotificationCard, KeepsItsWidthAndWrapsItsMessage) {
    CardWindow shortCard(QStringLiteral("Scan finished."), {}, {});
    CardWindow longCard(
        QStringLiteral("The scan of the startup disk finished and found 42 GB that can be freed "
                       "safely, most of it in caches and old downloads."),
        {}, {});
    longCard.window.show();
    testing::grab(*longCard.window, QStringLiteral("notification-card-long"));
    EXPECT_EQ(shortCard.card->width(), 356);
    EXPECT_EQ(longCard.card->width(), 356);
    EXPECT_GT(longCard.card->height(), shortCard.card->height() + 10);
    EXPECT_FALSE(longCard.card->messageView()->shownText().contains(QChar(0x2026)));
    const MVText* message = longCard.card->messageView();
    EXPECT_EQ(message->height(), message->heightForWidth(message->width()));
}

// The cells must fill the bar from column 0 to column 355, the last of 356, and end on the card's
// last row. Half of 356 is 178; the tolerance of one pixel leaves room for a rounded split.
TEST(NotificationCard, SplitsItsBarIntoTwoEqualCellsThatTakeClicksAnywhere) {
    QStringList ran;
    CardWindow host(
        QStringLiteral("Scan finished."), [&ran] { ran.append(QStringLiteral("Later")); },
        [&ran] { ran.append(QStringLiteral("Open")); });
    host.window.show();
    const QImage image = testing::grab(*host.window, QStringLiteral("notification-card"));
    MVNotificationCell* secondary = host.card->secondaryCell();
    MVNotificationCell* primary = host.card->primaryCell();
    EXPECT_EQ(secondary->height(), 32);
    EXPECT_EQ(primary->height(), 32);
    EXPECT_LE(std::abs(secondary->width() - primary->width()), 1);
    EXPECT_EQ(secondary->geometry().bottom(), host.card->height() - 1);
    EXPECT_EQ(secondary->x(), 0);
    EXPECT_EQ(primary->geometry().right(), 355);
    // Near the cells' corners, far from their titles.
    clickAt(host.window.get(),
            host.card->mapTo(host.window.get(), secondary->geometry().topLeft() + QPoint(16, 3)));
    clickAt(host.window.get(),
            host.card->mapTo(host.window.get(), primary->geometry().topRight() + QPoint(-16, 3)));
    EXPECT_EQ(ran, (QStringList{"Later", "Open"}));
    // The primary title is drawn in the accent text colour.
    const QRect primaryBounds(host.card->mapTo(host.window.get(), primary->pos()), primary->size());
    // The picture was grabbed before the clicks, so no pressed look can count as ink.
    EXPECT_GT(testing::inkPixels(image.copy(primaryBounds), MVColor::sheet().resolve(host.card), 60), 10);
    EXPECT_EQ(childNames(host.card), (QStringList{"Morvane, now, Scan finished.", "Later", "Open"}));
    // Rounded corners over the backdrop, the popover shadow below.
    const QRect bounds = host.card->geometry();
    EXPECT_TRUE(near(image.pixelColor(bounds.topLeft()), toastBackdrop, 2))
        << image.pixelColor(bounds.topLeft()).name().toStdString();
    EXPECT_LT(image.pixelColor(bounds.center().x(), bounds.bottom() + 6).red(), toastBackdrop.red() - 2);
}

// Calling an empty std::function throws, so coming through both clicks shows that the card does
// not call a missing closure. The counters prove that the clicks really reached the cells.
TEST(NotificationCard, WithoutClosuresDoesNothingWhenClicked) {
    CardWindow host(QStringLiteral("Scan finished."), {}, {});
    host.window.show();
    int clicks = 0;
    QObject::connect(host.card->secondaryCell(), &QAbstractButton::clicked, [&clicks] { ++clicks; });
    QObject::connect(host.card->primaryCell(), &QAbstractButton::clicked, [&clicks] { ++clicks; });
    const QPoint corner =
        host.card->mapTo(host.window.get(), host.card->secondaryCell()->geometry().topLeft());
    clickAt(host.window.get(), corner + QPoint(16, 3));
    // The secondary cell starts at column 0 and is about 178 wide, so 16 falls in it and 300 falls
    // in the primary one.
    clickAt(host.window.get(), corner + QPoint(300, 3));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(host.card->width(), 356);
}

}  // namespace
}  // namespace mvdesign
