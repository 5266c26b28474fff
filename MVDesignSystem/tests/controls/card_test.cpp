// Radio cards and setup cards in a window, grabbed whole: the card chrome
// and the radio dot by selection, names joined from the texts, the action
// on click and Space, cards that grow with wrapped texts, and setup cards
// whose checkbox takes no focus and flips the binding once per toggle.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/storage.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;
using testing::Storage;

using testing::accent;
using testing::selOverWhite;
using testing::sepStrongOverWhite;
using testing::sidebarGrey;
using testing::white;

// The outline of the unselected radio dot.
const QColor checkBorder(168, 168, 168);

const QString balancedMessage = QStringLiteral("Removes caches and logs, keeps downloads.");

// Shows a selected and an unselected card in one picture and runs the same samples on both, each
// with its own expected colours.
TEST(RadioCard, SelectedHasTheSelFillAnAccentBorderAndAThickDotRing) {
    ColorWindow window(white, {320, 170});
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(10, 10, 10, 10);
    auto* selected = new MVRadioCard(QStringLiteral("Balanced"), QStringLiteral("Recommended"), balancedMessage, true);
    auto* unselected = new MVRadioCard(QStringLiteral("Careful"), std::nullopt, balancedMessage, false);
    // The cards are made without a parent; adding them to the layout makes them children of the
    // window, which then owns them.
    layout->addWidget(selected);
    layout->addWidget(unselected);
    // The stretch takes the height left over, so the cards keep their own heights and are not
    // pulled apart to fill the window.
    layout->addStretch();
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("radio-card-selected-unselected"));
    struct Case {
        MVRadioCard* card;
        QColor fill;
        QColor border;
    };
    for (const Case& test : {Case{selected, selOverWhite, accent}, Case{unselected, white, sepStrongOverWhite}}) {
        const QRect card = test.card->geometry();
        const bool isSelected = test.card->isSelected();
        // Near the top right corner, but far enough in to miss the curve and the border and high
        // enough to miss the texts.
        EXPECT_TRUE(near(image.pixelColor(card.right() - 12, card.top() + 4), test.fill, 2)) << isSelected;
        // The border lies in the card's outermost row and column, sampled at the middle of the
        // sides, where it is straight.
        EXPECT_TRUE(near(image.pixelColor(card.center().x(), card.top()), test.border, 2)) << isSelected;
        EXPECT_TRUE(near(image.pixelColor(card.left(), card.center().y()), test.border, 2)) << isSelected;
        // The dot: 14 pixels at 12 from the leading edge, 1 below the
        // 10-pixel top padding.
        const QPoint dot = card.topLeft() + QPoint(12, 11);
        // The centre of the 14-pixel dot. It is white in both states; what changes is the ring
        // around it.
        const QPoint middle = dot + QPoint(7, 7);
        EXPECT_TRUE(near(image.pixelColor(middle), white, 2)) << isSelected;
        // The outermost column is the circle's smoothed edge.
        if (isSelected) {
            // Columns 1 to 3 are solid accent and column 5 is white, so the ring is about 4 pixels
            // thick.
            for (int x = 1; x < 4; ++x) EXPECT_TRUE(near(image.pixelColor(dot + QPoint(x, 7)), accent, 2)) << x;
            EXPECT_TRUE(near(image.pixelColor(dot + QPoint(5, 7)), white, 2));
        } else {
            const QColor edge = image.pixelColor(dot + QPoint(0, 7));
            // The smoothing mixes the outline with what surrounds it, hence the wide tolerance of
            // 24. Column 2 is already white, so this outline is much thinner than the selected
            // ring. The measured colour is printed if the check fails.
            EXPECT_TRUE(near(edge, checkBorder, 24)) << edge.red() << "," << edge.green() << "," << edge.blue();
            EXPECT_TRUE(near(image.pixelColor(dot + QPoint(2, 7)), white, 2));
        }
    }
}

// A missing note and an empty one must give the same name, and an empty message must leave no
// trailing comma. With both absent, the title stands alone.
TEST(RadioCard, ItsNameJoinsTitleNoteAndMessageLeavingOutWhatIsEmpty) {
    struct Case {
        std::optional<QString> note;
        QString message;
        QString name;
    };
    const QString recommended = QStringLiteral("Recommended");
    const Case cases[] = {
        {recommended, balancedMessage, QStringLiteral("Balanced, Recommended, ") + balancedMessage},
        {std::nullopt, balancedMessage, QStringLiteral("Balanced, ") + balancedMessage},
        {QString(), balancedMessage, QStringLiteral("Balanced, ") + balancedMessage},
        {recommended, QString(), QStringLiteral("Balanced, Recommended")},
        {std::nullopt, QString(), QStringLiteral("Balanced")},
    };
    for (const Case& test : cases) {
        MVRadioCard card(QStringLiteral("Balanced"), test.note, test.message, false);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&card);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), test.name);
        EXPECT_EQ(element->role(), QAccessible::Button);
        // The texts inside have no elements of their own, because the card's name already contains
        // them.
        EXPECT_EQ(element->childCount(), 0);
    }
}

// Each way of activating the card must add exactly one call, so the counter goes 1, 2, 3, 4. The
// card is selected from the start, which shows that a selected card still responds.
TEST(RadioCard, AClickSpaceAndThePressActionCallTheActionAlsoWhenSelected) {
    ColorWindow window(white, {320, 120});
    int calls = 0;
    auto* card = new MVRadioCard(QStringLiteral("Balanced"), QStringLiteral("Recommended"), balancedMessage, true,
                                 [&calls] { ++calls; }, window.get());
    card->setGeometry(10, 10, 300, 70);
    window.show();
    testing::click(card);
    EXPECT_EQ(calls, 1);
    // On the texts too: the whole card is the target.
    testing::click(card, QPointF(60, 18));
    EXPECT_EQ(calls, 2);
    card->setFocus();
    EXPECT_TRUE(card->hasFocus());
    EXPECT_TRUE(testing::pressSpace(card));
    EXPECT_EQ(calls, 3);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(card);
    // Selection is exposed as the element's selected state, while its role stays that of a button.
    EXPECT_TRUE(element->state().selected);
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls, 4);
    // The owner decides the selection.
    EXPECT_TRUE(card->isSelected());
    // The element follows the change at once, without being queried again.
    card->setSelected(false);
    EXPECT_FALSE(element->state().selected);
}

// Both cards get the same width from the layout and differ only in their texts, so the extra
// height comes from the wrapped message. The window is narrow enough for the long one to need
// several lines.
TEST(RadioCard, ALongMessageWrapsAndMakesTheCardTaller) {
    ColorWindow window(white, {260, 400});
    auto* layout = new QVBoxLayout(window.get());
    auto* shortCard = new MVRadioCard(QStringLiteral("Quick"), std::nullopt, QStringLiteral("Caches only."), false);
    auto* longCard = new MVRadioCard(QStringLiteral("Thorough"), std::nullopt,
                                     QStringLiteral("Removes caches, logs, old downloads, leftovers of removed "
                                                    "applications and the contents of the Trash."),
                                     false);
    layout->addWidget(shortCard);
    layout->addWidget(longCard);
    layout->addStretch();
    window.show();
    testing::grab(*window, QStringLiteral("radio-card-wrapping"));
    // The heights are read after the grab, once the layout has been applied.
    EXPECT_GE(longCard->height(), shortCard->height() + 30);
}

TEST(RadioCard, TheDotHasNoElement) {
    MVRadioDot dot(true);
    EXPECT_EQ(dot.size(), QSize(14, 14));
    // The dot is decoration. The card's element reports the selection, so a second one here would
    // announce it twice.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&dot), nullptr);
}

TEST(RadioCard, FocusDrawsARingOfRadiusEightTouchingTheCard) {
    ColorWindow window(sidebarGrey, {320, 120});
    auto* card = new MVRadioCard(QStringLiteral("Balanced"), std::nullopt, balancedMessage, false, {}, window.get());
    card->setGeometry(10, 20, 300, 70);
    window.show();
    card->setFocus();
    const QImage image = testing::grab(*window, QStringLiteral("radio-card-focused"));
    const int x = card->x() + 150;
    // With the card's top at y = 20, rows 19, 18 and 17 are ring and row 16 is the window again: 3
    // pixels wide with no gap to the card.
    for (int above = 1; above <= 3; ++above) EXPECT_TRUE(near(image.pixelColor(x, card->y() - above), accent, 2));
    EXPECT_TRUE(near(image.pixelColor(x, card->y() - 4), sidebarGrey, 2));
}

// Checks both kinds of card together, since they are expected to show focus in the same way.
TEST(CardChrome, ForcedFocusDrawsTheRingWithoutFocusAndOtherForcedStatesHideIt) {
    ColorWindow window(sidebarGrey, {320, 200});
    auto* radio = new MVRadioCard(QStringLiteral("Balanced"), std::nullopt, balancedMessage, true, {}, window.get());
    radio->setGeometry(10, 20, 300, 70);
    auto* setup = new MVSetupCard(MVIcon::folder, QStringLiteral("Caches"), QStringLiteral("Safe to remove"),
                                  MVBinding<bool>::constant(false), window.get());
    setup->setGeometry(10, 120, 300, 50);
    window.show();
    // Two pixels above the card is the middle row of the 3-pixel ring, so the test does not depend
    // on its edges.
    const auto ringAbove = [](const QImage& image, const QWidget* card) {
        return near(image.pixelColor(card->x() + 150, card->y() - 2), accent, 2);
    };
    // Neither card is given focus before this, so the two rings come from the forced state.
    mvForceInteraction(window.get(), MVInteraction::focus);
    QImage image = testing::grab(*window, QStringLiteral("cards-forced-focus"));
    EXPECT_TRUE(ringAbove(image, radio));
    EXPECT_TRUE(ringAbove(image, setup));
    for (MVInteraction other : {MVInteraction::normal, MVInteraction::hover, MVInteraction::pressed}) {
        mvForceInteraction(window.get(), other);
        // The casts give the list one common element type. Each card in turn takes real focus, so
        // its ring would show if the forced state did not hide it.
        for (QWidget* card : {static_cast<QWidget*>(radio), static_cast<QWidget*>(setup)}) {
            card->setFocus();
            image = testing::grab(*window, QStringLiteral("cards-forced-%1").arg(int(other)));
            EXPECT_FALSE(ringAbove(image, card)) << int(other);
        }
    }
}

// Uses one card that is on and one that is off, so the same picture serves for the heights and for
// the colours of both states.
TEST(SetupCard, ItIsAtLeast44HighAndTallerWhenItsSubtitleWraps) {
    ColorWindow window(white, {260, 300});
    auto* layout = new QVBoxLayout(window.get());
    auto* oneLine = new MVSetupCard(MVIcon::folder, QStringLiteral("Caches"), QStringLiteral("Safe to remove"),
                                    MVBinding<bool>::constant(true));
    auto* wrapped = new MVSetupCard(MVIcon::folder, QStringLiteral("Developer files"),
                                    QStringLiteral("Build products, package caches and simulator images that "
                                                   "tools make again when needed"),
                                    MVBinding<bool>::constant(false));
    layout->addWidget(oneLine);
    layout->addWidget(wrapped);
    layout->addStretch();
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("setup-card-on-off"));
    EXPECT_GE(oneLine->height(), 44);
    // Both cards have the same width, so the longer subtitle has to wrap and the card has to grow
    // by at least 10 pixels.
    EXPECT_GE(wrapped->height(), oneLine->height() + 10);
    // On: the sel fill, an accent border and a checked box; off: surface,
    // a sepStrong border and an empty box.
    const QRect on = oneLine->geometry();
    EXPECT_TRUE(near(image.pixelColor(on.right() - 6, on.top() + 4), selOverWhite, 2));
    EXPECT_TRUE(near(image.pixelColor(on.center().x(), on.top()), accent, 2));
    const QRect off = wrapped->geometry();
    EXPECT_TRUE(near(image.pixelColor(off.right() - 6, off.top() + 4), white, 2));
    EXPECT_TRUE(near(image.pixelColor(off.center().x(), off.top()), sepStrongOverWhite, 2));
    EXPECT_EQ(oneLine->checkbox()->state(), MVCheckState::on);
    EXPECT_EQ(wrapped->checkbox()->state(), MVCheckState::off);
    // A point 1 pixel in from the checkbox's left edge and 7 down, translated to window
    // coordinates. In a checked box it is filled with accent.
    const QPoint box = oneLine->checkbox()->mapTo(window.get(), QPoint(1, 7));
    EXPECT_TRUE(near(image.pixelColor(box), accent, 2));
}

TEST(SetupCard, TabStopsOnceOnEachCardAndNeverOnACheckbox) {
    ColorWindow window(white, {300, 260});
    auto* layout = new QVBoxLayout(window.get());
    // Gives the Tab sequence a known start ahead of the first card.
    auto* start = new MVButton(QStringLiteral("Start"), {});
    layout->addWidget(start);
    QList<MVSetupCard*> cards;
    for (const QString& title : {QStringLiteral("Caches"), QStringLiteral("Logs"), QStringLiteral("Downloads")}) {
        cards.append(new MVSetupCard(MVIcon::folder, title, QStringLiteral("Subtitle"),
                                     MVBinding<bool>::constant(false)));
        layout->addWidget(cards.back());
    }
    window.show();
    start->setFocus();
    // The key goes to whichever widget has the focus now, so the steps chain: Start, Caches, Logs,
    // Downloads. Had a checkbox taken a stop, the next comparison would find it in place of the
    // card.
    for (MVSetupCard* card : cards) {
        EXPECT_EQ(card->checkbox()->focusPolicy(), Qt::NoFocus);
        testing::pressTab(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget(), card) << card->title().toStdString();
    }
}

// Goes through four ways of toggling on one card. The value alternates true, false, true, false
// while the writes count 1 to 4.
TEST(SetupCard, ACardClickACheckboxClickSpaceAndTheToggleActionEachFlipOnce) {
    ColorWindow window(white, {300, 100});
    // Counts writes as well as holding the value. Two flips for one click would leave the value as
    // it was, and only the count would show them.
    Storage<bool> storage;
    auto* card = new MVSetupCard(MVIcon::folder, QStringLiteral("Caches"), QStringLiteral("Safe to remove"),
                                 storage.binding(), window.get());
    card->setGeometry(10, 10, 280, 50);
    window.show();
    testing::click(card, QPointF(200, 25));
    EXPECT_EQ(storage.writes, 1);
    EXPECT_TRUE(storage.value);
    EXPECT_EQ(card->checkbox()->state(), MVCheckState::on);
    // The checkbox lies inside the card, so this click could be handled by both. One more write
    // shows that only one of them acted.
    testing::click(card->checkbox());
    EXPECT_EQ(storage.writes, 2);
    EXPECT_FALSE(storage.value);
    card->setFocus();
    EXPECT_TRUE(testing::pressSpace(card));
    EXPECT_EQ(storage.writes, 3);
    EXPECT_TRUE(storage.value);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(element, nullptr);
    // The state is also given as text, "on" or "off", and must match the stored value after each
    // toggle.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("on"));
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(storage.writes, 4);
    EXPECT_FALSE(storage.value);
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("off"));
}

TEST(SetupCard, ItsElementIsACheckBoxNamedByTitleAndSubtitle) {
    for (const QString& subtitle : {QStringLiteral("Safe to remove"), QString()}) {
        MVSetupCard card(MVIcon::folder, QStringLiteral("Caches"), subtitle, MVBinding<bool>::constant(true));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&card);
        ASSERT_NE(element, nullptr);
        // The card as a whole takes the role of the check box. The real checkbox inside adds no
        // element, so the setting is announced once.
        EXPECT_EQ(element->role(), QAccessible::CheckBox);
        EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Caches, ") + subtitle);
        EXPECT_EQ(element->childCount(), 0);
    }
}

}  // namespace
}  // namespace mvdesign
