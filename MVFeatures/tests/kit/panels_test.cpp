// The details panel and the inspector: their width with and without the
// compact flag, scrolling when their content is taller than the window, the
// grid's value fonts and selection, the tag that never gives way and the
// badge's height.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>

#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/DetailsPanel.h"
#include "kit_support.h"

namespace mvfeatures {
namespace {

using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using namespace mvfeatures::testing;

// A path without spaces, too long for one line of the value column, so wrapping has to break
// inside it.
const QString deepPath = QStringLiteral(
    "/home/ada/Library/Developer/Xcode/DerivedData/Morvane-abcdefghijklmnop/Build/Intermediates.noindex/"
    "Morvane.build/Debug/Morvane.build/Objects-normal/arm64/LiveShellView.o");

// Makes new widgets without a parent on every call, so each panel gets its own set. The last field
// of a grid entry asks for the monospaced font. Together they are taller than the 200 and 160
// pixel windows of the scrolling tests.
std::vector<QWidget*> someDetails() {
    return {new DetailsTitle(QStringLiteral("DerivedData"), QStringLiteral("Developer cache")),
            new DetailsGrid({{QStringLiteral("Size"), QStringLiteral("4.2 GB"), false},
                             {QStringLiteral("Path"), deepPath, true}}),
            new DetailsNote(QStringLiteral("Why it is safe"),
                            QStringLiteral("Build products are made again the next time the project builds.")),
            new DetailsWarning(MVIcon::warning, QStringLiteral("Xcode is open; close it before cleaning."))};
}

// Sets the flag on one widget. The test below sets it on the window and reads it from the panel,
// so it has to reach descendants.
void setCompact(QWidget* target, bool compact) { mvdesign::mvCompactWidth.set(target, compact); }

TEST(SectionDetailsPanel, Is248WideWhenCompactAnd300Otherwise) {
    auto window = lightWindow({600, 700});
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the rest of the 600 pixels, so the panel's width is its own choice and not
    // what the window leaves it.
    row->addStretch(1);
    auto* panel = new SectionDetailsPanel(someDetails(), window.get());
    row->addWidget(panel);
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-details-panel"));
    EXPECT_FALSE(panel->compact());
    EXPECT_EQ(panel->width(), 300);
    EXPECT_EQ(panel->height(), 700);

    setCompact(window.get(), true);
    // A layout normally catches up through a posted event. Activating it here applies the new
    // width before it is read.
    row->activate();
    mvdesign::testing::grab(*window, QStringLiteral("kit-details-panel-compact"));
    EXPECT_TRUE(panel->compact());
    EXPECT_EQ(panel->width(), 248);
    // The content keeps 16 on each side.
    EXPECT_EQ(panel->contentWidget()->width(), 248);
    // The margins lie inside the 248, which leaves 216 for the details themselves.
    EXPECT_EQ(panel->contentWidget()->layout()->contentsMargins(), QMargins(16, 16, 16, 16));

    QAccessibleInterface* details = element(panel);
    EXPECT_EQ(details->role(), QAccessible::Grouping);
    EXPECT_EQ(details->text(QAccessible::Name), QStringLiteral("Details"));
}

TEST(SectionDetailsPanel, ScrollsWhenTallerThanTheWindow) {
    auto window = lightWindow({300, 200});
    auto* panel = new SectionDetailsPanel(someDetails(), window.get());
    // The window has no layout, so the panel is sized by hand to fill it.
    panel->setGeometry(0, 0, 300, 200);
    window->show();
    const QImage image = mvdesign::testing::grab(*window, QStringLiteral("kit-details-panel-scrolling"));
    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
    // A maximum above zero means that the content is taller than the visible part.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    // The fill and the leading hairline reach the bottom.
    const QColor fill = fillOf(MVColorToken::surface2, panel);
    // Row 199 is the last of the 200. Column 6 lies within the 16 pixel margin, where no text can
    // disturb the colour.
    EXPECT_TRUE(mvdesign::testing::near(image.pixelColor(6, 199), fill, 2));
    // The hairline's colour may be translucent, so it is compared as laid over the panel's fill.
    // The tolerance of 2 absorbs rounding.
    EXPECT_TRUE(mvdesign::testing::near(image.pixelColor(0, 199), composite(fillOf(MVColorToken::sep, panel), fill), 2));
}

TEST(DetailsGrid, MonospacedValuesDrawAt11AndPlainOnesAt12AndCanBeCopied) {
    // 268 is the 300 pixel panel less its 16 pixel margins on both sides.
    auto window = lightWindow({268, 300});
    auto* grid = new DetailsGrid({{QStringLiteral("Size"), QStringLiteral("4.2 GB"), false},
                                  {QStringLiteral("Path"), deepPath, true}},
                                 window.get());
    // The height depends on the width because values wrap, so it is asked for at the same 268.
    grid->setGeometry(0, 0, 268, grid->heightForWidth(268));
    // The window must be active, or the setFocus call further down would not give the value
    // keyboard focus.
    showActive(window.get());
    mvdesign::testing::grab(*window, QStringLiteral("kit-details-grid"));
    ASSERT_EQ(grid->valueViews().size(), 2u);
    mvdesign::MVText* plain = grid->valueViews()[0];
    mvdesign::MVText* mono = grid->valueViews()[1];
    EXPECT_EQ(plain->font().pixelSize(), 12);
    EXPECT_EQ(mono->font().pixelSize(), 11);
    // Either the requested font or the one the system resolved it to may report the fixed pitch.
    EXPECT_TRUE(mono->font().fixedPitch() || QFontInfo(mono->font()).fixedPitch());
    EXPECT_EQ(grid->labelViews()[0]->font().pixelSize(), 12);
    // The deep path wraps whole within the value column.
    EXPECT_EQ(mono->shownText(), deepPath);
    EXPECT_GE(mono->height(), mono->heightForWidth(mono->width()));
    // More than twice the height of the one-line value, although its font is smaller, so the path
    // really did wrap.
    EXPECT_GT(mono->height(), 2 * plain->height());
    // Both values start at the same x, so they share one column.
    EXPECT_EQ(plain->x(), mono->x());

    // Selecting and copying below depend on this, so the test stops here if it does not hold.
    ASSERT_TRUE(mono->isSelectable());
    mono->setFocus(Qt::MouseFocusReason);
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(mono, &selectAll);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QCoreApplication::sendEvent(mono, &copy);
    // The copy is the path as it was given, without line breaks where the view wrapped it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), deepPath);
    EXPECT_EQ(element(mono)->role(), QAccessible::StaticText);
}

TEST(DetailsGrid, ShowsRepeatedLabelsAllInOrderAndNothingWhenEmpty) {
    // Two entries share the label "Path". Rows kept by label would lose one of them or merge their
    // values.
    DetailsGrid grid({{QStringLiteral("Path"), QStringLiteral("/a"), false},
                      {QStringLiteral("Path"), QStringLiteral("/b"), false},
                      {QStringLiteral("Size"), QStringLiteral("1 MB"), false}});
    ASSERT_EQ(grid.labelViews().size(), 3u);
    EXPECT_EQ(grid.valueViews()[0]->text(), QStringLiteral("/a"));
    EXPECT_EQ(grid.valueViews()[1]->text(), QStringLiteral("/b"));
    EXPECT_EQ(grid.labelViews()[1]->text(), QStringLiteral("Path"));

    // The same rule for D2InfoGrid, whose second entry also asks for the monospaced font and so is
    // expected at 11.
    D2InfoGrid info({{QStringLiteral("Kind"), QStringLiteral("Cache"), false},
                     {QStringLiteral("Kind"), QStringLiteral("Log"), true}},
                    4);
    ASSERT_EQ(info.valueViews().size(), 2u);
    EXPECT_EQ(info.valueViews()[1]->text(), QStringLiteral("Log"));
    EXPECT_EQ(info.valueViews()[1]->font().pixelSize(), 11);

    DetailsGrid empty({});
    EXPECT_TRUE(empty.valueViews().empty());
    // Without entries the grid asks for no height, so it leaves no gap in a panel.
    EXPECT_EQ(empty.sizeHint().height(), 0);
}

TEST(NotScannedTag, StaysWholeInA40PixelRow) {
    auto window = lightWindow({40, 24});
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    auto* tag = new NotScannedTag(window.get());
    row->addWidget(tag);
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-not-scanned-narrow"));
    // The width has to equal the tag's own hint, and the next check shows that this hint is wider
    // than the 40 pixels the window was given.
    EXPECT_EQ(tag->width(), tag->sizeHint().width());
    EXPECT_GT(tag->width(), 40);
    // The shown text is compared, not the text that was set, so a shortened label would fail here.
    EXPECT_EQ(tag->textView()->shownText(), QStringLiteral("Not scanned"));
    EXPECT_EQ(tag->textView()->color(), MVColorToken::warn);
}

TEST(D2Badge, Is18HighAndNeverCutsItsLabel) {
    auto window = lightWindow({60, 30});
    auto* row = new QHBoxLayout(window.get());
    auto* badge = new D2Badge(QStringLiteral("Downloaded from the web"), MVIcon::download, window.get());
    row->addWidget(badge);
    window->show();
    mvdesign::testing::grab(*badge, QStringLiteral("kit-d2-badge"));
    // The window is 30 high, so a badge that stretched with its row would not stay at 18.
    EXPECT_EQ(badge->height(), 18);
    EXPECT_EQ(badge->width(), badge->sizeHint().width());
    EXPECT_GT(badge->width(), 60);
}

TEST(D2Inspector, KeepsItsWidthAndScrollsItsContent) {
    auto window = lightWindow({400, 160});
    auto* inspector = new D2Inspector(320, 12, someDetails(), window.get());
    // 80 is 400 less 320, which puts the inspector against the window's right edge.
    inspector->move(80, 0);
    // Only the height changes: the width passed is the one the inspector already has, so the check
    // for 320 tests what it chose itself.
    inspector->resize(inspector->width(), 160);
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-d2-inspector"));
    EXPECT_EQ(inspector->width(), 320);
    EXPECT_GT(inspector->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(spokenName(inspector), QStringLiteral("Details"));
}

TEST(D2Note, WrapsItsRemarkInTheCallersColours) {
    auto window = lightWindow({260, 120});
    auto* note = new D2Note(MVIcon::info, QStringLiteral("Sizes are estimated from the last scan and may change."),
                            MVColorToken::accentText, MVColorToken::infoBg, mvdesign::MVColor::text(), window.get());
    // No layout sizes the note, so it gets the height it asks for at this width.
    note->setGeometry(0, 0, 260, note->heightForWidth(260));
    window->show();
    mvdesign::testing::grab(*note, QStringLiteral("kit-d2-note"));
    EXPECT_EQ(note->textView()->shownText(), QStringLiteral("Sizes are estimated from the last scan and may change."));
    // The colour is resolved for the note itself, because the result depends on the widget it is
    // drawn in.
    EXPECT_EQ(note->textView()->drawnColor(), mvdesign::MVColor::text().resolve(note));
    // Taller than its preferred size, which shows that the remark wrapped at 260 and was given the
    // room for it.
    EXPECT_GT(note->textView()->height(), note->textView()->sizeHint().height());
}

TEST(D2PanelHeading, ShowsItsTextUnchangedAsAHeading) {
    D2PanelHeading heading(QStringLiteral("Where It Lives"));
    // The capitals stay as they were passed in; a heading turned into upper case would fail.
    EXPECT_EQ(heading.textView()->text(), QStringLiteral("Where It Lives"));
    EXPECT_EQ(heading.textView()->font().pixelSize(), 11);
    // The heading role belongs to the text inside, so that is the widget asked here.
    EXPECT_EQ(element(heading.textView())->role(), QAccessible::Heading);
}

}  // namespace
}  // namespace mvfeatures
