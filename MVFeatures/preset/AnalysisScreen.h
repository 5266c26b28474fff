// The disk analysis page of the preset interface: a toolbar (Up, the title,
// the breadcrumb trail of the open folder and its share of the used space)
// over either the state panel, while no scan has completed, or the treemap
// of the open folder with its legend and a hint beside the aside (the folder
// list and the details of the selected entry).
//
// The page keeps only its interface state, `AnalysisUI`: the open path, the
// selection, the hovered entry and the expanded rows. Everything shown is
// built again from the store's state, that value and the analysis table's
// sort whenever one of them changes, at most once per turn; widgets that
// stay keep their hover and focus. Every action goes to the store, its file
// actions or the interface state.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/AnalysisUI.h"
#include "MVCore/preset_view_models/AnalysisViewModel.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/preset/AnalysisUIBinding.h"

class QHBoxLayout;
class QVBoxLayout;

namespace mvdesign {
class MVHoverTracker;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class D2StateView;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class AnalysisAside;
class AnalysisTreemap;

// The look of the toolbar's buttons: a hover fill of this corner radius.
struct AnalysisHoverButtonStyle {
    qreal radius = 6;
    bool operator==(const AnalysisHoverButtonStyle&) const = default;
};

// A toolbar button: its label (a child widget filling it) on a rounded fill
// of the `hover` token while the pointer is over it and it is enabled,
// nothing otherwise. No pressed look; a Tab stop shows the design system's
// focus ring. Read as a button named by its accessible name, selected while
// `setSelected` says so.
class AnalysisHoverBody : public QAbstractButton {
    Q_OBJECT

public:
    AnalysisHoverBody(AnalysisHoverButtonStyle style, QWidget* label, QWidget* parent = nullptr);

    AnalysisHoverButtonStyle style() const { return style_; }
    QWidget* label() const { return label_; }
    // Hovered and enabled: what the fill follows.
    bool hovering() const;
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AnalysisHoverButtonStyle style_;
    QWidget* label_;
    mvdesign::MVHoverTracker* hover_;
    bool selected_ = false;
};

// One legend entry: a 10 × 10 swatch and the name, never shrinking.
class AnalysisLegendChip : public QWidget {
    Q_OBJECT

public:
    AnalysisLegendChip(const QString& name, mvdesign::MVColorToken color, bool secondary,
                       QWidget* parent = nullptr);

    QString name() const { return name_; }
    mvdesign::MVColorToken color() const { return color_; }
    bool secondary() const { return secondary_; }
    mvdesign::MVText* nameView() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    mvdesign::MVColorToken color_;
    bool secondary_;
    mvdesign::MVText* text_;
};

// The page's toolbar row, 52 high plus its hairline.
class AnalysisToolbar : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int contentHeight = 52;
    static constexpr qreal disabledOpacity = 0.35;

    AnalysisToolbar(AnalysisUIBinding ui, QWidget* parent = nullptr);

    void render(const mvcore::preset::AnalysisViewModel& model);

    AnalysisHoverBody* upButton() const { return up_; }
    mvdesign::MVText* titleView() const { return title_; }
    QWidget* breadcrumb() const { return trail_; }
    // The crumb buttons, the root first.
    const std::vector<AnalysisHoverBody*>& crumbs() const { return crumbs_; }
    // The chevrons before the crumbs, in order (none before the first).
    const std::vector<QWidget*>& separators() const { return separators_; }
    mvdesign::MVText* usageView() const { return usage_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderCrumbs(const std::vector<mvcore::preset::CrumbModel>& crumbs);
    void placeTrail();

    AnalysisUIBinding ui_;
    AnalysisHoverBody* up_;
    mvdesign::MVText* title_;
    QWidget* trail_;
    QWidget* trailRow_;
    QHBoxLayout* trailLayout_;
    std::vector<mvcore::preset::CrumbModel> shownCrumbs_;
    std::vector<AnalysisHoverBody*> crumbs_;
    std::vector<QWidget*> separators_;
    mvdesign::MVText* usage_;
};

// What the content renders: the view model and what it was built from.
struct AnalysisContentModel {
    mvcore::preset::AnalysisViewModel model;
    mvcore::preset::AnalysisUI ui;
    bool compact = false;

    bool operator==(const AnalysisContentModel&) const = default;
};

// The page's content: owns the interface state, builds the model and lays
// out toolbar and body.
class AnalysisContent : public QWidget {
    Q_OBJECT

public:
    // The hint under the legend.
    static const QString& hintText();
    static const QString& looseFilesText();

    AnalysisContent(mvcore::preset::AppStore& store, bool compact, QWidget* parent = nullptr);

    const mvcore::preset::AnalysisUI& ui() const { return ui_; }
    // Writes the interface state; the page renders it on the next turn.
    void setUI(mvcore::preset::AnalysisUI ui);
    AnalysisUIBinding uiBinding();
    const AnalysisContentModel& shown() const { return *shown_; }
    bool compact() const { return compact_; }
    void setCompact(bool compact);
    StoreRenderQueue* binding() const { return binding_; }

    AnalysisToolbar* toolbar() const { return toolbar_; }
    // Null while the body shows.
    D2StateView* stateView() const { return stateView_; }
    QWidget* body() const { return body_; }
    AnalysisTreemap* treemap() const { return treemap_; }
    AnalysisAside* aside() const { return aside_; }
    QWidget* legend() const { return legend_; }
    std::vector<AnalysisLegendChip*> legendChips() const;
    QWidget* hint() const { return hint_; }

private:
    AnalysisContentModel build(const mvcore::preset::AppStore& store);
    void render(const AnalysisContentModel& value);
    void chainFocus();
    void renderState(const std::optional<mvcore::StateViewModel>& state);
    void renderLegend(const std::vector<mvcore::AnalysisLegendItem>& legend);
    QWidget* buildBody();
    QWidget* buildHint(QWidget* parent);
    void exclude(const QString& path);
    void reveal(const QString& path);

    mvcore::preset::AppStore& store_;
    mvcore::preset::AnalysisUI ui_;
    std::optional<mvcore::preset::ViewState> viewState_;
    bool compact_;
    std::optional<AnalysisContentModel> shown_;
    std::optional<mvcore::StateViewModel> shownState_;
    std::vector<mvcore::AnalysisLegendItem> shownLegend_;
    bool legendShown_ = false;

    QVBoxLayout* stack_;
    AnalysisToolbar* toolbar_;
    D2StateView* stateView_ = nullptr;
    QWidget* body_;
    AnalysisTreemap* treemap_;
    QWidget* legend_;
    QWidget* hint_;
    AnalysisAside* aside_;
    StoreRenderQueue* binding_ = nullptr;
};

// The page the preset root builds for the analysis route: the content on
// the surface colour, compact as the window's environment says.
class AnalysisScreen : public ChromeBox {
    Q_OBJECT

public:
    explicit AnalysisScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    AnalysisContent* content() const { return content_; }

protected:
    // The compact flag may change above the page, or the page may move under
    // a window that sets it.
    bool event(QEvent* event) override;

private:
    AnalysisContent* content_ = nullptr;
};

}  // namespace mvfeatures::preset
