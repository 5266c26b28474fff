/*
 * Lays out the home screen once, then updates it from model values taken from the store. A change
 * of the store or of the reminder asks the binding for a render, which goes through the notices,
 * the disk block, the progress line, the primary block and the sections, and then keeps the model
 * to compare the next one with. Notices and cards are created and discarded as needed, while the
 * other blocks stay and only get new contents. Clicks lead to the store or to the functions passed
 * to the constructor.
 */
#include "MVFeatures/overview/LiveOverviewScreen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "MVCore/preferences/BackgroundScans.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveOverviewSections.h"
#include "MVFeatures/overview/LiveScanBannerView.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewDiskSection.h"
#include "MVFeatures/overview/OverviewEmptyCard.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/overview/RestoredOverviewCardView.h"

namespace mvfeatures {

using namespace mvdesign;

LiveOverviewScreenModel LiveOverviewScreenModel::of(const mvcore::LiveAppStore& store) {
    LiveOverviewScreenModel model;
    model.overview = mvcore::LiveOverviewViewModel(store);
    const mvcore::LiveScanViewModel scan(store);
    // The banner is taken over in the cancelled phase alone; in other phases the field stays empty
    // and renderNotices removes the notice.
    if (scan.phase == mvcore::LiveScanViewModel::Phase::cancelled) model.cancelledBanner = scan.banner;
    model.hasResults = scan.hasResults;
    model.reminderVisible = store.reminders().bannerVisible();
    model.offersSettings = !store.preparing() && !store.isSheetBusy() && !store.isChoosingFolders();
    return model;
}

LiveOverviewScreen::LiveOverviewScreen(mvcore::LiveAppStore& store, std::function<void()> openSummary,
                                       std::function<void()> openSettings,
                                       std::function<void(mvcore::Route)> openSection,
                                       std::shared_ptr<mvcore::FolderPicking> folderPicker, QWidget* parent)
    : QWidget(parent),
      store_(store),
      openSummary_(std::move(openSummary)),
      openSettings_(std::move(openSettings)),
      openSection_(std::move(openSection)) {
    setObjectName(QStringLiteral("live.overview"));
    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(24, 20, 24, 24);
    stack_->setSpacing(20);

    // Starts with an empty value; render fills it from the model.
    disk_ = new OverviewDiskSection({}, content);
    stack_->addWidget(disk_);
    progress_ = new MVText(QString(), content);
    progress_->mvText(MVTextStyle::caption, true).setColor(MVColorToken::text2);
    progress_->setObjectName(QStringLiteral("live.overview.progress"));
    stack_->addWidget(progress_);

    // The scope and the reason row share a layout of their own, so a card can go in at index 1,
    // between them, whatever notices stand above.
    auto* primary = new QWidget(content);
    primary_ = new QVBoxLayout(primary);
    primary_->setContentsMargins(0, 0, 0, 0);
    primary_->setSpacing(12);
    scope_ = new LiveScanScopeView(store_, std::move(folderPicker), QStringLiteral("live.overview"), primary);
    primary_->addWidget(scope_);
    reasonRow_ = new QWidget(primary);
    reasonRow_->setObjectName(QStringLiteral("live.overview.action.reason"));
    auto* reasonLine = new QHBoxLayout(reasonRow_);
    reasonLine->setContentsMargins(0, 0, 0, 0);
    reasonLine->setSpacing(8);
    reason_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, reasonRow_);
    reasonLine->addWidget(reason_, 0, Qt::AlignVCenter);
    openSettingsButton_ = new MVButton(localized("Open Settings"),
                                       MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt},
                                       reasonRow_);
    reasonLine->addWidget(openSettingsButton_, 0, Qt::AlignVCenter);
    reasonLine->addStretch(1);
    connect(openSettingsButton_, &QAbstractButton::clicked, this, [this] {
        // An empty std::function throws when called, so a caller that passes none gets a button
        // that does nothing.
        if (openSettings_) openSettings_();
    });
    primary_->addWidget(reasonRow_);
    stack_->addWidget(primary);

    sections_ = new LiveOverviewSections({}, [this](mvcore::Route route) {
        if (openSection_) openSection_(route);
    }, content);
    stack_->addWidget(sections_);

    page_ = new detail::ScreenPage(content, this);
    page_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page_);

    // Bound after all permanent blocks exist, because render writes to each of them. The
    // connection below needs binding_ as its receiver, so it has to follow this assignment.
    binding_ = bindToStore<LiveOverviewScreenModel>(this, store_, &LiveOverviewScreenModel::of,
                                                    [this](const LiveOverviewScreenModel& model) { render(model); });
    // The reminder model is not among the models the store relays.
    connect(&store_.reminders(), &mvcore::LiveReminderModel::changed, binding_, &StoreRenderQueue::request);
}

QWidget* LiveOverviewScreen::page() const { return page_; }

// Makes no check of its own. The "Scan Again" banners and the restored card call it directly; the
// empty card goes through performPrimaryAction, which checks first.
void LiveOverviewScreen::startScan() { (void)store_.startScan({}); }

void LiveOverviewScreen::performPrimaryAction() {
    // The store may have changed since the render: ask it again.
    if (mvcore::LiveOverviewViewModel(store_).canPerformPrimaryAction) startScan();
}

// Runs at each show event, not just the first, so coming back to the screen refreshes the volume
// again. While a scan runs the volume is left alone.
void LiveOverviewScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!store_.isScanning()) store_.volume().refresh();
}

void LiveOverviewScreen::render(const LiveOverviewScreenModel& model) {
    // The notices are compared with shown_, so this has to run before shown_ is replaced at the
    // end.
    renderNotices(model);
    disk_->render(model.overview.disk);
    progress_->setText(model.overview.progressLine.value_or(QString()));
    progress_->setVisible(model.overview.progressLine.has_value());
    renderPrimary(model);
    sections_->render(model.overview);
    // Stored last: until here shown_ still holds the previous model. The flag tells renderNotices
    // that there is a previous model to compare with.
    shown_ = model;
    rendered_ = true;
}

// Keeps the notices at the top of the stack in a fixed order: reminder, cancelled scan, stale
// results, stale restored results. `index` is the slot for the next notice and moves on only past
// those that exist. With a reminder and a stale banner but no cancelled scan, the reminder is at
// 0, the stale banner goes in at 1, a restored one would go in at 2, and the disk block follows.
void LiveOverviewScreen::renderNotices(const LiveOverviewScreenModel& model) {
    QWidget* content = stack_->parentWidget();
    int index = 0;
    // The reminder.
    if (!model.reminderVisible) {
        // The count below relies on the pointer being null once the banner is gone.
        detail::discard(reminder_);
    } else if (reminder_ == nullptr) {
        // The banner's text and actions never depend on the model, so it is built once and kept
        // while the reminder stays visible. Its store actions hold a guarded pointer and do
        // nothing once the store is destroyed.
        const QPointer<mvcore::LiveAppStore> store(&store_);
        std::vector<MVBannerAction> actions{
            {localized("Scan Now"),
             [store] {
                 if (!store) return;
                 // The reminder is dismissed before the scan is requested, and it stays dismissed
                 // even if the store refuses the start.
                 store->reminders().dismissBanner();
                 (void)store->startScan({});
             }},
            {localized("Change Reminder\u2026"),
             [this] {
                 if (openSettings_) openSettings_();
             }},
            {localized("Dismiss"),
             [store] {
                 if (store) store->reminders().dismissBanner();
             }},
        };
        reminder_ = new MVBanner(MVTone::info, MVIcon::notifications, localized("Scan reminder"),
                                 localized("Files may have changed since your last scan. Scan again before removing "
                                           "anything."),
                                 MVBanner::Layout::stacked, std::move(actions), content);
        reminder_->setObjectName(QStringLiteral("live.overview.reminder"));
        stack_->insertWidget(index, reminder_);
    }
    if (reminder_ != nullptr) ++index;

    // The cancelled scan, with its partial results when there are some.
    if (!rendered_ || model.cancelledBanner != shown_.cancelledBanner || model.hasResults != shown_.hasResults) {
        detail::discard(cancelled_);
        if (model.cancelledBanner) {
            std::vector<MVBannerAction> actions;
            if (model.hasResults) {
                actions.push_back({localized("View Partial Results"), [this] {
                                       if (openSummary_) openSummary_();
                                   }});
            }
            cancelled_ = new LiveScanBannerView(*model.cancelledBanner, std::move(actions), content);
            stack_->insertWidget(index, cancelled_);
        }
    }
    if (cancelled_ != nullptr) ++index;

    // Handles one "Scan Again" notice. `view` refers to the member pointer, so replacing the view
    // updates the member, and `index` is shared by reference, so the order of the two calls below
    // is the order on screen. The button's own function captures only `this`, since it outlives
    // the locals here.
    const auto scanAgainBanner = [&](LiveScanBannerView*& view, const std::optional<mvcore::LiveScanBanner>& banner,
                                     const std::optional<mvcore::LiveScanBanner>& before, const QString& identifier) {
        if (!rendered_ || banner != before) {
            detail::discard(view);
            if (banner) {
                view = new LiveScanBannerView(*banner, {{localized("Scan Again"), [this] { startScan(); }}}, content);
                view->setObjectName(identifier);
                stack_->insertWidget(index, view);
            }
        }
        if (view != nullptr) ++index;
    };
    scanAgainBanner(stale_, model.overview.staleBanner, shown_.overview.staleBanner,
                    QStringLiteral("live.overview.stale"));
    scanAgainBanner(restoredStale_, model.overview.restoredBanner, shown_.overview.restoredBanner,
                    QStringLiteral("live.overview.restored.stale"));
}

// Shows at most one card at index 1, between the scope and the reason row. When a restored card
// replaces the empty one, it goes in first and pushes the empty card to index 2, which is then
// discarded further down.
void LiveOverviewScreen::renderPrimary(const LiveOverviewScreenModel& model) {
    const mvcore::LiveOverviewViewModel& overview = model.overview;
    QWidget* primary = primary_->parentWidget();
    // The restored card stands where the empty card would; never both.
    if (!overview.restoredCard) {
        detail::discard(restored_);
    } else if (restored_ == nullptr || restored_->card() != *overview.restoredCard) {
        detail::discard(restored_);
        restored_ = new RestoredOverviewCardView(*overview.restoredCard, [this] { startScan(); }, primary);
        primary_->insertWidget(1, restored_);
    }
    // A restored card wins even if the view model asks for the empty card too.
    if (overview.restoredCard || !overview.showsEmptyCard) {
        detail::discard(empty_);
    } else if (empty_ == nullptr) {
        // Built once and then updated in place by the last branch. Its action asks the store again
        // at the click, so it does not depend on the values rendered here.
        empty_ = new OverviewEmptyCard(overview.emptyTitle, overview.scanLabel, overview.emptyMessage,
                                       overview.canPerformPrimaryAction, QStringLiteral("live.overview.primary"),
                                       [this] { performPrimaryAction(); }, primary);
        primary_->insertWidget(1, empty_);
    } else {
        empty_->render(overview.emptyTitle, overview.scanLabel, overview.emptyMessage,
                       overview.canPerformPrimaryAction);
    }
    reason_->setText(overview.scanBlockedReason.value_or(QString()));
    // Set apart from the row: without a blocked reason the whole row is hidden, and the button
    // with it, whatever offersSettings says.
    openSettingsButton_->setVisible(model.offersSettings);
    reasonRow_->setVisible(overview.scanBlockedReason.has_value());
}

}  // namespace mvfeatures
