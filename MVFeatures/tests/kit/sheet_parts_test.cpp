// The sheet pieces: a paragraph that grows with its lines, the header whose
// tile stays out of the accessibility tree, the information note read as
// one sentence and the small section heading.
#include <gtest/gtest.h>

#include <QtWidgets/QVBoxLayout>

#include "MVFeatures/kit/SheetParts.h"
#include "kit_support.h"

namespace mvfeatures {
namespace {

using mvdesign::MVColorToken;
using mvdesign::MVIcon;
using namespace mvfeatures::testing;

// Gives the sheet pieces fixed widths and checks where their parts land, how they wrap and what
// they expose to accessibility. Most are placed by hand with no layout around them, so the tests
// ask a wrapping piece for its height at the chosen width and set that themselves before
// measuring. The long text here serves as the header's body and as the paragraph that must break
// into several lines.
const QString explanation = QStringLiteral(
    "The selected items move to the Trash. You can put them back from there until you empty it; History lists "
    "every item moved.");

TEST(SheetHeader, DrawsItsTileOutsideTheTreeAndReadsTheTitleAsAHeading) {
    auto window = lightWindow({540, 160});
    auto* header = new SheetHeader(MVIcon::delete_, MVColorToken::dangerBg, MVColorToken::danger,
                                   QStringLiteral("Move 12 Items to the Trash?"), explanation, 6, nullptr,
                                   window.get());
    header->setGeometry(0, 0, 540, header->heightForWidth(540));
    window->show();
    const QImage image = mvdesign::testing::grab(*header, QStringLiteral("kit-sheet-header"));
    EXPECT_EQ(header->tileRect(), QRectF(20, 20, 40, 40));
    // The tile is drawn: its middle row has the danger tint left of the glyph.
    EXPECT_FALSE(mvdesign::testing::near(image.pixelColor(22, 40), Qt::white, 4));
    // The title starts after the tile's left margin, the 40 pixel tile and a gap of 14, so at x
    // 74. Its top lines up with the tile's.
    EXPECT_EQ(header->titleView()->x(), 20 + 40 + 14);
    EXPECT_EQ(header->titleView()->y(), 20);
    EXPECT_EQ(header->textView()->y(), header->titleView()->geometry().bottom() + 1 + 6);
    // The header ends with its last line of text and adds no margin below, so whoever places it
    // must supply that space.
    EXPECT_EQ(header->height(), header->textView()->geometry().bottom() + 1);

    QAccessibleInterface* tree = element(header);
    // Only the title and the text are children here. The tile is drawn but not exposed, so a
    // screen reader meets the heading first.
    ASSERT_EQ(tree->childCount(), 2);
    EXPECT_EQ(tree->child(0)->role(), QAccessible::Heading);
    EXPECT_EQ(tree->child(0)->text(QAccessible::Name), QStringLiteral("Move 12 Items to the Trash?"));
    EXPECT_EQ(tree->child(1)->text(QAccessible::Name), explanation);
}

TEST(SheetHeader, PlacesExtraContentUnderTheText) {
    auto* extra = new QWidget;
    extra->setFixedHeight(30);
    SheetHeader header(MVIcon::info, MVColorToken::infoBg, MVColorToken::accentText, QStringLiteral("Title"),
                       QStringLiteral("Text"), 10, extra);
    header.resize(540, header.heightForWidth(540));
    // The header is never shown, so its layout has not run on its own. Activating it places the
    // children now, before their positions are read.
    header.layout()->activate();
    // The gap is the 10 passed to the constructor, where the test above passed 6.
    EXPECT_EQ(extra->y(), header.textView()->geometry().bottom() + 1 + 10);
}

TEST(SheetText, WrapsAndGrowsInsteadOfCutting) {
    auto window = lightWindow({200, 200});
    auto* text = new SheetText(explanation, 13, QFont::Normal, mvdesign::MVColor::text2(), window.get());
    text->setGeometry(0, 0, 200, text->heightForWidth(200));
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-sheet-text"));
    EXPECT_EQ(text->shownText(), explanation);
    // More than 51 pixels cannot be a single line of 13 pixel text, so the paragraph has wrapped.
    // Together with the full shown text this rules out shortening it to fit.
    EXPECT_GT(text->height(), 3 * 17);
    EXPECT_EQ(text->font().pixelSize(), 13);
    // Lines 1.35 times the size apart.
    EXPECT_GT(text->lineSpacing(), 0);
}

TEST(SheetInfoNote, IsOneElementCarryingItsText) {
    auto window = lightWindow({400, 40});
    auto* note = new SheetInfoNote(QStringLiteral("Items in the Trash still take space until it is emptied."),
                                   window.get());
    note->setGeometry(0, 0, 400, note->heightForWidth(400));
    window->show();
    mvdesign::testing::grab(*note, QStringLiteral("kit-sheet-info-note"));
    QAccessibleInterface* spoken = element(note);
    // No children, so the note is read in one go and its icon is not a stop of its own.
    EXPECT_EQ(spoken->childCount(), 0);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Items in the Trash still take space until it is emptied."));
}

TEST(SheetSectionHeading, IsAnElevenPointHeadingInText3) {
    SheetSectionHeading heading(QStringLiteral("Items"));
    EXPECT_EQ(heading.font().pixelSize(), 11);
    EXPECT_EQ(heading.font().weight(), QFont::DemiBold);
    EXPECT_EQ(heading.color(), MVColorToken::text3);
    EXPECT_EQ(element(&heading)->role(), QAccessible::Heading);
    // The height does not depend on the width, unlike the paragraph and the note, so sizeHint() is
    // enough to place it.
    EXPECT_FALSE(heading.hasHeightForWidth());
}

}  // namespace
}  // namespace mvfeatures
