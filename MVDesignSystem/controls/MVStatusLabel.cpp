/*
 * Draws a one-line status capsule: a tone-coloured fill, an icon, a word and the tone's outline.
 * The named factories only choose an icon and a tone, and the constructor stores these with the
 * text. Nothing here changes them afterwards, so painting depends on those three values, the
 * current width and the settings colours resolve against. The size hints and the painting share
 * the same paddings and font, and must change together.
 */
#include "MVDesignSystem/controls/MVStatusLabel.h"

#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

MVStatusLabel::MVStatusLabel(const QString& text, MVIcon icon, MVTone tone, QWidget* parent)
    : QWidget(parent), text_(text), icon_(icon), tone_(tone) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(MVFont::system(12, QFont::Medium));
    // As wide as its content; squeezed, the text is cut, never wrapped.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(labelHeight);
}

// Like the other factories, it returns a plain new widget: without a parent, the caller must
// delete it or give it one.
MVStatusLabel* MVStatusLabel::completed(const QString& text, QWidget* parent) {
    return new MVStatusLabel(text, MVIcon::check_circle, MVTone::ok, parent);
}
MVStatusLabel* MVStatusLabel::confirmed(const QString& text, QWidget* parent) {
    return new MVStatusLabel(text, MVIcon::check, MVTone::ok, parent);
}
MVStatusLabel* MVStatusLabel::possible(const QString& text, QWidget* parent) {
    // Shares its tone with withIssues and notScanned, so only the icon and the word tell the three
    // apart.
    return new MVStatusLabel(text, MVIcon::info, MVTone::warning, parent);
}
MVStatusLabel* MVStatusLabel::withIssues(const QString& text, QWidget* parent) {
    return new MVStatusLabel(text, MVIcon::warning, MVTone::warning, parent);
}
MVStatusLabel* MVStatusLabel::notScanned(const QString& text, QWidget* parent) {
    return new MVStatusLabel(text, MVIcon::lock, MVTone::warning, parent);
}
MVStatusLabel* MVStatusLabel::error(const QString& text, QWidget* parent) {
    return new MVStatusLabel(text, MVIcon::error, MVTone::danger, parent);
}
MVStatusLabel* MVStatusLabel::stale(const QString& text, QWidget* parent) {
    return new MVStatusLabel(text, MVIcon::schedule, MVTone::info, parent);
}

QSize MVStatusLabel::sizeHint() const {
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text_);
    // Rounded up so that a fraction of a pixel does not elide the text: a 40.3 wide text gives 8 +
    // 14 + 4 + 40.3 + 8 = 74.3, so 75.
    return {int(std::ceil(padding + iconSize + spacing + textWidth + padding)), labelHeight};
}

QSize MVStatusLabel::minimumSizeHint() const { return {int(padding + iconSize + padding), labelHeight}; }

void MVStatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, width(), labelHeight);
    const MVShape capsule = MVShape::capsule();

    painter.fillPath(capsule.path(bounds), MVAdaptiveStyle{background(tone_)}.resolve(this));

    const QColor ink = color(foreground(tone_)).resolve(this);
    const QRectF iconFrame(padding, (labelHeight - iconSize) / 2, iconSize, iconSize);
    MVIconView::paint(painter, icon_, iconFrame, ink, false);

    const qreal textLeft = iconFrame.right() + spacing;
    // The text starts at 8 + 14 + 4 = 26. At the minimum width of 30 that leaves 30 - 8 - 26 = -4,
    // held at 0.
    const QRectF textBox(textLeft, 0, std::max<qreal>(0, width() - padding - textLeft), labelHeight);
    painter.setPen(ink);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, textBox.width()));

    MVToneOutline{capsule, tone_}.paint(painter, bounds, this);
}

}  // namespace mvdesign
