// The two bars that frame a section screen: the toolbar at the top (title,
// optional one-line subtitle, the screen's controls) and the selection bar
// at the foot of a selectable list (what is selected here and everywhere,
// Deselect All when the screen offers it, and the button that opens the
// review). Both hold no state: the screen hands in texts, flags and
// callbacks, and builds them again when those change.
#pragma once

#include <functional>
#include <optional>

#include "MVFeatures/kit/KitChrome.h"

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

// 52 high plus the hairline below, in the toolbar colour.
class SectionToolbar : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int contentHeight = 52;

    // `trailing` (may be null) is taken over as the bar's child.
    SectionToolbar(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                   QWidget* parent = nullptr);

    mvdesign::MVText* titleView() const { return title_; }
    // Null without a subtitle.
    mvdesign::MVText* subtitleView() const { return subtitle_; }

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* subtitle_ = nullptr;
};

// 52 high, its hairline drawn over its top edge, in the toolbar colour.
class SelectionBottomBar : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int barHeight = 52;

    SelectionBottomBar(const QString& selectedHere, const QString& selectedAll, bool noneHere, bool reviewDisabled,
                       const QString& reviewLabel, std::function<void()> onDeselect, std::function<void()> onReview,
                       QWidget* parent = nullptr);

    // The two summary lines, read as one element.
    QWidget* summary() const { return summary_; }
    mvdesign::MVText* selectedHereView() const { return selectedHere_; }
    mvdesign::MVText* selectedAllView() const { return selectedAll_; }
    // Null without `onDeselect`.
    mvdesign::MVButton* deselectButton() const { return deselect_; }
    mvdesign::MVButton* reviewButton() const { return review_; }
    // Takes new texts and flags in place: the review button stays the same
    // control, so keyboard focus on it, or coming back to it from its sheet,
    // survives a change of the selection.
    void setFields(const QString& selectedHere, const QString& selectedAll, bool noneHere, bool reviewDisabled,
                   const QString& reviewLabel);

private:
    QWidget* summary_;
    mvdesign::MVText* selectedHere_;
    mvdesign::MVText* selectedAll_;
    mvdesign::MVButton* deselect_ = nullptr;
    mvdesign::MVButton* review_;
};

}  // namespace mvfeatures
