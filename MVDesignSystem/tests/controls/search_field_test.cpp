// Search fields in a window, grabbed whole with their rings: the fixed
// height, the placeholder, each edit written to the owner's binding, the
// accent border and ring that follow the line edit's focus or a forced
// focus, and the placeholder as the accessible name.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::accent;
using testing::sidebarGrey;
using testing::text3;

// Hands the target a press and a release per character through sendEvent, which delivers at once
// and goes past the window system, so the target needs neither focus nor a visible window. The key
// code is the distance from 'a' added to Key_A: 'c' is 2 further, giving Key_C. That holds for
// lowercase a to z; other characters would carry their own text but a key code that does not
// belong to them.
void type(QWidget* target, const QString& text) {
    for (QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (character.unicode() - u'a'), Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (character.unicode() - u'a'), Qt::NoModifier,
                          QString(character));
        QCoreApplication::sendEvent(target, &release);
    }
}

// GoogleTest builds a new fixture for each test, so focus, theme, font and forced states set on
// one window never reach the next test.
class SearchFieldWindow : public ::testing::Test {
protected:
    // Places the field by hand, without a layout, so pixel positions can be worked out from its
    // corner at (20, 20). The height comes from the size hint, since setGeometry would impose any
    // number given here. The window is the field's parent and deletes it; callers just borrow the
    // pointer.
    MVSearchField* place(MVBinding<QString> binding) {
        auto* field = new MVSearchField(QStringLiteral("Search"), std::move(binding), window.get());
        field->setGeometry(20, 20, 200, field->sizeHint().height());
        window.show();
        return field;
    }

    // With a field 24 high and 200 wide at (20, 20), this size leaves 20 pixels of grey on every
    // side, so a ring drawn outside the field still lands inside the grab.
    ColorWindow window{sidebarGrey, {240, 64}};
};

TEST_F(SearchFieldWindow, Is24HighWhateverTheFontAround) {
    // Qt hands a window's font down to children that set none of their own. At 20 pixels it would
    // show up in the field's height and in the line edit's font if either followed it.
    QFont large = window->font();
    large.setPixelSize(20);
    window->setFont(large);
    auto* column = new QVBoxLayout(window.get());
    QString text;
    auto* field = new MVSearchField(QStringLiteral("Search"), MVBinding<QString>::to(text));
    // The field is built without a parent; adding it to the window's layout makes the window its
    // parent and owner.
    column->addWidget(field);
    // Showing the window runs the layout, so the geometry below is read after this step.
    window.show();
    testing::grab(*window, QStringLiteral("search-field-large-font"));
    EXPECT_EQ(field->height(), 24);
    EXPECT_EQ(field->lineEdit()->font().pixelSize(), MVFont::body().pixelSize());
    EXPECT_GE(field->lineEdit()->y(), 0);
    // QRect's bottom is the last row inside, so a field 24 high ends at row 23, not 24.
    EXPECT_LE(field->lineEdit()->geometry().bottom(), 23);
}

TEST_F(SearchFieldWindow, EmptyShowsThePlaceholderInText3) {
    QString text;
    MVSearchField* field = place(MVBinding<QString>::to(text));
    const QImage image = testing::grab(*window, QStringLiteral("search-field-empty"));
    // The grab covers the whole window, so the line edit's corner is mapped from the field's
    // coordinates to the window's before pixels are looked up.
    const QRect edit(field->lineEdit()->mapTo(window.get(), QPoint(0, 0)), field->lineEdit()->size());
    // Smoothed glyph edges are blends of text and background, so no fixed pixel can be trusted to
    // have the text colour. The darkest pixel in the line edit comes from a fully covered stroke,
    // and with empty text the placeholder is what supplies it.
    QColor darkest = Qt::white;
    for (int y = edit.top(); y <= edit.bottom(); ++y) {
        for (int x = edit.left(); x <= edit.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < darkest.lightness()) darkest = image.pixelColor(x, y);
        }
    }
    EXPECT_TRUE(near(darkest, text3, 2)) << darkest.name().toStdString();
    // The field's face and resting border.
    EXPECT_TRUE(near(image.pixelColor(field->x() + 100, field->y() + 12), Qt::white, 2) ||
                edit.contains(field->x() + 100, field->y() + 12));
    // A resting border is a grey, with red and blue close together. Comparing the channels tells
    // it from the accent border, where blue leads red by more than 60, without fixing the exact
    // grey.
    const QColor resting = image.pixelColor(field->x() + 100, field->y());
    EXPECT_LT(std::abs(resting.blue() - resting.red()), 8);
    EXPECT_TRUE(near(image.pixelColor(field->x() + 100, field->y() - 2), sidebarGrey, 2));
}

// Switched to the dark theme after it was built, the field and the line
// edit's placeholder and text follow.
TEST_F(SearchFieldWindow, FollowsTheThemeItIsSwitchedTo) {
    QString text;
    MVSearchField* field = place(MVBinding<QString>::to(text));
    setTheme(window.get(), MVTheme::dark);
    const QImage image = testing::grab(*window, QStringLiteral("search-field-dark"));
    const QRect edit(field->lineEdit()->mapTo(window.get(), QPoint(0, 0)), field->lineEdit()->size());
    // Near the right end of the line edit the short placeholder has no glyphs, so this pixel is
    // the dark face itself.
    EXPECT_TRUE(near(image.pixelColor(edit.right() - 2, edit.center().y()), QColor(44, 44, 47), 2));
    // The search for the darkest pixel turned round: on a dark face the most fully covered stroke
    // is the brightest one.
    QColor brightest = Qt::black;
    for (int y = edit.top(); y <= edit.bottom(); ++y) {
        for (int x = edit.left(); x <= edit.right(); ++x) {
            if (image.pixelColor(x, y).lightness() > brightest.lightness()) brightest = image.pixelColor(x, y);
        }
    }
    EXPECT_TRUE(near(brightest, QColor(163, 163, 170), 2)) << brightest.name().toStdString();
    // Nothing is typed here, so the grab shows no text in this colour and the palette is asked
    // instead.
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), QColor(242, 242, 245));
}

TEST_F(SearchFieldWindow, TypingWritesEachEditIntoTheBinding) {
    QString text;
    std::vector<QString> writes;
    // The setter logs the value and also stores it, so the getter returns what was last written
    // and the field and its owner stay in agreement between keys.
    MVSearchField* field = place({[&text] { return text; },
                                  [&text, &writes](const QString& value) {
                                      writes.push_back(value);
                                      text = value;
                                  }});
    field->lineEdit()->setFocus();
    type(field->lineEdit(), QStringLiteral("abc"));
    // A write carries the whole text after the key, not the character typed, and there is one per
    // key.
    EXPECT_EQ(writes, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")}));
    testing::grab(*window, QStringLiteral("search-field-typed"));
    // What the owner sets is shown and written nowhere.
    field->setText(QStringLiteral("cache"));
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("cache"));
    // Still the three writes from typing: setText changed the line edit without calling the
    // setter, which keeps an owner's own update from coming back to it as an edit.
    EXPECT_EQ(writes.size(), 3u);

    // A constant binding keeps the field on its text.
    auto* fixed = new MVSearchField(QStringLiteral("Search"), MVBinding<QString>::constant(QStringLiteral("x")),
                                    window.get());
    EXPECT_EQ(fixed->text(), QStringLiteral("x"));
    type(fixed->lineEdit(), QStringLiteral("b"));
    // A constant binding has nowhere to put the edit, so the typed "b" must not remain in the
    // field.
    EXPECT_EQ(fixed->text(), QStringLiteral("x"));
}

TEST_F(SearchFieldWindow, FocusTurnsTheBorderAccentWithATouchingRingAndLeavingRestoresBoth) {
    QString text;
    MVSearchField* field = place(MVBinding<QString>::to(text));
    // Halfway along the top edge, well clear of the rounded corners, where border and ring run
    // straight.
    const int x = field->x() + 100;
    field->lineEdit()->setFocus();
    // Stops the test here if focus was not gained, since the pixel checks below would then fail
    // for a reason that has nothing to do with drawing.
    ASSERT_TRUE(field->lineEdit()->hasFocus());
    QImage image = testing::grab(*window, QStringLiteral("search-field-focused"));
    EXPECT_TRUE(field->focusShown());
    // The half-pixel accent border over white, then the ring from the edge out.
    const QColor border = image.pixelColor(x, field->y());
    EXPECT_GT(border.blue() - border.red(), 60);
    // The three rows directly above the field are accent and the fourth is the window again: a
    // ring 3 pixels wide with no gap.
    for (int out = 1; out <= 3; ++out) EXPECT_TRUE(near(image.pixelColor(x, field->y() - out), accent, 2)) << out;
    EXPECT_TRUE(near(image.pixelColor(x, field->y() - 4), sidebarGrey, 2));
    EXPECT_TRUE(near(image.pixelColor(field->x() - 2, field->y() + 12), accent, 2));

    field->lineEdit()->clearFocus();
    image = testing::grab(*window, QStringLiteral("search-field-left"));
    const QColor resting = image.pixelColor(x, field->y());
    EXPECT_LT(std::abs(resting.blue() - resting.red()), 8);
    // White would also pass the grey check above; staying below 250 shows that a border is still
    // drawn.
    EXPECT_LT(resting.red(), 250);
    EXPECT_TRUE(near(image.pixelColor(x, field->y() - 2), sidebarGrey, 2));

    // Clicking the magnifier is clicking into the field.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 12), field->mapToGlobal(QPointF(10, 12)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press goes to the field itself, not to its line edit. Focus was cleared earlier, so the
    // line edit can have it afterwards just because the field passed it on.
    QCoreApplication::sendEvent(field, &press);
    EXPECT_TRUE(field->lineEdit()->hasFocus());
}

TEST_F(SearchFieldWindow, ForcedFocusDrawsFocusedWithoutFocus) {
    QString text;
    MVSearchField* field = place(MVBinding<QString>::to(text));
    mvForceInteraction(field, MVInteraction::focus);
    const QImage image = testing::grab(*window, QStringLiteral("search-field-forced-focus"));
    // No focus was given, so the ring and border below can come from the forced state alone.
    EXPECT_FALSE(field->lineEdit()->hasFocus());
    EXPECT_TRUE(near(image.pixelColor(field->x() + 100, field->y() - 2), accent, 2));
    const QColor border = image.pixelColor(field->x() + 100, field->y());
    EXPECT_GT(border.blue() - border.red(), 60);
}

TEST_F(SearchFieldWindow, ThePlaceholderIsTheAccessibleName) {
    QString text;
    MVSearchField* field = place(MVBinding<QString>::to(text));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(field->lineEdit());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::EditableText);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Search"));
    // The field holds the line edit as its one element; the magnifier is none.
    QAccessibleInterface* fieldElement = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(fieldElement, nullptr);
    ASSERT_EQ(fieldElement->childCount(), 1);
    // Qt keeps one accessible interface per object, so comparing the pointers shows that the child
    // is this very line edit.
    EXPECT_EQ(fieldElement->child(0), element);
}

}  // namespace
}  // namespace mvdesign
