// The applications section of the preset interface: a toolbar (the title,
// the two-tab strip and the search field) over the view of the chosen tab,
// the installed applications with the selected one's detail panel, or the
// leftovers of removed applications. Everything shown is built on every
// render from the store's state through `AppsViewModel`; the screen keeps
// only its interface state (`AppsUI`: the search text, the inspected
// leftover and whether its contents are open), which a change of the
// state's view state puts back to its first value. The tab, the selected
// application and the sort orders are the store's.
#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "MVCore/preset/PresetStateValues.h"
#include "MVCore/preset_view_models/AppsViewModel.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVText;
}

namespace mvfeatures {
class AppsTabs;
class D2SearchField;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class AppsInstalledView;
class AppsLeftoversView;

// What one render of the section shows.
struct AppsContentModel {
    mvcore::preset::AppsViewModel model;
    mvcore::preset::AppsUI ui;
    bool compact = false;

    bool operator==(const AppsContentModel&) const = default;
};

class AppsContent : public QWidget {
    Q_OBJECT

public:
    static constexpr int toolbarHeight = 52;

    AppsContent(mvcore::preset::AppStore& store, bool compact, KeyboardListScroll::Clock now,
                QWidget* parent = nullptr);

    const mvcore::preset::AppsUI& ui() const { return ui_; }
    void setUI(mvcore::preset::AppsUI ui);
    void setCompact(bool compact);
    const AppsContentModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }

    QWidget* toolbar() const { return toolbar_; }
    mvdesign::MVText* title() const { return title_; }
    AppsTabs* tabs() const { return tabs_; }
    D2SearchField* searchField() const { return search_; }
    // Each null while its tab is not shown.
    AppsInstalledView* installedView() const { return installed_; }
    AppsLeftoversView* leftoversView() const { return leftovers_; }

private:
    AppsContentModel build(const mvcore::preset::AppStore& store);
    void render(const AppsContentModel& shown);
    void renderToolbar(const AppsContentModel& shown);
    void renderTab(const AppsContentModel& shown);

    mvcore::preset::AppStore& store_;
    KeyboardListScroll::Clock now_;
    mvcore::preset::AppsUI ui_{};
    std::optional<mvcore::preset::ViewState> viewState_;
    bool compact_;
    AppsContentModel shown_{};
    bool rendered_ = false;

    QWidget* toolbar_ = nullptr;
    mvdesign::MVText* title_ = nullptr;
    QWidget* tabsSlot_ = nullptr;
    AppsTabs* tabs_ = nullptr;
    QWidget* searchSlot_ = nullptr;
    D2SearchField* search_ = nullptr;
    QWidget* tabSlot_ = nullptr;
    AppsInstalledView* installed_ = nullptr;
    AppsLeftoversView* leftovers_ = nullptr;
    std::optional<bool> builtCompact_;
    StoreRenderQueue* binding_ = nullptr;
};

class AppsScreen : public ChromeBox {
    Q_OBJECT

public:
    explicit AppsScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);
    // With the clock that times the lists' typed searches.
    AppsScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent = nullptr);

    AppsContent* content() const { return content_; }

protected:
    // The compact flag may change above the screen, or the screen may move
    // under a window that sets it.
    bool event(QEvent* event) override;

private:
    AppsContent* content_ = nullptr;
};

}  // namespace mvfeatures::preset
