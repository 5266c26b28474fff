/*
 * Shows the disk analysis page and keeps it in step with the store. The constructor builds the
 * lasting widgets; from then on store changes become a `LiveAnalysisScreenModel`, which `render`
 * turns into texts, visibility and enabled states. Clicks go to the store, and their effects come
 * back with a later model. `shown_` keeps the latest model for handlers that run between renders.
 * Keyboard focus takes a path of its own: `focusSuccessor` names an heir when a control loses it,
 * and `mapAwaitsScan_`, `mapTile_` and `mapFocus_` carry the map's claim across a scan.
 */
#include "MVFeatures/sections/LiveAnalysisScreen.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>
#include <variant>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/foundation/ListNavigation.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/InSight.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/LiveTreemapPanel.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/AnalysisDetailPanel.h"
#include "MVFeatures/sections/AnalysisResultsList.h"
#include "MVFeatures/sections/AnalysisSkippedGroup.h"
#include "MVFeatures/sections/AnalysisViewportLayout.h"
#include "MVFeatures/sections/LiveExclusionNotice.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// Regular size, with the kind's own padding.
MVButtonStyle buttonStyle(MVButtonKind kind) {
    return MVButtonStyle{kind, MVButtonSize::regular, std::nullopt};
}

// The sentences of the skipped groups, in group order.
std::vector<QString> sentencesOf(const mvcore::LiveAnalysisViewModel& analysis) {
    std::vector<QString> sentences;
    sentences.reserve(analysis.skippedGroups.size());
    for (const mvcore::SkippedGroup& group : analysis.skippedGroups) sentences.push_back(group.sentence);
    return sentences;
}

// An item without a known allocation gets a text instead of a size, so that it cannot be mistaken
// for one of zero bytes.
AnalysisResultRow rowOf(const mvengine::ScanItem& item) {
    return AnalysisResultRow{
        .id = QString::fromStdString(item.id),
        .path = QString::fromStdString(item.displayPath),
        .allocation = item.allocatedBytes ? mvcore::MVFormat::size(mvcore::ByteSize{*item.allocatedBytes})
                                          : localized("Unknown allocation"),
    };
}

}  // namespace

// Gathers all that one render needs. `completed` is narrower than `hasTerminal`: a scan that ended
// in another way, such as by being cancelled, has a terminal but is not completed, and `render`
// and `mapFocusTarget` rely on that difference.
LiveAnalysisScreenModel LiveAnalysisScreenModel::of(const mvcore::LiveAppStore& store) {
    const mvcore::LiveScanState& state = store.state();
    return LiveAnalysisScreenModel{
        .analysis = mvcore::LiveAnalysisViewModel(store),
        .preparing = store.preparing(),
        .isScanning = store.isScanning(),
        .selectedPaths = store.selectedPaths(),
        .errorMessage = store.errorMessage(),
        .canStartScan = store.canStartScan(),
        .canChooseFolders = store.canChooseFolders(),
        .refining = store.refining(),
        .hasTerminal = state.terminal().has_value(),
        .hasSnapshot = state.snapshot().has_value(),
        .completed =
            state.terminal() && std::holds_alternative<mvengine::ScanTerminalCompleted>(*state.terminal()),
        .selection = state.selection(),
        .exclusionToast = store.exclusionToast(),
    };
}

// `canScan` and `canChoose` override the store for their buttons in each render: false keeps
// "Scan" disabled even when the store could start, while no value leaves the decision to the
// store.
LiveAnalysisScreen::LiveAnalysisScreen(mvcore::LiveAppStore& store,
                                       std::shared_ptr<mvcore::FolderPicking> folderPicker,
                                       std::optional<bool> canScan, std::optional<bool> canChoose,
                                       QWidget* parent)
    : QWidget(parent),
      store_(store),
      folderPicker_(std::move(folderPicker)),
      canScan_(canScan),
      canChoose_(canChoose) {
    setMinimumSize(minimumScreenSize);
    // The treemap's group sheet stands over the whole screen.
    mvSheetLayer.set(this, QPointer<QWidget>(this));

    stackWidget_ = new QWidget;
    stack_ = new QVBoxLayout(stackWidget_);
    stack_->setContentsMargins(20, 20, 20, 20);
    stack_->setSpacing(16);
    // The header is added to `stack_`, so the stack has to exist by now. The order of the
    // additions from here on is the order on the page.
    buildHeader();

    status_ = detail::styledText(QString(), MVTextStyle::title2, MVColorToken::text, true, stackWidget_);
    status_->setObjectName(QStringLiteral("live.status"));
    stack_->addWidget(status_);
    preparation_ = detail::styledText(
        localized("The previous folder check is still finishing. Scan and settings will be available when it "
                  "returns."),
        MVTextStyle::caption, MVColorToken::text2, true, stackWidget_);
    preparation_->setObjectName(QStringLiteral("live.preparation-pending"));
    stack_->addWidget(preparation_);
    paths_ = new QWidget(stackWidget_);
    pathLines_ = new QVBoxLayout(paths_);
    pathLines_->setContentsMargins(0, 0, 0, 0);
    pathLines_->setSpacing(2);
    stack_->addWidget(paths_);
    // Hidden by hand, because `renderSelectedPaths` returns early when the first list is empty
    // like `shownPaths_`, and so would not hide it.
    paths_->hide();
    error_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::warn, true, stackWidget_);
    error_->setObjectName(QStringLiteral("live.error"));
    stack_->addWidget(error_);
    allocation_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, true, stackWidget_);
    allocation_->setObjectName(QStringLiteral("live.allocation"));
    stack_->addWidget(allocation_);
    coverage_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, true, stackWidget_);
    coverage_->setObjectName(QStringLiteral("live.coverage"));
    stack_->addWidget(coverage_);

    auto* reclaimableRow = new QWidget(stackWidget_);
    auto* reclaimableLine = new QHBoxLayout(reclaimableRow);
    reclaimableLine->setContentsMargins(0, 0, 0, 0);
    reclaimableLine->setSpacing(8);
    reclaimable_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, true, reclaimableRow);
    reclaimable_->setObjectName(QStringLiteral("live.reclaimable"));
    reclaimableLine->addWidget(reclaimable_, 0, Qt::AlignVCenter);
    estimate_ =
        new MVButton(localized("Estimate Reclaimable"), buttonStyle(MVButtonKind::secondary), reclaimableRow);
    estimate_->setObjectName(QStringLiteral("live.estimate"));
    reclaimableLine->addWidget(estimate_, 0, Qt::AlignVCenter);
    reclaimableLine->addStretch(1);
    stack_->addWidget(reclaimableRow);
    connect(estimate_, &QAbstractButton::clicked, this, [this] { store_.refineReclaimable(); });

    stack_->addWidget(
        detail::styledText(localized("Observed allocation is not guaranteed reclaimable space. Shared "
                                     "APFS blocks may be counted more than once. No files will be "
                                     "deleted."),
                           MVTextStyle::caption, MVColorToken::text2, true, stackWidget_));
    spinner_ = new MVSpinner(stackWidget_);
    stack_->addWidget(spinner_, 0, Qt::AlignLeading);
    skipped_ =
        new AnalysisSkippedGroup([this](bool expanded) { setSkippedExpanded(expanded); }, stackWidget_);
    stack_->addWidget(skipped_);
    sample_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text, true, stackWidget_);
    sample_->setObjectName(QStringLiteral("live.sample"));
    stack_->addWidget(sample_);
    treemap_ = new LiveTreemapPanel(store_, nullptr, nullptr, std::nullopt, stackWidget_);
    stack_->addWidget(treemap_);
    results_ = new AnalysisResultsList(
        store_.tableSorts(), [this](const std::optional<QString>& itemID) { select(itemID); },
        [this] { return shown_.analysis.snapshotSessionID.has_value(); }, stackWidget_);
    stack_->addWidget(results_, 1);
    // The guarded pointer turns null when the store is destroyed; the reveal, undo and close
    // actions that hold it then do nothing.
    const QPointer<mvcore::LiveAppStore> held(&store_);
    detail_ = new AnalysisDetailPanel(
        [held](const QString& path) {
            // Started, not awaited; the outcome is not shown.
            if (held) static_cast<void>(held->fileActions().revealInFinder({path}));
        },
        stackWidget_);
    // Shares the room the page leaves with the list, up to its maximum.
    stack_->addWidget(detail_, 1);

    auto* pageContent = new QWidget;
    viewport_ = new AnalysisViewportLayout(size(), pageContent);
    viewport_->addWidget(stackWidget_);
    page_ = new detail::ScreenPage(pageContent, this);
    page_->setObjectName(QStringLiteral("live.analysis.scroll"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page_);
    LiveExclusionNotice::Actions noticeActions;
    // Started, not awaited: the store reports through the results.
    noticeActions.undo = [held] {
        if (held) static_cast<void>(held->undoExclusion());
    };
    noticeActions.close = [held] {
        if (held) held->closeExclusionToast();
    };
    notice_ = new LiveExclusionNotice(*this, std::move(noticeActions));
    mvKeepFocusWithin(this, [this](const FocusLoss& lost) { return focusSuccessor(lost); });

    // Bound after all widgets are built, since `render` touches nearly all of them and none may be
    // missing when the first model arrives.
    binding_ = bindToStore<LiveAnalysisScreenModel>(
        this, store_, [](const mvcore::LiveAppStore& from) { return LiveAnalysisScreenModel::of(from); },
        [this](const LiveAnalysisScreenModel& model) { render(model); });
    // The store does not relay the sorts' changes; the list re-reads them.
    connect(&store_.tableSorts(), &mvcore::TableSortSession::changed, binding_, &StoreRenderQueue::request);
}

void LiveAnalysisScreen::buildHeader() {
    auto* header = new QWidget(stackWidget_);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = detail::styledText(localized("Disk Analysis"), MVTextStyle::headline, MVColorToken::text,
                                     false, header);
    mvAccessibilityHeading(title);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    choose_ = new MVButton(localized("Choose Folders…"), buttonStyle(MVButtonKind::secondary), header);
    choose_->setObjectName(QStringLiteral("live.choose"));
    scan_ = new MVButton(localized("Scan"), buttonStyle(MVButtonKind::primary), header);
    scan_->setObjectName(QStringLiteral("live.scan"));
    cancel_ = new MVButton(localized("Cancel"), buttonStyle(MVButtonKind::secondary), header);
    cancel_->setObjectName(QStringLiteral("live.cancel"));
    clean_ = new MVButton(localized("Clean"), buttonStyle(MVButtonKind::secondary), header);
    clean_->setObjectName(QStringLiteral("live.clean"));
    clean_->setEnabled(false);
    for (MVButton* button : {choose_, scan_, cancel_, clean_}) row->addWidget(button, 0, Qt::AlignVCenter);
    stack_->addWidget(header);

    connect(choose_, &QAbstractButton::clicked, this, [this] {
        // The store runs the picker session; the page follows the store,
        // and focus comes back to the button once the picker closes.
        // A refusal's reason is brought into sight.
        keepFocusAcross(this,
                        [this] { return mvThenBringIntoSight(store_.chooseFolders(folderPicker_), error_); });
    });
    // What the call returns is dropped: the page learns of the running scan, or of an error, from
    // the store's next model.
    connect(scan_, &QAbstractButton::clicked, this, [this] { static_cast<void>(store_.startScan({})); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { store_.cancel(); });
    // Lets `eventFilter` notice when the user moves the focus away from "Cancel".
    cancel_->installEventFilter(this);
}

std::optional<QString> LiveAnalysisScreen::focusedRow() const {
    return results_->view()->focusedRow();
}

// Sends the choice together with the session of the rendered snapshot, not one read from the store
// now, so that the row and the session belong to the same list. The selection returns to the list
// through `renderResults`.
void LiveAnalysisScreen::select(const std::optional<QString>& itemID) {
    mvcore::LiveRowNavigation::select(itemID, shown_.analysis.snapshotSessionID, store_.state());
}

// Chooses who gets the keyboard focus after `lost.control` could not keep it; null means that this
// screen names no one. The order of the tests counts: the busy settings come before the plain
// "Scan" case, which would otherwise send the focus to "Cancel" with no scan started. A control
// that is still disabled may be named, as "Scan" is after a cancelled scan, and gets the focus
// when it is enabled again.
QWidget* LiveAnalysisScreen::focusSuccessor(const FocusLoss& lost) {
    // "Choose Folders…" and "Scan" are disabled too while the settings are
    // saved (an answer to the background-scan question): each gets its
    // focus back once the save has returned.
    const mvcore::LivePreferencesController* settings = store_.preferences();
    if ((lost.control == choose_ || lost.control == scan_) && !store_.isScanning() && settings != nullptr &&
        settings->isBusy())
        return lost.control;
    // The scan's own control while it runs: its start disables "Scan" and
    // hides the map, and "Cancel" is what can be done then.
    if (lost.control == scan_) {
        // This scan was started from its button, so the map has no claim on the focus when it
        // ends.
        mapAwaitsScan_ = false;
        return cancel_;
    }
    // The map's focus goes back to the map once the scan's map is shown;
    // meanwhile "Cancel" has it, or the screen while "Cancel" is not enabled
    // (the scan's folders are still checked, or it ended at once).
    if (lost.cameFrom(treemap_->objectName())) {
        mapAwaitsScan_ = true;
        // Kept so that `mapFocusTarget` can offer the tile to the map that the scan brings.
        mapTile_ = treemap_->lostTile(lost);
        if (QWidget* next = mapFocusTarget()) return next;
        // No control can take the focus yet. The screen holds it, and later renders try again to
        // pass it on.
        return mapFocus_.hold();
    }
    // Its end disables "Cancel": "Scan" again, once the scan has wound up
    // (a cancelled one keeps it disabled a moment longer), or the map's tile.
    if (lost.control == cancel_) {
        // `render` shows the map for a completed scan only, so a visible map here means that the
        // awaited one has come. In every other case the claim is dropped and "Scan" is next.
        if (mapAwaitsScan_ && treemap_->isVisible()) {
            if (QWidget* tile = mapFocusTarget()) return tile;
        }
        mapAwaitsScan_ = false;
        return scan_;
    }
    // "Estimate Reclaimable" is disabled while it refines: it gets the
    // focus back when it is done.
    if (lost.control == estimate_) return estimate_;
    // The undo notice goes with its exclusion undone or closed: back to
    // the map the exclusion was made from, where the ring shows.
    if (lost.cameFrom(QStringLiteral("live.exclusion"))) return treemap_->keyboardTarget();
    return nullptr;
}

// Folding is not a change in the store, so no render would follow: the group is redrawn here from
// the latest model. The flag is kept on the screen and passed in by `render`, so a fold outlasts
// later store changes.
void LiveAnalysisScreen::setSkippedExpanded(bool expanded) {
    skippedExpanded_ = expanded;
    const mvcore::LiveAnalysisViewModel& analysis = shown_.analysis;
    skipped_->render(analysis.skippedSummaryText.value_or(QString()), sentencesOf(analysis),
                     skippedExpanded_);
}

// Finds the place for the map's focus at this moment, or null while there is none. For a rescan
// started from the map that is null while "Cancel" is not enabled yet, then "Cancel", and in the
// end the remembered tile, or "Scan" if the scan was cancelled. The claim survives the running
// scan and is cleared once its outcome is known.
QWidget* LiveAnalysisScreen::mapFocusTarget() {
    if (store_.isScanning()) return cancel_->isEnabled() ? cancel_ : nullptr;
    if (treemap_->isVisible()) {
        mapAwaitsScan_ = false;
        return treemap_->focusSuccessor(mapTile_);
    }
    // Ended without a map (cancelled): "Scan", once it is enabled again.
    if (shown_.hasTerminal && !shown_.completed) {
        mapAwaitsScan_ = false;
        return mvCanTakeKeyboardFocus(scan_) ? scan_ : nullptr;
    }
    return nullptr;
}

// Drops the map's claim when the user leaves "Cancel" on their own. The enabled and visible tests
// tell this from the end of a scan, where "Cancel" is disabled and `focusSuccessor` still needs
// the claim. The event is only observed and goes on to the button.
bool LiveAnalysisScreen::eventFilter(QObject* watched, QEvent* event) {
    // Focus moved off "Cancel" while it stays: no longer the map's.
    if (watched == cancel_ && event->type() == QEvent::FocusOut && cancel_->isEnabled() && cancel_->isVisible()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window or a popup takes the focus only for a while, and it then comes back to
        // "Cancel", so the claim stays.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) mapAwaitsScan_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

void LiveAnalysisScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout sits inside the scrolled content, whose own size is not the visible one, so the
    // screen passes on each new size.
    viewport_->setViewport(size());
}

void LiveAnalysisScreen::render(const LiveAnalysisScreenModel& model) {
    // Stored first, because callbacks of the widgets changed below, and `mapFocusTarget`, read
    // `shown_` and must find this model there.
    shown_ = model;
    const mvcore::LiveAnalysisViewModel& analysis = model.analysis;

    choose_->setEnabled(canChoose_.value_or(model.canChooseFolders));
    scan_->setText(model.isScanning ? localized("Restart Scan") : localized("Scan"));
    // Not tied to `isScanning`: during a scan the button offers a restart, and whether that is
    // possible is the store's decision unless `canScan_` overrides it.
    scan_->setEnabled(canScan_.value_or(model.canStartScan));
    cancel_->setEnabled(model.isScanning);

    status_->setText(analysis.status);
    // Shown only before a scan runs; once it does, the spinner and the status speak for it.
    preparation_->setVisible(model.preparing && !model.isScanning);
    renderSelectedPaths(model.selectedPaths);
    error_->setVisible(model.errorMessage.has_value());
    error_->setText(model.errorMessage.value_or(QString()));
    allocation_->setText(analysis.allocation);
    coverage_->setText(analysis.coverage);
    reclaimable_->setText(analysis.reclaimable);
    // An estimate needs an ended scan that left a snapshot, and a second request is kept out while
    // one is being worked on. The scan need not have completed.
    estimate_->setEnabled(!model.refining && model.hasTerminal && model.hasSnapshot);
    spinner_->setVisible(model.isScanning);

    skipped_->setVisible(analysis.skippedSummaryText.has_value());
    if (analysis.skippedSummaryText)
        skipped_->render(*analysis.skippedSummaryText, sentencesOf(analysis), skippedExpanded_);
    sample_->setText(analysis.sample);
    // A scan that ended early shows no map, even if it left a snapshot.
    treemap_->setVisible(model.completed);
    // The target is worked out inside the callback, not here, so that it reflects the visibility
    // and enabled states of that later moment.
    if (mapFocus_.holds()) afterScreensSettle(this, [this] { mapFocus_.pass(mapFocusTarget()); });
    renderResults(model);
    detail_->setVisible(analysis.detail.has_value());
    if (analysis.detail) detail_->render(*analysis.detail);
    notice_->render(model.exclusionToast);
}

void LiveAnalysisScreen::renderSelectedPaths(const QStringList& paths) {
    // Unchanged paths keep their line widgets, and with them any text the user has selected there;
    // most store changes would otherwise rebuild them for nothing.
    if (paths == shownPaths_) return;
    shownPaths_ = paths;
    // `takeAt` hands over the layout item but deletes neither it nor its widget. The widget is
    // read from the item and discarded first, then the item is deleted.
    while (QLayoutItem* item = pathLines_->takeAt(0)) {
        detail::discardWidget(item->widget());
        delete item;
    }
    for (const QString& path : paths) {
        auto* line = detail::styledText(path, MVTextStyle::caption, MVColorToken::text, false, paths_);
        // A path that is too long loses its beginning, so the folder's own name at the end stays
        // readable.
        line->setElideMode(Qt::ElideLeft);
        line->setSelectable(true);
        pathLines_->addWidget(line);
    }
    paths_->setVisible(!paths.isEmpty());
}

// Rows are rebuilt for each model in the order of its items. The selection goes along in the same
// call, so the list gets both from one model; without a selection it receives an empty optional.
void LiveAnalysisScreen::renderResults(const LiveAnalysisScreenModel& model) {
    std::vector<AnalysisResultRow> rows;
    rows.reserve(model.analysis.items.size());
    for (const mvengine::ScanItem& item : model.analysis.items) rows.push_back(rowOf(item));
    std::optional<QString> selected;
    if (model.selection) selected = model.selection->itemID;
    results_->setRows(std::move(rows), std::move(selected));
}

}  // namespace mvfeatures
