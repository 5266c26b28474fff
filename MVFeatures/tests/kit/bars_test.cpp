// The section and second-generation bars grabbed 800 wide: their heights,
// the hairline in their first or last pixel row on the toolbar colour,
// what gives way when a title is long, the selection bar's buttons and
// summary element, and the search field's clear button and border.
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SheetInvokerModifier.h"
#include "kit_support.h"

namespace mvfeatures {
namespace {

using mvdesign::MVColorToken;
using mvdesign::testing::near;
using namespace mvfeatures::testing;

// Too long to fit beside the other contents of an 800-wide bar. One test expects the subtitle to
// be cut in its favour, the other expects this title itself to be cut.
const QString longTitle = QStringLiteral(
    "Downloads, Desktop, Documents and every other folder the scan looked at in this very long title");

// The bar alone in an 800-wide window, grabbed.
class Bars : public ::testing::Test {
protected:
    // Takes a bar created without a parent and hands it to a fresh window, which then owns it, so
    // the tests never delete it. The bar goes in before the window is shown, because Qt shows
    // children along with their parent but leaves a child added to a visible window hidden.
    template <typename Bar>
    QImage grabBar(Bar* bar, const QString& name) {
        window = lightWindow({800, 100});
        bar->setParent(window.get());
        // Only the width is imposed. The bar keeps the height it already has, so the height checks
        // measure the bar and not the 100-high window.
        bar->setGeometry(0, 0, 800, bar->height());
        showActive(window.get());
        return mvdesign::testing::grab(*bar, name);
    }

    // The hairline fills row `y` and the toolbar colour the rest.
    void expectHairlineRow(const QImage& image, QWidget* bar, int y) {
        const QColor toolbar = fillOf(MVColorToken::toolbar, bar);
        // Pins the reference colour itself first, since the row checks below would prove little
        // against a wrong one.
        EXPECT_TRUE(near(toolbar, QColor(0xFB, 0xFB, 0xFC))) << toolbar.name().toStdString();
        // The separator is laid over the toolbar colour, because a grabbed pixel shows the blend
        // of the two.
        const QColor line = composite(fillOf(MVColorToken::sep, bar), toolbar);
        // Both ends and the middle of an 800-wide row, whose last column is 799, so a line that is
        // inset at either side fails.
        for (const int x : {0, 400, 799}) {
            EXPECT_TRUE(near(image.pixelColor(x, y), line, 2)) << x << "," << y;
        }
        // Away from the content, every other row is the toolbar colour.
        for (int row = 0; row < image.height(); ++row) {
            if (row == y) continue;
            // The rows next to the hairline are checked too, so a line two pixels thick fails
            // here.
            EXPECT_TRUE(near(image.pixelColor(2, row), toolbar, 1)) << "row " << row;
        }
    }

    // Owns the bar grabbed last. A second grabBar replaces the window and deletes the earlier bar
    // with it, so finish with one bar before grabbing the next.
    std::unique_ptr<QWidget> window;
};

// With 53 rows the last one is row 52. Each bar is checked completely before the next grab, which
// destroys it.
TEST_F(Bars, TopBarsAre53HighWithTheHairlineInTheirLastRow) {
    auto* section = new SectionToolbar(QStringLiteral("Cleanup"), QStringLiteral("1,204 items · 3.2 GB"), nullptr);
    const QImage sectionImage = grabBar(section, QStringLiteral("kit-section-toolbar"));
    // An ASSERT and not an EXPECT: the row checks that follow read pixels by index and need the
    // image to be this high.
    ASSERT_EQ(sectionImage.height(), 53);
    expectHairlineRow(sectionImage, section, 52);

    auto* d2 = new D2Toolbar(QStringLiteral("Large Files"), QStringLiteral("312 files · 48 GB"), nullptr, nullptr);
    const QImage d2Image = grabBar(d2, QStringLiteral("kit-d2-toolbar"));
    ASSERT_EQ(d2Image.height(), 53);
    expectHairlineRow(d2Image, d2, 52);
}

// The same row check as for the top bars, with row 0 as the hairline. The two bottom bars differ
// in height by one pixel, 53 against 52, so each has its own number.
TEST_F(Bars, BottomBarsKeepTheHairlineInTheirFirstRow) {
    auto* d2 = new D2BottomBar(QStringLiteral("3 selected here · 12 MB"), QStringLiteral("All lists: 3 items"),
                               QStringLiteral("Review…"), false, [] {}, nullptr);
    const QImage d2Image = grabBar(d2, QStringLiteral("kit-d2-bottom-bar"));
    ASSERT_EQ(d2Image.height(), 53);
    expectHairlineRow(d2Image, d2, 0);

    // The two flags are none-here and review-disabled, in that order. With both set, this grab
    // shows the bar with nothing to act on.
    auto* selection = new SelectionBottomBar(QStringLiteral("Nothing selected here"),
                                             QStringLiteral("All sections: 0 items · Zero KB estimated"), true, true,
                                             QStringLiteral("Review 0 Items…"), [] {}, [] {});
    const QImage selectionImage = grabBar(selection, QStringLiteral("kit-selection-bottom-bar"));
    ASSERT_EQ(selectionImage.height(), 52);
    expectHairlineRow(selectionImage, selection, 0);
}

TEST_F(Bars, ALongD2TitleStaysWholeWhileItsSubtitleGivesWay) {
    // A plain widget of fixed size takes 200 of the 800 pixels, so the title and subtitle cannot
    // both fit in what is left.
    auto* search = new QWidget;
    search->setFixedSize(200, 24);
    auto* bar = new D2Toolbar(longTitle, QStringLiteral("312 files · 48 GB in 14 folders"), nullptr, search);
    grabBar(bar, QStringLiteral("kit-d2-toolbar-long-title"));
    EXPECT_EQ(bar->titleView()->shownText(), longTitle);
    // The shown text could be whole and still be clipped by a view that is too narrow, so the
    // width is checked against the size hint as well.
    EXPECT_GE(bar->titleView()->width(), bar->titleView()->sizeHint().width());
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(bar->subView()->shownText().endsWith(QChar(0x2026))) << bar->subView()->shownText().toStdString();
}

// The opposite of the D2 bar: here the title has no subtitle to shorten, so it is the title that
// gives way to the 300-wide trailing widget.
TEST_F(Bars, ALongSectionTitleEndsInAnEllipsis) {
    auto* trailing = new QWidget;
    trailing->setFixedSize(300, 24);
    auto* bar = new SectionToolbar(longTitle, std::nullopt, trailing);
    grabBar(bar, QStringLiteral("kit-section-toolbar-long-title"));
    // Without a subtitle no view is made for it, so callers of subtitleView() must expect null.
    EXPECT_EQ(bar->subtitleView(), nullptr);
    EXPECT_TRUE(bar->titleView()->shownText().endsWith(QChar(0x2026)))
        << bar->titleView()->shownText().toStdString();
    // Both positions are relative to a parent, so the comparison holds only while the title and
    // the trailing widget share one.
    EXPECT_LE(bar->titleView()->geometry().right(), trailing->x());
}

TEST_F(Bars, DeselectAllExistsOnlyWithItsCallbackAndFollowsNoneHere) {
    // Builds a bar with no window, which is enough here because isEnabled() and click() do not
    // need the bar to be shown. The caller owns the result.
    const auto bar = [](bool noneHere, bool reviewDisabled, std::function<void()> onDeselect) {
        return std::make_unique<SelectionBottomBar>(QStringLiteral("2 selected here · 4 MB"), QStringLiteral("All"),
                                                    noneHere, reviewDisabled, QStringLiteral("Review…"),
                                                    std::move(onDeselect), [] {});
    };
    // A null callback becomes an empty std::function, and that is what leaves the button out.
    const auto without = bar(false, false, nullptr);
    EXPECT_EQ(without->deselectButton(), nullptr);
    // The accessor alone could return null while a button was still built, so every MVButton below
    // the bar is searched by its text.
    for (const auto* button : without->findChildren<mvdesign::MVButton*>()) {
        EXPECT_NE(button->text(), QStringLiteral("Deselect All"));
    }

    int deselected = 0;
    // The flags are set one at a time, here and in the bar below, to show that each disables its
    // own button and leaves the other enabled.
    const auto noneHere = bar(true, false, [&deselected] { ++deselected; });
    ASSERT_NE(noneHere->deselectButton(), nullptr);
    EXPECT_EQ(noneHere->deselectButton()->text(), QStringLiteral("Deselect All"));
    EXPECT_FALSE(noneHere->deselectButton()->isEnabled());
    EXPECT_TRUE(noneHere->reviewButton()->isEnabled());

    const auto reviewOff = bar(false, true, [&deselected] { ++deselected; });
    EXPECT_TRUE(reviewOff->deselectButton()->isEnabled());
    EXPECT_FALSE(reviewOff->reviewButton()->isEnabled());
    reviewOff->deselectButton()->click();
    // Both bars share the counter, but only the second one's button is clicked, so exactly one
    // call is expected.
    EXPECT_EQ(deselected, 1);
    EXPECT_EQ(reviewOff->reviewButton()->buttonStyle().kind, mvdesign::MVButtonKind::primary);
    EXPECT_EQ(reviewOff->deselectButton()->buttonStyle().kind, mvdesign::MVButtonKind::secondary);
}

// Assistive technology should meet one element for the two lines: no children to step into, and a
// name made of both texts joined by a comma and a space. The bars are never shown, so the element
// has to be complete without a window.
TEST_F(Bars, TheSummaryLinesAreOneElement) {
    SelectionBottomBar selection(QStringLiteral("1,234 selected here · 5 GB"),
                                 QStringLiteral("All sections: 1,234 items · 5 GB estimated"), false, false,
                                 QStringLiteral("Review…"), nullptr, [] {});
    QAccessibleInterface* summary = element(selection.summary());
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->childCount(), 0);
    EXPECT_EQ(summary->text(QAccessible::Name),
              QStringLiteral("1,234 selected here · 5 GB, All sections: 1,234 items · 5 GB estimated"));

    D2BottomBar d2(QStringLiteral("3 selected"), QStringLiteral("All lists: 3 items"), QStringLiteral("Review…"), false,
                   [] {}, nullptr);
    EXPECT_EQ(element(d2.summary())->childCount(), 0);
    EXPECT_EQ(spokenName(d2.summary()), QStringLiteral("3 selected, All lists: 3 items"));
}

// Sends a whole key stroke and looks only at the total. Acting on the press and again on the
// release would give 2, and acting on the repeat would add one more.
TEST_F(Bars, SpaceOnTheFocusedReviewButtonReviewsOnce) {
    int reviews = 0;
    auto* bar = new SelectionBottomBar(QStringLiteral("1 selected here · 1 MB"), QStringLiteral("All"), false, false,
                                       QStringLiteral("Review…"), nullptr, [&reviews] { ++reviews; });
    grabBar(bar, QStringLiteral("kit-selection-bottom-bar-focus"));
    // A widget gains focus only in the active window, which grabBar has arranged. The ASSERT below
    // stops the test if that did not work.
    bar->reviewButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->reviewButton()->hasFocus());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // sendEvent delivers at once, without the event loop, so the count can be read right after the
    // last event.
    QCoreApplication::sendEvent(bar->reviewButton(), &press);
    // Held down: the repeats open nothing more.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QCoreApplication::sendEvent(bar->reviewButton(), &repeat);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(bar->reviewButton(), &release);
    EXPECT_EQ(reviews, 1);
}

TEST_F(Bars, TheReviewButtonsAreReviewSheetInvokersThatIgnoreSpaceWhileDisabled) {
    int reviews = 0;
    auto* bar = new SelectionBottomBar(QStringLiteral("Nothing selected here"), QStringLiteral("All"), true, true,
                                       QStringLiteral("Review…"), nullptr, [&reviews] { ++reviews; });
    grabBar(bar, QStringLiteral("kit-selection-bottom-bar-disabled"));
    // The modifier is found as a child object of the button, so it has to stay parented there for
    // this lookup to work.
    auto* invoker = bar->reviewButton()->findChild<SheetInvokerModifier*>();
    ASSERT_NE(invoker, nullptr);
    EXPECT_EQ(invoker->invoker(), SheetInvoker::review);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // A disabled widget cannot hold focus, so the key is sent straight to it. This tests the
    // refusal at the button itself and not the focus rules.
    QCoreApplication::sendEvent(bar->reviewButton(), &press);
    EXPECT_EQ(reviews, 0);

    D2BottomBar d2(QStringLiteral("1 selected"), QStringLiteral("All"), QStringLiteral("Review…"), false, [] {},
                   nullptr);
    auto* d2Invoker = d2.reviewButton()->findChild<SheetInvokerModifier*>();
    ASSERT_NE(d2Invoker, nullptr);
    EXPECT_EQ(d2Invoker->invoker(), SheetInvoker::review);
}

TEST_F(Bars, TheD2ReviewButtonIsDisabledWithReviewDisabled) {
    int reviews = 0;
    D2BottomBar bar(QStringLiteral("0 selected"), QStringLiteral("All"), QStringLiteral("Review…"), true,
                    [&reviews] { ++reviews; }, nullptr);
    EXPECT_FALSE(bar.reviewButton()->isEnabled());
    // click() does nothing on a disabled button, so the callback must stay uncalled.
    bar.reviewButton()->click();
    EXPECT_EQ(reviews, 0);
}

// Holds a search field bound to `text`, in a window already shown. What is typed or cleared in the
// field can be read back from `text`.
class SearchField : public ::testing::Test {
protected:
    // Runs before each test, so each begins with an empty text and a new field. The field is a
    // child of the window and is deleted with it.
    void SetUp() override {
        window = lightWindow({240, 60});
        field = new D2SearchField(QStringLiteral("Search"), mvdesign::MVBinding<QString>::to(text), 200, window.get());
        field->move(20, 18);
        window->show();
    }

    // Grabs the field alone, so pixel positions count from its own corner, whatever its place in
    // the window.
    QImage grab(const QString& name) { return mvdesign::testing::grab(*field, name); }

    std::unique_ptr<QWidget> window;
    QString text;
    D2SearchField* field = nullptr;
};

// Walks one field through empty, searching and cleared, and expects the last state to match the
// first.
TEST_F(SearchField, ShowsTheClearButtonAndTheAccentBorderOnlyWhileSearching) {
    const QImage empty = grab(QStringLiteral("kit-d2-search-empty"));
    EXPECT_EQ(empty.size(), QSize(200, 24));
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Search"));
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::PlaceholderText), QColor(0x6B, 0x6B, 0x71));
    // The window is already shown, so false here means that the button itself is hidden.
    EXPECT_FALSE(field->clearButton()->isVisible());
    EXPECT_EQ(field->borderToken(), MVColorToken::ctlBorder);
    EXPECT_EQ(field->borderWidth(), 0.5);

    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(field->lineEdit(), &typed);
    EXPECT_EQ(text, QStringLiteral("a"));
    const QImage searching = grab(QStringLiteral("kit-d2-search-active"));
    // The key event was sent without giving focus. The accent border checked below therefore comes
    // from the text being non-empty, not from focus.
    EXPECT_FALSE(field->lineEdit()->hasFocus());
    ASSERT_TRUE(field->clearButton()->isVisible());
    EXPECT_EQ(field->clearButton()->accessibleName(), QStringLiteral("Clear search"));
    EXPECT_EQ(field->borderToken(), MVColorToken::accent);
    EXPECT_EQ(field->borderWidth(), 1);
    // The border's top row, away from the corners, is the accent.
    EXPECT_TRUE(near(searching.pixelColor(100, 0), QColor(0x0A, 0x66, 0xD8), 2))
        << searching.pixelColor(100, 0).name().toStdString();

    // Clearing has to reach both sides of the binding, the bound string and the line edit.
    field->clearButton()->click();
    EXPECT_EQ(text, QString());
    EXPECT_EQ(field->lineEdit()->text(), QString());
    EXPECT_FALSE(field->clearButton()->isVisible());
    EXPECT_EQ(field->borderToken(), MVColorToken::ctlBorder);
    const QImage cleared = grab(QStringLiteral("kit-d2-search-cleared"));
    // The wide tolerance of 40 asks for a colour clearly different from the accent, not merely a
    // shade off it.
    EXPECT_FALSE(near(cleared.pixelColor(100, 0), QColor(0x0A, 0x66, 0xD8), 40));
}

TEST_F(SearchField, ItsTextColoursFollowAThemeChangeAroundIt) {
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), QColor(0x1D, 0x1D, 0x1F));
    const QColor darkSurface = mvdesign::MVColor::surface().value(mvdesign::MVTheme::dark).toQColor();
    QPalette background = window->palette();
    background.setColor(QPalette::Window, darkSurface);
    window->setPalette(background);
    // The palette set above gives the window its dark ground, and this call changes the theme. The
    // colours are read right after it with no events processed, so the field has to follow at
    // once.
    mvdesign::setTheme(window.get(), mvdesign::MVTheme::dark);
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), QColor(0xF2, 0xF2, 0xF5));
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::PlaceholderText), QColor(0xA3, 0xA3, 0xAA));

    // What is typed draws light on the dark field.
    for (int count = 0; count < 4; ++count) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("W"));
        QCoreApplication::sendEvent(field->lineEdit(), &typed);
    }
    EXPECT_EQ(text, QStringLiteral("WWWW"));
    const QImage dark = grab(QStringLiteral("kit-d2-search-dark"));
    const QColor fieldFill = mvdesign::MVColor::field().value(mvdesign::MVTheme::dark).toQColor();
    // Column 190 of 200 and row 3 of 24 lie inside the border, where the field's fill shows and no
    // text is drawn.
    EXPECT_TRUE(near(dark.pixelColor(190, 3), fieldFill, 2)) << dark.pixelColor(190, 3).name().toStdString();
    const QRect textArea = field->lineEdit()->geometry();
    int lightInk = 0;
    // QRect's right() and bottom() are the last pixels inside the rectangle, hence the <= in both
    // loops.
    for (int y = textArea.top(); y <= textArea.bottom(); ++y) {
        for (int x = textArea.left(); x <= textArea.right(); ++x) {
            // The dark theme's text, 242, 242, 245, has a lightness of (242 + 245) / 510, about
            // 0.95, and passes. The light theme's, 29, 29, 31, has about 0.12 and would not.
            // Blended glyph edges may fall below the limit, so only a modest count is asked for.
            if (dark.pixelColor(x, y).lightnessF() > 0.8) ++lightInk;
        }
    }
    EXPECT_GT(lightInk, 20);

    // Back in the light theme, and a field built apart then placed in a
    // dark window takes that window's colours.
    mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), QColor(0x1D, 0x1D, 0x1F));
    QString looseText;
    auto* loose = new D2SearchField(QStringLiteral("Find"), mvdesign::MVBinding<QString>::to(looseText), 120);
    auto darkWindow = lightWindow({160, 40}, darkSurface);
    // The window is dark before the field moves in, so no theme change happens afterwards and the
    // field has to take the colours up on being reparented. The window then owns it.
    mvdesign::setTheme(darkWindow.get(), mvdesign::MVTheme::dark);
    loose->setParent(darkWindow.get());
    EXPECT_EQ(loose->lineEdit()->palette().color(QPalette::PlaceholderText), QColor(0xA3, 0xA3, 0xAA));
}

}  // namespace
}  // namespace mvfeatures
