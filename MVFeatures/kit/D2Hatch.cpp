#include "MVFeatures/kit/D2Hatch.h"

#include <cmath>
#include <string>

#include <QtCore/QtPlugin>
#include <QtGui/QAccessiblePlugin>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "MVDesignSystem/tokens/MVColor.h"

// Answers no accessible interface for a hatch: without it the hatch would
// get a generic element and show up in the tree beside the view it marks.
class D2HatchNoAccessibility : public QAccessiblePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleFactoryInterface_iid FILE "D2HatchAccessibility.json")

public:
    QAccessibleInterface* create(const QString&, QObject*) override { return nullptr; }
};

Q_IMPORT_PLUGIN(D2HatchNoAccessibility)

namespace mvfeatures {

namespace {
constexpr qreal squareRootOfTwo = 1.4142135623730951;
}

mvdesign::MVColorToken d2ChartToken(mvcore::ChartColor color) {
    const QLatin1StringView raw = mvcore::rawValue(color);
    const std::string name(raw.data(), std::size_t(raw.size()));
    // Every chart slot has its token; the last one stands in should the
    // two tables ever part.
    return mvdesign::colorTokenFromRawValue(name).value_or(mvdesign::MVColorToken::c8);
}

void paintD2Hatch(QPainter& painter, const QRectF& frame, const QColor& color, qreal period, qreal band) {
    const qreal width = frame.width();
    const qreal height = frame.height();
    if (!(width > 0) || !(height > 0)) return;
    // A period that is not positive and finite would never reach the end.
    if (!std::isfinite(period) || !std::isfinite(band) || period <= 0 || band <= 0) return;
    if (!std::isfinite(width) || !std::isfinite(height)) return;

    // The horizontal distance between stripes that are `period` apart
    // across.
    const qreal step = period * squareRootOfTwo;
    QPainterPath path;
    for (qreal x = band * 0.5 * squareRootOfTwo - step; x < width + height + step; x += step) {
        path.moveTo(frame.left() + x - height, frame.top() + height);
        path.lineTo(frame.left() + x, frame.top());
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(frame, Qt::IntersectClip);
    QPen pen(color, band);
    pen.setCapStyle(Qt::FlatCap);
    painter.strokePath(path, pen);
    painter.restore();
}

D2Hatch::D2Hatch(mvdesign::MVColorToken token, qreal period, qreal band, QWidget* parent)
    : QWidget(parent), token_(token), period_(period), band_(band) {}

void D2Hatch::setToken(mvdesign::MVColorToken token) {
    token_ = token;
    update();
}

void D2Hatch::setPeriod(qreal period) {
    period_ = period;
    update();
}

void D2Hatch::setBand(qreal band) {
    band_ = band;
    update();
}

void D2Hatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintD2Hatch(painter, QRectF(rect()), mvdesign::color(token_).resolve(this), period_, band_);
}

}  // namespace mvfeatures

#include "D2Hatch.moc"
