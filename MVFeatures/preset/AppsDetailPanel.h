// The right-hand panel of the preset installed-applications tab: one
// application's tile, name, version and last use; while it runs, a notice
// with the button that asks it to quit; the list of its related items, each
// with a check box, size, path and note, under a select-all link; a fixed
// note; and, pinned under the scrolling part, the selection summary, the
// button that opens the uninstall review and the link that excludes the
// application and its data from scans. Every action is one store call; the
// panel keeps nothing and is built again for each new detail model.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/AppsViewModel.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVText;
}  // namespace mvdesign

namespace mvfeatures::preset {

// Which application to select once one leaves the list.
namespace AppsSelection {

// The one after `excluding` in `in`, else the one before it, else none
// when it was alone; `current` unchanged when `excluding` is not listed.
std::optional<QString> after(const QString& excluding, const std::vector<QString>& in,
                             const std::optional<QString>& current);

}  // namespace AppsSelection

// The body of a link-like button: its label in the caption font and
// `accentText`, 24 high across the width it is given, on a rounded `hover`
// fill while the pointer is over it or it is held down.
class AppsLinkBody : public OnboardingLinkButton {
    Q_OBJECT

public:
    static constexpr int height = 24;

    AppsLinkBody(const QString& label, std::function<void()> action, QWidget* parent = nullptr);

    // Whether the hover fill is drawn now.
    bool filled() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The style of the apps panel's exclude link.
struct AppsLinkButtonStyle {
    static AppsLinkBody* makeBody(const QString& label, std::function<void()> action,
                                  QWidget* parent = nullptr);
};

// A box on a rounded fill, outlined by a border of the same shape: the
// related-items list and the leftover's contents.
class AppsBorderedBox : public ChromeBox {
    Q_OBJECT

public:
    AppsBorderedBox(qreal radius, mvdesign::MVColorToken border, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    mvdesign::MVColorToken border_;
};

// One related item: check box beside kind and size, the path, the note.
class AppsRelatedRow : public ChromeBox {
    Q_OBJECT

public:
    AppsRelatedRow(const mvcore::preset::AppRelatedRowModel& item, bool first, std::function<void()> toggle,
                   QWidget* parent = nullptr);

    const mvcore::preset::AppRelatedRowModel& item() const { return item_; }
    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    mvdesign::MVText* pathView() const { return path_; }
    // Null without a note.
    mvdesign::MVText* noteView() const { return note_; }

private:
    mvcore::preset::AppRelatedRowModel item_;
    mvdesign::MVCheckbox* checkbox_ = nullptr;
    mvdesign::MVText* path_ = nullptr;
    mvdesign::MVText* note_ = nullptr;
};

class AppsDetailPanel : public D2Inspector {
    Q_OBJECT

public:
    static constexpr qreal spacing = 14;

    AppsDetailPanel(mvcore::preset::AppStore& store, const mvcore::preset::AppsViewModel& model,
                    const mvcore::preset::AppDetailModel& panel, bool compact, QWidget* parent = nullptr);

    const mvcore::preset::AppDetailModel& panel() const { return panel_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* versionView() const { return version_; }
    // Null while the application does not run.
    QWidget* runningAlert() const { return alert_; }
    mvdesign::MVText* runningText() const { return alertText_; }
    mvdesign::MVButton* quitButton() const { return quit_; }
    // Null without a quit notice.
    mvdesign::MVText* quitNoticeView() const { return quitNotice_; }
    QAbstractButton* selectAllButton() const { return selectAll_; }
    QWidget* relatedList() const { return related_; }
    const std::vector<AppsRelatedRow*>& relatedRows() const { return rows_; }
    QWidget* footer() const { return footer_; }
    mvdesign::MVText* selectedCountView() const { return selectedCount_; }
    mvdesign::MVText* selectedSizeView() const { return selectedSize_; }
    mvdesign::MVButton* reviewButton() const { return review_; }
    AppsLinkBody* excludeLink() const { return exclude_; }

private:
    QWidget* header(const mvcore::preset::AppDetailModel& panel);
    QWidget* runningAlert(const mvcore::preset::AppDetailModel& panel);
    QWidget* relatedList(const mvcore::preset::AppDetailModel& panel);
    QWidget* buildFooter(const mvcore::preset::AppDetailModel& panel);
    void exclude(const mvcore::preset::AppDetailModel& panel);

    mvcore::preset::AppStore& store_;
    std::vector<QString> listed_;
    mvcore::preset::AppDetailModel panel_;
    mvdesign::MVText* name_ = nullptr;
    mvdesign::MVText* version_ = nullptr;
    QWidget* alert_ = nullptr;
    mvdesign::MVText* alertText_ = nullptr;
    mvdesign::MVButton* quit_ = nullptr;
    mvdesign::MVText* quitNotice_ = nullptr;
    QAbstractButton* selectAll_ = nullptr;
    QWidget* related_ = nullptr;
    std::vector<AppsRelatedRow*> rows_;
    QWidget* footer_ = nullptr;
    mvdesign::MVText* selectedCount_ = nullptr;
    mvdesign::MVText* selectedSize_ = nullptr;
    mvdesign::MVButton* review_ = nullptr;
    AppsLinkBody* exclude_ = nullptr;
};

}  // namespace mvfeatures::preset
