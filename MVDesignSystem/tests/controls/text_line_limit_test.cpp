// Text views limited to a number of lines: a path that needs more is cut at
// its head so its last components stay, and copying a cut text puts the
// whole text on the clipboard, never the ellipsis.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

// The mark a cut text shows.
const QChar cutMark(0x2026);

const QString longPath = QStringLiteral(
    "/home/ada/Projects/Archive/2019/Clients/Northwind/Deliverables/Final/Review/Round-3/"
    "Exports/High-Resolution/Print/Masters/brochure-cover-final-approved.tiff");

// How many lines `shown` takes in `view`'s font at `width`, breaking as a
// limited text does.
int linesOf(const MVText& view, const QString& shown, int width) {
    QTextLayout layout(shown, view.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

class LimitedText : public ::testing::Test {
protected:
    void place(const QString& shown, int width, int limit) {
        host = std::make_unique<testing::Surface>(MVTheme::light);
        text = new MVText(shown, host.get());
        text->mvText(MVTextStyle::caption).setLineLimit(limit).setElideMode(Qt::ElideLeft);
        text->setSelectable(true);
        const int height = text->heightForWidth(width);
        text->setGeometry(0, 0, width, height);
        host->resize(width, height);
        host->show();
        QApplication::setActiveWindow(host.get());
        QGuiApplication::clipboard()->clear();
    }

    bool press(int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(text, &event);
        return event.isAccepted();
    }

    std::unique_ptr<testing::Surface> host;
    MVText* text = nullptr;
};

TEST_F(LimitedText, ALongPathTakesTwoLinesAndKeepsItsLastComponents) {
    place(longPath, 220, 2);
    EXPECT_TRUE(text->hasHeightForWidth());
    const QString shown = text->shownText();
    ASSERT_TRUE(shown.startsWith(cutMark)) << shown.toStdString();
    EXPECT_TRUE(longPath.endsWith(shown.sliced(1)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("brochure-cover-final-approved.tiff")));
    EXPECT_EQ(linesOf(*text, shown, 220), 2);
    // As much as fits: one more character of the path would need a third
    // line.
    const QString more = cutMark + longPath.right(shown.size());
    EXPECT_GT(linesOf(*text, more, 220), 2);
    // Two lines high, not one and not the whole path's.
    const qreal line = QFontMetricsF(text->font()).lineSpacing();
    EXPECT_GE(text->height(), int(2 * line) - 1);
    EXPECT_LT(text->height(), int(3 * line));
    testing::grab(*host, QStringLiteral("text-line-limit-head"));

    // A limit of one line cuts the same way.
    text->setLineLimit(1);
    const QString one = text->shownText();
    EXPECT_TRUE(one.startsWith(cutMark));
    EXPECT_TRUE(one.endsWith(QStringLiteral(".tiff")));
    EXPECT_LT(one.size(), shown.size());
}

TEST(MVTextLineLimit, ALayoutGivesALimitedTextTheHeightOfItsLines) {
    testing::Surface host(MVTheme::light);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* path = new MVText(longPath);
    path->mvText(MVTextStyle::caption).setLineLimit(2).setElideMode(Qt::ElideLeft);
    auto* below = new MVText(QStringLiteral("Not checked in this session."));
    below->mvText(MVTextStyle::caption);
    column->addWidget(path);
    column->addWidget(below);
    column->addStretch(1);
    host.resize(220, 200);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(path->height(), path->heightForWidth(220));
    EXPECT_GT(path->height(), below->height() * 3 / 2) << "two lines, not one";
    EXPECT_EQ(below->y(), path->height() + 4);
}

TEST_F(LimitedText, ATextThatFitsItsLinesIsShownWhole) {
    for (const QString& fits : {QStringLiteral("/home/ada/Music"), QStringLiteral("")}) {
        place(fits, 220, 2);
        EXPECT_EQ(text->shownText(), fits);
    }
    // Two lines' worth at a limit of two: wrapped, not cut.
    place(longPath.left(50), 220, 2);
    ASSERT_EQ(linesOf(*text, longPath.left(50), 220), 2);
    EXPECT_EQ(text->shownText(), longPath.left(50));
}

TEST_F(LimitedText, CopyingACutPathCopiesTheWholePath) {
    place(longPath, 220, 2);
    ASSERT_TRUE(text->shownText().startsWith(cutMark));
    // Nothing selected: the whole path.
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longPath);
    // Everything selected takes in what the ellipsis stands for.
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(text->selectedText(), text->shownText());
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longPath);
}

TEST(MVTextCopy, AOneLineCutTextCopiesWholeInEveryMode) {
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        testing::Surface host(MVTheme::light);
        auto* text = new MVText(longPath, &host);
        text->mvText(MVTextStyle::body).setElideMode(mode);
        text->setSelectable(true);
        text->setGeometry(0, 0, 200, text->sizeHint().height());
        ASSERT_TRUE(text->shownText().contains(cutMark)) << int(mode);
        text->selectAll();
        QGuiApplication::clipboard()->clear();
        text->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), longPath) << int(mode);
    }
}

}  // namespace
}  // namespace mvdesign
