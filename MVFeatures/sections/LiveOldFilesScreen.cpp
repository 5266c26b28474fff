/*
 * Draws the Old Files screen and turns its buttons into calls on the store. A model derived from
 * the store reaches render() through the store binding, which brings the header, the banners and
 * then one main region (a state, a progress block or the results table) in line with it. Clicks on
 * Refresh, Cancel and the action buttons only ask the store, and the screen follows when the next
 * model is drawn. The filter form stands outside that loop: it is built when opened and discarded
 * when closed. Widgets are kept across renders where their content allows it, and otherwise
 * discarded and built anew.
 */
#include "MVFeatures/sections/LiveOldFilesScreen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/LiveOldFilesFilters.h"
#include "MVFeatures/sections/ResultTable.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::OldFilesAction;
using mvcore::OldFilesPhase;

namespace {

constexpr int progressMaxWidth = 640;
constexpr int dateWidth = 200;
constexpr int dateLeading = 12;
// However short the window, the table keeps this many of its first lines
// in sight: the page scrolls for the rest of the screen first.
constexpr int leastLinesInSight = 3;

// The order here is the order of the cells in tableRow(): name, size, date. A column added or
// moved in one place must be moved in the other. The list is built on the first call and kept, so
// the labels stay in the language in force at that moment and the returned reference stays valid.
const std::vector<ResultColumn>& oldFilesColumns() {
    static const std::vector<ResultColumn> columns{
        ResultColumn{.sortColumn = mvcore::ResultTableColumn::location,
                     .label = localized("Name and path"),
                     .elide = Qt::ElideMiddle},
        ResultColumn{.sortColumn = mvcore::ResultTableColumn::size,
                     .label = localized("Size"),
                     .width = ResultTableMetrics::sizeWidth,
                     .trailing = true},
        ResultColumn{.sortColumn = mvcore::ResultTableColumn::date,
                     .label = localized("Date"),
                     .width = dateWidth,
                     .leading = dateLeading},
    };
    return columns;
}

// Fills one cell for each of the oldFilesColumns(), in the same order. The caller chooses the
// shading index, because it counts from the start of a group and not from the top of the table.
ResultTableRow tableRow(const mvcore::OldFilesTableRow& row, int shading) {
    return ResultTableRow{
        .id = row.id,
        .cells = {ResultCell{.text = row.name,
                             .note = row.location,
                             .tag = row.isCloudOnly ? std::optional(localized("Cloud only")) : std::nullopt,
                             .noteElide = Qt::ElideLeft},
                  ResultCell{.text = row.size},
                  ResultCell{.text = row.date, .color = MVColorToken::text2, .note = row.dateSource}},
        .accessibilityLabel = row.accessibilityLabel,
        .shadingIndex = shading,
    };
}

// The main region takes what the regions above leave it, and asks for no
// more than the least it can be drawn in: the page scrolls only when the
// header, the form, the banners and that do not fit the window. The results
// can be that short (their table scrolls), so their texts' height for the
// width is not asked, which would count the table's preferred height as
// well; a state or a progress block is drawn whole, its wrapped text at the
// width it gets.
class RemainingRegion final : public QWidget {
public:
    using QWidget::QWidget;

    // The size hints below depend on the flag alone, so the layout has to be told to ask for them
    // again. An unchanged flag returns early and costs no new layout pass.
    void setDrawnWhole(bool whole) {
        if (whole == whole_) return;
        whole_ = whole;
        updateGeometry();
    }
    // Answering false for the results makes the layout fall back on sizeHint(), where the
    // preferred height is cut down to the minimum.
    bool hasHeightForWidth() const override { return whole_ && QWidget::hasHeightForWidth(); }
    // For the results the preferred height is reported as the minimum: a table that would like 900
    // with a minimum of 180 asks for 180. The stretch this region has in the page's column then
    // gives it whatever height is left over. The width is passed on unchanged.
    QSize sizeHint() const override {
        if (whole_) return QWidget::sizeHint();
        return {QWidget::sizeHint().width(), minimumSizeHint().height()};
    }

private:
    bool whole_ = true;
};

// Decides two things that must agree: whether the header offers Cancel in place of Refresh, and
// whether a state view is drawn as a progress block.
bool isRunning(OldFilesPhase phase) {
    return phase == OldFilesPhase::scanning || phase == OldFilesPhase::searching;
}

// A text that takes the width of its column and as many lines as it needs.
MVText* captionLine(QWidget* parent) {
    return detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, parent);
}

}  // namespace

// Flattens the model into the lines of one table. If there are groups, only they are used and
// model.rows is not read; otherwise the rows are taken as they come. Two groups of two rows and
// one row give five lines: heading, row 0, row 1, heading, row 0.
std::vector<ResultTableRow> oldFilesTableRows(const mvcore::OldFilesViewModel& model) {
    std::vector<ResultTableRow> lines;
    if (model.groups.empty()) {
        lines.reserve(model.rows.size());
        for (std::size_t index = 0; index < model.rows.size(); ++index)
            lines.push_back(tableRow(model.rows[index], int(index)));
        return lines;
    }
    for (const mvcore::OldFilesGroupSection& group : model.groups) {
        // A heading's id cannot meet a row's: rows are named by the engine's
        // selection identifiers, which never start with a control character.
        lines.push_back(ResultTableRow{
            .id = QStringLiteral("\u0001group\u0001") + group.title,
            .cells = {ResultCell{.text = group.title, .note = group.summary}},
            .isGroupHeader = true,
            .identifier = QStringLiteral("live.oldfiles.group.header"),
        });
        // The shading index starts again at 0 under each heading, so the first row of every group
        // is shaded alike, whatever the length of the group before it.
        for (std::size_t index = 0; index < group.rows.size(); ++index)
            lines.push_back(tableRow(group.rows[index], int(index)));
    }
    return lines;
}

// Does nothing without an action, so callers can pass on an optional as they have it. Here cancel
// ends the search only; the header's Cancel button goes through cancelRunning(), which tells a
// search from a scan.
void oldFilesActionDispatch(mvcore::LiveAppStore& store, std::optional<OldFilesAction> action) {
    if (!action) return;
    // Every action has its own case and there is no default, so a compiler that warns about
    // incomplete switches points here when an action is added.
    switch (*action) {
        case OldFilesAction::refresh: store.searchOldFiles(); return;
        case OldFilesAction::cancel: store.cancelOldFilesSearch(); return;
        case OldFilesAction::scan: static_cast<void>(store.startScan({})); return;
        case OldFilesAction::reviewAccess: store.access().openSystemSettings(); return;
    }
}

// Takes a snapshot of all that the screen draws, rows already in the order of the table's current
// sort. It reads the store and changes nothing in it.
LiveOldFilesScreenModel LiveOldFilesScreenModel::of(const mvcore::LiveAppStore& store) {
    LiveOldFilesScreenModel model{
        .oldFiles = mvcore::OldFilesViewModel(store.oldFiles(), store.oldFilesContext(),
                                              store.tableSorts().sort(mvcore::ResultTable::oldFiles),
                                              std::nullopt, store.home()),
    };
    // The scan part is present in the scanning phase only. renderMain() and buildProgressBlock()
    // rely on this: its presence is how they tell the scanning block from the searching one.
    if (model.oldFiles.phase == OldFilesPhase::scanning) model.scan = mvcore::LiveScanViewModel(store);
    return model;
}

LiveOldFilesScreen::LiveOldFilesScreen(mvcore::LiveAppStore& store,
                                       std::shared_ptr<mvcore::FolderPicking> folderPicker, QWidget* parent)
    : ChromeBox(parent), store_(store), folderPicker_(std::move(folderPicker)) {
    setObjectName(QStringLiteral("live.oldfiles"));
    setFill(MVColorToken::surface);
    // Every region whole, the form's wrapped rows too: where a short window
    // (a notice above the screen takes its height) leaves too little room,
    // the page scrolls.
    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    stack_->addWidget(buildHeader());

    // Hidden while it holds no form, so that it takes no height between the header and the
    // banners. setShowsFilters() fills it and empties it.
    formSlot_ = new QWidget(this);
    auto* formLayout = new QVBoxLayout(formSlot_);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    formSlot_->hide();
    stack_->addWidget(formSlot_);

    bannerSlot_ = new QWidget(this);
    auto* banners = new QVBoxLayout(bannerSlot_);
    banners->setContentsMargins(0, 0, 0, 0);
    banners->setSpacing(0);
    stack_->addWidget(bannerSlot_);

    mainSlot_ = new RemainingRegion(this);
    auto* main = new QVBoxLayout(mainSlot_);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    // The only region with a stretch factor: the spare height of the page goes here, while the
    // header, the form and the banners keep the height they ask for.
    stack_->addWidget(mainSlot_, 1);
    page_ = new detail::ScreenPage(content, this, detail::ScreenPage::ContentHeight::fillsView);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page_);

    // Comes after the header and the slots, since the callback writes into them and they must
    // exist by the first render.
    binding_ = bindToStore<LiveOldFilesScreenModel>(
        this, store_, [](const mvcore::LiveAppStore& from) { return LiveOldFilesScreenModel::of(from); },
        [this](const LiveOldFilesScreenModel& model) { render(model); });
    // A header click changes only the sorts; the rows follow on the next turn.
    connect(&store_.tableSorts(), &mvcore::TableSortSession::changed, binding_, &StoreRenderQueue::request);
}

LiveOldFilesScreen::~LiveOldFilesScreen() = default;

// The two text lines stay empty until renderHeader() fills them. Of the header's widgets only
// these lines take the spare width, which keeps the buttons together at the trailing end.
QWidget* LiveOldFilesScreen::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    auto* lines = new QWidget(header);
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    status_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, false, lines);
    status_->setObjectName(QStringLiteral("live.oldfiles.status"));
    filterSummary_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, lines);
    filterSummary_->setObjectName(QStringLiteral("live.oldfiles.filtersummary"));
    // Two lines at most, however long the summary: the rest is cut with an
    // ellipsis, never mid-line (a folder path breaks inside itself).
    filterSummary_->setLineLimit(2);
    stack->addWidget(status_);
    stack->addWidget(filterSummary_);
    row->addWidget(lines, 1, Qt::AlignVCenter);

    const MVButtonStyle style{
        .kind = MVButtonKind::secondary, .size = MVButtonSize::small, .horizontalPadding = std::nullopt};
    toggle_ = new MVButton(localized("Filters"), style, header);
    toggle_->setObjectName(QStringLiteral("live.oldfiles.filters.toggle"));
    connect(toggle_, &QAbstractButton::clicked, this, [this] { setShowsFilters(!showsFilters_); });
    refresh_ = new MVButton(localized("Refresh"), style, header);
    refresh_->setObjectName(QStringLiteral("live.oldfiles.refresh"));
    connect(refresh_, &QAbstractButton::clicked, this, [this] { store_.searchOldFiles(); });
    cancel_ = new MVButton(localized("Cancel"), style, header);
    cancel_->setObjectName(QStringLiteral("live.oldfiles.cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancelRunning(); });
    // Until the first render tells the phase, the header stands as if nothing were running. From
    // then on renderHeader() shows exactly one of Cancel and Refresh.
    cancel_->hide();
    // A search's start hides "Refresh" and shows "Cancel", its end the
    // other way round: the focus goes from one to the other.
    mvKeepFocusWithin(this, [this](const FocusLoss& lost) -> QWidget* {
        if (lost.control == refresh_) return cancel_;
        if (lost.control == cancel_) return refresh_;
        return nullptr;
    });
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    return header;
}

// Opening builds a new form, which seeds its own draft from the Old Files model, so nothing typed
// before the last closing comes back. A call that changes nothing returns at once; without that, a
// second opening would add a second form to the slot.
void LiveOldFilesScreen::setShowsFilters(bool shows) {
    if (shows == showsFilters_) return;
    showsFilters_ = shows;
    toggle_->setText(shows ? localized("Hide Filters") : localized("Filters"));
    if (!shows) {
        // An unsaved draft goes with the form.
        for (QWidget* child : formSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            detail::discardWidget(child);
        // The form was one of the children just discarded, so the pointer must not outlive it.
        form_ = nullptr;
        formSlot_->hide();
        return;
    }
    form_ = new LiveOldFilesFilterForm(store_, folderPicker_, formSlot_);
    formSlot_->layout()->addWidget(form_);
    formSlot_->layout()->addWidget(new MVSeparator(false, false, formSlot_));
    formSlot_->show();
}

// Asks for the results each time the screen is shown, and leaves it to the store whether a load is
// needed. The task is given a guarded pointer to the store and nothing of the screen, so it does
// not depend on the screen still being there when it resumes.
void LiveOldFilesScreen::showEvent(QShowEvent* event) {
    ChromeBox::showEvent(event);
    appear_ = mvcore::CancellableTask::start(&LiveOldFilesScreen::appearBody,
                                             QPointer<mvcore::LiveAppStore>(&store_));
}

// The stop request matters only to a task that has not yet passed the check in appearBody(); the
// token is not handed on to the load itself.
void LiveOldFilesScreen::hideEvent(QHideEvent* event) {
    ChromeBox::hideEvent(event);
    appear_.cancel();
}

QCoro::Task<> LiveOldFilesScreen::appearBody(std::stop_token token, QPointer<mvcore::LiveAppStore> store) {
    // The guarded pointer reads as null once the store has been destroyed, so it is tested before
    // its first use, together with the stop request.
    if (token.stop_requested() || !store) co_return;
    co_await store->loadOldFilesIfNeeded();
}

// Cancels what the user sees running: a shown search ends through the search's own cancel, a shown
// scan through the store's general one. Before the first render, and in any other phase, a click
// does nothing.
void LiveOldFilesScreen::cancelRunning() {
    // The phase as shown decides, as the button it labels.
    if (!shown_) return;
    if (shown_->oldFiles.phase == OldFilesPhase::searching)
        store_.cancelOldFilesSearch();
    else if (shown_->oldFiles.phase == OldFilesPhase::scanning)
        store_.cancel();
}

void LiveOldFilesScreen::perform(std::optional<OldFilesAction> action) {
    oldFilesActionDispatch(store_, action);
}

// The copy is stored because cancelRunning() later reads the phase from it, when the argument is
// long gone.
void LiveOldFilesScreen::render(const LiveOldFilesScreenModel& model) {
    shown_ = model;
    renderHeader(model.oldFiles);
    renderBanners(model.oldFiles.banners);
    renderMain(model);
}

void LiveOldFilesScreen::renderHeader(const mvcore::OldFilesViewModel& model) {
    status_->setText(model.statusText);
    filterSummary_->setText(model.filterSummary);
    const bool running = isRunning(model.phase);
    cancel_->setVisible(running);
    refresh_->setVisible(!running);
    // A refresh that is not possible now greys the button out and leaves it in place; only a
    // running phase hides it.
    refresh_->setEnabled(model.canRefresh);
}

void LiveOldFilesScreen::renderBanners(const std::vector<mvcore::OldFilesBanner>& banners) {
    // Renders also come for changes that have nothing to do with the banners, such as progress.
    // Leaving equal banners alone keeps their widgets, and with them the keyboard focus on a
    // banner's button.
    if (shownBanners_ == banners) return;
    shownBanners_ = banners;
    for (QWidget* child : bannerSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        detail::discardWidget(child);
    for (const mvcore::OldFilesBanner& banner : banners) {
        auto* padding = new QWidget(bannerSlot_);
        auto* layout = new QVBoxLayout(padding);
        // With no margin below and no spacing in the slot, the 16 above each banner is the whole
        // gap: 16 under the region above, and 16 between one banner and the next.
        layout->setContentsMargins(16, 16, 16, 0);
        // The action in this look is only there to fill the field. The callback below ignores the
        // argument it is given and performs the banner's own Old Files action.
        const mvcore::BannerModel look{
            .tone = banner.tone,
            .icon = banner.icon,
            .title = banner.title,
            .text = banner.text,
            .button = banner.button.value_or(QString()),
            .action = mvcore::ViewAction::scan,
        };
        // Without an action the banner draws no button at all.
        std::function<void(mvcore::ViewAction)> perform;
        if (banner.action) {
            // The action is captured by value, because the click comes after the vector that holds
            // the banner may have changed or gone.
            perform = [this, action = banner.action](mvcore::ViewAction) { this->perform(action); };
        }
        auto* view = new SectionBanner(look, std::move(perform), padding);
        view->setObjectName(QStringLiteral("live.oldfiles.banner"));
        // Its height is the one its text needs at the width it gets; its
        // own minimum (all lines at the narrowest width) would make the
        // screen taller than the window under a filter form.
        view->setMinimumHeight(1);
        layout->addWidget(view);
        bannerSlot_->layout()->addWidget(padding);
    }
    bannerSlot_->setVisible(!banners.empty());
}

// Works in two steps: it replaces the region's widget only if its kind or its fixed content has
// changed, then writes the changing values into whatever stands there. A scan's progress thus
// updates one block in place and does not create a new one on each report.
void LiveOldFilesScreen::renderMain(const LiveOldFilesScreenModel& model) {
    const mvcore::OldFilesViewModel& view = model.oldFiles;
    // The state view decides first: without one the table is shown, whatever the phase. With one,
    // a running phase makes it a progress block and any other phase a plain state.
    const Region region = !view.stateView         ? Region::results
                          : isRunning(view.phase) ? Region::progress
                                                  : Region::state;
    // What the drawn widget was built from. It stays empty for the results, which take new values
    // without a rebuild. A changed title, text or button in the state view makes it differ and
    // forces one, which is why the builders can capture these values for good.
    std::optional<std::pair<Region, mvcore::OldFilesStateView>> wanted;
    if (view.stateView) wanted = std::pair{region, *view.stateView};
    // The scanning and searching blocks differ in their first part.
    const bool rebuild = region != region_ || wanted != shownState_ || main_ == nullptr ||
                         (region == Region::progress && (scanBlock_ != nullptr) != model.scan.has_value());
    region_ = region;
    if (rebuild) {
        shownState_ = wanted;
        // The results widget is spared: it is hidden further down and used again, so the table is
        // built at most once in the screen's life. States and progress blocks are thrown away.
        if (main_ != nullptr && main_ != results_) detail::discardWidget(main_);
        // These three point into the block that may just have been discarded. buildProgressBlock()
        // sets those that the new block has, and the others must stay null, since null is what the
        // code below tests.
        scanBlock_ = nullptr;
        progressTitle_ = nullptr;
        progressText_ = nullptr;
        main_ = nullptr;
        if (region == Region::results) {
            if (results_ == nullptr) {
                results_ = buildResults();
                mainSlot_->layout()->addWidget(results_);
            }
            main_ = results_;
        } else {
            main_ = region == Region::state ? buildStateView(*view.stateView) : buildProgressBlock(model);
            mainSlot_->layout()->addWidget(main_);
        }
        if (results_ != nullptr) results_->setVisible(region == Region::results);
        // Only the results may be squeezed to their minimum, because their table scrolls; a state
        // or a progress block would lose text.
        static_cast<RemainingRegion*>(mainSlot_)->setDrawnWhole(region != Region::results);
    }
    if (region == Region::progress) {
        // Needed for renders that keep the block: the block was built from an earlier scan model
        // and gets the current one here.
        if (scanBlock_ != nullptr && model.scan) scanBlock_->render(*model.scan);
        if (progressText_ != nullptr) {
            progressText_->setText(view.progressText.value_or(QString()));
            progressText_->setVisible(view.progressText.has_value());
        }
    }
    if (region == Region::results) renderResults(view);
}

// The action is copied into the callback, since the state passed in does not outlive the render.
// The copy cannot fall behind: a different state view makes renderMain() build a new widget.
QWidget* LiveOldFilesScreen::buildStateView(const mvcore::OldFilesStateView& state) {
    auto* widget = new SectionStateView(
        iconNamed(state.icon), state.title, state.text, state.button, state.isBusy,
        [this, action = state.action] { perform(action); }, mainSlot_);
    widget->setObjectName(QStringLiteral("live.oldfiles.state"));
    return widget;
}

// Needs a state view, which is read here without a test; renderMain() calls this only for the
// progress region, which is never chosen without one.
QWidget* LiveOldFilesScreen::buildProgressBlock(const LiveOldFilesScreenModel& model) {
    const mvcore::OldFilesStateView& state = *model.oldFiles.stateView;
    // At the top of the remaining room, leading, at most 640 wide.
    auto* area = new QWidget(mainSlot_);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(24, 24, 24, 24);
    auto* block = new QWidget(area);
    block->setObjectName(QStringLiteral("live.oldfiles.state"));
    // As wide as the room allows up to 640, at the leading edge.
    block->setMaximumWidth(progressMaxWidth);
    block->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    if (model.scan) {
        scanBlock_ = new LiveScanProgressBlock(*model.scan, block);
        column->addWidget(scanBlock_);
    } else {
        column->addWidget(new MVProgressBar(std::nullopt, localized("Search in progress"), block));
        progressTitle_ = detail::styledText(state.title, MVTextStyle::body, MVColorToken::text, true, block);
        column->addWidget(progressTitle_);
    }
    auto* text = captionLine(block);
    text->setText(state.text);
    column->addWidget(text);
    // Left empty here. renderMain() fills it in the same pass, or hides it when there is no
    // progress text, and does so again on each later render.
    progressText_ = captionLine(block);
    column->addWidget(progressText_);
    // Both are required: a label without an action would give a button that does nothing, and an
    // action without a label a blank one.
    if (state.button && state.action) {
        auto* button = new MVButton(*state.button,
                                    MVButtonStyle{.kind = MVButtonKind::secondary,
                                                  .size = MVButtonSize::regular,
                                                  .horizontalPadding = std::nullopt},
                                    block);
        connect(button, &QAbstractButton::clicked, this, [this, action = state.action] { perform(action); });
        column->addWidget(button, 0, Qt::AlignLeading);
    }
    mvAccessibilityContainer(block);
    mvAccessibilityUpdatesFrequently(block);
    areaLayout->addWidget(block, 0, Qt::AlignLeading | Qt::AlignTop);
    // Takes the height below the block, so that the block stays at the top of a tall window.
    areaLayout->addStretch(1);
    return area;
}

// Builds the frame only, on the first render that has results; renderResults() fills in the texts
// and the rows on that render and each later one.
QWidget* LiveOldFilesScreen::buildResults() {
    auto* results = new QWidget(mainSlot_);
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* lines = new QWidget(results);
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(16, 8, 16, 8);
    stack->setSpacing(2);
    summary_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, true, lines);
    summary_->setNumeric(true);
    summary_->setObjectName(QStringLiteral("live.oldfiles.summary"));
    scanLine_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::warn, true, lines);
    scanLine_->setObjectName(QStringLiteral("live.oldfiles.scanline"));
    omittedNote_ = captionLine(lines);
    cloudOnly_ = captionLine(lines);
    cloudOnly_->setObjectName(QStringLiteral("live.oldfiles.cloudonly"));
    for (MVText* line : {summary_, scanLine_, omittedNote_, cloudOnly_}) stack->addWidget(line);
    column->addWidget(lines);

    auto* padding = new QWidget(results);
    auto* padded = new QVBoxLayout(padding);
    padded->setContentsMargins(16, 0, 16, 0);
    // The table works on the same sort session from which the screen's model takes its sort. A
    // header click changes that session, the connection made in the constructor requests a render,
    // and the rows arrive in the new order.
    table_ = new ResultTable(store_.tableSorts(), mvcore::ResultTable::oldFiles, std::nullopt,
                             oldFilesColumns(), QStringLiteral("live.oldfiles.row"), {}, true, padding);
    table_->setObjectName(QStringLiteral("live.oldfiles.results"));
    // Read-only rows: no focus, no click.
    table_->view()->setFocusPolicy(Qt::NoFocus);
    // A bar that came and went with the number of rows would change the width left to the columns,
    // so it keeps its place even when everything fits.
    table_->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    colorFromTokens(table_->view()->verticalScrollBar());
    padded->addWidget(table_);
    column->addWidget(padding, 1);
    return results;
}

void LiveOldFilesScreen::renderResults(const mvcore::OldFilesViewModel& model) {
    summary_->setText(model.summary);
    // An absent line is hidden as well as emptied, because a visible empty text would still take
    // up room and spacing above the table.
    const auto setLine = [](MVText* line, const std::optional<QString>& text) {
        line->setText(text.value_or(QString()));
        line->setVisible(text.has_value());
    };
    setLine(scanLine_, model.scanLine);
    setLine(omittedNote_, model.omittedNote);
    setLine(cloudOnly_, model.cloudOnlyLine);
    // The rows must be set before the heights are measured below, which would otherwise be those
    // of the previous list.
    table_->setRows(oldFilesTableRows(model));
    ResultTableView* view = table_->view();
    int least = 0;
    // Adds up the real heights of the first lines, as headings and rows may differ. Three lines of
    // 44 reserve 132, a list of two only 88, and an empty one 0, which sets no minimum. The bound
    // by the row count keeps a short list from reserving lines it does not have.
    for (int line = 0; line < std::min(leastLinesInSight, view->model()->rowCount()); ++line)
        least += view->sizeHintForRow(line);
    // This minimum travels up through the layouts into the minimum height that RemainingRegion
    // reports for the results, and so decides when the page starts to scroll.
    view->setMinimumHeight(least);
}

}  // namespace mvfeatures
