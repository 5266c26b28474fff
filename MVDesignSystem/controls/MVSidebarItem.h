// One row of the main window's sidebar: an icon, a title and an optional
// badge in a 30-pixel row, tinted while the pointer is over it and filled
// with the selection colour while its screen is shown. It is a button,
// clicked and reached by keyboard like any other; its look never shows the
// pressed state, and its icon and text colours never change. Keyboard focus
// draws a 2-pixel accent ring on its edge; a click that focuses it does not.
#pragma once

#include <functional>
#include <optional>

#include <QtWidgets/QAbstractButton>

#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {

class MVHoverTracker;
class MVIconView;
class MVText;

class MVSidebarItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 6;
    static constexpr int horizontalPadding = 8;
    static constexpr int spacing = 8;
    static constexpr qreal iconSize = 17;
    static constexpr int iconFrameWidth = 18;
    static constexpr qreal ringWidth = 2;

    MVSidebarItem(MVIcon icon, const QString& title, const std::optional<QString>& badge, bool isSelected,
                  const std::optional<QString>& help = std::nullopt, std::function<void()> action = {},
                  QWidget* parent = nullptr);

    QString title() const { return text(); }
    // The badge shown: none when absent or empty.
    std::optional<QString> badge() const { return badge_; }
    // Shows another badge (none when absent or empty) in the same row.
    void setBadge(const std::optional<QString>& badge);
    bool isSelected() const { return isSelected_; }
    void setSelected(bool isSelected);

    // The looks as drawn: hover and focus, live or forced.
    bool hoverShown() const;
    bool focusShown() const;

    MVText* titleView() const { return title_; }
    MVText* badgeView() const { return badgeView_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void layOut();
    void makeBadgeView();

    std::optional<QString> badge_;
    bool isSelected_;
    MVHoverTracker* hover_;
    MVIconView* icon_;
    MVText* title_;
    MVText* badgeView_ = nullptr;
};

}  // namespace mvdesign
