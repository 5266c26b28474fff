/*
 * Lays out a results page and refreshes it part by part from a model computed out of the store.
 * The binding calls SummaryScreen::render(), which compares the new model with the one kept in
 * shown_ to decide on the toolbar and the banner, then passes the figures on to the totals, the
 * table and the scope. SummaryTable makes the same kind of comparison for its rows and builds them
 * from SummaryGridRow, the grid its header uses too. Clicks go the other way, through guarded
 * pointers to the store, and come back as a new model.
 */
#include "MVFeatures/preset/SummaryScreen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/overview/LiveOverviewSections.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/overview/SummaryScope.h"
#include "MVFeatures/overview/SummaryTotalsCard.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::Route;
using mvcore::ScanSummaryRow;
using mvcore::preset::AppStore;
using mvcore::preset::ScanViewModel;

namespace {

// A slot of a fixed width holding its cell at the trailing edge.
QWidget* summaryTrailingSlot(QWidget* cell, int width, QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setFixedWidth(width);
    auto* line = new QHBoxLayout(slot);
    line->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the slack before the cell. A cell 60 wide in a slot of 110 is pushed 50
    // along to the trailing edge.
    line->addStretch(1);
    cell->setParent(slot);
    line->addWidget(cell, 0, Qt::AlignVCenter);
    return slot;
}

// A value of a data row, in the row's font with digits of one width.
MVText* summaryValueText(const QString& text, QFont::Weight weight) {
    auto* view = new MVText(text);
    view->setFont(MVFont::system(13, weight));
    view->setNumeric(true);
    view->mvCSSLineSpacing(13, QFont::Normal, false, 1.35);
    view->setColor(MVColorToken::text);
    view->setLineAlignment(Qt::AlignTrailing);
    return view;
}

// Captions align to the trailing edge to sit over their figures; the constructor of the table
// turns the first one back to the leading edge.
MVText* summaryHeaderText(const QString& text) {
    auto* view = new MVText(text);
    view->mvCSSTextStyle(11, QFont::DemiBold).setColor(MVColorToken::text2);
    view->setLineAlignment(Qt::AlignTrailing);
    return view;
}

// A box holding `content`, a hairline laid over its top edge in the
// padding of 1 above it.
ChromeBox* summarySeparatedAbove(QWidget* content, bool separator, std::optional<MVColorToken> fill,
                                 QWidget* parent) {
    auto* box = new ChromeBox(parent);
    box->setFill(fill);
    if (separator) box->setSeparator(ChromeBox::Edge::top);
    auto* layout = new QVBoxLayout(box);
    // The extra 1 at the top keeps the content from covering the hairline. Without a separator no
    // room is reserved, so the box is exactly as high as its content.
    layout->setContentsMargins(0, separator ? 1 : 0, 0, 0);
    layout->addWidget(content);
    return box;
}

}  // namespace

// The slots have fixed widths, so a header and a data row of equal width line up without knowing
// of each other. The fixed part is 4 x 110 + 92 for the slots, 5 x 12 for the gaps and 2 x 12 for
// the sides, 616 in all; in a row 900 wide that leaves 284 for `a`.
SummaryGridRow::SummaryGridRow(QWidget* a, QWidget* b, QWidget* c, QWidget* d, QWidget* e, QWidget* f,
                               QWidget* parent)
    : QWidget(parent), cells_{a, b, c, d, e, f} {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    a->setParent(this);
    row->addWidget(a, 1, Qt::AlignVCenter);
    for (QWidget* value : {b, c, d, e}) row->addWidget(summaryTrailingSlot(value, valueWidth, this));
    row->addWidget(summaryTrailingSlot(f, actionWidth, this));
}

SummaryTable::SummaryTable(std::function<void(Route)> review, QWidget* parent)
    : QWidget(parent), review_(std::move(review)) {
    stack_ = new QVBoxLayout(this);
    // The margin of 1 keeps the header and the rows clear of the outline drawn along the table's
    // edge.
    stack_->setContentsMargins(1, 1, 1, 1);
    stack_->setSpacing(0);

    // The last column has no caption, but the grid needs a sixth cell to reserve its width; an
    // empty widget fills it.
    auto* filler = new QWidget;
    filler->setFixedHeight(1);
    auto* category = summaryHeaderText(localized("Category"));
    category->setLineAlignment(Qt::AlignLeading);
    auto* row = new SummaryGridRow(
        category, summaryHeaderText(localized("Items found")), summaryHeaderText(localized("Size found")),
        summaryHeaderText(localized("Selected")), summaryHeaderText(localized("Selected size")), filler);
    row->setFixedHeight(28);
    auto* band = new ChromeBox(this);
    band->setFill(MVColorToken::surface2);
    band->setSeparator(ChromeBox::Edge::bottom);
    auto* bandLayout = new QVBoxLayout(band);
    // The bottom margin of 1 leaves room for the band's hairline, so the band comes to 28 + 1 = 29
    // high.
    bandLayout->setContentsMargins(0, 0, 0, 1);
    bandLayout->addWidget(row);
    // One heading element read as its captions.
    mvAccessibilityHeading(band);
    // The name is gathered from the texts inside the band, so this has to follow the adding of the
    // row.
    band->setAccessibleName(accessibleTexts(band).join(QStringLiteral(", ")));
    header_ = band;
    stack_->addWidget(band);

    mvAccessibilityContainer(this, localized("Results by category"));
    // The outline is a child outside the layout: resizeEvent() gives it its size, and it must be
    // raised to lie over the rows.
    frame_ = new detail::TableOutline(this);
    frame_->raise();
}

void SummaryTable::render(const std::vector<ScanSummaryRow>& rows) {
    // shown_ is empty until the first call, so even an empty list of rows passes this test once.
    if (shown_ == rows) return;
    shown_ = rows;
    for (QWidget* row : rows_) detail::discardWidget(row);
    rows_.clear();
    // rows_ and reviews_ run in parallel, one entry per model row, so both are cleared and filled
    // together.
    reviews_.clear();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Stays null for a group heading; dataRow() sets it through its reference parameter.
        MVButton* review = nullptr;
        QWidget* row =
            rows[index].isHeader ? groupHeading(rows[index], index == 0) : dataRow(rows[index], review);
        stack_->addWidget(row);
        rows_.push_back(row);
        reviews_.push_back(review);
    }
    // Widgets created later stack above earlier ones, so the new rows would cover the outline if
    // it were not raised again.
    frame_->raise();
}

QWidget* SummaryTable::groupHeading(const ScanSummaryRow& row, bool first) {
    auto* label = new MVText(row.label);
    label->mvCSSText(11, QFont::DemiBold).setColor(MVColorToken::text3);
    mvAccessibilityHeading(label);
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(12, 0, 12, 0);
    line->addWidget(label, 1, Qt::AlignVCenter);
    holder->setMinimumHeight(26);
    // The first row needs no hairline of its own, because the header band above it already draws
    // one along its bottom edge.
    return summarySeparatedAbove(holder, !first, MVColorToken::surface, this);
}

// Builds the row and also hands its button back through `review`, so that render() can store it at
// the index of the row.
QWidget* SummaryTable::dataRow(const ScanSummaryRow& row, MVButton*& review) {
    auto* name = new QWidget;
    auto* nameLine = new QHBoxLayout(name);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(10);
    auto* icon = new MVIconView(iconNamed(row.icon), 18, MVColorToken::accentText, false, name);
    icon->setFixedWidth(20);
    nameLine->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* label = new MVText(row.label, name);
    label->mvCSSText(13, QFont::Medium).setColor(MVColorToken::text);
    auto* desc = new MVText(row.desc, name);
    desc->mvCSSText(MVTextStyle::caption).setColor(MVColorToken::text2);
    wrapping(*desc);
    texts->addWidget(label);
    texts->addWidget(desc);
    nameLine->addLayout(texts, 1);

    review = new MVButton(localized("Review"),
                          MVButtonStyle{MVButtonKind::secondary, MVButtonSize::small, std::nullopt});
    // The visible caption is the same in each row, so the accessible name adds the label: a row
    // labelled "Caches" gives "Review Caches".
    review->setAccessibleName(localized("Review ") + row.label);
    // The route is copied into the handler, since `row` is a reference that need not outlive this
    // call.
    connect(review, &QAbstractButton::clicked, this, [this, route = row.route] {
        // A row without a section keeps its button, which does nothing.
        if (route && review_) review_(*route);
    });
    auto* grid = new SummaryGridRow(name, summaryValueText(row.foundCount, QFont::Normal),
                                    summaryValueText(row.foundSize, QFont::Normal),
                                    summaryValueText(row.selectedCount, QFont::Normal),
                                    summaryValueText(row.selectedSize, QFont::Medium), review);
    // These margins belong to the grid widget, while the 12 at either side come from its inner
    // layout; here they add 4 above and below the cells.
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setMinimumHeight(44);
    QWidget* box = summarySeparatedAbove(grid, true, std::nullopt, this);
    // The separate cells are read as one sentence. With the texts untranslated, a label "Caches"
    // and the figures 12, 3 GB, 4 and 1 GB give "Caches: 12 items found, 3 GB; 4 selected, 1 GB".
    mvAccessibilityCombined(box, row.label + QStringLiteral(": ") + row.foundCount +
                                     localized(" items found, ") + row.foundSize + QStringLiteral("; ") +
                                     row.selectedCount + localized(" selected, ") + row.selectedSize);
    return box;
}

void SummaryTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frame_->setGeometry(rect());
}

// Creates the lasting parts with empty contents. The toolbar and the banner are missing here
// because render() builds them, each at index 0 of its own layout: the toolbar in frame_ above the
// page, the banner in stack_ above the totals.
SummaryScreen::SummaryScreen(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    const QPointer<AppStore> held(&store_);
    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(24, 20, 24, 24);
    stack_->setSpacing(20);
    totals_ = new SummaryTotalsCard({}, {}, content);
    stack_->addWidget(totals_);
    table_ = new SummaryTable(
        [held](Route route) {
            if (held) held->go(route);
        },
        content);
    stack_->addWidget(table_);
    overlap_ = new QWidget(content);
    auto* overlapLine = new QHBoxLayout(overlap_);
    overlapLine->setContentsMargins(0, 0, 0, 0);
    overlapLine->setSpacing(6);
    overlapLine->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2, false, overlap_), 0,
                           Qt::AlignTop);
    overlapText_ = new MVText(QString(), overlap_);
    overlapText_->mvText(MVTextStyle::caption)
        .mvLineHeight(MVTextStyle::caption)
        .setColor(MVColorToken::text2);
    wrapping(*overlapText_);
    overlapLine->addWidget(overlapText_, 1, Qt::AlignTop);
    stack_->addWidget(overlap_);
    scope_ = new SummaryScope({}, content);
    stack_->addWidget(scope_);
    // Takes up the height left on a tall page, so the parts stay together at the top.
    stack_->addStretch(1);

    page_ = new detail::ScreenPage(content, this);
    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);
    frame_->addWidget(page_, 1);

    // Binding comes last because render() uses the totals, the table, the overlap note, the scope
    // and both layouts without null checks.
    binding_ = bindToStore<Model>(
        this, store_,
        [](const AppStore& from) {
            return Model{ScanViewModel(from.state()), from.state().lastScan};
        },
        [this](const Model& model) { render(model); });
}

void SummaryScreen::render(const Model& model) {
    // The time of the last scan can itself be absent, so comparing it alone could not tell the
    // first call apart; the test of shown_ makes sure a toolbar is built then as well.
    if (!shown_ || shown_->lastScan != model.lastScan) renderToolbar(model.lastScan);
    renderBanner(model.scan.banner);
    const ScanViewModel& scan = model.scan;
    totals_->render(
        {localized("Found, each file counted once"), scan.totalFound, scan.totalFoundCount},
        {localized("Selected for removal (estimate)"), scan.totalSelected, scan.totalSelectedCount});
    table_->render(scan.rows);
    overlapText_->setText(scan.overlapNote);
    // The text is set even while the note is hidden; visibility follows hasOverlap and not whether
    // the text is empty.
    overlap_->setVisible(scan.hasOverlap);
    scope_->render({scan.scannedLocations, scan.skippedLocations, scan.excludedLocations, std::nullopt});
    // Stored last, because the toolbar test above and renderBanner() both need the previous model
    // to compare with.
    shown_ = model;
}

void SummaryScreen::renderToolbar(const std::optional<QString>& lastScan) {
    // The subtitle is part of the bar as it is built; a new time builds a
    // new bar, and the keyboard focus on its button moves to the new one.
    const bool scanAgainFocused = scanAgain_ != nullptr && scanAgain_->hasFocus();
    const bool reviewFocused = reviewFiles_ != nullptr && reviewFiles_->hasFocus();
    // Both focus flags have to be read before this call, as the old buttons must not be touched
    // once their bar is discarded.
    detail::discard(toolbar_);
    const QPointer<AppStore> held(&store_);
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    scanAgain_ =
        new MVButton(localized("Scan Again"),
                     MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt}, buttons);
    reviewFiles_ =
        new MVButton(localized("Review Files"),
                     MVButtonStyle{MVButtonKind::primary, MVButtonSize::regular, std::nullopt}, buttons);
    row->addWidget(scanAgain_, 0, Qt::AlignVCenter);
    row->addWidget(reviewFiles_, 0, Qt::AlignVCenter);
    connect(scanAgain_, &QAbstractButton::clicked, this, [held] {
        if (held) held->startScan();
    });
    connect(reviewFiles_, &QAbstractButton::clicked, this, [held] {
        if (held) held->go(Route::cleanup);
    });
    toolbar_ = new SectionToolbar(localized("Scan Summary"), lastScan, buttons, this);
    frame_->insertWidget(0, toolbar_);
    // Focus is given back only after the new bar stands in the layout. If neither old button had
    // it, focus is left where it is.
    if (scanAgainFocused) scanAgain_->setFocus();
    if (reviewFocused) reviewFiles_->setFocus();
}

void SummaryScreen::renderBanner(const std::optional<mvcore::BannerModel>& banner) {
    // Equality covers the case of no banner before and none now. On the first call shown_ is empty
    // and the work goes ahead.
    if (shown_ && shown_->scan.banner == banner) return;
    detail::discard(banner_);
    if (!banner) return;
    const QPointer<AppStore> held(&store_);
    banner_ = new SectionBanner(
        *banner,
        [held](mvcore::ViewAction action) {
            if (held) held->perform(action);
        },
        stack_->parentWidget());
    stack_->insertWidget(0, banner_);
}

}  // namespace mvfeatures::preset
