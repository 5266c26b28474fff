// The information pieces of the second-generation screens: the centred
// state block, a small badge, a tinted note, the key/value grid, the small
// heading of a panel group and the scrolling inspector column. None keeps
// state.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVPalette.h"
#include "MVFeatures/kit/SidePanel.h"

namespace mvdesign {
class MVButton;
class MVIconView;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class D2StateView : public QWidget {
    Q_OBJECT

public:
    D2StateView(mvdesign::MVIcon icon, const QString& title, const QString& text,
                const std::optional<QString>& button, std::function<void()> action, QWidget* parent = nullptr);

    mvdesign::MVIconView* iconView() const { return icon_; }
    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* textView() const { return text_; }
    // Null without a button.
    mvdesign::MVButton* button() const { return button_; }
    QWidget* column() const { return column_; }

private:
    mvdesign::MVIconView* icon_;
    QWidget* column_;
    mvdesign::MVText* title_;
    mvdesign::MVText* text_;
    mvdesign::MVButton* button_;
};

// An 18-high capsule: a small icon and a one-line label, never cut.
class D2Badge : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int badgeHeight = 18;

    D2Badge(const QString& text, mvdesign::MVIcon icon, QWidget* parent = nullptr);
};

// A tinted box: an icon and a wrapping remark in the caller's colours.
class D2Note : public ChromeBox {
    Q_OBJECT

public:
    D2Note(mvdesign::MVIcon icon, const QString& text, mvdesign::MVColorToken iconColor,
           mvdesign::MVColorToken background, const mvdesign::MVPaletteColor& textColor, QWidget* parent = nullptr);

    mvdesign::MVText* textView() const { return text_; }

private:
    mvdesign::MVText* text_;
};

class D2InfoGrid : public QWidget {
    Q_OBJECT

public:
    struct Line {
        QString key;
        QString value;
        bool mono = false;
        bool operator==(const Line&) const = default;
    };

    D2InfoGrid(const std::vector<Line>& lines, qreal rowSpacing, QWidget* parent = nullptr);

    const std::vector<mvdesign::MVText*>& keyViews() const { return cells_.labels; }
    const std::vector<mvdesign::MVText*>& valueViews() const { return cells_.values; }

private:
    detail::GridCells cells_;
};

// An 11-point semibold heading in `text3`, its text unchanged.
class D2PanelHeading : public QWidget {
    Q_OBJECT

public:
    explicit D2PanelHeading(const QString& text, QWidget* parent = nullptr);

    mvdesign::MVText* textView() const { return text_; }

private:
    mvdesign::MVText* text_;
};

// A `width`-wide column beside a list, its content scrolling; read as a
// container "Details".
class D2Inspector : public detail::SidePanel {
    Q_OBJECT

public:
    D2Inspector(qreal width, qreal spacing, const std::vector<QWidget*>& content, QWidget* parent = nullptr);
};

}  // namespace mvfeatures
