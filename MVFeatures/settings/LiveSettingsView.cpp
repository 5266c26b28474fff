/*
 * Shows the settings window and keeps it in step with the models it reads. The constructor builds
 * the lasting sections once and connects the models' change signals to one queued render, which
 * rebuilds the status line when its key changes and refreshes the other parts in place. User
 * actions go to the controller, the consent model or the background scans, whose change signals
 * lead back to a render. A focus lost when a part is disabled is parked and given back at the end
 * of a later render. Removing an exclusion runs through a confirmation box and a pending path that
 * the host is told of, and showing or hiding the window starts or cancels its own tasks.
 */
#include "MVFeatures/settings/LiveSettingsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <coroutine>
#include <utility>

#include "MVCore/consent/ConsentCopy.h"
#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataScreenModels.h"
#include "MVCore/foundation/AppLifecycleCoordinator.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/preferences/BackgroundScans.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/preferences/ScanReminders.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/settings/PrivacyCardView.h"
#include "MVFeatures/settings/SettingsBlocks.h"
#include "MVFeatures/shell/BackgroundScanViews.h"

namespace mvfeatures {

using mvcore::BackgroundScanInterval;
using mvcore::PreferencesPhase;
using mvcore::ThemePreference;

namespace {

mvdesign::MVText* settingsBodyText(const QString& text, QWidget* parent) {
    auto* view = new mvdesign::MVText(text, parent);
    view->setFont(mvdesign::MVFont::body());
    view->setColor(mvdesign::MVColorToken::text);
    return view;
}

// Unlike the body text above, a caption wraps by itself; a caller that wants wrapped body text has
// to turn it on, as the failure message does.
mvdesign::MVText* settingsCaption(const QString& text, QWidget* parent) {
    auto* view = new mvdesign::MVText(text, parent);
    view->setFont(mvdesign::MVFont::caption());
    view->setColor(mvdesign::MVColorToken::text2);
    view->setWraps(true);
    return view;
}

// A spinner beside its label; the pair reads as one labelled indicator.
QWidget* progressIndicator(const QString& label, const QString& identifier) {
    // Made without a parent: the layout the caller adds it to gives it one. The label is set as
    // the accessible name too, so the spinner is announced with its meaning.
    auto* indicator = new QWidget;
    indicator->setObjectName(identifier);
    indicator->setAccessibleName(label);
    auto* row = new QHBoxLayout(indicator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new mvdesign::MVSpinner(indicator));
    row->addWidget(settingsBodyText(label, indicator), 1);
    return indicator;
}

// The failure's box: on the secondary surface, rounded 8.
class FailureBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is resolved against this widget at each paint and not stored, so a repaint is
    // enough to pick up a changed appearance.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(box, mvdesign::MVColor::surface2().resolve(this));
    }
};

// What the status line shows, as a key: built anew only when it changes.
QString statusKey(const mvcore::LivePreferencesController& controller) {
    const PreferencesPhase& phase = controller.phase();
    if (std::holds_alternative<mvcore::PreferencesIdle>(phase)) return QStringLiteral("idle");
    if (std::holds_alternative<mvcore::PreferencesLoading>(phase)) return QStringLiteral("loading");
    if (std::holds_alternative<mvcore::PreferencesSaving>(phase)) return QStringLiteral("saving");
    if (std::holds_alternative<mvcore::PreferencesValidating>(phase)) return QStringLiteral("validating");
    if (const auto* failed = std::get_if<mvcore::PreferencesFailed>(&phase)) {
        return QStringLiteral("failed:") + mvcore::message(*failed);
    }
    // A phase that is none of the above counts as ready. Without a snapshot the key is plain
    // "ready", the same choice buildStatus() makes for its text.
    const auto& snapshot = controller.snapshot();
    const bool defaults = snapshot && snapshot->origin == mvengine::PreferencesOrigin::Defaults;
    return defaults ? QStringLiteral("ready:defaults") : QStringLiteral("ready");
}

// The widget itself counts as contained, which isAncestorOf() alone would deny. Either pointer may
// be null, as the focus widget is when nothing in the application has the focus. A widget in
// another window, such as a dialog, is not contained even if its parent chain leads here.
bool containsWidget(const QWidget* ancestor, const QWidget* widget) {
    return widget != nullptr && ancestor != nullptr && (widget == ancestor || ancestor->isAncestorOf(widget));
}

}  // namespace

// Builds the frame of the window once, from top to bottom. The consent model, the reminders, the
// access model, the background scans and the callbacks are optional: a part without its model is
// not built or not connected. The controller is held by reference and has to be there while the
// constructor runs; callbacks that may fire later hold it through a QPointer.
LiveSettingsView::LiveSettingsView(mvcore::LivePreferencesController& controller, bool automaticallyLoad,
                                   std::shared_ptr<mvcore::FolderPicking> folderPicker,
                                   mvcore::LiveReminderModel* reminders, mvcore::LiveAccessModel* access,
                                   mvcore::UsageDataConsentModel* consent,
                                   mvcore::BackgroundScanCoordinator* backgroundScans,
                                   std::function<void()> cancelBackgroundScan, std::function<void()> onClose,
                                   std::function<void(bool)> onModalChange, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      automaticallyLoad_(automaticallyLoad),
      folderPicker_(std::move(folderPicker)),
      reminders_(reminders),
      access_(access),
      consent_(consent),
      backgroundScans_(backgroundScans),
      cancelBackgroundScan_(std::move(cancelBackgroundScan)),
      onClose_(std::move(onClose)),
      onModalChange_(std::move(onModalChange)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Stays null without a close callback, and the toolbar then gets no back button.
    mvdesign::MVButton* back = nullptr;
    if (onClose_) {
        back = settingsButton(QStringLiteral("Back"), QStringLiteral("live.settings.back"), nullptr);
        connect(back, &QAbstractButton::clicked, this, [this] {
            if (onClose_) onClose_();
        });
    }
    root->addWidget(
        new SectionToolbar(QStringLiteral("Settings"), QStringLiteral("Saved on this Mac"), back, this));

    auto* content = new QWidget;
    content_ = content;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(24);

    // The places are empty layouts that fix the order on the page. What goes into them can be
    // built or replaced later without moving its neighbours.
    statusPlace_ = new QVBoxLayout;
    statusPlace_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(statusPlace_);
    permissionsPlace_ = new QVBoxLayout;
    permissionsPlace_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(permissionsPlace_);

    // The callbacks take their own copy of the model pointer and test it on each call. The results
    // are dropped, since the outcome comes back through the model's changed signal and the next
    // render.
    if (consent_) {
        privacy_ = new PrivacyCardView(
            mvcore::LivePrivacyViewModel::from(mvcore::ConsentCopy{}, *consent_).content(),
            {.setOn =
                 [model = consent_](bool on) {
                     if (!model) return;
                     // One switch drives two calls: on grants the consent, off withdraws it.
                     static_cast<void>(on ? model->grant() : model->withdraw());
                 },
             .withdraw =
                 [model = consent_] {
                     if (model) static_cast<void>(model->withdraw());
                 },
             .resetInstallID =
                 [model = consent_] {
                     if (model) static_cast<void>(model->resetInstallID());
                 },
             .retry =
                 [model = consent_] {
                     if (model) static_cast<void>(model->retry());
                 }},
            content);
        stack->addWidget(privacy_);
    }

    // The group that needs a snapshot: shown while one exists.
    settingGroup_ = new QWidget(content);
    auto* group = new QVBoxLayout(settingGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(24);
    // A QPointer turns null when the controller is destroyed, so a late theme change from the
    // section does nothing instead of reaching a dead object.
    const QPointer<mvcore::LivePreferencesController> held(&controller_);
    appearance_ = new SettingsAppearanceSection(
        mvdesign::MVBinding<ThemePreference>{
            [this] {
                // Read from the snapshot at each call, so refresh() shows what is stored now.
                // Before the first load there is no snapshot and shownTheme() answers Light.
                const auto& snapshot = controller_.snapshot();
                return shownTheme(snapshot
                                      ? std::optional(QString::fromStdString(snapshot->preferences.theme))
                                      : std::nullopt);
            },
            [held](const ThemePreference& theme) {
                if (held) static_cast<void>(held->setTheme(theme));
            }},
        QStringLiteral("live-settings-theme"), settingGroup_);
    group->addWidget(appearance_);
    if (backgroundScans_) {
        const QPointer<mvcore::BackgroundScanCoordinator> scans = backgroundScans_;
        background_ = new BackgroundScanSettingsSection(
            mvdesign::MVBinding<bool>{[scans] { return scans && scans->isEnabled(); },
                                      [scans](const bool& enabled) {
                                          if (scans) static_cast<void>(scans->setEnabled(enabled));
                                      }},
            mvdesign::MVBinding<BackgroundScanInterval>{
                [scans] { return scans ? scans->interval() : BackgroundScanInterval::everyTwoHours; },
                [scans](const BackgroundScanInterval& interval) {
                    if (scans) static_cast<void>(scans->setInterval(interval));
                }},
            {},
            [this] {
                if (cancelBackgroundScan_) cancelBackgroundScan_();
            },
            settingGroup_);
        group->addWidget(background_);
    }
    preferencesPlace_ = new QVBoxLayout;
    preferencesPlace_->setContentsMargins(0, 0, 0, 0);
    group->addLayout(preferencesPlace_);
    scanAreasPlace_ = new QVBoxLayout;
    scanAreasPlace_->setContentsMargins(0, 0, 0, 0);
    group->addLayout(scanAreasPlace_);
    locationsPlace_ = new QVBoxLayout;
    locationsPlace_->setContentsMargins(0, 0, 0, 0);
    locationsPlace_->setSpacing(24);
    group->addLayout(locationsPlace_);
    stack->addWidget(settingGroup_);
    buildScope();

    stack->addWidget(settingsCaption(
        QStringLiteral("Settings and file paths stay on this Mac. Changing a preference never starts "
                       "cleanup."),
        content));
    auto* version = settingsCaption(mvcore::AppVersion::footer(), content);
    version->setObjectName(QStringLiteral("live-settings-version"));
    stack->addWidget(version);

    root->addWidget(new detail::ScreenPage(content, this), 1);

    // One render queue over every model the window reads.
    connect(&controller_, &mvcore::LivePreferencesController::changed, this,
            &LiveSettingsView::scheduleRender);
    if (consent_)
        connect(consent_, &mvcore::UsageDataConsentModel::changed, this, &LiveSettingsView::scheduleRender);
    if (reminders_)
        connect(reminders_, &mvcore::LiveReminderModel::changed, this, &LiveSettingsView::scheduleRender);
    if (access_) connect(access_, &mvcore::LiveAccessModel::changed, this, &LiveSettingsView::scheduleRender);
    if (backgroundScans_) {
        connect(backgroundScans_, &mvcore::BackgroundScanCoordinator::changed, this,
                &LiveSettingsView::scheduleRender);
    }
    // The first render is called directly, so the status line exists and the setting group is
    // shown or hidden before the window appears, without waiting for a model to change.
    buildPreferenceSections();
    render();
}

// The confirmation box is a child of the top-level window, not of this view, so it would outlive
// the view if it were not deleted here. It is disconnected first, so that its finished signal no
// longer runs the handler on a view being destroyed. The host hears false if a removal was
// pending, also when the box is closed already and the removal is still running; removeThenClear()
// then finds the view gone and does not report again.
LiveSettingsView::~LiveSettingsView() {
    load_.cancel();
    recheck_.cancel();
    if (confirmation_) {
        // Closing with the window is a Cancel the host still hears.
        confirmation_->disconnect(this);
        confirmation_->deleteLater();
    }
    if (removal_ && onModalChange_) onModalChange_(false);
}

// A text other than the three known ones ("Dark", a newer version's value)
// shows as Light.
ThemePreference LiveSettingsView::shownTheme(const std::optional<QString>& stored) {
    if (!stored) return ThemePreference::light;
    // The match is on the exact raw value. Nothing is written back, so a stored value this window
    // does not know stays as it is until the user picks a theme.
    return mvcore::fromRawValue<ThemePreference>(*stored).value_or(ThemePreference::light);
}

// Merges requests until the event loop comes round: three changed signals in one turn queue one
// render. A direct render() in between clears the flag, and the queued call then finds nothing to
// do. With this view as the context, a call still queued when the view is destroyed is dropped.
void LiveSettingsView::scheduleRender() {
    if (renderPending_) return;
    renderPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (renderPending_) render();
        },
        Qt::QueuedConnection);
}

// Brings the whole window up to date from the current state of the models. The flag is cleared
// first, so a change signalled during the render queues another one. As an example of the height
// rule below, a page 900 high keeps a minimum of 900 through the busy phases, even if a render in
// between finds it lower, and goes back to 0 afterwards.
void LiveSettingsView::render() {
    renderPending_ = false;
    ++renders_;
    // While the controller works the status line is a spinner, shorter than
    // the ready line: the page must not shrink under a place the user
    // scrolled to near its end, which would be cut back and not come back.
    // Once the work is done, the page takes its own height again.
    content_->setMinimumHeight(controller_.isBusy() ? std::max(content_->minimumHeight(), content_->height())
                                                    : 0);
    renderStatus();
    renderPrivacy();
    renderSettingGroup();
    renderPreferenceSections();
    // Comes last because the steps before it decide what is enabled and visible, and the parked
    // control can take the focus only when it is both.
    restoreParkedFocus();
}

void LiveSettingsView::renderStatus() {
    const QString key = statusKey(controller_);
    // An unchanged key keeps the line with its button, and so the focus on it.
    if (key != statusKey_ || !status_) {
        statusKey_ = key;
        if (status_) {
            // The focus has moved to the status line since a control was parked. That control is
            // forgotten, or the end of this render would pull the focus back to a place the user
            // has left.
            if (containsWidget(status_, QApplication::focusWidget())) parkedFocus_ = nullptr;
            detail::discardWidget(status_);
        }
        status_ = buildStatus();
        statusPlace_->addWidget(status_);
        // Shown at once: a layout shows a widget added to a shown page only
        // on its next turn, and for that pass the page would lack its
        // status line and pull up a page scrolled near its end.
        status_->show();
    }
    // Busy or held by a scan: no second reload from here.
    if (reload_) reload_->setEnabled(!controller_.isBusy() && !controller_.scanActive());
}

// Builds the line for the current phase in a new holder without a parent; renderStatus() puts it
// in its place. Each branch also settles reload_: the idle, failed and ready lines set it through
// buildReloadButton(), the spinner lines leave it null.
QWidget* LiveSettingsView::buildStatus() {
    auto* holder = new QWidget;
    const PreferencesPhase& phase = controller_.phase();
    if (std::holds_alternative<mvcore::PreferencesIdle>(phase)) {
        auto* rows = new QVBoxLayout(holder);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(24);
        auto* text = settingsBodyText(QStringLiteral("Settings have not been loaded."), holder);
        text->setObjectName(QStringLiteral("live-settings-idle"));
        rows->addWidget(text);
        rows->addWidget(buildReloadButton(holder), 0, Qt::AlignLeft);
        return holder;
    }
    const auto indicator = [holder](const QString& label, const QString& identifier) {
        auto* row = new QVBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(progressIndicator(label, identifier), 0, Qt::AlignLeft);
        return holder;
    };
    // The old button goes away with the old line. Cleared here, reload_ makes renderStatus() skip
    // its enabling while a spinner is shown; the failed and ready lines below set it again.
    reload_ = nullptr;
    if (std::holds_alternative<mvcore::PreferencesLoading>(phase)) {
        return indicator(QStringLiteral("Loading saved settings…"), QStringLiteral("live-settings-loading"));
    }
    if (std::holds_alternative<mvcore::PreferencesSaving>(phase)) {
        return indicator(QStringLiteral("Saving settings…"), QStringLiteral("live-settings-saving"));
    }
    if (std::holds_alternative<mvcore::PreferencesValidating>(phase)) {
        return indicator(QStringLiteral("Checking saved locations…"),
                         QStringLiteral("live-settings-validating"));
    }
    if (const auto* failed = std::get_if<mvcore::PreferencesFailed>(&phase)) {
        auto* box = new FailureBox(holder);
        auto* outer = new QVBoxLayout(holder);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(box);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(12);
        auto* label = new QWidget(box);
        auto* labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(0, 0, 0, 0);
        labelRow->setSpacing(6);
        labelRow->addWidget(new mvdesign::MVIconView(mvdesign::MVIcon::warning, 14,
                                                     mvdesign::MVColorToken::danger, false, label));
        auto* title = new mvdesign::MVText(QStringLiteral("Settings need attention"), label);
        title->setFont(mvdesign::MVFont::bodyStrong());
        title->setColor(mvdesign::MVColorToken::danger);
        labelRow->addWidget(title, 1);
        rows->addWidget(label);
        auto* message = settingsBodyText(mvcore::message(*failed), box);
        message->setWraps(true);
        message->setObjectName(QStringLiteral("live-settings-error"));
        rows->addWidget(message);
        rows->addWidget(buildReloadButton(box), 0, Qt::AlignLeft);
        return holder;
    }
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    const auto& snapshot = controller_.snapshot();
    const bool defaults = snapshot && snapshot->origin == mvengine::PreferencesOrigin::Defaults;
    auto* text = settingsBodyText(defaults ? QStringLiteral("Using defaults. Changes will be saved locally.")
                                           : QStringLiteral("Settings are saved locally."),
                                  holder);
    text->setObjectName(QStringLiteral("live-settings-ready"));
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addWidget(buildReloadButton(holder), 0, Qt::AlignVCenter);
    return holder;
}

// Also records the button in reload_, so that renderStatus() can disable it while the controller
// is busy or a scan is active. The button is the context of its own connection, which therefore
// ends with the line it belongs to.
QWidget* LiveSettingsView::buildReloadButton(QWidget* parent) {
    mvdesign::MVButton* button =
        settingsButton(QStringLiteral("Reload Settings"), QStringLiteral("live-settings-reload"), parent);
    const QPointer<mvcore::LivePreferencesController> held(&controller_);
    connect(button, &QAbstractButton::clicked, button, [held] {
        if (held) static_cast<void>(held->reload());
    });
    reload_ = button;
    return button;
}

// The content is made anew from the consent model at each render and handed to the same card, so
// the card itself is kept.
void LiveSettingsView::renderPrivacy() {
    if (privacy_ == nullptr || !consent_) return;
    privacy_->setContent(mvcore::LivePrivacyViewModel::from(mvcore::ConsentCopy{}, *consent_).content());
}

void LiveSettingsView::renderSettingGroup() {
    // Without a snapshot there are no values to show, so the group is hidden and its parts are
    // left as they are. If the focus is inside the group at that moment, an earlier parked control
    // is forgotten too.
    const bool hasSnapshot = controller_.snapshot().has_value();
    if (!hasSnapshot && containsWidget(settingGroup_, QApplication::focusWidget())) parkedFocus_ = nullptr;
    settingGroup_->setVisible(hasSnapshot);
    if (!hasSnapshot) return;
    appearance_->refresh();
    setPartEnabled(appearance_, controller_.canEdit());
    if (background_ != nullptr && backgroundScans_) {
        background_->apply({.canChangeSchedule = backgroundScans_->canChangeSchedule(),
                            .statusText = backgroundScans_->statusText(),
                            .isRunning = backgroundScans_->isRunning(),
                            .saveErrorText = backgroundScans_->saveErrorText()});
    }
    renderScope();
}

// The focus has to be read before the part is disabled, because Qt moves it away from a widget
// that becomes disabled. It is parked only on the step from enabled to disabled: a second render
// during the same save finds the part disabled already and leaves the parked control alone.
void LiveSettingsView::setPartEnabled(QWidget* part, bool enabled) {
    if (!enabled && part->isEnabled()) {
        QWidget* focused = QApplication::focusWidget();
        if (containsWidget(part, focused)) parkedFocus_ = focused;
    }
    part->setEnabled(enabled);
}

// A control that is still disabled or hidden stays parked for a later render. Once it is usable it
// is forgotten in either case, but it gets the focus only if nothing has it or it is still within
// this view. If the user went on to another window during a save, the focus stays there.
void LiveSettingsView::restoreParkedFocus() {
    if (!parkedFocus_) return;
    if (!parkedFocus_->isEnabled() || !parkedFocus_->isVisibleTo(this)) return;
    // Only while the focus that left it is still ours to give back.
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || containsWidget(this, focused)) parkedFocus_->setFocus(Qt::OtherFocusReason);
    parkedFocus_ = nullptr;
}

// One removal at a time: removal_ stays set from this request until the box is cancelled or the
// controller has finished, and further requests until then are ignored.
void LiveSettingsView::requestExclusionRemoval(const QString& path) {
    if (removal_) return;
    setRemoval(path);
    openConfirmation(path);
}

// The host hears only the change between pending and not pending. A confirmed removal gives one
// true when it is requested and one false when the controller is done, with nothing in between as
// the box closes. The new state is stored before the call, so a host that asks back sees it.
void LiveSettingsView::setRemoval(std::optional<QString> path) {
    const bool wasPending = removal_.has_value();
    removal_ = std::move(path);
    if (removal_.has_value() != wasPending && onModalChange_) onModalChange_(removal_.has_value());
}

// Opens without blocking: open() returns at once and the answer arrives through finished. The box
// is modal to its window alone and deletes itself on closing.
void LiveSettingsView::openConfirmation(const QString& path) {
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                QStringLiteral("Remove this exclusion?"), QMessageBox::NoButton, window());
    box->setInformativeText(QStringLiteral(
        "After removal, a future scan may include this location. No files will be changed now."));
    QPushButton* remove = box->addButton(QStringLiteral("Remove Exclusion"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // A destructive button is never the default: Return, Escape and closing
    // the box all cancel.
    remove->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    const QPointer<mvcore::LivePreferencesController> held(&controller_);
    connect(box, &QMessageBox::finished, this, [this, box, remove, held, path](int) {
        // Compared with the one button that removes, so any other way of closing the box counts as
        // a cancel.
        const bool removing = box->clickedButton() == remove;
        confirmation_ = nullptr;
        if (!removing) {
            setRemoval(std::nullopt);
            return;
        }
        // The task object is dropped on purpose; a QCoro task starts at once and runs on without
        // it.
        static_cast<void>(removeThenClear(QPointer<LiveSettingsView>(this), held, path));
    });
    box->open();
}

// Takes its arguments by value, because they have to live in the coroutine while it waits. View
// and controller may both be destroyed in that time, so the view is tested after the wait. With
// the controller gone already there is nothing to wait for, and the pending state is cleared at
// once.
QCoro::Task<> LiveSettingsView::removeThenClear(QPointer<LiveSettingsView> view,
                                                QPointer<mvcore::LivePreferencesController> controller,
                                                QString path) {
    if (controller) co_await controller->removeExclusion(path);
    if (view) view->setRemoval(std::nullopt);
}

QCoro::Task<> LiveSettingsView::loadOnAppearing(std::stop_token token,
                                                QPointer<mvcore::LivePreferencesController> controller) {
    // As a task tied to the view's appearance does, after the view is on
    // screen; at once when the view drops the task first.
    co_await mvcore::nextTurn(token);
    // The state is tested again after the turn: the view may have been hidden, the controller
    // destroyed, or a load begun from elsewhere, and a phase other than idle means there is
    // nothing left to start.
    if (token.stop_requested() || !controller) co_return;
    if (!std::holds_alternative<mvcore::PreferencesIdle>(controller->phase())) co_return;
    co_await controller->reload();
}

// Loads only settings that were never loaded. If the window is hidden before the load began, the
// phase is still idle and the next showing tries again; isRunning() keeps a second show event from
// starting a second task. The recheck of the permissions is started at each showing, whatever the
// phase.
void LiveSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (automaticallyLoad_ && std::holds_alternative<mvcore::PreferencesIdle>(controller_.phase()) &&
        !load_.isRunning()) {
        load_ = mvcore::CancellableTask::start(&LiveSettingsView::loadOnAppearing,
                                               QPointer<mvcore::LivePreferencesController>(&controller_));
    }
    startPermissionsRecheck();
}

// Neither task is meant to go on for a window nobody sees; showEvent() starts them again as
// needed.
void LiveSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    load_.cancel();
    recheck_.cancel();
}

void LiveSettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::surface().resolve(this));
}

}  // namespace mvfeatures
