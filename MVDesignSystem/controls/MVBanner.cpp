/*
 * Builds a message strip from an icon view, text views and buttons, and does its own geometry
 * without a QLayout. The constructor creates the children; from then on one routine, layOut, both
 * measures the row and places it. The size hints and heightForWidth call it to measure,
 * resizeEvent calls it to place, so the height reported to a parent comes from the same arithmetic
 * as the positions. paintEvent draws just the box behind the children, which paint themselves.
 */
#include "MVDesignSystem/controls/MVBanner.h"

#include <algorithm>

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"

namespace mvdesign {

qreal MVBanner::iconSize(Layout layout) { return layout == Layout::inline_ ? 17 : 18; }

int MVBanner::verticalPadding(Layout layout) { return layout == Layout::inline_ ? 8 : 10; }

MVBanner::MVBanner(MVTone tone, MVIcon icon, const std::optional<QString>& title, const QString& message,
                   Layout layout, std::vector<MVBannerAction> actions, QWidget* parent)
    : QWidget(parent), tone_(tone), layout_(layout) {
    installAccessibleInterfaces();
    // paintEvent fills only a rounded box, so the corners outside it have to let what lies behind
    // show through.
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Children are made in reading order, which the accessible tree keeps.
    icon_ = new MVIconView(icon, iconSize(layout), foreground(tone), false, this);
    const auto makeText = [this](const QString& text, MVTextStyle style, MVColorToken color) {
        auto* view = new MVText(text, this);
        view->mvText(style).setColor(color).setWraps(true);
        // The vector only refers to the view; the banner owns it as its QObject parent. Both
        // layouts fill the same vector, so layOut needs no case for either.
        texts_.push_back(view);
        return view;
    };
    if (layout == Layout::inline_) {
        MVText* paragraph = makeText(message, MVTextStyle::body, MVColorToken::text2);
        if (title) paragraph->setLead(*title, MVTextStyle::bodyStrong, MVColorToken::text);
    } else {
        if (title) makeText(*title, MVTextStyle::bodyStrong, MVColorToken::text);
        makeText(message, MVTextStyle::body, MVColorToken::text2);
    }
    const MVButtonSize size = layout == Layout::inline_ ? MVButtonSize::small : MVButtonSize::regular;
    for (MVBannerAction& each : actions) {
        auto* button = new MVButton(
            each.title, {.kind = MVButtonKind::secondary, .size = size, .horizontalPadding = std::nullopt}, this);
        // No layout manages the button, so this is its size until resizeEvent first runs layOut.
        button->resize(button->sizeHint());
        // An empty action gets no connection, because calling an empty std::function throws. The
        // move is fine as the vector was passed by value.
        if (each.action) connect(button, &QAbstractButton::clicked, this, [action = std::move(each.action)] { action(); });
        buttons_.push_back(button);
    }
}

int MVBanner::buttonsWidth() const {
    int width = 0;
    // Each button brings the gap on its left, so a banner without buttons adds nothing here.
    for (const MVButton* button : buttons_) width += spacing + button->sizeHint().width();
    return width;
}

// One row, children centred vertically, 10 apart: the icon, the text block
// taking what width is left, the buttons. The stacked block is the title
// over the message, 2 apart; every text wraps to the block's width.
int MVBanner::layOut(int width, bool place) const {
    const int padding = verticalPadding(layout_);
    const QSize icon = icon_->sizeHint();
    const int textLeft = horizontalPadding + icon.width() + spacing;
    // With an icon 18 wide, one button 60 wide and a width of 400, the text starts at 40 and gets
    // 400 - 40 - 70 - 12 = 278. Too narrow a width stops at 0 rather than going negative.
    const int textWidth = std::max(0, width - textLeft - buttonsWidth() - horizontalPadding);
    int textHeight = 0;
    for (std::size_t index = 0; index < texts_.size(); ++index) {
        if (index > 0) textHeight += stackSpacing;
        textHeight += texts_[index]->heightForWidth(textWidth);
    }
    int content = std::max(icon.height(), textHeight);
    for (const MVButton* button : buttons_) content = std::max(content, button->sizeHint().height());
    // The method is const yet moves the children, as it changes the widgets pointed to and not the
    // pointers.
    if (place) {
        // Integer division leaves an odd pixel below: 17 high in a content of 24 with padding 8
        // starts at 8 + 3 = 11.
        const auto centred = [padding, content](int height) { return padding + (content - height) / 2; };
        icon_->setGeometry(horizontalPadding, centred(icon.height()), icon.width(), icon.height());
        int y = centred(textHeight);
        for (MVText* text : texts_) {
            const int height = text->heightForWidth(textWidth);
            text->setGeometry(textLeft, y, textWidth, height);
            y += height + stackSpacing;
        }
        // Starts at the end of the space given to the text, not of its words, which keeps the
        // buttons at the right edge: in the example above at 328 to 388, with the padding of 12
        // after it.
        int x = textLeft + textWidth;
        for (MVButton* button : buttons_) {
            const QSize size = button->sizeHint();
            button->setGeometry(x + spacing, centred(size.height()), size.width(), size.height());
            x += spacing + size.width();
        }
    }
    return content + 2 * padding;
}

int MVBanner::heightForWidth(int width) const { return layOut(width, false); }

QSize MVBanner::sizeHint() const {
    int textWidth = 0;
    for (const MVText* text : texts_) textWidth = std::max(textWidth, text->sizeHint().width());
    // Adds up what layOut subtracts, so heightForWidth arrives at exactly this text width again.
    const int width =
        horizontalPadding + icon_->sizeHint().width() + spacing + textWidth + buttonsWidth() + horizontalPadding;
    return {width, heightForWidth(width)};
}

QSize MVBanner::minimumSizeHint() const {
    // The texts at their minimum width: narrower, a wrapping text would
    // break inside its words and take a line a letter.
    int textWidth = 0;
    for (const MVText* text : texts_) textWidth = std::max(textWidth, text->minimumSizeHint().width());
    const int width = horizontalPadding + icon_->sizeHint().width() + spacing + textWidth + buttonsWidth() +
                      horizontalPadding;
    return {width, heightForWidth(width)};
}

void MVBanner::resizeEvent(QResizeEvent* event) {
    // The row depends on the width alone: height beyond what layOut needs stays empty below it.
    layOut(width(), true);
    QWidget::resizeEvent(event);
}

void MVBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(cornerRadius);
    // The fill comes first so that the outline, when the settings show one, lies on top of it.
    painter.fillPath(shape.path(bounds), MVAdaptiveStyle{background(tone_)}.resolve(this));
    MVToneOutline{shape, tone_}.paint(painter, bounds, this);
}

}  // namespace mvdesign
