#include "MVFeatures/root/LiveRootView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QPainter>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>
#include <variant>

#include "MVCore/consent/ConsentCopy.h"
#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/onboarding/AccessStepView.h"
#include "MVFeatures/onboarding/AnalyticsStepView.h"
#include "MVFeatures/onboarding/SetupForm.h"
#include "MVFeatures/onboarding/WelcomeScreen.h"
#include "MVFeatures/root/FullDiskAccessGuide.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "MVFeatures/shell/ShellFrame.h"
#include "MVFeatures/shell/ShellWindow.h"

namespace mvfeatures {

namespace {

// The plain surface shown while the preferences load: no text, no
// progress, nothing for a screen reader.
class LoadingSurface final : public QWidget {
public:
    explicit LoadingSurface(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("live.root.loading"));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), mvdesign::MVColor::surface().resolve(this));
    }
};

// Restores the preferences, then the last scan, then re-arms the reminder
// for the frequency saved then; each step awaited before the next. A step
// that fails records that in the store and returns, so the next still runs.
QCoro::Task<> restoreSequence(QPointer<mvcore::LiveAppStore> store, LiveRootView::ReminderSync sync) {
    if (!store) co_return;
    co_await store->restorePreferences();
    if (!store) co_return;
    co_await store->restoreLastScan();
    if (!store || !store->preferences() || !sync) co_return;
    const std::optional<mvengine::PreferencesSnapshot>& snapshot = store->preferences()->snapshot();
    if (!snapshot) co_return;
    const std::optional<mvcore::ReminderFrequency> frequency =
        LiveRootView::savedReminder(QString::fromStdString(snapshot->preferences.reminder));
    if (!frequency) co_return;
    co_await sync(*frequency);
}

}  // namespace

LiveRootView::LiveRootView(mvcore::LiveAppStore& store, mvcore::LiveShellViewModel& shell,
                           std::shared_ptr<mvcore::FolderPicking> folderPicker,
                           std::shared_ptr<const mvcore::LiveAppStore::PickerOwner> pickerOwner,
                           WindowConfigurer windowConfigurer, AppearanceReconciler appearanceReconciler,
                           QWidget* parent)
    : QWidget(parent),
      store_(store),
      shell_(shell),
      folderPicker_(std::move(folderPicker)),
      pickerOwner_(std::move(pickerOwner)),
      windowConfigurer_(std::move(windowConfigurer)),
      appearanceReconciler_(std::move(appearanceReconciler)),
      preferences_(store.preferences()) {
    setObjectName(QStringLiteral("live.root"));
    guide_ = new FullDiskAccessGuideModifier(store_.access(), this);
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    if (!preferences_) {
        content_ = Content::bareShell;
        shellView_ = new LiveShellView(store_, shell_, folderPicker_, std::nullopt, this);
        shellView_->setAppIconProvider(appIcons_);
        pages_->addWidget(shellView_);
        return;
    }

    mvcore::LivePreferencesController& preferences = *preferences_;
    flow_ = std::make_unique<mvcore::LiveOnboardingFlow>(
        preferences, store_.access(), folderPicker_, store_.consent(),
        [&reminders = store_.reminders()](mvcore::ReminderFrequency frequency) {
            return reminders.apply(frequency);
        },
        store_.home());

    loadingPage_ = new LoadingSurface(this);
    pages_->addWidget(loadingPage_);
    welcomePage_ = new ShellFrame(
        false, nullptr,
        [this](QWidget* parent) {
            onboardingHolder_ = new QWidget(parent);
            onboardingHolder_->setObjectName(QStringLiteral("live.onboarding"));
            onboardingLayout_ = new QVBoxLayout(onboardingHolder_);
            onboardingLayout_->setContentsMargins(0, 0, 0, 0);
            return onboardingHolder_;
        },
        [](QWidget* parent) {
            auto* overlays = new QWidget(parent);
            overlays->setAttribute(Qt::WA_TransparentForMouseEvents);
            return overlays;
        },
        this);
    pages_->addWidget(welcomePage_);

    gate_ = preferences.onboardingGate();
    showGate(gate_);
    renderOnboarding();
    // A page that goes with its own control (Get Started, Continue, the
    // last page's answers into the shell) leaves the focus to the first
    // control of what follows, as a new screen of the shell takes it.
    mvKeepFocusWithin(
        this,
        [this](const FocusLoss&) -> QWidget* {
            if (QWidget* first = firstControlShown()) return first;
            return pageFocus_.hold();
        },
        false);

    connect(&preferences, &mvcore::LivePreferencesController::snapshotChanged, this,
            [this] { snapshotMoved_ = true; });
    connect(&preferences, &mvcore::LivePreferencesController::changed, this,
            &LiveRootView::preferencesChanged);
    connect(flow_.get(), &mvcore::LiveOnboardingFlow::changed, this, &LiveRootView::renderOnboarding);
    // What the access and usage-data pages show moves with the preferences,
    // the access model and the consent model too.
    connect(&preferences, &mvcore::LivePreferencesController::changed, this,
            [this] { refreshOnboardingContent(); });
    connect(&store_.access(), &mvcore::LiveAccessModel::changed, this,
            [this] { refreshOnboardingContent(); });
    connect(&store_.consent(), &mvcore::UsageDataConsentModel::changed, this,
            [this] { refreshOnboardingContent(); });
}

LiveRootView::LiveRootView(mvcore::LiveAppStore& store, mvcore::LiveShellViewModel& shell,
                           std::shared_ptr<mvcore::FolderPicking> folderPicker,
                           WindowConfigurer windowConfigurer, AppearanceReconciler appearanceReconciler,
                           QWidget* parent)
    : LiveRootView(store, shell, std::move(folderPicker), store.pickerOwner(), std::move(windowConfigurer),
                   std::move(appearanceReconciler), parent) {}

void LiveRootView::setAppIconProvider(mvcore::AppIconProviding* provider) {
    appIcons_ = provider;
    if (shellView_ != nullptr) shellView_->setAppIconProvider(provider);
}

LiveRootView::~LiveRootView() {
    // The flags follow the shell off the screen, also when the root goes
    // away while shown.
    if (onScreen_) setReachable(false);
}

AppearanceInput LiveRootView::appearanceInput(const mvcore::LivePreferencesController& preferences) {
    AppearanceInput input;
    if (preferences.snapshot())
        input.theme = QString::fromStdString(preferences.snapshot()->preferences.theme);
    input.failed = std::holds_alternative<mvcore::PreferencesFailed>(preferences.phase());
    return input;
}

std::optional<mvcore::ReminderFrequency> LiveRootView::savedReminder(const QString& text) {
    return mvcore::fromRawValue<mvcore::ReminderFrequency>(text);
}

void LiveRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A minimised window comes back with spontaneous events; the root never
    // left the window then.
    if (event->spontaneous() || onScreen_) return;
    onScreen_ = true;
    configureWindow();
    guide_->appeared();
    // The access page comes on screen again with the window.
    if (flow_ && content_ == Content::welcome && flow_->step() == mvcore::LiveOnboardingFlow::Step::access)
        flow_->recheckAccess();
    if (!appeared_) {
        appeared_ = true;
        firstAppearance();
        return;
    }
    setReachable(content_ == Content::bareShell || content_ == Content::shell);
}

void LiveRootView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || !onScreen_) return;
    onScreen_ = false;
    guide_->disappeared();
    setReachable(false);
}

void LiveRootView::firstAppearance() {
    const QPointer<mvcore::LiveAppStore> store(&store_);
    if (!preferences_) {
        setReachable(true);
        // Dropped: the check runs to its end by itself.
        QCoro::Task<> journal = store_.checkJournal();
        return;
    }
    // The gate watch runs with its first value, then the appearance watch;
    // the restore and the journal check start beside each other.
    setReachable(gate_ == mvcore::LiveOnboardingGate::shell);
    appearance_ = appearanceInput(*preferences_);
    if (appearanceReconciler_) appearanceReconciler_(appearance_->theme, appearance_->failed);
    QCoro::Task<> restore = restoreSequence(store, reminderSync_);
    if (store) {
        QCoro::Task<> journal = store->checkJournal();
    }
}

void LiveRootView::configureWindow() {
    auto* window = qobject_cast<QMainWindow*>(this->window());
    if (!window || configured_ == window) return;
    configured_ = window;
    ShellWindow::style(*window);
    if (!windowConfigurer_) return;
    // The configurer runs after the styling, in a later turn.
    QTimer::singleShot(0, this, [this, held = QPointer<QMainWindow>(window)] {
        if (held) windowConfigurer_(*held);
    });
}

void LiveRootView::preferencesChanged() {
    if (!preferences_) return;
    mvcore::LivePreferencesController& preferences = *preferences_;
    const QPointer<LiveRootView> self(this);

    const mvcore::LiveOnboardingGate gate = preferences.onboardingGate();
    if (gate != gate_) {
        const bool wasShell = gate_ == mvcore::LiveOnboardingGate::shell;
        gate_ = gate;
        showGate(gate);
        const bool isShell = gate == mvcore::LiveOnboardingGate::shell;
        if (appeared_ && onScreen_ && isShell != wasShell) setReachable(isShell);
        if (!self) return;
        if (gate != mvcore::LiveOnboardingGate::welcome) flow_->reset();
    }
    // Compared as a whole by the controller: a new revision with the same
    // values counts.
    if (std::exchange(snapshotMoved_, false)) scheduleSelectionRefresh();
    if (appeared_) {
        const AppearanceInput input = appearanceInput(preferences);
        if (input != appearance_) {
            appearance_ = input;
            if (appearanceReconciler_) appearanceReconciler_(input.theme, input.failed);
        }
    }
    if (onboardingHolder_) onboardingHolder_->setEnabled(!preferences.isBusy());
    passPageFocus();
}

QWidget* LiveRootView::firstControlShown() const {
    if (content_ == Content::shell || content_ == Content::bareShell) return mvFirstKeyboardStop(shellView_);
    if (content_ == Content::welcome) return mvFirstKeyboardStop(onboardingPage_);
    return nullptr;
}

void LiveRootView::holdFocusOf(const QWidget* leaving) {
    const QWidget* focused = QApplication::focusWidget();
    if (leaving != nullptr && focused != nullptr && leaving->isAncestorOf(focused)) pageFocus_.hold();
}

void LiveRootView::passPageFocus() {
    if (!pageFocus_.holds()) return;
    afterScreensSettle(this, [this] { pageFocus_.pass(firstControlShown()); });
}

// The store derives its scan selection from the new snapshot once the code
// that saved it has run on: a save made by the store itself (an exclusion
// from the results) takes the new list over before the derivation compares
// it, which then sees no change of scope and keeps the results. Derived
// inside the save, it would find the exclusions changed and throw the whole
// scan away.
void LiveRootView::scheduleSelectionRefresh() {
    if (selectionRefreshPending_) return;
    selectionRefreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            selectionRefreshPending_ = false;
            store_.refreshPreferencesSelection();
        },
        Qt::QueuedConnection);
}

void LiveRootView::showGate(mvcore::LiveOnboardingGate gate) {
    holdFocusOf(pages_->currentWidget());
    switch (gate) {
        case mvcore::LiveOnboardingGate::loading:
            content_ = Content::loading;
            pages_->setCurrentWidget(loadingPage_);
            break;
        case mvcore::LiveOnboardingGate::welcome:
            content_ = Content::welcome;
            pages_->setCurrentWidget(welcomePage_);
            break;
        case mvcore::LiveOnboardingGate::shell:
            content_ = Content::shell;
            if (!shellView_) {
                shellView_ = new LiveShellView(store_, shell_, folderPicker_, std::nullopt, this);
                shellView_->setAppIconProvider(appIcons_);
                pages_->addWidget(shellView_);
            }
            pages_->setCurrentWidget(shellView_);
            return;
    }
    // The shell starts afresh each time it comes back.
    if (shellView_) {
        LiveShellView* leaving = std::exchange(shellView_, nullptr);
        pages_->removeWidget(leaving);
        leaving->hide();
        leaving->deleteLater();
    }
}

void LiveRootView::setReachable(bool reachable) {
    shell_.setShellReachable(reachable);
    store_.setPickerRootReachable(reachable, pickerOwner_.get());
}

void LiveRootView::renderOnboarding() {
    if (!flow_ || !onboardingLayout_) return;
    // The page of a step that stays takes the new values in place, so a card
    // keeps keyboard focus and the page its scroll; a new page only when the
    // step changes.
    if (flow_->step() == mvcore::LiveOnboardingFlow::Step::welcome &&
        qobject_cast<WelcomeScreen*>(onboardingPage_) != nullptr)
        return;
    if (flow_->step() == mvcore::LiveOnboardingFlow::Step::setup && flow_->draft()) {
        if (auto* form = qobject_cast<SetupForm*>(onboardingPage_)) {
            form->setForm(mvcore::SetupFormModel(*flow_->draft()));
            return;
        }
    }
    if (refreshOnboardingContent()) return;
    if (onboardingPage_) {
        holdFocusOf(onboardingPage_);
        onboardingPage_->hide();
        onboardingPage_->deleteLater();
        onboardingPage_ = nullptr;
    }
    const QPointer<mvcore::LiveOnboardingFlow> flow(flow_.get());
    switch (flow_->step()) {
        case mvcore::LiveOnboardingFlow::Step::welcome:
            onboardingPage_ = new WelcomeScreen(
                [flow] {
                    if (flow) flow->getStarted();
                },
                [flow] {
                    // Runs to its end whatever the root does meanwhile.
                    if (flow) {
                        QCoro::Task<> skip = flow->skip();
                    }
                },
                onboardingHolder_);
            break;
        case mvcore::LiveOnboardingFlow::Step::setup:
            if (!flow_->draft()) return;
            onboardingPage_ = makeSetupForm();
            break;
        case mvcore::LiveOnboardingFlow::Step::access: onboardingPage_ = makeAccessPage(); break;
        case mvcore::LiveOnboardingFlow::Step::analytics: onboardingPage_ = makeAnalyticsPage(); break;
    }
    onboardingLayout_->addWidget(onboardingPage_);
    onboardingPage_->show();
    if (preferences_) onboardingHolder_->setEnabled(!preferences_->isBusy());
    passPageFocus();
}

SetupForm* LiveRootView::makeSetupForm() {
    const QPointer<mvcore::LiveOnboardingFlow> flow(flow_.get());
    SetupForm::Actions actions{
        .toggleGoal =
            [flow](mvcore::SetupGoal goal) {
                if (flow) flow->toggleGoal(goal);
            },
        .setLevel =
            [flow](mvcore::CleanupLevel level) {
                if (flow) flow->chooseLevel(level);
            },
        .setRemind =
            [flow](mvcore::ReminderFrequency frequency) {
                if (flow) flow->chooseReminder(frequency);
            },
        .skip =
            [flow] {
                // Runs to its end whatever the root does meanwhile.
                if (flow) {
                    QCoro::Task<> skip = flow->skip();
                }
            },
        .back =
            [flow] {
                if (flow) flow->back();
            },
        .next =
            [flow] {
                if (flow) {
                    QCoro::Task<> next = flow->continueFromSetup();
                }
            },
    };
    return new SetupForm(
        mvcore::ConsentCopy{.language = mvcore::ConsentLanguage::en}.text(mvcore::ConsentKey::sStep), true,
        mvcore::SetupFormModel(*flow_->draft()), QStringLiteral("Back"), QStringLiteral("Continue"),
        std::move(actions), onboardingHolder_);
}

bool LiveRootView::refreshOnboardingContent() {
    if (!flow_) return false;
    // The access and usage-data pages take a changed content in place, so
    // they keep their scroll position and focus while a status moves.
    if (auto* access = qobject_cast<AccessStepView*>(onboardingPage_);
        access && flow_->step() == mvcore::LiveOnboardingFlow::Step::access) {
        access->setContent(flow_->accessViewModel().content);
        return true;
    }
    if (auto* analytics = qobject_cast<AnalyticsStepView*>(onboardingPage_);
        analytics && flow_->step() == mvcore::LiveOnboardingFlow::Step::analytics) {
        analytics->setContent(flow_->analyticsViewModel().content());
        return true;
    }
    return false;
}

QWidget* LiveRootView::makeAccessPage() {
    const QPointer<mvcore::LiveOnboardingFlow> flow(flow_.get());
    const QPointer<QWidget> context(this);
    const auto proceed = [flow] {
        if (flow) flow->continueFromAccess();
    };
    auto* page = new AccessStepView(
        flow_->accessViewModel().content,
        {.chooseFolders =
             [flow, context] {
                 // The picker runs in a task of its own; the page never waits,
                 // and focus comes back once the picker closes.
                 if (flow) keepFocusAcross(context, [&] { return flow->chooseFolders(); });
             },
         .openSystemSettings =
             [flow] {
                 if (flow) flow->openSystemSettings();
             },
         .continueLimited = proceed,
         .continueFull = proceed},
        mvcore::ConsentCopy{.language = mvcore::ConsentLanguage::en}.text(mvcore::ConsentKey::aStep),
        onboardingHolder_);
    // The page comes on screen: a fresh check. The page is not the root's
    // page yet, so it takes the result here.
    flow_->recheckAccess();
    if (flow_) page->setContent(flow_->accessViewModel().content);
    return page;
}

QWidget* LiveRootView::makeAnalyticsPage() {
    const QPointer<mvcore::LiveOnboardingFlow> flow(flow_.get());
    const QPointer<LiveRootView> self(this);
    return new AnalyticsStepView(flow_->analyticsViewModel().content(),
                                 {.allow =
                                      [flow] {
                                          if (flow) {
                                              QCoro::Task<> allow = flow->allowUsageData();
                                          }
                                      },
                                  .notNow =
                                      [flow] {
                                          if (flow) {
                                              QCoro::Task<> decline = flow->declineUsageData();
                                          }
                                      },
                                  .retry =
                                      [flow] {
                                          if (flow) {
                                              QCoro::Task<> retry = flow->retryUsageData();
                                          }
                                      },
                                  .learnMore =
                                      [self] {
                                          if (self)
                                              self->openURL(mvcore::UsageDataConsentModel::learnMoreURL());
                                      }},
                                 onboardingHolder_);
}

void LiveRootView::openURL(const QUrl& url) {
    if (urlOpener_) {
        urlOpener_(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

}  // namespace mvfeatures
