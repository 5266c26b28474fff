/*
 * Renders the applications section as a function of state: `build` turns the store's state and the
 * local `ui_` into an `AppsContentModel`, and `render` compares it with the last one to decide
 * which widgets to keep, update or replace. A tab choice goes to the store, while the search text
 * and the leftovers view's changes go through `setUI`, which flushes the render queue at once.
 * Both tab views use the same slot, and showing one discards the other. The outer screen supplies
 * the surface and passes on the compact flag, first at construction and then from its events.
 */
#include "MVFeatures/preset/AppsScreen.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/preset/AppsFocus.h"
#include "MVFeatures/preset/AppsInstalledView.h"
#include "MVFeatures/preset/AppsLeftoversView.h"
#include "MVFeatures/preset/GroupedList.h"
#include "MVFeatures/sections/AppsTabs.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::AppsTab;
using mvcore::preset::AppStore;
using mvcore::preset::AppsUI;
using mvcore::preset::AppsViewModel;

// ---- AppsContent

AppsContent::AppsContent(AppStore& store, bool compact, KeyboardListScroll::Clock now, QWidget* parent)
    : QWidget(parent),
      store_(store),
      now_(now ? std::move(now) : KeyboardListScroll::Clock(KeyboardListScroll::systemNow)),
      viewState_(store.state().viewState),
      compact_(compact) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // 52 for the row, 1 below it for the hairline.
    static_assert(AppsToolbar::height == toolbarHeight + 1);
    // This value lasts only as long as the constructor, so the widget pointers needed later are
    // copied out of it. The two slots are where `renderToolbar` puts the tab strip and the search
    // field.
    const AppsToolbar toolbar(QStringLiteral("Applications"), this);
    toolbar.box->setObjectName(QStringLiteral("apps.toolbar"));
    title_ = toolbar.title;
    tabsSlot_ = toolbar.tabsSlot;
    searchSlot_ = toolbar.searchSlot;
    toolbar_ = toolbar.box;
    stack->addWidget(toolbar_);

    tabSlot_ = new QWidget(this);
    auto* tabBox = new QVBoxLayout(tabSlot_);
    tabBox->setContentsMargins(0, 0, 0, 0);
    tabBox->setSpacing(0);
    stack->addWidget(tabSlot_, 1);

    // Has to come last, because a render fills the slots made above. Until the call returns
    // `binding_` is null, which is why `setUI` and `setCompact` test it.
    binding_ = followSection<AppsContentModel>(
        this, store_, [this](const AppStore& from) { return build(from); },
        [this](const AppsContentModel& shown) { render(shown); });
}

void AppsContent::setUI(AppsUI ui) {
    if (ui == ui_) return;
    ui_ = std::move(ui);
    // The new value is already stored, so the first `build` picks it up without a request.
    if (binding_ == nullptr) return;
    // What the user changed shows at once.
    binding_->request();
    binding_->flush();
}

void AppsContent::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    // Only a request, without the flush of `setUI`: a width change is not an edit the user is
    // waiting on.
    if (binding_ != nullptr) binding_->request();
}

// Not a pure read, as it may reset `ui_`. The reset comes before the view model is made, so the
// model and the copy of `ui_` beside it in the result belong to the same view state.
AppsContentModel AppsContent::build(const AppStore& store) {
    const mvcore::preset::AppState& state = store.state();
    // Another view state starts the section's interface state again; the
    // first render keeps the value the section was made with.
    if (state.viewState != viewState_) {
        viewState_ = state.viewState;
        ui_ = AppsUI{};
    }
    const mvcore::TableSortSession& sorts = store_.tableSorts();
    return {AppsViewModel(state, ui_, compact_, sorts.sort(mvcore::ResultTable::apps),
                          sorts.sort(mvcore::ResultTable::leftovers)),
            ui_, compact_};
}

void AppsContent::render(const AppsContentModel& shown) {
    const AppsContentModel previous = std::exchange(shown_, shown);
    // The first render must build the toolbar whatever the comparison says, since a first model
    // equal to the default one would otherwise leave the slots empty.
    const bool first = !std::exchange(rendered_, true);
    if (first || previous.model.tabs != shown.model.tabs || previous.compact != shown.compact ||
        previous.ui.query != shown.ui.query) {
        renderToolbar(shown);
    }
    renderTab(shown);
}

void AppsContent::renderToolbar(const AppsContentModel& shown) {
    if (tabs_ == nullptr || tabs_->tabs() != shown.model.tabs) {
        // The place of the focus is noted before the old strip goes and given back to the new one,
        // so that keyboard use of the tabs survives a rebuild.
        const FocusPlace focus = focusPlace(tabs_);
        if (tabs_ != nullptr) {
            QWidget* old = tabs_;
            tabs_ = nullptr;
            detail::discard(old);
        }
        tabs_ = new AppsTabs(
            shown.model.tabs, [this](AppsTab tab) { store_.setAppsTab(tab); }, tabsSlot_);
        tabsSlot_->layout()->addWidget(tabs_);
        tabs_->show();
        restoreFocus(tabs_, focus);
    }
    const int width = int(MVSize::Panel::searchApps(shown.compact));
    // The width is given to the field when it is made, so another compact width means another
    // field. Its text is not lost, as the binding reads it from `ui_.query`.
    if (search_ == nullptr || search_->width() != width) {
        if (search_ != nullptr) {
            QWidget* old = search_;
            search_ = nullptr;
            detail::discard(old);
        }
        search_ = new D2SearchField(QStringLiteral("Search"),
                                    MVBinding<QString>{[this] { return ui_.query; },
                                                       [this](const QString& text) {
                                                           // Ends the echo of the `setText` below: `build` has
                                                           // changed `ui_` by then, so a text reported back
                                                           // equals the stored query and starts no further
                                                           // render.
                                                           if (text == ui_.query) return;
                                                           AppsUI ui = ui_;
                                                           ui.query = text;
                                                           setUI(std::move(ui));
                                                       }},
                                    width, searchSlot_);
        search_->setObjectName(QStringLiteral("apps.search"));
        search_->setAccessibleName(QStringLiteral("Search apps"));
        search_->lineEdit()->setAccessibleName(QStringLiteral("Search apps"));
        searchSlot_->layout()->addWidget(search_);
    } else if (search_->lineEdit()->text() != shown.ui.query) {
        // The query went back to empty with the view state.
        search_->lineEdit()->setText(shown.ui.query);
    }
}

// Reuses the view of the chosen tab while the compact flag is the one it was built with, and
// otherwise makes a new one. `builtCompact_` starts empty, so the first call counts as a rebuild
// with no view to discard. The pointer of a discarded view has to be null afterwards, since the
// next render tests it.
void AppsContent::renderTab(const AppsContentModel& shown) {
    const AppsViewModel& model = shown.model;
    const bool rebuild = builtCompact_ != shown.compact;
    builtCompact_ = shown.compact;
    if (model.isApps) {
        if (leftovers_ != nullptr) detail::discard(leftovers_);
        if (installed_ != nullptr && !rebuild) {
            installed_->render(model, shown.compact);
            return;
        }
        if (installed_ != nullptr) detail::discard(installed_);
        installed_ = new AppsInstalledView(store_, model, shown.compact, now_, tabSlot_);
        tabSlot_->layout()->addWidget(installed_);
        return;
    }
    if (installed_ != nullptr) detail::discard(installed_);
    if (leftovers_ != nullptr && !rebuild) {
        leftovers_->render(model);
        return;
    }
    if (leftovers_ != nullptr) detail::discard(leftovers_);
    // Lets the leftovers view read and change `ui_` without owning it. A change goes through
    // `setUI` and its flush, so this view's own `render` can run before the setter returns.
    AppsUIBinding ui{[this]() -> const AppsUI& { return ui_; },
                     [this](AppsUI next) { setUI(std::move(next)); }};
    leftovers_ = new AppsLeftoversView(store_, model, std::move(ui), shown.compact, now_, tabSlot_);
    tabSlot_->layout()->addWidget(leftovers_);
}

// ---- AppsScreen

AppsScreen::AppsScreen(AppStore& store, QWidget* parent)
    : AppsScreen(store, KeyboardListScroll::systemNow, parent) {}

AppsScreen::AppsScreen(AppStore& store, KeyboardListScroll::Clock now, QWidget* parent) : ChromeBox(parent) {
    setFill(MVColorToken::surface);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    content_ = new AppsContent(store, mvCompactWidth(this), std::move(now), this);
    stack->addWidget(content_);
}

bool AppsScreen::event(QEvent* event) {
    // Events can arrive while the constructor is still running, before `content_` is set, hence
    // the null test. The event then goes on to the base class as well.
    forwardWidthClass(event, this, [this](bool compact) {
        if (content_ != nullptr) content_->setCompact(compact);
    });
    return ChromeBox::event(event);
}

}  // namespace mvfeatures::preset
