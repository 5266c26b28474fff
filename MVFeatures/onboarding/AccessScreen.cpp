/*
 * Ties the access page to the preset store in both directions. accessContent() turns the store's
 * state into page content, first to build the page and afterwards through bindToStore(), whose
 * callback hands each result to setContent(). Clicks go the other way: each callback calls the
 * store, and the page changes through the binding, not in the callback.
 */
#include "MVFeatures/onboarding/AccessScreen.h"

#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/OnboardingViewModel.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/onboarding/AccessStepView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"

namespace mvfeatures {

namespace {

using mvcore::preset::AppStore;

// The view model lives only for this call, so nothing is carried over from one reading of the
// state to the next.
mvcore::AccessStepContent accessContent(const AppStore& store) {
    return mvcore::preset::OnboardingViewModel(store.state()).accessContent();
}

}  // namespace

AccessScreen::AccessScreen(AppStore& store, QWidget* parent) : QWidget(parent) {
    // A QPointer turns null when its object is destroyed, so a callback that runs late finds null
    // here instead of a dangling pointer.
    const QPointer<AppStore> held(&store);
    const QPointer<AccessScreen> self(this);
    page_ = new AccessStepView(accessContent(store),
                               {.chooseFolders =
                                    [held, self] {
                                        if (!held) return;
                                        // The picker is read when it is asked for, so a picker set
                                        // around the page later is the one used. The choice runs in
                                        // a task of its own; the click never waits for the panel,
                                        // and focus comes back once the panel closes.
                                        keepFocusAcross(self, [&] {
                                            // With the screen gone there is no widget to read the
                                            // environment value from, so the store gets a null
                                            // picker.
                                            return held->chooseFolders(self ? folderPicker(self) : nullptr);
                                        });
                                    },
                                .openSystemSettings =
                                    [held] {
                                        if (held) held->openSystemSettings();
                                    },
                                .continueLimited =
                                    [held] {
                                        if (held) held->continueLimited();
                                    },
                                .continueFull =
                                    [held] {
                                        if (held) held->continueFull();
                                    }},
                               eyebrow(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    // Guards the update callback in the same way: content that arrives after the page is destroyed
    // is dropped.
    const QPointer<AccessStepView> page(page_);
    bindToStore<mvcore::AccessStepContent>(this, store, accessContent,
                                           [page](const mvcore::AccessStepContent& content) {
                                               if (page) page->setContent(content);
                                           });
}

}  // namespace mvfeatures
