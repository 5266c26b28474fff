// Where the window's overlay lets a focus ring show and when: a ring lies
// outside its control, so only the ancestors that cut what they hold (a
// scroll area's viewport, a container marked to clip, an in-window sheet)
// cut it, never a plain layout container; and it shows only for focus the
// keyboard gave, while focus that Qt hands on from a disabled or hidden
// control goes back to the window.
#include <gtest/gtest.h>

#include <functional>

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::focusBlue;
using testing::sidebarGrey;

MVButtonStyle primaryStyle() {
    return {.kind = MVButtonKind::primary, .size = MVButtonSize::regular, .horizontalPadding = std::nullopt};
}

// The ring of a primary button spans 2 to 5 pixels outside it: 4 out, in
// the middle of each side.
struct RingSides {
    bool top, bottom, left, right;
    bool operator==(const RingSides&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RingSides& sides) {
    return out << "top " << sides.top << " bottom " << sides.bottom << " left " << sides.left << " right "
               << sides.right;
}

RingSides ringSides(const QImage& image, const QWidget* window, const QWidget* control) {
    const QRect bounds(control->mapTo(window, QPoint(0, 0)), control->size());
    const QPoint centre = bounds.center();
    return {.top = near(image.pixelColor(centre.x(), bounds.top() - 4), focusBlue, 2),
            .bottom = near(image.pixelColor(centre.x(), bounds.bottom() + 4), focusBlue, 2),
            .left = near(image.pixelColor(bounds.left() - 4, centre.y()), focusBlue, 2),
            .right = near(image.pixelColor(bounds.right() + 4, centre.y()), focusBlue, 2)};
}

// A click as the platform delivers it: the press focuses a control that
// takes focus by click, then reaches it.
void focusingClick(QWidget* widget) {
    if (widget->focusPolicy() & Qt::ClickFocus) widget->setFocus(Qt::MouseFocusReason);
    testing::click(widget);
}

// A zero-margin row holding exactly the button, as a toolbar's actions hold
// theirs.
QWidget* flushRow(QWidget* parent, MVButton* button) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    return row;
}

TEST(FocusRingReach, OnlyAncestorsThatClipCutTheRing) {
    const RingSides all{true, true, true, true};
    const struct {
        const char* name;
        // Places the button at the top-left corner of a container at
        // (100, 50) in the window.
        std::function<void(QWidget* window, MVButton* button)> place;
        RingSides expected;
    } cases[] = {
        {"focus-ring-flush-in-row",
         [](QWidget* window, MVButton* button) { flushRow(window, button)->move(100, 50); }, all},
        {"focus-ring-flush-in-nested-rows",
         [](QWidget* window, MVButton* button) {
             auto* outer = new QWidget(window);
             auto* layout = new QHBoxLayout(outer);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(flushRow(outer, button));
             outer->move(100, 50);
         },
         all},
        {"focus-ring-at-a-scroll-viewport-corner",
         [](QWidget* window, MVButton* button) {
             auto* area = new QScrollArea(window);
             area->setFrameShape(QFrame::NoFrame);
             area->setGeometry(100, 50, 160, 70);
             auto* content = new QWidget;
             content->resize(160, 300);
             button->setParent(content);
             button->move(0, 0);
             area->setWidget(content);
         },
         {false, true, false, true}},
        {"focus-ring-in-a-clipping-container",
         [](QWidget* window, MVButton* button) {
             QWidget* row = flushRow(window, button);
             row->move(100, 50);
             mvClipDecorations(row);
         },
         RingSides{}},
        {"focus-ring-in-a-sheet",
         [](QWidget* window, MVButton* button) {
             auto* sheet = new QWidget(window);
             sheet->setGeometry(100, 50, 160, 70);
             button->setParent(sheet);
             button->move(0, 0);
             mvMarkInWindowSheet(sheet);
         },
         {false, true, false, true}},
        // A floating card over the button's right part: no ring over the card.
        {"focus-ring-under-a-floating-card",
         [](QWidget* window, MVButton* button) {
             flushRow(window, button)->move(100, 50);
             auto* card = new QWidget(window);
             card->setAutoFillBackground(true);
             card->setGeometry(100 + button->sizeHint().width() / 2 - 10, 20, 200, 100);
             mvMarkFloatingCard(card);
         },
         {false, false, true, false}},
        // Qt draws nothing of a control laid outside its container: no ring.
        {"focus-ring-outside-a-collapsed-container",
         [](QWidget* window, MVButton* button) {
             auto* collapsed = new QWidget(window);
             collapsed->setGeometry(100, 50, 160, 0);
             button->setParent(collapsed);
             button->move(0, 0);
         },
         RingSides{}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ColorWindow window(sidebarGrey, {320, 160});
        auto* button = new MVButton(QStringLiteral("Scan Disk"), primaryStyle());
        each.place(window.get(), button);
        for (QWidget* widget : window->findChildren<QWidget*>()) widget->show();
        window.show();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        const QImage image = testing::grab(*window, QString::fromLatin1(each.name));
        EXPECT_EQ(ringSides(image, window.get(), button), each.expected);
    }
}

// The band between a flush button and its ring is the surface colour all
// round, and the ring's outer edge stops 5 pixels out.
TEST(FocusRingReach, AFlushButtonKeepsItsWholeBandAndRing) {
    ColorWindow window(sidebarGrey, {320, 160});
    auto* button = new MVButton(QStringLiteral("Select All"), primaryStyle());
    flushRow(window.get(), button)->move(100, 50);
    window.show();
    button->setFocus(Qt::TabFocusReason);
    const QImage image = testing::grab(*window, QStringLiteral("focus-ring-flush-band"));
    const QRect bounds(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    const QPoint centre = bounds.center();
    EXPECT_TRUE(near(image.pixelColor(centre.x(), bounds.top() - 1), Qt::white, 2));
    EXPECT_TRUE(near(image.pixelColor(centre.x(), bounds.bottom() + 1), Qt::white, 2));
    EXPECT_TRUE(near(image.pixelColor(bounds.left() - 1, centre.y()), Qt::white, 2));
    EXPECT_TRUE(near(image.pixelColor(bounds.right() + 1, centre.y()), Qt::white, 2));
    EXPECT_TRUE(near(image.pixelColor(centre.x(), bounds.top() - 6), sidebarGrey, 2));
    EXPECT_TRUE(near(image.pixelColor(bounds.right() + 6, centre.y()), sidebarGrey, 2));
}

// A window with a row of buttons, nothing focused.
struct ButtonRow {
    ColorWindow window{sidebarGrey, {360, 120}};
    QList<MVButton*> buttons;

    explicit ButtonRow(int count = 3) {
        auto* row = new QWidget(window.get());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(20);
        for (int index = 0; index < count; ++index) {
            buttons.append(new MVButton(QStringLiteral("Button %1").arg(index), primaryStyle()));
            layout->addWidget(buttons.last());
        }
        row->move(30, 40);
        row->show();
        window.show();
    }

    // Tab as the user presses it, to the focused widget or the window.
    void tab() const {
        QWidget* focused = QApplication::focusWidget();
        testing::pressTab(focused != nullptr ? focused : window.get());
    }

    bool ringOn(const MVButton* button, const QString& name) const {
        const QImage image = testing::grab(*window, name);
        return ringSides(image, window.get(), button) == RingSides{true, true, true, true};
    }
};

TEST(FocusRingOrigin, OnlyFocusTheKeyboardGaveShowsTheRing) {
    const struct {
        Qt::FocusReason reason;
        bool ring;
    } cases[] = {
        {Qt::TabFocusReason, true},
        {Qt::BacktabFocusReason, true},
        {Qt::ShortcutFocusReason, true},
        {Qt::MouseFocusReason, false},
        // A window activated hands focus to its first control: no ring.
        {Qt::ActiveWindowFocusReason, false},
        // The program moved it, in a window not used by pointer yet.
        {Qt::OtherFocusReason, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(int(each.reason));
        ButtonRow row(1);
        MVButton* button = row.buttons[0];
        button->setFocus(each.reason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_EQ(mvHasKeyboardFocus(button), each.ring);
        EXPECT_EQ(button->state().focused, each.ring);
        EXPECT_EQ(row.ringOn(button, QStringLiteral("focus-ring-reason-%1").arg(int(each.reason))),
                  each.ring);
    }
}

TEST(FocusRingOrigin, ProgramMovesFollowHowTheWindowIsUsed) {
    ButtonRow row;
    // A press on the window's background: the pointer is in use.
    testing::click(row.window.get(), QPointF(5, 5));
    row.buttons[1]->setFocus();
    EXPECT_FALSE(mvHasKeyboardFocus(row.buttons[1]));
    EXPECT_FALSE(row.ringOn(row.buttons[1], QStringLiteral("focus-ring-moved-after-click")));

    // A key on the focused control makes its focus the keyboard's.
    testing::pressKey(row.buttons[1], Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(mvHasKeyboardFocus(row.buttons[1]));
    row.buttons[2]->setFocus();
    EXPECT_TRUE(row.ringOn(row.buttons[2], QStringLiteral("focus-ring-moved-after-key")));

    // A press on the keyboard-focused control takes its ring away.
    focusingClick(row.buttons[2]);
    EXPECT_TRUE(row.buttons[2]->hasFocus());
    EXPECT_FALSE(mvHasKeyboardFocus(row.buttons[2]));
    EXPECT_FALSE(row.ringOn(row.buttons[2], QStringLiteral("focus-ring-pressed")));
}

TEST(FocusRingOrigin, AWindowActivatedAgainGivesBackTheRingItHad) {
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard);
        ButtonRow row;
        if (byKeyboard) {
            row.tab();
        } else {
            focusingClick(row.buttons[0]);
        }
        ASSERT_TRUE(row.buttons[0]->hasFocus());
        ColorWindow other(sidebarGrey);
        other.show();
        EXPECT_FALSE(row.buttons[0]->hasFocus());
        QApplication::setActiveWindow(row.window.get());
        ASSERT_TRUE(row.buttons[0]->hasFocus());
        EXPECT_EQ(row.ringOn(row.buttons[0], QStringLiteral("focus-ring-reactivated-%1").arg(byKeyboard)),
                  byKeyboard);
    }
}

TEST(FocusRingOrigin, AClickedSidebarItemHasNoRingUntilTheKeyboardReachesIt) {
    const QColor accent(0x0A, 0x66, 0xD8);
    ColorWindow window(sidebarGrey, {240, 110});
    auto* first = new MVSidebarItem(MVIcon::folder, QStringLiteral("Overview"), std::nullopt, false,
                                    std::nullopt, {}, window.get());
    first->setGeometry(16, 20, 200, first->sizeHint().height());
    auto* second = new MVSidebarItem(MVIcon::folder, QStringLiteral("Large Files"), std::nullopt, false,
                                     std::nullopt, {}, window.get());
    second->setGeometry(16, 60, 200, second->sizeHint().height());
    window.show();
    const auto ringAbove = [&](const MVSidebarItem* item, const QString& name) {
        const QImage image = testing::grab(*window, name);
        return near(image.pixelColor(item->x() + item->width() / 2, item->y() - 1), accent, 2);
    };

    focusingClick(second);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_FALSE(second->focusShown());
    EXPECT_FALSE(ringAbove(second, QStringLiteral("focus-ring-sidebar-clicked")));

    testing::pressKey(second, Qt::Key_Backtab);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_TRUE(first->focusShown());
    EXPECT_TRUE(ringAbove(first, QStringLiteral("focus-ring-sidebar-backtab")));
}

TEST(FocusRingOrigin, FocusQtHandsOnFromADisabledOrHiddenControlGoesBackToTheWindow) {
    const struct {
        const char* name;
        std::function<void(QWidget*)> takeAway;
    } cases[] = {
        {"disabled", [](QWidget* control) { control->setEnabled(false); }},
        {"hidden", [](QWidget* control) { control->hide(); }},
        {"container-hidden", [](QWidget* control) { control->parentWidget()->hide(); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ButtonRow row;
        // The last button sits in a container of its own.
        auto* holder = new QWidget(row.window.get());
        auto* last = new MVButton(QStringLiteral("Elsewhere"), primaryStyle(), holder);
        holder->setGeometry(30, 80, 120, 30);
        holder->show();
        row.tab();
        row.tab();
        ASSERT_TRUE(row.buttons[1]->hasFocus());
        EXPECT_TRUE(row.ringOn(row.buttons[1], QStringLiteral("focus-ring-before-%1").arg(each.name)));
        QWidget* taken =
            QString::fromLatin1(each.name) == QLatin1String("container-hidden") ? last : row.buttons[1];
        if (taken == last) {
            row.tab();
            row.tab();
            ASSERT_TRUE(last->hasFocus());
        }

        each.takeAway(taken);
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
        for (const MVButton* button : row.buttons) {
            if (button->isVisible() && button->isEnabled()) {
                EXPECT_FALSE(row.ringOn(button, QStringLiteral("focus-ring-after-%1").arg(each.name)));
            }
        }
        // The next Tab starts from the window, and is the keyboard's.
        row.tab();
        ASSERT_EQ(QApplication::focusWidget(), row.buttons[0]);
        EXPECT_TRUE(row.ringOn(row.buttons[0], QStringLiteral("focus-ring-next-tab-%1").arg(each.name)));
    }
}

// While another window is active, Qt moves the focus of a control disabled
// or hidden without any focus event: a disabled one's to the next control,
// a hidden one's to the control after it once its window is back. Neither
// is the user's: on the window's return nothing is focused, and the next
// Tab starts from the window. A control the program focuses meanwhile
// takes it on return, with its ring.
TEST(FocusRingOrigin, FocusQtMovesWhileTheWindowIsInactiveGoesBackToTheWindowOnItsReturn) {
    const struct {
        const char* name;
        std::function<void(ButtonRow&)> meanwhile;
        int focused;  // the button focused on return; -1: none
    } cases[] = {
        {"disabled", [](ButtonRow& row) { row.buttons[1]->setEnabled(false); }, -1},
        // Qt's own pick goes too, and Qt moves on to the row's first.
        {"disabled with the control after it",
         [](ButtonRow& row) {
             row.buttons[1]->setEnabled(false);
             row.buttons[2]->setEnabled(false);
         },
         -1},
        {"hidden", [](ButtonRow& row) { row.buttons[1]->hide(); }, -1},
        {"container-hidden", [](ButtonRow& row) { row.buttons[1]->parentWidget()->hide(); }, -1},
        {"focused by the program",
         [](ButtonRow& row) {
             row.buttons[1]->setEnabled(false);
             row.buttons[0]->setFocus(Qt::OtherFocusReason);
         },
         0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ButtonRow row;
        row.tab();
        row.tab();
        ASSERT_TRUE(row.buttons[1]->hasFocus());
        ColorWindow other(sidebarGrey);
        other.show();
        ASSERT_EQ(QApplication::activeWindow(), other.get());
        each.meanwhile(row);
        QCoreApplication::processEvents();

        QApplication::setActiveWindow(row.window.get());
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), row.window.get());
        if (each.focused < 0) {
            EXPECT_EQ(QApplication::focusWidget(), nullptr);
            for (const MVButton* button : row.buttons) {
                if (button->isVisible() && button->isEnabled()) {
                    EXPECT_FALSE(row.ringOn(button, QStringLiteral("focus-ring-returned-%1").arg(each.name)));
                }
            }
            // The next Tab starts from the window (the row, all hidden, has
            // nothing to take it).
            row.tab();
            EXPECT_EQ(QApplication::focusWidget(), row.buttons[0]->isVisible() ? row.buttons[0] : nullptr);
        } else {
            const MVButton* focused = row.buttons[each.focused];
            EXPECT_EQ(QApplication::focusWidget(), focused);
            EXPECT_TRUE(row.ringOn(focused, QStringLiteral("focus-ring-returned-%1").arg(each.name)));
        }
    }
}

TEST(FocusRingOrigin, AWindowActivatedWithNothingFocusedKeepsNothingFocusedButADialogTakesItsFirstControl) {
    ButtonRow row;
    ColorWindow other(sidebarGrey);
    other.show();
    QApplication::setActiveWindow(other.get());
    ASSERT_EQ(row.window->focusWidget(), nullptr);

    // Qt hands the activated window to its first control; nothing there was
    // chosen, so the focus goes back to the window.
    QApplication::setActiveWindow(row.window.get());
    ASSERT_EQ(QApplication::activeWindow(), row.window.get());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(row.ringOn(row.buttons[0], QStringLiteral("focus-ring-activated-unfocused")));
    // The first Tab then lands on the first control, with its ring.
    row.tab();
    ASSERT_EQ(QApplication::focusWidget(), row.buttons[0]);
    EXPECT_TRUE(row.ringOn(row.buttons[0], QStringLiteral("focus-ring-activated-first-tab")));

    // A dialog wants its first control at once (without a ring).
    QDialog dialog;
    auto* layout = new QHBoxLayout(&dialog);
    auto* first = new MVButton(QStringLiteral("First"), primaryStyle());
    layout->addWidget(first);
    layout->addWidget(new MVButton(QStringLiteral("Second"), primaryStyle()));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_FALSE(mvHasKeyboardFocus(first));
}

}  // namespace
}  // namespace mvdesign
