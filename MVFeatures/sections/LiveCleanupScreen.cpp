/*
 * Turns the store's state into one value and that value into widgets. The binding builds the value
 * and hands it to `render`, which replaces the banner if it changed and then passes the value on
 * to the main block. If the kind of block is the same, its widgets are updated in place; otherwise
 * the old block is discarded and a new one built under the banner slot. Clicks go the other way:
 * they call the store or its cleanup model, and the widgets change only when the next value is
 * rendered.
 */
#include "MVFeatures/sections/LiveCleanupScreen.h"

#include <QPointer>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/overview/RestoredSectionView.h"
#include "MVFeatures/sections/LiveCleanupScreenTable.h"
#include "MVFeatures/sections/SectionActionDispatch.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// Shared by the banner, the scope block, the header lines and the table, so their left edges line
// up.
constexpr int edgePadding = 16;

}  // namespace

LiveCleanupScreenModel LiveCleanupScreenModel::of(const mvcore::LiveAppStore& store) {
    return LiveCleanupScreenModel{.cleanup = mvcore::LiveCleanupViewModel(store),
                                  .restored = store.restoredPresentation()};
}

// The restored scan wins even when the value also carries a state view, but only while the section
// is not scanned. Once a scan has begun, the same restored value is passed over and the state or
// the results show. `renderBlock` dereferences the optional that belongs to the chosen block, so
// each case here must have checked it.
LiveCleanupScreen::Block LiveCleanupScreen::blockOf(const LiveCleanupScreenModel& model) {
    if (model.restored && model.cleanup.sectionPhase == mvcore::LiveSectionPhase::notScanned)
        return Block::restored;
    if (model.cleanup.stateView) return Block::state;
    return Block::results;
}

LiveCleanupScreen::LiveCleanupScreen(mvcore::LiveAppStore& store,
                                     std::shared_ptr<mvcore::FolderPicking> folderPicker, QWidget* parent)
    : ChromeBox(parent), store_(store), folderPicker_(std::move(folderPicker)) {
    setObjectName(QStringLiteral("live.cleanup"));
    setFill(MVColorToken::surface);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    // The slot stays first in the layout for the life of the screen, so a banner made later still
    // lands above the block. It is hidden while empty, or its top padding would leave a gap.
    bannerSlot_ = new QWidget(this);
    auto* bannerPadding = new QVBoxLayout(bannerSlot_);
    bannerPadding->setContentsMargins(edgePadding, edgePadding, edgePadding, 0);
    bannerSlot_->hide();
    stack_->addWidget(bannerSlot_);

    // The build step reads only the store and the render step only the value, so `render` can also
    // be called directly with a value made elsewhere.
    binding_ = bindToStore<LiveCleanupScreenModel>(
        this, store_, [](const mvcore::LiveAppStore& from) { return LiveCleanupScreenModel::of(from); },
        [this](const LiveCleanupScreenModel& model) { render(model); });
    // The store does not relay the sorts' changes; the rows' order follows
    // them.
    connect(&store_.tableSorts(), &mvcore::TableSortSession::changed, binding_, &StoreRenderQueue::request);
}

void LiveCleanupScreen::render(const LiveCleanupScreenModel& model) {
    // Compared before `shown_` is overwritten, or the new banner would be compared with itself.
    // `rendered_` makes the first call go through `renderBanner` whatever the default value holds.
    const bool sameBanner = rendered_ && shown_.cleanup.banner == model.cleanup.banner;
    // Stored before the block is drawn because `deselectAll` takes its ids from here.
    shown_ = model;
    if (!sameBanner) renderBanner(model.cleanup.banner);
    renderBlock(model);
    rendered_ = true;
}

void LiveCleanupScreen::renderBanner(const std::optional<mvcore::BannerModel>& banner) {
    if (banner_ != nullptr) detail::discard(banner_);
    bannerSlot_->setVisible(banner.has_value());
    if (!banner) return;
    // The guarded pointer turns null when the screen is destroyed, so an action that arrives late
    // does nothing. The state view and the table get their callbacks in the same way.
    const QPointer<LiveCleanupScreen> self(this);
    banner_ = new SectionBanner(
        *banner,
        [self](mvcore::ViewAction action) {
            if (self) self->perform(action);
        },
        bannerSlot_);
    banner_->setObjectName(QStringLiteral("live.cleanup.banner"));
    bannerSlot_->layout()->addWidget(banner_);
}

void LiveCleanupScreen::renderBlock(const LiveCleanupScreenModel& model) {
    const Block next = blockOf(model);
    // No block exists before the first render, while `block_` already says `state`; without the
    // null check a first value of that kind would reach for a `state_` that was never built.
    const bool same = blockWidget_ != nullptr && next == block_;
    if (same && next == Block::state) {
        // Only the state view is given the new value. The scope view above it stays as it is, with
        // whatever the user is doing in it.
        state_->render(*model.cleanup.stateView);
        return;
    }
    if (same && next == Block::results) {
        renderResults(model.cleanup);
        return;
    }
    // The restored view is not updated in place: an equal value leaves it alone, a different one
    // falls through and rebuilds it.
    if (same && next == Block::restored && restoredShown_ == model.restored) return;
    clearBlock();
    block_ = next;
    switch (next) {
        case Block::restored: buildRestored(*model.restored); break;
        case Block::state: buildState(*model.cleanup.stateView); break;
        case Block::results: buildResults(model.cleanup); break;
    }
}

// The pointers cleared here are the block widget itself or widgets inside it, so they go together.
// `focusedRow` and `setFocusedRow` rely on a null `table_` to know that no rows are shown.
void LiveCleanupScreen::clearBlock() {
    detail::discard(blockWidget_);
    restored_ = nullptr;
    restoredShown_.reset();
    scope_ = nullptr;
    state_ = nullptr;
    subtitle_ = nullptr;
    table_ = nullptr;
    bottomBar_ = nullptr;
}

void LiveCleanupScreen::buildRestored(const mvcore::RestoredScanPresentation& presentation) {
    // Guards the store and not the screen, since starting a scan needs nothing from the screen.
    const QPointer<mvcore::LiveAppStore> store(&store_);
    restored_ = new RestoredSectionView(
        presentation, RestoredSectionKind::cleanup,
        [store] {
            // Started, not awaited; a refusal shows through the store.
            if (store) static_cast<void>(store->startScan({}));
        },
        QStringLiteral("live.cleanup"), this);
    // Kept so that the next render can tell whether the presentation changed.
    restoredShown_ = presentation;
    blockWidget_ = restored_;
    stack_->addWidget(blockWidget_, 1);
}

void LiveCleanupScreen::buildState(const mvcore::StateViewModel& state) {
    blockWidget_ = new QWidget(this);
    auto* column = new QVBoxLayout(blockWidget_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scopePadding = new QWidget(blockWidget_);
    auto* padding = new QVBoxLayout(scopePadding);
    padding->setContentsMargins(edgePadding, edgePadding, edgePadding, edgePadding);
    scope_ = new LiveScanScopeView(store_, folderPicker_, QStringLiteral("live.cleanup"), scopePadding);
    padding->addWidget(scope_);
    column->addWidget(scopePadding);
    const QPointer<LiveCleanupScreen> self(this);
    state_ = new LiveSectionStateView(
        store_, state,
        [self](mvcore::ViewAction action) {
            if (self) self->perform(action);
        },
        blockWidget_);
    state_->setObjectName(QStringLiteral("live.cleanup.state"));
    // The stretch gives the state all the height that the scope block leaves.
    column->addWidget(state_, 1);
    stack_->addWidget(blockWidget_, 1);
}

void LiveCleanupScreen::buildResults(const mvcore::LiveCleanupViewModel& cleanup) {
    blockWidget_ = new QWidget(this);
    auto* column = new QVBoxLayout(blockWidget_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(blockWidget_);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(edgePadding, 12, edgePadding, 12);
    lines->setSpacing(2);
    subtitle_ = detail::styledText(cleanup.subtitle, MVTextStyle::body, MVColorToken::text, true, header);
    subtitle_->setObjectName(QStringLiteral("live.cleanup.subtitle"));
    lines->addWidget(subtitle_);
    lines->addWidget(
        detail::styledText(localized("Items go to the Trash, not straight to deletion. Review-level "
                                     "items are never selected for you at the cautious levels."),
                           MVTextStyle::caption, MVColorToken::text2, true, header));
    column->addWidget(header);

    auto* tablePadding = new QWidget(blockWidget_);
    auto* padding = new QVBoxLayout(tablePadding);
    padding->setContentsMargins(edgePadding, 0, edgePadding, 0);
    const QPointer<LiveCleanupScreen> self(this);
    table_ = new CleanupTable(
        store_.tableSorts(),
        [self](const QString& id) {
            if (self) self->toggle(id);
        },
        tablePadding);
    padding->addWidget(table_);
    column->addWidget(tablePadding, 1);

    const mvcore::BottomBarModel& bar = cleanup.bottomBar;
    bottomBar_ = new SelectionBottomBar(
        bar.selectedHere, bar.selectedAll, bar.noneHere, bar.reviewDisabled, bar.reviewLabel,
        [self] {
            if (self) self->deselectAll();
        },
        [self] {
            // The store checks its own conditions again: a review refused
            // since the render changes nothing.
            if (self) self->store_.reviewCleanup();
        },
        blockWidget_);
    bottomBar_->setObjectName(QStringLiteral("live.cleanup.bottombar"));
    column->addWidget(bottomBar_);
    stack_->addWidget(blockWidget_, 1);
    // Later values of the same block go through `renderResults`, which must refresh whatever is
    // filled from `cleanup` here: the subtitle, the rows and the bar.
    table_->setRows(cleanup.rows);
}

// Needs the widgets made by `buildResults`. As the table is not replaced, keyboard focus stays in
// it when a row is toggled or the sort changes.
void LiveCleanupScreen::renderResults(const mvcore::LiveCleanupViewModel& cleanup) {
    subtitle_->setText(cleanup.subtitle);
    table_->setRows(cleanup.rows);
    const mvcore::BottomBarModel& bar = cleanup.bottomBar;
    bottomBar_->setFields(bar.selectedHere, bar.selectedAll, bar.noneHere, bar.reviewDisabled, bar.reviewLabel);
}

std::optional<QString> LiveCleanupScreen::focusedRow() const {
    return table_ != nullptr ? table_->view()->focusedRow() : std::nullopt;
}

void LiveCleanupScreen::setFocusedRow(const std::optional<QString>& id) {
    if (table_ == nullptr) return;
    CleanupRowsView* view = table_->view();
    // An id that is not among the rows counts as none. Focus is cleared only if the rows hold it,
    // so a field elsewhere on the screen does not lose it.
    if (!id || view->rowsModel()->rowOf(*id) < 0) {
        if (view->hasFocus()) view->clearFocus();
        return;
    }
    // The row is made current first, so that focus arrives on it and not on another row.
    view->setCurrentID(id);
    view->setFocus(Qt::OtherFocusReason);
}

void LiveCleanupScreen::perform(mvcore::ViewAction action) {
    sectionActionDispatch(store_, action);
}

// The tick is not touched here: the row changes when the store's next value brings new rows.
void LiveCleanupScreen::toggle(const QString& id) {
    // While a cleanup flow is open the model ignores it.
    store_.cleanup().toggle(id.toStdString());
}

// Covers just the rows last rendered, not the whole selection, so items selected outside this list
// stay selected.
void LiveCleanupScreen::deselectAll() {
    std::vector<std::string> ids;
    ids.reserve(shown_.cleanup.rows.size());
    for (const mvcore::LiveCleanupRow& row : shown_.cleanup.rows) ids.push_back(row.id.toStdString());
    store_.cleanup().setSelected(ids, false);
}

}  // namespace mvfeatures
