// The in-page message strip: a rounded box tinted by a status tone, with
// the tone's icon, a message (led by an optional title) and action buttons
// on the right. Inline, the title runs on into the message as one wrapping
// paragraph; stacked, the title sits above the message. Under the settings
// that call for tone outlines it is also outlined in the tone's colour.
//
// One accessibility element of static text; its texts and its buttons stay
// reachable one by one, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVTone.h"

namespace mvdesign {

class MVButton;
class MVIconView;
class MVText;

// A button of a banner: its title and what a click runs.
struct MVBannerAction {
    QString title;
    std::function<void()> action;
};

class MVBanner : public QWidget {
    Q_OBJECT

public:
    enum class Layout : std::uint8_t {
        inline_,
        stacked,
    };

    static constexpr qreal cornerRadius = 8;
    static constexpr int horizontalPadding = 12;
    static constexpr int spacing = 10;
    static constexpr int stackSpacing = 2;

    MVBanner(MVTone tone, MVIcon icon, const std::optional<QString>& title, const QString& message, Layout layout,
             std::vector<MVBannerAction> actions, QWidget* parent = nullptr);

    MVTone tone() const { return tone_; }
    Layout layout() const { return layout_; }

    // 17 inline, 18 stacked.
    static qreal iconSize(Layout layout);
    // 8 inline, 10 stacked.
    static int verticalPadding(Layout layout);

    MVIconView* iconView() const { return icon_; }
    // The texts in reading order: the one paragraph inline; the title (when
    // there is one) and the message stacked.
    const std::vector<MVText*>& texts() const { return texts_; }
    // The action buttons, in the order given.
    const std::vector<MVButton*>& buttons() const { return buttons_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // As wide as everything on one line.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The row laid out in `width`: places the children when `place`, and
    // gives the banner's height.
    int layOut(int width, bool place) const;
    int buttonsWidth() const;

    MVTone tone_;
    Layout layout_;
    MVIconView* icon_;
    std::vector<MVText*> texts_;
    std::vector<MVButton*> buttons_;
};

}  // namespace mvdesign
