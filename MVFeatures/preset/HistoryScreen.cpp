/*
 * Shows the store's history as a toolbar above a presentation. The store binding passes each new
 * list to render, which makes a new toolbar but refills the one presentation built with the
 * screen.
 */
#include "MVFeatures/preset/HistoryScreen.h"

#include <QPointer>
#include <QVBoxLayout>

#include <functional>

#include "MVCore/preset/AppStore.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sheets/HistoryPresentation.h"

namespace mvfeatures::preset {

namespace {

// Open Trash: the store's, its outcome not shown.
std::function<void()> openTrashOf(mvcore::preset::AppStore& store) {
    // The callback holds a guarded pointer, so a press after the store is gone does nothing.
    return [held = QPointer<mvcore::preset::AppStore>(&store)] {
        if (held) static_cast<void>(held->openTrash());
    };
}

}  // namespace

HistoryScreen::HistoryScreen(mvcore::preset::AppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), stack_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("preset.history"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    presentation_ = new HistoryPresentation(store.tableSorts(), {}, this);
    stack_->addWidget(presentation_, 1);
    bindToStore<std::vector<mvcore::HistoryEntry>>(
        this, store, [](const mvcore::preset::AppStore& from) { return from.state().history; },
        [this](const std::vector<mvcore::HistoryEntry>& history) { render(history); });
}

void HistoryScreen::render(const std::vector<mvcore::HistoryEntry>& history) {
    // The toolbar shows the count it was built with: a new list, a new bar.
    auto* toolbar = new HistoryToolbar(history, openTrashOf(store_), nullptr, false, this);
    // The old bar leaves the layout at once but is deleted only back in the event loop, as a press
    // on it may be what led here.
    if (toolbar_ != nullptr) {
        stack_->removeWidget(toolbar_);
        toolbar_->hide();
        toolbar_->deleteLater();
    }
    toolbar_ = toolbar;
    // Index 0 puts the bar above the presentation, which the constructor added first.
    stack_->insertWidget(0, toolbar_);
    toolbar_->show();

    HistoryPresentation::Fields fields;
    fields.history = history;
    fields.openTrash = openTrashOf(store_);
    fields.live = false;
    fields.phase = mvcore::HistoryPhase::loaded;
    fields.retry = [] {};
    fields.retryEnabled = true;
    presentation_->setFields(std::move(fields));
}

}  // namespace mvfeatures::preset
