// Text views cut at the head or in the middle as well as at the end, digits
// of one width included, and selectable text that the user copies with
// Ctrl+C.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <QtGui/QClipboard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

// One UTF-16 unit, so `chopped(1)` and `sliced(1)` in the tests below take off exactly this mark
// and leave what was kept of the text.
const QChar ellipsis(0x2026);

// An aggregate, so a test can write `{Qt::ElideLeft, true}` in the call. `numeric` goes to
// `mvText` as its second argument.
struct Cut {
    Qt::TextElideMode mode;
    bool numeric;
};

// A one-line text of `text` cut to `width`.
QString shownIn(const QString& text, int width, Cut cut, const QString& grabName = {}) {
    // The host owns the view and destroys it on return, which is why the shown string is handed
    // back and not the view.
    testing::Surface host(MVTheme::light);
    auto* view = new MVText(text, &host);
    view->mvText(MVTextStyle::body, cut.numeric).setElideMode(cut.mode);
    // Read after the style is set, so that the height belongs to the font the text is really drawn
    // in.
    view->setGeometry(0, 0, width, view->sizeHint().height());
    host.resize(width, view->height());
    if (!grabName.isEmpty()) testing::grab(host, grabName);
    return view->shownText();
}

TEST(MVTextCut, CutsAtTheEndTheHeadOrTheMiddleWithOrWithoutEqualDigits) {
    // 56 characters, far too long for 160 pixels, with digits in the middle and near the end so
    // that the numeric runs have some to lay out.
    const QString path = QStringLiteral("/home/ada/Projects/2024/Reports/quarterly-1234567890.pdf");
    for (const bool numeric : {false, true}) {
        SCOPED_TRACE(numeric ? "numeric" : "plain");
        const QString end = shownIn(path, 160, {Qt::ElideRight, numeric});
        const QString head = shownIn(path, 160, {Qt::ElideLeft, numeric},
                                     numeric ? QStringLiteral("text-cut-head-numeric") : QStringLiteral("text-cut-head"));
        const QString middle = shownIn(path, 160, {Qt::ElideMiddle, numeric},
                                       numeric ? QStringLiteral("text-cut-middle-numeric")
                                               : QStringLiteral("text-cut-middle"));
        EXPECT_TRUE(end.endsWith(ellipsis)) << end.toStdString();
        // What stays before the mark must be an unbroken start of the path, with nothing dropped
        // or repeated.
        EXPECT_TRUE(path.startsWith(end.chopped(1)));

        EXPECT_TRUE(head.startsWith(ellipsis)) << head.toStdString();
        EXPECT_TRUE(path.endsWith(head.sliced(1)));
        EXPECT_TRUE(head.endsWith(QStringLiteral(".pdf")));

        // The index is also the number of units before the mark; `size - 1 - cut` stand after it.
        // With the mark at 12 in 24 units, 12 stand before and 11 after, a difference of 1 against
        // an allowed 2 + 12 / 3 = 6.
        const qsizetype cut = middle.indexOf(ellipsis);
        // A missing mark gives -1 and stops here, before `first` and `sliced` are called with a
        // position out of range.
        ASSERT_GT(cut, 0) << middle.toStdString();
        ASSERT_LT(cut, middle.size() - 1) << middle.toStdString();
        EXPECT_TRUE(path.startsWith(middle.first(cut)));
        EXPECT_TRUE(path.endsWith(middle.sliced(cut + 1)));
        // The middle cut keeps about as much on either side.
        EXPECT_LE(std::abs(cut - (middle.size() - 1 - cut)), 2 + cut / 3);
    }
}

// The sizes a text reports follow every change that shapes it, however
// often they were asked before.
TEST(MVTextSizes, FollowTheTextTheFontTheLeadAndTheWrapping) {
    MVText text(QStringLiteral("Scanning"));
    text.setFont(MVFont::system(13, QFont::Normal));
    const QSize first = text.sizeHint();
    // Asking twice with no change between must agree. The first answer may be kept, so each later
    // step changes one thing and asks again.
    EXPECT_EQ(text.sizeHint(), first);

    text.setText(QStringLiteral("Scanning your startup disk"));
    const QSize longer = text.sizeHint();
    EXPECT_GT(longer.width(), first.width());

    text.setFont(MVFont::system(20, QFont::Normal));
    const QSize larger = text.sizeHint();
    EXPECT_GT(larger.width(), longer.width());
    EXPECT_GT(larger.height(), longer.height());

    text.setLead(QStringLiteral("Now:"), MVTextStyle::bodyStrong, MVColorToken::text);
    // Text and font are as they were for `larger`, so the extra width can come from the lead
    // alone.
    EXPECT_GT(text.sizeHint().width(), larger.width());

    text.setWraps(true);
    // 2000 pixels hold lead and text on one line, which gives the height the later checks compare
    // with.
    const int oneLine = text.heightForWidth(2000);
    const int narrow = text.heightForWidth(60);
    EXPECT_GT(narrow, oneLine);
    EXPECT_EQ(text.heightForWidth(60), narrow);
    text.setText(QStringLiteral("A"));
    // Asked at 60 again, the width that just gave `narrow`: a height remembered by width alone
    // would still return the old, taller value.
    EXPECT_EQ(text.heightForWidth(60), oneLine);
    // Size 20 at a line spacing of 2.0 makes 40, so even the single line left here must be at
    // least that high.
    text.mvCSSLineSpacing(20, QFont::Normal, false, 2.0);
    EXPECT_GE(text.heightForWidth(60), 40);
}

// A text painted once keeps its laid-out lines for the next paints; after
// any change that shapes them it draws what a text made with the change
// from the start draws, and something other than before.
TEST(MVTextPaint, AfterEachChangeDrawsAsATextMadeWithIt) {
    const QString path = QStringLiteral("/home/ada/Projects/2024/quarterly.pdf");
    // Used both as a change of its own and as the preparation for the theme case, which needs a
    // lead to recolour.
    const auto lead = [](MVText& text) {
        text.setLead(QStringLiteral("Now:"), MVTextStyle::bodyStrong, MVColorToken::text);
    };
    const struct {
        const char* name;
        // May be empty, so it is tested before the call. It sets up what the change needs to show:
        // an elide mode makes no difference until the text is too long for its width.
        std::function<void(MVText&)> first;  // before the first paint
        std::function<void(MVText&)> change;
    } cases[] = {
        {"text", {}, [&](MVText& text) { text.setText(path); }},
        {"elide mode", [&](MVText& text) { text.setText(path); },
         [](MVText& text) { text.setElideMode(Qt::ElideLeft); }},
        {"alignment", {}, [](MVText& text) { text.setLineAlignment(Qt::AlignRight); }},
        {"width", {}, [](MVText& text) { text.resize(40, text.height()); }},
        {"lead", {}, lead},
        {"font", {}, [](MVText& text) { text.setFont(MVFont::system(9, QFont::Normal)); }},
        {"theme of the lead", lead, [](MVText& text) { setTheme(text.parentWidget(), MVTheme::dark); }},
    };
    const auto made = [](testing::Surface& host) {
        auto* text = new MVText(QStringLiteral("Scanning 1,234 items"), &host);
        text->mvText(MVTextStyle::body);
        text->setGeometry(0, 0, 180, text->sizeHint().height());
        // The host keeps this size through the changes, even when the text itself is narrowed to
        // 40, so the images compared below differ in pixels and not in dimensions.
        host.resize(180, text->height());
        return text;
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::Surface painted(MVTheme::light);
        MVText* text = made(painted);
        if (each.first) each.first(*text);
        // This grab is also the first paint, which leaves laid-out lines behind for the change to
        // invalidate.
        const QImage before = painted.grab().toImage();
        each.change(*text);
        const QImage after = painted.grab().toImage();

        // Gets the same preparation and change but is not painted until both are done, so no
        // earlier lines can affect its image.
        testing::Surface fresh(MVTheme::light);
        MVText* other = made(fresh);
        if (each.first) each.first(*other);
        each.change(*other);
        EXPECT_EQ(after, fresh.grab().toImage());
        // Without this a change that had no visible effect would pass, since both texts would then
        // look alike anyway.
        EXPECT_NE(after, before);
    }
}

TEST(MVTextCut, ATextThatFitsIsNotCutInAnyMode) {
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        for (const bool numeric : {false, true}) {
            EXPECT_EQ(shownIn(QStringLiteral("12 MB"), 200, {mode, numeric}), QStringLiteral("12 MB"));
        }
    }
}

// The string has 22 units: "1", six pairs, a space and eight digits. A cut after two units would
// leave "1" and half a pair before the mark; a head cut could likewise start on a low half. Both
// neighbours are therefore checked.
TEST(MVTextCut, NumericCutsNeverSplitASurrogatePair) {
    // Each "𝟙" is two UTF-16 units.
    const QString text = QStringLiteral("1\U0001D7D9\U0001D7D9\U0001D7D9\U0001D7D9\U0001D7D9\U0001D7D9 12345678");
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        const QString shown = shownIn(text, 60, {mode, true});
        for (qsizetype index = 0; index < shown.size(); ++index) {
            if (shown[index].isHighSurrogate()) {
                // Stops the test at a high half in last place, before the next line reads past the
                // end.
                ASSERT_LT(index + 1, shown.size());
                EXPECT_TRUE(shown[index + 1].isLowSurrogate());
            }
            if (shown[index].isLowSurrogate()) {
                ASSERT_GT(index, 0);
                EXPECT_TRUE(shown[index - 1].isHighSurrogate());
            }
        }
    }
}

// Starts with a text that is not selectable; the tests that need selection turn it on themselves.
class SelectableText : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<testing::Surface>(MVTheme::light);
        text = new MVText(QStringLiteral("/Users/ada/Library/Caches"), host.get());
        text->mvText(MVTextStyle::body);
        text->setGeometry(0, 0, 300, text->sizeHint().height());
        host->resize(300, text->height());
        host->show();
        QApplication::setActiveWindow(host.get());
        // The clipboard is shared by the whole process, so a copy left by an earlier test could
        // otherwise pass for one made here.
        QGuiApplication::clipboard()->clear();
    }

    // Sends the key straight to the view, whatever has the focus. Qt offers an ignored key to the
    // parent widgets in turn, so false means that none of them took it.
    bool press(int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(text, &event);
        return event.isAccepted();
    }

    // Presses at `from`, moves to `to` and releases there, in the view's own coordinates at half
    // its height. The move names no button of its own but reports the left one as held, as Qt does
    // for a real drag.
    void drag(qreal from, qreal to) {
        const qreal y = text->height() / 2.0;
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(from, y), text->mapToGlobal(QPointF(from, y)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(text, &down);
        QMouseEvent move(QEvent::MouseMove, QPointF(to, y), text->mapToGlobal(QPointF(to, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(text, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(to, y), text->mapToGlobal(QPointF(to, y)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(text, &up);
    }

    // Owns `text` as its child, so the plain pointer below is valid as long as the host lives.
    std::unique_ptr<testing::Surface> host;
    MVText* text = nullptr;
};

TEST_F(SelectableText, PlainTextIsNeitherFocusedNorCopied) {
    EXPECT_FALSE(text->isSelectable());
    EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
    drag(0, 100);
    // A null and an empty QString compare equal, so either counts as no selection.
    EXPECT_EQ(text->selectedText(), QString());
    EXPECT_FALSE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST_F(SelectableText, ADragSelectsAndCtrlCCopiesTheSelection) {
    text->setSelectable(true);
    EXPECT_EQ(text->focusPolicy(), Qt::ClickFocus);
    // From the very start to just past "/Users".
    const qreal usersEnd = QFontMetricsF(text->font()).horizontalAdvance(QStringLiteral("/Users"));
    // The 0.4 puts the end just beyond the boundary, so rounding cannot leave it short, yet far
    // less than a character's width into the next one.
    drag(0, usersEnd + 0.4);
    EXPECT_EQ(text->selectedText(), QStringLiteral("/Users"));
    const QImage image = testing::grab(*host, QStringLiteral("text-selected"));
    // The selection's fill is drawn behind the selected characters only.
    EXPECT_NE(image.pixelColor(1, 1), image.pixelColor(int(usersEnd) + 40, 1));
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/Users"));
}

TEST_F(SelectableText, CtrlASelectsAllAndWithoutASelectionTheWholeTextIsCopied) {
    text->setSelectable(true);
    // Has to come before Ctrl+A, while nothing is selected, to show that the copy falls back to
    // the whole text.
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/Users/ada/Library/Caches"));
    EXPECT_TRUE(press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(text->selectedText(), QStringLiteral("/Users/ada/Library/Caches"));
    // A new text drops the old selection.
    text->setText(QStringLiteral("/tmp"));
    EXPECT_EQ(text->selectedText(), QString());
}

}  // namespace
}  // namespace mvdesign
