#include "MVFeatures/shell/LiveShellView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMetaObject>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/ReadingOrder.h"
#include "MVFeatures/kit/SheetFocusHost.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/overview/LiveOverviewActions.h"
#include "MVFeatures/overview/LiveOverviewScreen.h"
#include "MVFeatures/overview/LiveScanningView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/LiveSummaryView.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/LiveAnalysisScreen.h"
#include "MVFeatures/sections/LiveAppsScreen.h"
#include "MVFeatures/sections/LiveCleanupScreen.h"
#include "MVFeatures/sections/LiveDevScreen.h"
#include "MVFeatures/sections/LiveDupsScreen.h"
#include "MVFeatures/sections/LiveLargeScreen.h"
#include "MVFeatures/sections/LiveOldFilesScreen.h"
#include "MVFeatures/settings/LiveSettingsView.h"
#include "MVFeatures/sheets/ClearHistorySheet.h"
#include "MVFeatures/sheets/HistoryPresentation.h"
#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/sheets/LiveHistoryScreen.h"
#include "MVFeatures/sheets/LiveTrashSheets.h"
#include "MVFeatures/sheets/LiveUninstallSheets.h"
#include "MVFeatures/sheets/SheetLayer.h"
#include "MVFeatures/shell/BackgroundScanViews.h"
#include "MVFeatures/shell/LiveToolbar.h"
#include "MVFeatures/shell/ModalBackground.h"
#include "MVFeatures/shell/ShellFrame.h"
#include "MVFeatures/shell/ShellNotices.h"
#include "MVFeatures/shell/SidebarChrome.h"

namespace mvfeatures {

using mvcore::Route;

namespace {

// How the current scan stands, as the reactions compare it between changes.
int scanPhase(const mvcore::LiveAppStore& store) {
    return int(mvcore::LiveScanViewModel(store).phase);
}
constexpr int completedPhase = int(mvcore::LiveScanViewModel::Phase::completed);

// Empties a slot and fills it with `widget` (none: the slot takes no space).
void fill(QWidget* slot, QWidget* widget) {
    auto* layout = static_cast<QVBoxLayout*>(slot->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            StoreRenderQueue::stopAll(*old);
            // Out of the slot before its deletion's turn: a widget destroyed
            // in its parent repaints the parent where it lay, and the screen
            // that replaced it would be drawn a second time.
            detail::discardWidget(old);
        }
        delete item;
    }
    if (widget != nullptr) {
        widget->setParent(slot);
        layout->addWidget(widget);
        widget->show();
    }
    slot->setVisible(widget != nullptr);
    // Showing a widget posts it, and each widget in it, a request to be
    // repainted whole; taken after the repaint the change has asked for
    // already, it would draw the new content a second time. Taken now, it
    // joins that repaint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

QWidget* makeSlot(QWidget* parent) {
    auto* slot = new QWidget(parent);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    slot->hide();
    return slot;
}

// Fills its parent: the overlay layer is as large as the content column.
class OverlayLayer final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent*) override {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
    }
};

}  // namespace

LiveShellView::LiveShellView(mvcore::LiveAppStore& store, mvcore::LiveShellViewModel& shell,
                             std::shared_ptr<mvcore::FolderPicking> folderPicker,
                             std::optional<ShellStoreCalls> calls, QWidget* parent)
    : QWidget(parent),
      store_(store),
      shell_(shell),
      folderPicker_(std::move(folderPicker)),
      calls_(calls ? std::move(*calls) : ShellStoreCalls::of(store)),
      lastSheetBusy_(store.isSheetBusy()),
      lastScanPhase_(scanPhase(store)),
      focus_(new SheetFocusHost(this)) {
    setObjectName(QStringLiteral("live.shell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new ShellFrame(
        true, [this](qreal width, QWidget* parent) { return buildSidebar(width, parent); },
        [this](QWidget* parent) { return buildColumn(parent); },
        [this](QWidget* parent) { return buildOverlays(parent); }, this);
    layout->addWidget(frame_);
    // A part built anew while one of its controls has the focus (the
    // sidebar, whenever its disk figure changes) goes with its own area:
    // the shell hands the focus to the control built in its place, else to
    // its nearest neighbour.
    mvKeepFocusWithin(this);

    // Escape belongs to the whole window, whatever has focus.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, &LiveShellView::handleEscape);

    connect(&store_, &mvcore::LiveAppStore::changed, this, &LiveShellView::storeChanged);
    connect(&store_.state(), &mvcore::LiveScanState::changed, this, &LiveShellView::storeChanged);
    connect(&store_.access(), &mvcore::LiveAccessModel::changed, this, &LiveShellView::scheduleRender);
    connect(&store_.volume(), &mvcore::LiveVolumeModel::changed, this, &LiveShellView::scheduleRender);
    connect(&shell_, &mvcore::LiveShellViewModel::changed, this, &LiveShellView::scheduleRender);
    connect(&shell_, &mvcore::LiveShellViewModel::routeChanged, this, &LiveShellView::routeChanged);

    mvcore::BackgroundScanCoordinator& scans = store_.backgroundScans();
    connect(&scans, &mvcore::BackgroundScanCoordinator::changed, this, &LiveShellView::scheduleRender);
    // A change saved elsewhere (the settings screen) replaces a choice the
    // question has not sent; the question shown again starts from the saved
    // interval.
    connect(&scans, &mvcore::BackgroundScanCoordinator::intervalChanged, this,
            &LiveShellView::reloadBackgroundScanInterval);
    connect(&scans, &mvcore::BackgroundScanCoordinator::promptVisibleChanged, this, [this] {
        if (store_.backgroundScans().promptVisible()) reloadBackgroundScanInterval();
    });
    // Each click on the scan reminder brings the user to the overview once;
    // a click while the shell is away is routed when it comes back.
    connect(&store_.reminders(), &mvcore::LiveReminderModel::openRequestsChanged, this, [this] {
        if (appeared_) shell_.routeReminderClicks();
    });
    render();
}

LiveShellView::~LiveShellView() = default;

bool LiveShellView::isInert() const {
    return store_.isSheetBusy() || confirmsHistoryClear_;
}

SidebarChrome::Fields LiveShellView::sidebarFields(qreal width) const {
    std::optional<SidebarDisk> disk;
    if (const std::optional<mvcore::VolumeSummary> summary = shell_.volumeSummary()) {
        disk = SidebarDisk{summary->name, summary->fraction, summary->freeLabel, summary->accessibility};
    }
    return SidebarChrome::Fields{
        .items = shell_.sections(),
        .settingsCurrent = shell_.settingsCurrent(),
        .showsSettings = shell_.showsSettings(),
        .settingsEnabled = shell_.settingsEnabled(),
        .showsShortcuts = false,
        .disk = disk,
        .width = width,
    };
}

QWidget* LiveShellView::buildSidebar(qreal width, QWidget* parent) {
    const QPointer<mvcore::LiveShellViewModel> shell(&shell_);
    sidebar_ = new SidebarChrome(sidebarFields(width), [shell](Route route) {
        if (shell) shell->go(route);
    });
    sidebarBackground_ = new ModalBackground(sidebar_, parent);
    sidebarBackground_->setInert(isInert());
    // "Settings" disabled by a scan's start hands its focus to the nearest
    // item.
    mvKeepFocusWithin(sidebarBackground_);
    return sidebarBackground_;
}

QWidget* LiveShellView::buildColumn(QWidget* parent) {
    auto* column = new QWidget;
    column_ = new QVBoxLayout(column);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    toolbarSlot_ = makeSlot(column);
    statusSlot_ = makeSlot(column);
    journalSlot_ = makeSlot(column);
    accessSlot_ = makeSlot(column);
    promptSlot_ = makeSlot(column);
    contentSlot_ = makeSlot(column);
    // A notice that goes with its own button (the interrupted cleanup's
    // "Dismiss", the revoked access's "Dismiss", the background-scan
    // question's answers) hands the focus down the column, to the first
    // control below it; any other control of the column that goes hands it
    // to its nearest neighbour (the old toolbar's "Cancel" to the new
    // toolbar's scan control, a control of a screen left for another route
    // to the new screen's first control).
    mvKeepFocusWithin(column, [this](const FocusLoss& lost) { return noticeSuccessor(lost); });
    // A screen replaced by what followed from it on the same route (the
    // overview by the scanning view of the scan it started) hands the
    // focus it had to the scan's own control in the toolbar; a screen left
    // for another route leaves it to the column.
    mvKeepFocusWithin(
        contentSlot_,
        [this](const FocusLoss&) -> QWidget* {
            if (!contentKeptRoute_) return nullptr;
            auto* cancel = toolbarSlot_->findChild<QWidget*>(QStringLiteral("live.overview.cancel"));
            return mvCanTakeKeyboardFocus(cancel) ? cancel : nullptr;
        },
        false);
    column_->addWidget(toolbarSlot_);
    column_->addWidget(statusSlot_);
    column_->addWidget(journalSlot_);
    column_->addWidget(accessSlot_);
    column_->addWidget(promptSlot_);
    column_->addWidget(contentSlot_, 1);
    noticeFocus_ = FocusHold(contentSlot_);
    columnBackground_ = new ModalBackground(column, parent);
    return columnBackground_;
}

QWidget* LiveShellView::noticeSuccessor(const FocusLoss& lost) {
    const auto cameFrom = [&lost](QLatin1String prefix) {
        return std::any_of(lost.within.begin(), lost.within.end(),
                           [prefix](const QString& name) { return name.startsWith(prefix); });
    };
    std::vector<QWidget*> below;
    if (cameFrom(QLatin1String("live.journal."))) {
        below = {accessSlot_, promptSlot_, contentSlot_};
    } else if (cameFrom(QLatin1String("live.access."))) {
        below = {promptSlot_, contentSlot_};
    } else if (cameFrom(QLatin1String("background.prompt"))) {
        below = {contentSlot_};
    } else {
        return nullptr;
    }
    // The focus waits on the column until the screens below have followed
    // the change that took the notice away: the background-scan question
    // goes once its answer is saved, in a render that may come before the
    // screen's own, which enables again the "Choose Folders…" the save
    // disabled; handed on at once, the focus would pass over it.
    // With no control below to wait for, the column's nearest neighbour
    // takes it at once.
    if (settingsBusy()) {
        noticeBelow_ = std::move(below);
        return noticeFocus_.hold();
    }
    QWidget* first = firstControlBelow(below);
    if (first == nullptr) return nullptr;
    noticeBelow_ = std::move(below);
    QWidget* held = noticeFocus_.hold();
    passNoticeFocusOnceSettled(first);
    return held;
}

void LiveShellView::passNoticeFocusOnceSettled(QWidget* meanwhile) {
    afterScreensSettle(this, [this, meanwhile = QPointer<QWidget>(meanwhile)] {
        // A save begun meanwhile holds it on; its render passes it.
        if (settingsBusy()) return;
        QWidget* next = firstControlBelow(noticeBelow_);
        noticeFocus_.pass(next != nullptr ? next : meanwhile.data());
    });
}

bool LiveShellView::settingsBusy() const {
    return store_.preferences() != nullptr && store_.preferences()->isBusy();
}

QWidget* LiveShellView::firstControlBelow(const std::vector<QWidget*>& below) const {
    for (QWidget* slot : below) {
        if (QWidget* first = mvFirstKeyboardStop(slot)) return first;
    }
    // A screen with no control of its own: the sidebar's item for it.
    if (sidebar_ == nullptr) return nullptr;
    return sidebar_->findChild<QWidget*>(QStringLiteral("sidebar.") +
                                         QString(mvcore::rawValue(shell_.route())));
}

QWidget* LiveShellView::buildOverlays(QWidget* parent) {
    overlays_ = new OverlayLayer(parent);
    overlays_->setObjectName(QStringLiteral("live.overlays"));
    overlays_->hide();
    // Each host follows its own flow and shows nothing while it is `none`.
    sheetHosts_[0] = new LiveCleanupSheetHost(store_, calls_.cleanupSheet, overlays_);
    sheetHosts_[1] = new LiveTrashSheetHost(store_, calls_.trashSheet, overlays_);
    sheetHosts_[2] = new LiveUninstallSheetHost(store_, calls_.uninstallSheet, overlays_);
    for (SheetLayer* host : sheetHosts_) {
        host->setGeometry(overlays_->rect());
        connect(host, &SheetLayer::caseChanged, this, &LiveShellView::showOverlays);
    }
    historyLayer_ = new SheetLayer(overlays_);
    historyLayer_->setObjectName(QStringLiteral("live.history.layer"));
    historyLayer_->setGeometry(overlays_->rect());
    return overlays_;
}

void LiveShellView::scheduleRender() {
    if (renderPending_) return;
    renderPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void LiveShellView::storeChanged() {
    // Each sheet flow that becomes busy is one modal layer; when it is no
    // longer busy the layer goes and focus returns to its invoker.
    const bool busy = store_.isSheetBusy();
    if (busy != lastSheetBusy_) {
        lastSheetBusy_ = busy;
        if (busy) {
            // Before the background goes inert: the control the sheet came
            // from still has focus.
            focus_->sheetOpens(overlays_);
            shell_.presentModal();
        } else {
            shell_.dismissModal();
            returnsFocus_ = true;
        }
    }
    const int phase = scanPhase(store_);
    if (phase != lastScanPhase_) {
        lastScanPhase_ = phase;
        if (phase == completedPhase) {
            shell_.scanEnded();
            // The reminder moves to the day of the latest completed scan;
            // started, not awaited.
            static_cast<void>(store_.reminders().reschedule());
        }
    }
    scheduleRender();
}

void LiveShellView::routeChanged() {
    focus_->forget();
    scheduleRender();
}

void LiveShellView::render() {
    renderPending_ = false;
    // The sidebar is built anew only when its rows change; a change of their
    // states (a scan's badge, the Settings item's enabling) is taken in
    // place, so the items keep hover and focus through the renders of a scan.
    const SidebarChrome::Fields fields = sidebarFields(frame_->sidebarWidth());
    if (sidebar_ == nullptr || (sidebar_->fields() != fields && !sidebar_->apply(fields)))
        frame_->rebuildSidebar();
    sidebarBackground_->setInert(isInert());
    columnBackground_->setInert(isInert());
    renderToolbar();
    renderNotices();
    renderPrompt();
    renderContent();
    renderOverlays();
    orderTabChain();
    // The save that held a notice's focus has returned; what it enabled
    // again is shown a turn later.
    if (noticeFocus_.holds() && !settingsBusy()) passNoticeFocusOnceSettled();
    // Only now is the invoker enabled again; the host still waits one turn,
    // so the screens' own renders of this change come first.
    if (returnsFocus_ && !isInert()) {
        returnsFocus_ = false;
        focus_->returnFocus();
    }
}

void LiveShellView::orderTabChain() {
    const std::initializer_list<QWidget*> parts = {toolbarSlot_,       statusSlot_, journalSlot_,
                                                   accessSlot_,        promptSlot_, contentSlot_,
                                                   sidebarBackground_, overlays_};
    // Within a part, the order in which it is read: the screens build parts
    // of themselves after the rest (a status line, a list's rows), and Qt
    // chains what is built last at the end.
    QWidget* window = this->window();
    QWidget* previous = nullptr;
    for (QWidget* each : mvReadingOrder(parts)) {
        if (std::find(parts.begin(), parts.end(), each) != parts.end()) continue;
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, each);
        } else if (window->focusProxy() == nullptr) {
            // Tab in a window with nothing focused goes to the first stop
            // after the window itself in the chain; `setTabOrder` passes
            // over widgets that take no focus, the window too, so for
            // this one move the window takes focus by Tab.
            const Qt::FocusPolicy policy = window->focusPolicy();
            window->setFocusPolicy(Qt::TabFocus);
            QWidget::setTabOrder(window, each);
            window->setFocusPolicy(policy);
        }
        previous = each;
    }
}

bool LiveShellView::focusNextPrevChild(bool next) {
    // Screens build parts of themselves anew between the shell's renders.
    orderTabChain();
    if (!QWidget::focusNextPrevChild(next)) return false;
    // A scrolling page brings a control into sight only when Tab moves
    // between its own controls; Tab into it from outside (the sidebar, the
    // banner) could leave the focused control and its ring scrolled away.
    if (QWidget* focused = QApplication::focusWidget()) mvScrollIntoView(focused);
    return true;
}

void LiveShellView::renderToolbar() {
    const Route route = shell_.route();
    const bool historyCanClear = !store_.isSheetBusy() && calls_.canClearHistory();
    // A plain bar's key is its screen's, then its title.
    const QString bar = QStringLiteral("bar:") + QString(mvcore::rawValue(route)) + QLatin1Char(':');
    QString key;
    if (route == Route::history) {
        key = QStringLiteral("history:%1:%2").arg(store_.history().entries().size()).arg(historyCanClear);
    } else if (route != Route::apps) {
        key = bar + shell_.title();
    }
    if (key == toolbarKey_) return;
    // On the same screen only the title changed (a scan's start on the
    // overview): the bar keeps its widgets and the column its layout.
    if (toolbar_ != nullptr && key.startsWith(bar) && toolbarKey_.startsWith(bar)) {
        toolbarKey_ = key;
        toolbar_->setTitle(shell_.title());
        return;
    }
    toolbarKey_ = key;
    toolbar_ = nullptr;
    if (route == Route::apps) {
        fill(toolbarSlot_, nullptr);
    } else if (route == Route::history) {
        const QPointer<mvcore::LiveAppStore> store(&store_);
        fill(toolbarSlot_, new HistoryToolbar(
                               store_.history().entries(),
                               // Its outcome is not shown.
                               [store] {
                                   if (store) static_cast<void>(store->fileActions().openTrash());
                               },
                               [this] { requestHistoryClear(); }, historyCanClear));
    } else {
        const std::optional<QString> note = route == Route::analysis
                                                ? std::optional(mvcore::LiveShellViewModel::analysisNote())
                                                : std::nullopt;
        QWidget* trailing =
            route == Route::overview || route == Route::summary ? new LiveOverviewActions(store_) : nullptr;
        toolbar_ = new LiveToolbar(shell_.title(), note, trailing);
        fill(toolbarSlot_, toolbar_);
    }
}

void LiveShellView::renderNotices() {
    // The status bar of background scans shows whenever there are settings.
    const bool status = store_.preferences() != nullptr;
    const mvcore::BackgroundScanCoordinator& scans = store_.backgroundScans();
    const std::optional<BackgroundScanStatusBar::Fields> statusFields =
        status ? std::optional(BackgroundScanStatusBar::Fields{
                     .statusText = scans.statusText(),
                     .isRunning = scans.isRunning(),
                     .canOpenSettings = shell_.settingsEnabled(),
                 })
               : std::nullopt;
    if (statusFields != shownStatus_) {
        shownStatus_ = statusFields;
        // A change of the text or of the Settings button's enabling (the
        // start of a scan) is taken in place, so the column keeps its layout.
        if (!statusFields) {
            statusBar_ = nullptr;
            fill(statusSlot_, nullptr);
        } else if (statusBar_ == nullptr || !statusBar_->apply(*statusFields)) {
            const QPointer<mvcore::LiveShellViewModel> shell(&shell_);
            const QPointer<mvcore::LiveAppStore> store(&store_);
            statusBar_ = new BackgroundScanStatusBar(
                *statusFields,
                [shell] {
                    if (shell) shell->go(Route::settings);
                },
                // Stops the background scan as the overview's cancel stops
                // a user's.
                [store] {
                    if (store) store->cancel();
                });
            fill(statusSlot_, statusBar_);
        }
    }

    const bool showsOrdinaryRecovery =
        shell_.route() != Route::apps && store_.ordinaryAccessRecoveryRelevant();
    const auto& interrupted = store_.interrupted();
    mvcore::LiveAccessModel& access = store_.access();
    // Each banner is built anew only when what it shows changed, so that a
    // change of the other leaves its buttons, and their focus, alone.
    const QString journalKey =
        QStringLiteral("%1|%2")
            .arg(interrupted ? interrupted->title() + interrupted->message() : QString())
            .arg(store_.journalUnavailable());
    if (journalKey != journalKey_) {
        journalKey_ = journalKey;
        const auto dismiss = [this] {
            if (calls_.dismissInterrupted) calls_.dismissInterrupted();
        };
        fill(journalSlot_, makeJournalBanner(interrupted, store_.journalUnavailable(), dismiss, nullptr));
    }
    const QString accessKey = QStringLiteral("%1|%2|%3|%4")
                                  .arg(access.needsRescan())
                                  .arg(access.wasRevoked())
                                  .arg(int(access.status()))
                                  .arg(showsOrdinaryRecovery);
    if (accessKey != accessKey_) {
        accessKey_ = accessKey;
        fill(accessSlot_, makeAccessBanner(access, showsOrdinaryRecovery, nullptr));
    }
}

bool LiveShellView::showsBackgroundScanPrompt() const {
    return store_.backgroundScans().promptVisible() && shell_.route() != Route::settings &&
           !store_.isScanning() && !store_.isSheetBusy() && !confirmsHistoryClear_;
}

void LiveShellView::renderPrompt() {
    const mvcore::BackgroundScanCoordinator& scans = store_.backgroundScans();
    const bool shown = showsBackgroundScanPrompt();
    const QString key = shown ? QStringLiteral("prompt|%1|%2")
                                    .arg(scans.canChangeSchedule())
                                    .arg(scans.saveErrorText().value_or(QStringLiteral("\x02")))
                              : QString();
    if (key == promptKey_) return;
    promptKey_ = key;
    if (!shown) {
        fill(promptSlot_, nullptr);
        return;
    }
    // The picker edits only the shell's choice; the answer carries it to the
    // schedule in a task nobody waits for.
    const QPointer<mvcore::BackgroundScanCoordinator> coordinator(&store_.backgroundScans());
    prompt_ = new BackgroundScanPromptView(
        mvdesign::MVBinding<mvcore::BackgroundScanInterval>{
            [this] { return backgroundScanInterval_; },
            [this](const mvcore::BackgroundScanInterval& value) { backgroundScanInterval_ = value; }},
        scans.canChangeSchedule(), scans.saveErrorText(),
        [coordinator](bool enable, mvcore::BackgroundScanInterval interval) {
            if (coordinator) static_cast<void>(coordinator->respond(enable, interval));
        });
    // Padded 16 on the leading, trailing and top edges.
    auto* padding = new QWidget;
    padding->setObjectName(QStringLiteral("background.prompt.padding"));
    auto* layout = new QVBoxLayout(padding);
    layout->setContentsMargins(16, 16, 16, 0);
    prompt_->setParent(padding);
    layout->addWidget(prompt_);
    fill(promptSlot_, padding);
}

void LiveShellView::reloadBackgroundScanInterval() {
    backgroundScanInterval_ = store_.backgroundScans().interval();
    if (prompt_) prompt_->refreshInterval();
}

QString LiveShellView::contentKind() const {
    const Route route = shell_.route();
    if (route == Route::overview || route == Route::summary) {
        if (shell_.showsScanning()) return QStringLiteral("scanning");
        if (route == Route::summary && shell_.canShowSummary()) return QStringLiteral("summary");
        return QStringLiteral("overview");
    }
    if (route == Route::settings)
        return store_.preferences() != nullptr ? QStringLiteral("settings") : QString();
    switch (route) {
        case Route::cleanup:
        case Route::large:
        case Route::dups:
        case Route::apps:
        case Route::dev:
        case Route::history:
        case Route::oldFiles: return QString(mvcore::rawValue(route));
        default: return QStringLiteral("analysis");
    }
}

QWidget* LiveShellView::routedContent(Route route, const QString& kind) {
    static_cast<void>(route);
    if (kind == QLatin1String("scanning")) return new LiveScanningView(store_);
    if (kind == QLatin1String("summary")) return new LiveSummaryView(store_);
    if (kind == QLatin1String("overview")) {
        const QPointer<mvcore::LiveShellViewModel> shell(&shell_);
        const QPointer<mvcore::LiveAppStore> store(&store_);
        return new LiveOverviewScreen(
            store_,
            [shell] {
                if (shell) shell->go(Route::summary);
            },
            // The reminder banner goes before the settings show.
            [shell, store] {
                if (store) store->reminders().dismissBanner();
                if (shell) shell->go(Route::settings);
            },
            [shell](Route section) {
                if (shell) shell->go(section);
            },
            folderPicker_);
    }
    if (kind == QLatin1String("settings")) {
        // The application loads the preferences at start; the window loads
        // only through its Reload Settings button.
        const QPointer<mvcore::LiveShellViewModel> shell(&shell_);
        const QPointer<mvcore::LiveAppStore> store(&store_);
        return new LiveSettingsView(
            *store_.preferences(), false, folderPicker_, &store_.reminders(), &store_.access(), &store_.consent(),
            &store_.backgroundScans(),
            [store] {
                if (store) store->cancel();
            },
            [store, shell] {
                if (store) store->refreshPreferencesSelection();
                if (shell) shell->go(Route::overview);
            },
            [shell](bool open) {
                if (!shell) return;
                if (open) {
                    shell->presentModal();
                } else {
                    shell->dismissModal();
                }
            });
    }
    if (kind == QLatin1String("cleanup")) return new LiveCleanupScreen(store_, folderPicker_);
    if (kind == QLatin1String("large")) {
        const QPointer<mvcore::LiveShellViewModel> shell(&shell_);
        return new LiveLargeScreen(store_, folderPicker_, [shell] {
            if (shell) shell->go(Route::settings);
        });
    }
    if (kind == QLatin1String("dups")) return new LiveDupsScreen(store_, folderPicker_);
    if (kind == QLatin1String("apps")) {
        // Built anew each time the route becomes "apps": the Installed Apps
        // tab, no search, no current row. Its first load goes through the
        // shell's own call.
        LiveAppsScreenCalls calls = LiveAppsScreenCalls::of(store_);
        calls.loadApps = calls_.loadApps;
        return new LiveAppsScreen(store_, appIcons_, std::move(calls));
    }
    if (kind == QLatin1String("dev")) return new LiveDevScreen(store_, folderPicker_);
    if (kind == QLatin1String("history"))
        return new LiveHistoryScreen(store_, [this] { requestHistoryClear(); });
    if (kind == QLatin1String("oldFiles")) return new LiveOldFilesScreen(store_, folderPicker_);
    if (kind == QLatin1String("analysis")) {
        // Padded 16 on every edge.
        auto* padding = new QWidget;
        auto* layout = new QVBoxLayout(padding);
        layout->setContentsMargins(16, 16, 16, 16);
        // Neither enabling is given: the screen asks the store on each render.
        layout->addWidget(new LiveAnalysisScreen(store_, folderPicker_, std::nullopt, std::nullopt, padding));
        return padding;
    }
    return nullptr;
}

void LiveShellView::renderContent() {
    const QString kind = contentKind();
    if (kind == contentKey_) return;
    contentKey_ = kind;
    contentKeptRoute_ = contentRoute_ == shell_.route();
    contentRoute_ = shell_.route();
    QWidget* content = routedContent(shell_.route(), kind);
    // Each screen keeps the focus of a control of its own that goes.
    if (content != nullptr) mvKeepFocusWithin(content);
    fill(contentSlot_, content);
}

void LiveShellView::renderOverlays() {
    const bool canConfirm = !store_.isSheetBusy() && calls_.canClearHistory();
    const QString key = QString::number(confirmsHistoryClear_) + QString::number(canConfirm);
    if (key == overlayKey_) return;
    overlayKey_ = key;
    if (!confirmsHistoryClear_) {
        historyLayer_->dismiss();
    } else if (auto* sheet = qobject_cast<ClearHistorySheet*>(historyLayer_->sheet())) {
        sheet->setCanConfirm(canConfirm);
    } else {
        historyLayer_->present(1, ClearHistorySheet::width,
                               new ClearHistorySheet([this] { cancelHistoryClear(); },
                                                     [this] { confirmHistoryClear(); }, canConfirm));
    }
    showOverlays();
}

void LiveShellView::showOverlays() {
    const bool hostShows =
        std::any_of(std::begin(sheetHosts_), std::end(sheetHosts_),
                    [](const SheetLayer* host) { return host != nullptr && host->caseNumber() != 0; });
    overlays_->setVisible(hostShows || confirmsHistoryClear_);
    // The question stands above any operation sheet.
    historyLayer_->raise();
    overlays_->raise();
}

void LiveShellView::requestHistoryClear() {
    if (store_.isSheetBusy() || !calls_.canClearHistory() || confirmsHistoryClear_) return;
    focus_->sheetOpens(overlays_);
    confirmsHistoryClear_ = true;
    shell_.presentModal();
    render();
}

void LiveShellView::cancelHistoryClear() {
    if (!confirmsHistoryClear_) return;
    confirmsHistoryClear_ = false;
    shell_.dismissModal();
    returnsFocus_ = true;
    render();
}

void LiveShellView::confirmHistoryClear() {
    if (store_.isSheetBusy() || !calls_.canClearHistory()) return;
    cancelHistoryClear();
    if (calls_.clearHistory) calls_.clearHistory();
}

void LiveShellView::handleEscape() {
    if (confirmsHistoryClear_) {
        cancelHistoryClear();
        return;
    }
    if (calls_.escapeCleanup && calls_.escapeCleanup()) return;
    if (calls_.escapeUninstall && calls_.escapeUninstall()) return;
    static_cast<void>(shell_.handleEscape());
}

void LiveShellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // The sidebar's disk figure is read fresh, unless a scan is busy with
    // the disk.
    reloadBackgroundScanInterval();
    if (!store_.isScanning()) store_.volume().refresh();
    // The installed applications start loading as soon as the shell shows.
    if (std::holds_alternative<mvcore::AppsPhases::Idle>(store_.apps().phase()) && calls_.loadApps)
        calls_.loadApps();
    shell_.routeReminderClicks();
}

void LiveShellView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the screen closes the question, so the depth drops with it.
    cancelHistoryClear();
    appeared_ = false;
}

}  // namespace mvfeatures
