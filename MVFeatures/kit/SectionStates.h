// What a section shows around or in place of its list: the centred state
// (before or during a scan, or when there is nothing), the pulsing rows
// while results are prepared, the full-width inline notice, and a heading
// line with an optional meta text. None keeps state.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "MVCore/view_models/PresentationModels.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVTone.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvdesign {
class MVButton;
class MVIconView;
class MVSpinner;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

// The centred block of a state: a spinner (while busy) or an icon, the
// title, the explanation wrapping within 380 points, and a button.
class SectionStateView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxWidth = 380;
    static constexpr int padding = 32;

    SectionStateView(std::optional<mvdesign::MVIcon> icon, const QString& title, const QString& text,
                     const std::optional<QString>& button, bool isBusy, std::function<void()> action,
                     QWidget* parent = nullptr);
    // From a view model's state: its icon by name (`draft` for a name no
    // icon has); the button asks `perform` for the model's action, and does
    // nothing when the model has none.
    SectionStateView(const mvcore::StateViewModel& model, std::function<void(mvcore::ViewAction)> perform,
                     QWidget* parent = nullptr);

    // Null where not shown.
    QWidget* spinner() const { return spinner_; }
    mvdesign::MVIconView* iconView() const { return icon_; }
    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* textView() const { return text_; }
    mvdesign::MVButton* button() const { return button_; }
    // The column holding them, at most 380 wide.
    QWidget* column() const { return column_; }

private:
    QWidget* column_;
    QWidget* spinner_ = nullptr;
    mvdesign::MVIconView* icon_ = nullptr;
    mvdesign::MVText* title_;
    mvdesign::MVText* text_;
    mvdesign::MVButton* button_ = nullptr;
};

// Ten pulsing placeholder rows and "Loading results…", read as one
// element "Loading results" that updates frequently.
class SectionSkeletonList : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<int, 10> barWidths = {140, 220, 180, 260, 150, 200, 240, 170, 210, 130};
    static constexpr int rowHeight = 36;

    explicit SectionSkeletonList(QWidget* parent = nullptr);

    // The rows, top to bottom, each 37 high (its hairline included).
    const std::vector<QWidget*>& rows() const { return rows_; }
    // The width of each row's bar, as laid out.
    std::vector<int> shownBarWidths() const;

private:
    std::vector<QWidget*> rows_;
    std::vector<QWidget*> bars_;
};

// A full-width notice strip: the tone's icon, the title running into its
// explanation, one small button; the tone's tint behind, a hairline below.
class SectionInlineBanner : public ChromeBox {
    Q_OBJECT

public:
    SectionInlineBanner(mvdesign::MVTone tone, mvdesign::MVIcon icon, const QString& title, const QString& text,
                        const QString& button, std::function<void()> action, QWidget* parent = nullptr);
    // From a view model's banner; its second button is not shown here.
    SectionInlineBanner(const mvcore::BannerModel& model, std::function<void(mvcore::ViewAction)> perform,
                        QWidget* parent = nullptr);

    mvdesign::MVTone tone() const { return tone_; }
    mvdesign::MVIconView* iconView() const { return icon_; }
    mvdesign::MVText* textView() const { return text_; }
    mvdesign::MVButton* button() const { return button_; }

private:
    mvdesign::MVTone tone_;
    mvdesign::MVIconView* icon_;
    mvdesign::MVText* text_;
    mvdesign::MVButton* button_;
};

// A heading taking the width, and its meta text at the trailing end.
class SectionHeading : public BaselineRow {
    Q_OBJECT

public:
    SectionHeading(const QString& title, const std::optional<QString>& meta, QWidget* parent = nullptr);

    mvdesign::MVText* titleView() const { return title_; }
    // Null without meta.
    mvdesign::MVText* metaView() const { return meta_; }

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* meta_ = nullptr;
};

}  // namespace mvfeatures
