/*
 * Shows the installed applications as a sortable table with a detail panel beside it, and keeps
 * both in step with the view model. The constructor builds the lasting parts, namely captions,
 * table, footer and an empty slot for the panel, and then calls `render`, which is also the way in
 * for later models. Selecting a row only tells the store; the highlight and the panel change when
 * `render` gets a model that reflects it. `render` compares each model with what it last showed,
 * so that unchanged rows and an unchanged panel stay in place.
 */
#include "MVFeatures/preset/AppsInstalledView.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/preset/AppsDetailPanel.h"
#include "MVFeatures/preset/AppsFocus.h"
#include "MVFeatures/sections/AppTile.h"
#include "MVFeatures/sections/AppsCells.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::ResultTable;
using mvcore::ResultTableColumn;
using mvcore::preset::AppRowModel;
using mvcore::preset::AppStore;
using mvcore::preset::AppsViewModel;

// The widths run in the order of the captions and of the cells from `makeRow`: three columns, or
// four with the location when wide. A column added here needs its counterpart in both.
std::vector<D2Col> AppsInstalledView::columns(bool isWide) {
    if (!isWide) return {D2Col::fr(1), D2Col::fixed(72), D2Col::fixed(96)};
    return {D2Col::fr(1), D2Col::fixed(84), D2Col::fixed(110), D2Col::fixed(120)};
}

std::vector<qreal> AppsInstalledView::widths(bool isWide, qreal width) {
    return AppsTable::columnWidths(columns(isWide), width);
}

AppsInstalledView::AppsInstalledView(AppStore& store, const AppsViewModel& model, bool compact,
                                     KeyboardListScroll::Clock now, QWidget* parent)
    : QWidget(parent), store_(store), isWide_(model.isWide) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Creates a caption tied to the store's sort state and remembers it in `headers_`. The flag is
    // true for Size only, whose values are aligned right too.
    const auto caption = [this](ResultTableColumn column, const char* label, bool trailing) -> QWidget* {
        auto* header = new ResultSortHeader(store_.tableSorts(), ResultTable::apps, column,
                                            QString::fromUtf8(label), std::nullopt, trailing, 11, {});
        headers_.push_back(header);
        return header;
    };
    std::vector<QWidget*> captions{caption(ResultTableColumn::name, "Name", false),
                                   caption(ResultTableColumn::size, "Size", true),
                                   caption(ResultTableColumn::opened, "Last used", false)};
    // `isWide_` is set once, in the constructor. `render` goes on using it and not the model's own
    // value, so the rows keep matching these captions.
    if (isWide_) captions.push_back(caption(ResultTableColumn::location, "Location", false));

    auto* footerBox = new QWidget;
    auto* footerPadding = new QVBoxLayout(footerBox);
    footerPadding->setContentsMargins(20, 10, 20, 10);
    footer_ = appsWrappedText(
        QStringLiteral("Apps that come with macOS are not listed. They can\u2019t be removed."),
        MVTextStyle::caption, MVColorToken::text2);
    footerPadding->addWidget(footer_);

    // Moving onto a row and opening it both select the application; the
    // list has nothing to toggle and nothing to select all.
    const auto select = [this](const QString& id) { store_.selectApp(id); };
    table_ = new AppsTable(
        columns(isWide_), std::move(captions), std::move(now),
        AppsTable::Keys{.onMove = select, .onToggle = nullptr, .onOpen = select, .onSelectAll = nullptr},
        footerBox, this);
    table_->setObjectName(QStringLiteral("apps.installed"));
    mvAccessibilityContainer(table_, QStringLiteral("Installed apps"));
    row->addWidget(table_, 1);

    detailSlot_ = new QWidget(this);
    auto* detailBox = new QHBoxLayout(detailSlot_);
    detailBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detailSlot_);
    // Comes last because `render` uses both `table_` and `detailSlot_`.
    render(model, compact);
}

void AppsInstalledView::render(const AppsViewModel& model, bool compact) {
    // The first row marked as current gives the cursor; without one the cursor stays empty.
    std::optional<QString> cursor;
    for (const AppRowModel& app : model.apps) {
        if (!app.isCurrent) continue;
        cursor = app.id;
        break;
    }
    // `rowsShown_` sets the first call apart from later ones. Without it an empty first model
    // would match the empty `shownRows_`, 0 == 0, and `setRows` would never be called for it.
    bool sameIDs = rowsShown_ && shownRows_.size() == model.apps.size();
    // Order counts as well as content: a, b against b, a has equal sizes but differs at index 0,
    // so the rows are set anew, as after a change of sorting.
    for (std::size_t index = 0; sameIDs && index < model.apps.size(); ++index)
        sameIDs = shownRows_[index].id == model.apps[index].id;
    if (sameIDs) {
        // With the same ids in the same places, only rows whose content differs are swapped; the
        // others keep their widgets.
        for (std::size_t index = 0; index < model.apps.size(); ++index)
            if (shownRows_[index] != model.apps[index])
                table_->replaceRow(index, makeRow(model.apps[index], isWide_));
        table_->setCursor(cursor);
    } else {
        std::vector<AppsListRow*> rows;
        std::vector<mvcore::ListNavRow> navigation;
        for (const AppRowModel& app : model.apps) {
            rows.push_back(makeRow(app, isWide_));
            navigation.push_back({app.id, app.name, mvcore::ListNavRow::Item{false}});
        }
        table_->setRows(std::move(rows), std::move(navigation), cursor);
    }
    // Stored only after the comparison above, which needs the previous rows.
    shownRows_ = model.apps;
    rowsShown_ = true;

    // The panel reads the listed applications too (for the next selection
    // after an exclusion).
    std::optional<std::pair<mvcore::preset::AppDetailModel, std::vector<QString>>> wanted;
    if (model.detail) {
        std::vector<QString> ids;
        for (const AppRowModel& app : model.apps) ids.push_back(app.id);
        wanted = std::pair{*model.detail, std::move(ids)};
    }
    // The panel is kept only if the detail, the listed ids and the compact flag are all unchanged
    // and a panel exists exactly when one is wanted. The ids count because the panel copies them
    // at construction and would otherwise pick its next selection from an old list.
    if (wanted == shownDetail_ && compact == shownCompact_ && (detail_ != nullptr) == wanted.has_value())
        return;
    shownDetail_ = wanted;
    shownCompact_ = compact;
    // The position has to be read while the old panel still holds the focus. On the first call
    // `detail_` is null, which gives an empty place.
    const FocusPlace focus = focusPlace(detail_);
    if (detail_ != nullptr) {
        QWidget* old = detail_;
        // The member is cleared before the old panel is discarded, so nothing that runs meanwhile
        // can reach it through `detail_`.
        detail_ = nullptr;
        detail::discard(old);
    }
    // Without a detail the slot is hidden and the table takes the whole width.
    detailSlot_->setVisible(wanted.has_value());
    if (!wanted) return;
    detail_ = new AppsDetailPanel(store_, model, *model.detail, compact, detailSlot_);
    detailSlot_->layout()->addWidget(detail_);
    detail_->show();
    restoreFocus(detail_, focus);
}

// Searches the rows the table holds now; an id that is not listed gives null.
AppsListRow* AppsInstalledView::row(const QString& id) const {
    for (AppsListRow* each : table_->rows())
        if (each->navID() == id) return each;
    return nullptr;
}

// Builds one row from its model. It is used for a full list and for a single replaced row alike,
// so both look and behave the same.
AppsListRow* AppsInstalledView::makeRow(const AppRowModel& row, bool isWide) {
    // No icon path: the tile shows the letter on the application's colour.
    auto* tile = new AppTile(row.letter, row.color, 28, 7, 12, std::nullopt, nullptr);
    MVText* name = appsText(row.name);
    name->setFont(MVFont::body());
    name->setElideMode(Qt::ElideRight);
    MVText* version = appsText(QStringLiteral("Version ") + row.version);
    version->setFont(MVFont::footnote());
    version->setColor(MVColorToken::text3);
    QWidget* names = appsColumn({name, version}, 0);
    QWidget* nameCell = appsRowOf({tile, names}, 10, Qt::AlignVCenter, names);

    MVText* size = appsText(row.size);
    size->mvText(MVTextStyle::body, true);
    size->setLineAlignment(Qt::AlignRight);

    std::vector<QWidget*> used;
    // The running dot stands before the last-used text and is left out, not hidden, for an
    // application that is not running.
    if (row.isRunning) used.push_back(new AppsRunningDot);
    MVText* lastUsed = appsText(row.lastUsed);
    lastUsed->setFont(MVFont::body());
    lastUsed->setColor(MVColorToken::text2);
    used.push_back(lastUsed);
    QWidget* usedCell = appsRowOf(used, 4, Qt::AlignVCenter, lastUsed);

    std::vector<QWidget*> cells{nameCell, appsCell(size, Qt::AlignRight), usedCell};
    if (isWide) cells.push_back(appsCell(appsMonoText(QStringLiteral("/Applications"), MVColorToken::text2)));

    const QString id = row.id;
    const auto select = [this, id] { store_.selectApp(id); };
    // The spoken label names the location even in the narrow table, where that column is missing.
    const QString label =
        QStringList{row.name, QStringLiteral("Version ") + row.version, row.size,
                    QStringLiteral("Last used ") + row.lastUsed, QStringLiteral("/Applications")}
            .join(QStringLiteral(", "));
    auto* view = new AppsListRow(row.isCurrent, rowHeight, select, row.id, cells,
                                 {.label = label,
                                  .value = {},
                                  .actionName = QStringLiteral("Show Details"),
                                  .action = select,
                                  .moreActions = {}});
    return view;
}

}  // namespace mvfeatures::preset
