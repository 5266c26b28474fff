// Wrapping text views without a line limit: lines break between words, and
// a word wider than its line (a file name without spaces) breaks inside
// itself instead of running past the width and being clipped mid-letter.
// The height measured for a width holds every line that is drawn, and a
// layout gives a wrapping text that height, whatever vertical policy it had.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

// Two identical photos named without a space or a hyphen: 114 characters.
const QString longName = QStringLiteral(
    "IMG20250101WhiteboardSketchesFromTheQuarterlyPlanningMeetingInTheNorthConferenceRoom"
    "FinalVersionApprovedCopy.jpg");

struct Drawn {
    QImage image;
    QColor background;
};

// The text drawn alone in a host of the light surface, `width` wide (or as
// wide as its one line when negative) and as tall as it measures.
Drawn draw(const QString& content, MVTextStyle style, bool numeric, int width, const QString& name) {
    testing::Surface host(MVTheme::light);
    auto* text = new MVText(content, &host);
    text->mvCSSText(style, numeric);
    if (width >= 0) text->setWraps(true);
    const int shownWidth = width >= 0 ? width : text->sizeHint().width();
    const int height = width >= 0 ? text->heightForWidth(width) : text->sizeHint().height();
    text->setGeometry(0, 0, shownWidth, height);
    host.resize(shownWidth, height);
    return {testing::grab(host, name), host.background()};
}

TEST(MVTextWrap, AWordWiderThanItsLineBreaksInsideItAndEveryLetterIsDrawn) {
    struct Case {
        const char* name;
        QString text;
        MVTextStyle style;
        bool numeric;
        // Words that stand before the long one: they keep the first line.
        QString firstLine;
    };
    const Case cases[] = {
        {"name", longName, MVTextStyle::headline, false, {}},
        {"words-then-name", QStringLiteral("Copies of ") + longName, MVTextStyle::body, false,
         QStringLiteral("Copies of")},
        {"digits",
         QStringLiteral("20250101123456789012345678901234567890123456789012345678901234567890123456789"),
         MVTextStyle::body,
         true,
         {}},
    };
    constexpr int width = 240;
    for (const Case& each : cases) {
        const QString name = QString::fromLatin1(each.name);
        MVText probe(each.text);
        probe.mvCSSText(each.style, each.numeric).setWraps(true);
        const int oneLine = probe.sizeHint().height();
        ASSERT_GT(probe.sizeHint().width(), 2 * width) << each.name;

        // Several lines, the last of them inked: the measured height holds
        // what is drawn.
        const Drawn wrapped =
            draw(each.text, each.style, each.numeric, width, QStringLiteral("text-wrap-") + name);
        EXPECT_GE(wrapped.image.height(), 3 * oneLine - oneLine / 2) << each.name;
        const QRect ink = testing::inkBounds(wrapped.image, wrapped.background);
        EXPECT_GT(ink.bottom(), wrapped.image.height() - oneLine) << each.name;
        EXPECT_LE(ink.right(), width - 1) << each.name;

        // Every letter is drawn: as much ink as the text on one line of its
        // own width, where nothing is cut.
        const Drawn whole =
            draw(each.text, each.style, each.numeric, -1, QStringLiteral("text-wrap-whole-") + name);
        const double wrappedInk = testing::inkPixels(wrapped.image, wrapped.background);
        const double wholeInk = testing::inkPixels(whole.image, whole.background);
        EXPECT_NEAR(wrappedInk / wholeInk, 1.0, 0.06) << each.name << ' ' << wrappedInk << ' ' << wholeInk;

        // The words before the long one end the first line: it breaks
        // between words where it can.
        if (!each.firstLine.isEmpty()) {
            const QImage first = wrapped.image.copy(0, 0, width, oneLine);
            const qreal words = QFontMetricsF(probe.font()).horizontalAdvance(each.firstLine);
            EXPECT_LE(testing::inkBounds(first, wrapped.background).right(), int(std::ceil(words)) + 2)
                << each.name;
        }
    }
}

// A layout gives a text at least its minimum width and measures its height
// there. That width is the widest word, so a sentence breaks only between
// words and takes a line a word at most (never a letter a line); a word
// wider than sixteen average letters counts as that wide.
TEST(MVTextWrap, AtItsMinimumWidthATextBreaksBetweenWordsAndALongNameIsCapped) {
    MVText sentence(QStringLiteral("Files in skipped or unreadable folders are not compared"));
    sentence.mvCSSText(MVTextStyle::body).setWraps(true);
    const QFontMetricsF metrics(sentence.font());
    EXPECT_EQ(sentence.minimumSizeHint().width(),
              int(std::ceil(metrics.horizontalAdvance(QStringLiteral("unreadable")))));
    const int oneLine = sentence.sizeHint().height();
    const int words = 9;
    EXPECT_LE(sentence.heightForWidth(sentence.minimumSizeHint().width()), words * oneLine);
    EXPECT_GT(sentence.heightForWidth(sentence.minimumSizeHint().width()), 2 * oneLine);

    MVText name(longName);
    name.mvCSSText(MVTextStyle::body).setWraps(true);
    const int cap = int(std::ceil(16 * QFontMetricsF(name.font()).averageCharWidth()));
    EXPECT_EQ(name.minimumSizeHint().width(), cap);
    // Sixteen letters a line, or about that.
    EXPECT_LE(name.heightForWidth(cap), int(longName.size() / 12) * oneLine);

    // A limited text keeps no minimum width: its lines are bounded.
    MVText limited(longName);
    limited.mvCSSText(MVTextStyle::body).setLineLimit(2);
    EXPECT_EQ(limited.minimumSizeHint().width(), 0);
}

// A wrapping text above another in a column: the layout gives it the
// height of all its lines, the text below starting under its last one,
// whether its vertical policy was the default (Fixed), set to Fixed or to
// Maximum before it wrapped. Unwrapped again, it is one line high with its
// policy back.
TEST(MVTextWrap, InALayoutAWrappingTextTakesTheHeightOfItsLines) {
    struct Case {
        const char* name;
        std::function<void(MVText&)> prepare;
        QSizePolicy::Policy policy;
    };
    const Case cases[] = {
        {"default", [](MVText&) {}, QSizePolicy::Fixed},
        {"fixed", [](MVText& text) { text.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); },
         QSizePolicy::Fixed},
        {"maximum", [](MVText& text) { text.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); },
         QSizePolicy::Maximum},
    };
    constexpr int width = 240;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::Surface host(MVTheme::light);
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* text = new MVText(longName, &host);
        text->mvCSSText(MVTextStyle::body);
        each.prepare(*text);
        text->setWraps(true);
        auto* below = new MVText(QStringLiteral("Excluded by you"), &host);
        below->mvCSSText(MVTextStyle::body);
        column->addWidget(text);
        column->addWidget(below);
        column->addStretch(1);
        host.resize(width, 400);
        host.show();
        column->activate();

        const int oneLine = text->sizeHint().height();
        EXPECT_EQ(text->width(), width);
        EXPECT_GE(text->height(), text->heightForWidth(width));
        EXPECT_GE(text->height(), 3 * oneLine - oneLine / 2);
        EXPECT_GT(below->y(), text->geometry().bottom());
        testing::grab(host, QStringLiteral("text-wrap-column-") + QLatin1String(each.name));

        text->setWraps(false);
        column->activate();
        EXPECT_EQ(text->sizePolicy().verticalPolicy(), each.policy);
        EXPECT_FALSE(text->sizePolicy().hasHeightForWidth());
        EXPECT_EQ(text->height(), oneLine);
        EXPECT_TRUE(text->shownText().endsWith(QChar(0x2026)));
    }
}

}  // namespace
}  // namespace mvdesign
