/*
 * Draws the framed table of sections and the texts around it. LiveOverviewSections hands the view
 * model's rows to the table, which replaces all its rows as soon as one differs, and it updates
 * the notes and the claimed total itself. The totals row has its own call and ends up below the
 * section rows whichever call comes first. The outline is a widget lying over the others, so each
 * step that adds widgets to the table must raise it again.
 */
#include "MVFeatures/overview/LiveOverviewSections.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/OverviewAccessibility.h"
#include "MVFeatures/overview/OverviewGridRow.h"
#include "MVFeatures/overview/OverviewSectionRow.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

detail::TableOutline::TableOutline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void detail::TableOutline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath outside;
    outside.addRect(bounds);
    // Cutting the inner shape out of the full rectangle leaves the four corners and a ring 1 wide,
    // so a table of 200 by 100 keeps a clear area of 198 by 98. Only that remainder is filled: the
    // square corners of the rows are covered, while the middle stays unpainted and lets the rows
    // show through. The outline is drawn afterwards, over the ring.
    outside = outside.subtracted(MVShape::roundedRectangle(7).path(bounds.adjusted(1, 1, -1, -1)));
    painter.fillPath(outside, MVColor::surface().resolve(this));
    MVBorder{MVShape::roundedRectangle(8), MVColorToken::sepStrong, 1}.paint(painter, bounds, this);
}

namespace {

MVText* headerText(const QString& text) {
    auto* view = new MVText(text);
    view->mvCSSTextStyle(11, QFont::DemiBold).setColor(MVColorToken::text2);
    return view;
}

}  // namespace

OverviewSectionsTable::OverviewSectionsTable(QWidget* parent)
    : OverviewSectionsTable(QStringLiteral("live.overview.section."), parent) {}

OverviewSectionsTable::OverviewSectionsTable(const QString& rowIdentifierPrefix, QWidget* parent)
    : QWidget(parent), rowIdentifierPrefix_(rowIdentifierPrefix) {
    installOverviewAccessibility();
    stack_ = new QVBoxLayout(this);
    // The margin of 1 keeps the rows clear of the outline, which is 1 wide.
    stack_->setContentsMargins(1, 1, 1, 1);
    stack_->setSpacing(0);

    // Fills the last place of the grid row, for which the header has no text.
    auto* trailing = new QWidget;
    trailing->setFixedHeight(1);
    auto* found = headerText(localized("Found"));
    auto* selected = headerText(localized("Selected for removal"));
    found->setLineAlignment(Qt::AlignTrailing);
    selected->setLineAlignment(Qt::AlignTrailing);
    auto* band = new ChromeBox(this);
    band->setFill(MVColorToken::surface2);
    band->setSeparator(ChromeBox::Edge::bottom);
    auto* bandLayout = new QVBoxLayout(band);
    // The bottom margin of 1 leaves room for the band's separator, which the header row would
    // otherwise cover.
    bandLayout->setContentsMargins(0, 0, 0, 1);
    header_ = new OverviewGridRow(28, 0, true, headerText(localized("Section")), found, selected, trailing, band);
    bandLayout->addWidget(header_);
    stack_->addWidget(band);

    // Not part of the layout, which would give it a slot of its own; resizeEvent keeps it as large
    // as the table.
    frame_ = new detail::TableOutline(this);
    frame_->raise();
}

void OverviewSectionsTable::render(const std::vector<mvcore::OverviewModuleRow>& rows,
                                   const std::function<void(mvcore::Route)>& open) {
    // With equal rows the call ends here, and the existing rows keep the `open` they were built
    // with. LiveOverviewSections passes a copy of the same function each time, so nothing is lost.
    if (rendered_ && rows == shown_) return;
    rendered_ = true;
    shown_ = rows;
    // The row that had focus gets it back in its new form.
    std::optional<mvcore::Route> focused;
    for (OverviewSectionRow* row : rows_) {
        if (row->hasFocus()) focused = row->row().route;
        detail::discardWidget(row);
    }
    rows_.clear();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const mvcore::OverviewModuleRow& each = rows[index];
        const mvcore::Route route = each.route;
        // The function and the route are copied into the row's action, as `open` and `each` are
        // references that may end before a click. The place is looked up anew for each row: with
        // the header band at 0 and the totals at 1, the first row goes in at 1 and moves the
        // totals to 2, where the second row then goes in.
        auto* row = new OverviewSectionRow(each, index == 0, true, [open, route] { open(route); }, this);
        if (!rowIdentifierPrefix_.isEmpty())
            row->setObjectName(rowIdentifierPrefix_ + QString(mvcore::rawValue(route)));
        // The rows stay above the totals row.
        stack_->insertWidget(totals_ != nullptr ? stack_->indexOf(totals_) : stack_->count(), row);
        rows_.push_back(row);
        if (focused == route) row->setFocus();
    }
    // New child widgets are stacked above their siblings, so without this the rows would cover the
    // outline.
    frame_->raise();
}

// The three text pointers belong to the band and may be used only while totals_ is set. Once the
// row has been removed, the next call with totals builds the band and all three texts again.
void OverviewSectionsTable::renderTotals(const std::optional<Totals>& totals) {
    if (!totals) {
        detail::discard(totals_);
        return;
    }
    if (totals_ == nullptr) {
        // A strong hairline over the row's top edge, then the row on the
        // header's band colour.
        auto* band = new ChromeBox(this);
        band->setFill(MVColorToken::surface2);
        auto* bandLayout = new QVBoxLayout(band);
        bandLayout->setContentsMargins(0, 0, 0, 0);
        bandLayout->setSpacing(0);
        bandLayout->addWidget(new MVSeparator(true, false, band));

        auto* name = new QWidget;
        auto* label = new QVBoxLayout(name);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(1);
        auto* title = new MVText(localized("Total, each file counted once"), name);
        title->mvCSSText(MVTextStyle::bodyStrong).setColor(MVColorToken::text);
        totalsNote_ = new MVText(QString(), name);
        totalsNote_->mvCSSText(MVTextStyle::footnote).setColor(MVColorToken::text2);
        label->addWidget(title);
        label->addWidget(totalsNote_);
        const auto value = [] {
            auto* text = new MVText;
            text->mvCSSText(MVTextStyle::bodyStrong, true).setColor(MVColorToken::text);
            text->setLineAlignment(Qt::AlignTrailing);
            return text;
        };
        totalsFound_ = value();
        totalsSelected_ = value();
        auto* trailing = new QWidget;
        trailing->setFixedHeight(1);
        bandLayout->addWidget(
            new OverviewGridRow(40, 6, true, name, totalsFound_, totalsSelected_, trailing, band));
        mvAccessibilityCombined(band);
        totals_ = band;
        stack_->addWidget(band);
        frame_->raise();
    }
    // Reached both for a new row and for one that was kept, so a change of figures needs no
    // rebuild.
    totalsFound_->setText(totals->found);
    totalsSelected_->setText(totals->selected);
    totalsNote_->setText(totals->note);
}

void OverviewSectionsTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frame_->setGeometry(rect());
}

LiveOverviewSections::LiveOverviewSections(const mvcore::LiveOverviewViewModel& model,
                                           std::function<void(mvcore::Route)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
    setObjectName(QStringLiteral("live.overview.sections"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);
    stack_->addWidget(new SectionHeading(localized("Sections"), QString(), this));
    focusNote_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, this);
    stack_->addWidget(focusNote_);
    table_ = new OverviewSectionsTable(this);
    stack_->addWidget(table_);
    sectionsNote_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, this);
    stack_->addWidget(sectionsNote_);
    // The height depends on the width; the policy says so to the parent's layout, and
    // heightForWidth answers from this widget's own layout.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Last, since render writes to the notes and the table created above.
    render(model);
}

void LiveOverviewSections::render(const mvcore::LiveOverviewViewModel& model) {
    focusNote_->setText(model.focusNote);
    focusNote_->setVisible(!model.focusNote.isEmpty());
    // The rows get a copy of open_, so their actions do not refer back to this widget. An empty
    // function is skipped, as calling it would throw.
    table_->render(model.sections, [open = open_](mvcore::Route route) {
        if (open) open(route);
    });
    if (!model.claimedTotal) {
        detail::discard(claimed_);
    } else {
        // The line is built when a total first appears and then reused. It goes in at the index of
        // the closing note, which puts it between the table and that note. As with the totals row,
        // its two text pointers are valid only while claimed_ is set.
        if (claimed_ == nullptr) {
            claimed_ = new QWidget(this);
            claimed_->setObjectName(QStringLiteral("live.overview.claimed"));
            auto* line = new QHBoxLayout(claimed_);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            claimedTotal_ = new MVText(QString(), claimed_);
            claimedTotal_->mvText(MVTextStyle::caption, true).setColor(MVColorToken::text);
            claimedNote_ =
                detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, claimed_);
            line->addWidget(claimedTotal_, 0, Qt::AlignVCenter);
            line->addWidget(claimedNote_, 1, Qt::AlignVCenter);
            mvAccessibilityCombined(claimed_);
            stack_->insertWidget(stack_->indexOf(sectionsNote_), claimed_);
        }
        claimedTotal_->setText(*model.claimedTotal);
        claimedNote_->setText(model.claimedNote);
    }
    sectionsNote_->setText(model.sectionsNote);
    // Rows, notes or the claimed line may have changed the height, so the parent's layout is told
    // to ask for it again.
    updateGeometry();
}

int LiveOverviewSections::heightForWidth(int width) const {
    return layout()->heightForWidth(width);
}

}  // namespace mvfeatures
