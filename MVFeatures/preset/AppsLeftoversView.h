// The leftovers tab of the preset apps screen: what removed applications
// left behind. A line explains the list; a sortable table (check box, item
// over its path, the application it belonged to, how sure the match is,
// size) over a keyboard list lies beside the inspector of the current
// leftover; the bottom bar sums up the selection and opens the review.
// While the view model reports a state (no scan, a scan running, nothing
// found) the whole tab is that state. The view keeps nothing of its own:
// the current leftover and whether its contents are open live in the
// screen's `AppsUI`, the check marks in the store's selection.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/AppsViewModel.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KeyboardListScroll.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class AppsListRow;
class AppsTable;
class D2BottomBar;
class ResultSortHeader;
class SectionStateView;
}  // namespace mvfeatures

namespace mvfeatures::preset {

// The screen's interface state as the tab sees it: read the whole value,
// change it and write it back once.
struct AppsUIBinding {
    std::function<const mvcore::preset::AppsUI&()> get;
    std::function<void(mvcore::preset::AppsUI)> set;

    void update(const std::function<void(mvcore::preset::AppsUI&)>& change) const {
        mvcore::preset::AppsUI ui = get();
        change(ui);
        set(std::move(ui));
    }
};

// A match badge: the icon the model names (`draft` for an unknown name)
// and the text, both in the colour of the tone.
QWidget* appsMatchLabel(const QString& icon, mvcore::Tone tone, const QString& text, const QFont& font);

// The "CONTENTS" disclosure: a chevron turned down while open and the
// caption; a click, Space or Return flips it.
class AppsContentsDisclosure : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int chevronSize = 15;

    AppsContentsDisclosure(bool open, std::function<void()> flip, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool open_;
};

// The inspector of the current leftover.
class AppsLeftoverInspector : public D2Inspector {
    Q_OBJECT

public:
    AppsLeftoverInspector(const mvcore::preset::LeftoverInspectorModel& model, bool compact,
                          std::function<void()> flipContents, std::function<void()> reveal,
                          std::function<void()> exclude, QWidget* parent = nullptr);

    const mvcore::preset::LeftoverInspectorModel& model() const { return model_; }
    mvdesign::MVText* pathView() const { return path_; }
    QWidget* matchBadge() const { return match_; }
    AppsContentsDisclosure* disclosure() const { return disclosure_; }
    // Null while the contents are closed.
    QWidget* contentsBox() const { return contents_; }
    const std::vector<QWidget*>& contentLines() const { return lines_; }
    std::vector<QString> headings() const { return headings_; }
    mvdesign::MVButton* revealButton() const { return reveal_; }
    mvdesign::MVButton* excludeButton() const { return exclude_; }

private:
    mvcore::preset::LeftoverInspectorModel model_;
    mvdesign::MVText* path_ = nullptr;
    QWidget* match_ = nullptr;
    AppsContentsDisclosure* disclosure_ = nullptr;
    QWidget* contents_ = nullptr;
    std::vector<QWidget*> lines_;
    std::vector<QString> headings_;
    mvdesign::MVButton* reveal_ = nullptr;
    mvdesign::MVButton* exclude_ = nullptr;
};

class AppsLeftoversView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal rowHeight = 44;

    AppsLeftoversView(mvcore::preset::AppStore& store, const mvcore::preset::AppsViewModel& model,
                      AppsUIBinding ui, bool compact, KeyboardListScroll::Clock now,
                      QWidget* parent = nullptr);

    // The five column tracks: check box, item, belonged to, match, size.
    static std::vector<D2Col> columns(bool compact);
    // Their widths in a table `width` wide.
    static std::vector<qreal> widths(bool compact, qreal width);

    void render(const mvcore::preset::AppsViewModel& model);

    // Null while the tab shows its state.
    SectionStateView* stateView() const { return state_; }
    QWidget* explanation() const { return explanation_; }
    AppsTable* table() const { return table_; }
    const std::vector<ResultSortHeader*>& columnHeaders() const { return headers_; }
    AppsListRow* row(const QString& path) const;
    // Null without a current leftover that is listed.
    AppsLeftoverInspector* inspector() const { return inspector_; }
    D2BottomBar* bottomBar() const { return bottomBar_; }

private:
    void clear();
    void buildList();
    void renderRows(const mvcore::preset::AppsViewModel& model);
    void renderInspector(const mvcore::preset::AppsViewModel& model);
    void renderBottomBar(const mvcore::preset::AppsViewModel& model);
    AppsListRow* makeRow(const mvcore::preset::LeftoverRowModel& row);
    void setCurrent(const QString& path);

    mvcore::preset::AppStore& store_;
    AppsUIBinding ui_;
    bool compact_;
    KeyboardListScroll::Clock now_;
    QWidget* body_ = nullptr;
    SectionStateView* state_ = nullptr;
    std::optional<mvcore::StateViewModel> shownState_;
    QWidget* explanation_ = nullptr;
    AppsTable* table_ = nullptr;
    std::vector<ResultSortHeader*> headers_;
    std::vector<mvcore::preset::LeftoverRowModel> shownRows_;
    bool rowsShown_ = false;
    QWidget* inspectorSlot_ = nullptr;
    AppsLeftoverInspector* inspector_ = nullptr;
    QWidget* barSlot_ = nullptr;
    D2BottomBar* bottomBar_ = nullptr;
    std::optional<mvcore::BottomBarModel> shownBar_;
};

}  // namespace mvfeatures::preset
