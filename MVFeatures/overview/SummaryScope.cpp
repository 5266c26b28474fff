/*
 * Builds the three columns once and afterwards replaces only the contents of those whose data
 * changed. The constructor makes each box with its title and a closing stretch, then calls render,
 * which compares the new lists with the copy kept from the last call and hands each differing
 * column to fill. One index from 0 to 2 ties together the looks, the boxes and the lists, so their
 * order must stay the same everywhere.
 */
#include "MVFeatures/overview/SummaryScope.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

struct ColumnLook {
    const char* title;
    MVIcon icon;
    MVColorToken color;
};

// The entries must follow the order in which render lists scanned, skipped and excluded; swapping
// two here would put titles and icons over the wrong rows.
constexpr ColumnLook looks[3] = {
    {"SCANNED", MVIcon::check_circle, MVColorToken::ok},
    {"SKIPPED", MVIcon::delete_, MVColorToken::warn},
    {"EXCLUDED BY YOU", MVIcon::block, MVColorToken::text3},
};

QWidget* locationRow(const mvcore::ScanLocation& location, const ColumnLook& look, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // A location's own icon replaces just the shape; the colour still comes from the column.
    const MVIcon icon = location.icon ? iconNamed(*location.icon) : look.icon;
    auto* iconBox = new QWidget(row);
    auto* iconPad = new QVBoxLayout(iconBox);
    iconPad->setContentsMargins(0, 1, 0, 0);
    iconPad->addWidget(new MVIconView(icon, 15, look.color, false, iconBox));
    line->addWidget(iconBox, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* path = new MVText(location.path, row);
    path->setFont(LiveScanProgressBlock::locationFont());
    cssLineBoxMono(*path, 12);
    path->setColor(MVColorToken::text);
    wrapping(*path);
    texts->addWidget(path);
    texts->addWidget(detail::styledText(location.reason, MVTextStyle::footnote, MVColorToken::text2, true, row));
    line->addLayout(texts, 1);
    mvAccessibilityCombined(row, location.path + QStringLiteral(", ") + location.reason);
    return row;
}

}  // namespace

SummaryScope::SummaryScope(const Lists& lists, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* heading = detail::styledText(localized("Scan scope"), MVTextStyle::bodyStrong, MVColorToken::text, false,
                                       this);
    mvAccessibilityHeading(heading);
    stack->addWidget(heading);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    for (int index = 0; index < 3; ++index) {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* title = new MVText(localized(looks[index].title), box);
        title->mvCSSText(11, QFont::DemiBold).setColor(MVColorToken::text3);
        mvAccessibilityHeading(title);
        column->addWidget(title);
        column->addStretch(1);
        mvAccessibilityContainer(box);
        // The ignored width hint keeps a long path from widening its column, so equal stretch
        // gives equal thirds: 632 across less two gaps of 16 leaves 200 each. Height for width
        // lets wrapped lines claim the height they need.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        box->setSizePolicy(policy);
        columns_[index].box = box;
        row->addWidget(box, 1, Qt::AlignTop);
    }
    stack->addLayout(row);
    // Comes last because fill works on the boxes stored in the loop above.
    render(lists);
}

void SummaryScope::render(const Lists& lists) {
    const std::vector<mvcore::ScanLocation>* columns[3] = {&lists.scanned, &lists.skipped, &lists.excluded};
    // Null means nothing has been drawn yet, so the first call fills all three columns.
    const std::vector<mvcore::ScanLocation>* before[3] = {nullptr, nullptr, nullptr};
    if (shown_) {
        before[0] = &shown_->scanned;
        before[1] = &shown_->skipped;
        before[2] = &shown_->excluded;
    }
    for (int index = 0; index < 3; ++index) {
        // The null test comes first and guards the use of shown_ in the same expression. The empty
        // text is shared, so a change to it refills every column, even one that has rows.
        const bool same = before[index] != nullptr && *before[index] == *columns[index] &&
                          shown_->emptyText == lists.emptyText;
        if (!same) fill(index, *columns[index], lists.emptyText);
    }
    // Stored only after the loop: the pointers in before look into shown_, and an earlier
    // assignment would make each column compare equal to itself.
    shown_ = lists;
}

void SummaryScope::fill(int index, const std::vector<mvcore::ScanLocation>& locations,
                        const std::optional<QString>& emptyText) {
    Column& column = columns_[index];
    // The cast relies on the constructor giving each box a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(column.box->layout());
    for (QWidget* row : column.rows) detail::discardWidget(row);
    column.rows.clear();
    detail::discard(column.empty);
    // After the title, before the closing stretch.
    int at = 1;
    if (locations.empty() && emptyText) {
        column.empty = detail::styledText(*emptyText, MVTextStyle::footnote, MVColorToken::text2, true, column.box);
        layout->insertWidget(at++, column.empty);
    }
    // Two locations go in at 1 and 2, which pushes the stretch to 3 and keeps the rows packed
    // under the title.
    for (const mvcore::ScanLocation& location : locations) {
        QWidget* row = locationRow(location, looks[index], column.box);
        layout->insertWidget(at++, row);
        column.rows.push_back(row);
    }
}

}  // namespace mvfeatures
