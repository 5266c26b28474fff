// The tab strip of the apps screen's toolbar: "Installed Apps" and
// "Leftovers" as plain buttons on a rounded track, the tab that is on
// raised on a control-coloured thumb with a soft shadow. The strip keeps
// no choice of its own: it draws the view model's tabs and hands the tab
// the user picks to `select`, also when that tab is already on.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

#include "MVCore/view_models/LiveAppsViewModel.h"

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

// One tab: its label in 12-point text, semibold while on, padded 12 on the
// sides and exactly 22 high; the whole rectangle takes the click. Its
// identifier is "apps.tab." and its tab's raw value.
class AppsTabButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int tabHeight = 22;
    static constexpr int horizontalPadding = 12;
    static constexpr qreal thumbRadius = 5;

    AppsTabButton(const mvcore::AppsTabModel& model, QWidget* parent = nullptr);

    const mvcore::AppsTabModel& model() const { return model_; }
    bool isOn() const { return model_.isOn; }
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvcore::AppsTabModel model_;
};

class AppsTabs : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 2;
    static constexpr int padding = 2;
    static constexpr qreal trackRadius = 7;
    // The thumb's shadow: radius 0.75, half a point down.
    static constexpr qreal shadowRadius = 0.75;
    static constexpr qreal shadowOffset = 0.5;

    AppsTabs(std::vector<mvcore::AppsTabModel> tabs, std::function<void(mvcore::AppsTab)> select,
             QWidget* parent = nullptr);

    const std::vector<mvcore::AppsTabModel>& tabs() const { return tabs_; }
    const std::vector<AppsTabButton*>& buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<mvcore::AppsTabModel> tabs_;
    std::vector<AppsTabButton*> buttons_;
};

// The apps screen's toolbar on the toolbar colour, 53 high with its
// hairline below: the headline `title`, never cut or squeezed, then a slot
// for the tabs, and at the trailing edge a slot for the search field.
struct AppsToolbar {
    static constexpr int height = 53;

    QWidget* box;
    mvdesign::MVText* title;
    QWidget* tabsSlot;
    QWidget* searchSlot;

    AppsToolbar(const QString& title, QWidget* parent);
};

}  // namespace mvfeatures
