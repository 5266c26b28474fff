/*
 * Draws a fixed square holding either an icon or a letter on a coloured tile. The choice is made
 * once, in the constructor, which asks the provider for the icon and keeps the result; painting
 * never goes back to the provider.
 */
#include "MVFeatures/sections/AppTile.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include "MVCore/foundation/AppIcons.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Hatch.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// Gives no icon when the path, the provider or the image is missing, or when the image does not
// hold a usable `QIcon`; each case leads to the letter tile.
std::optional<QIcon> appTileIcon(const std::optional<QString>& iconPath, mvcore::AppIconProviding* provider) {
    if (!iconPath || provider == nullptr) return std::nullopt;
    const std::optional<mvcore::AppIcon> image = provider->iconForBundleAt(*iconPath);
    if (!image || !image->canConvert<QIcon>()) return std::nullopt;
    QIcon icon = image->value<QIcon>();
    if (icon.isNull()) return std::nullopt;
    return icon;
}

}  // namespace

AppTile::AppTile(const QString& letter, mvcore::ChartColor color, qreal size, qreal radius, qreal fontSize,
                 const std::optional<QString>& iconPath, mvcore::AppIconProviding* iconProvider,
                 QWidget* parent)
    : QWidget(parent),
      letter_(letter),
      color_(color),
      size_(size),
      radius_(radius),
      fontSize_(fontSize),
      icon_(appTileIcon(iconPath, iconProvider)) {
    // `sizeHint` reads `size_`, which the initialiser list has already set. A fractional size
    // rounds up: 22.5 gives a widget of 23.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize AppTile::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void AppTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, size_, size_);
    if (icon_) {
        // Scaled to fit the square from the largest image the icon has, so
        // a small tile is drawn from detail rather than blown up.
        const qreal ratio = devicePixelRatioF();
        // Counted in device pixels: a tile of 32 on a screen of ratio 2 asks for 64 by 64.
        const QSize wanted(qCeil(size_ * ratio), qCeil(size_ * ratio));
        QPixmap pixmap = icon_->pixmap(wanted);
        if (!pixmap.isNull()) {
            // Keeps the picture's proportions and centres it: a 64 by 32 image in a tile of 32
            // becomes 32 by 16, placed at (0, 8).
            const QSizeF fitted = QSizeF(pixmap.size()).scaled(frame.size(), Qt::KeepAspectRatio);
            const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            // The proportions are already settled in `fitted`, so this step only brings the image
            // to the device pixels it will cover.
            pixmap = pixmap.scaled(qCeil(fitted.width() * ratio), qCeil(fitted.height() * ratio),
                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        }
        return;
    }
    painter.fillPath(MVShape::roundedRectangle(radius_).path(frame),
                     MVAdaptiveStyle{d2ChartToken(color_)}.resolve(this));
    painter.setFont(MVFont::system(qRound(fontSize_), QFont::Bold));
    painter.setPen(MVColor::onAccent().resolve(this));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, letter_);
}

}  // namespace mvfeatures
