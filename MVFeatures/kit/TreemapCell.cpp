#include "MVFeatures/kit/TreemapCell.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <QtCore/QCache>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Hatch.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::TreemapLabelPolicy;
using mvcore::TreemapRectModel;

void TreemapFocusBinding::setValue(std::optional<QString> value) {
    if (value == value_) return;
    value_ = std::move(value);
    emit valueChanged();
}

namespace {

// --- accessibility ---

QString openActionName() {
    return localized("Open");
}

// One button for the whole tile: named by the model, selected with it; the
// press selects and "Open" opens.
class CellElement : public QAccessibleWidget {
public:
    explicit CellElement(TreemapCell* cell) : QAccessibleWidget(cell, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return cell()->c().accessibilityLabel;
        if (kind == QAccessible::Description) return {};
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = cell()->c().isSelected;
        return state;
    }

    QStringList actionNames() const override { return {pressAction(), openActionName()}; }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            cell()->select();
        } else if (name == openActionName()) {
            cell()->open();
        }
    }

    // The label is read through the name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    TreemapCell* cell() const { return static_cast<TreemapCell*>(widget()); }
};

QAccessibleInterface* cellInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* cell = qobject_cast<TreemapCell*>(object)) return new CellElement(cell);
    return nullptr;
}

void installCellAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Factories installed later are asked first.
        installAccessibleInterfaces();
        QAccessible::installFactory(cellInterface);
    });
}

// --- label ---

// How one line is set: its font, how far it may shrink before it is cut
// at its tail.
struct LineStyle {
    QFont font;
    qreal minimumScale = 1;
};

LineStyle styleOf(TreemapCell::Line::Kind kind, bool withPolicy) {
    switch (kind) {
        case TreemapCell::Line::Kind::name:
            return {MVFont::system(12, QFont::DemiBold), withPolicy ? 0.75 : 1.0};
        case TreemapCell::Line::Kind::size:
            return {MVFont::system(11, QFont::Normal), withPolicy ? 0.82 : 1.0};
        case TreemapCell::Line::Kind::status: return {MVFont::system(9, QFont::Normal), 1.0};
        case TreemapCell::Line::Kind::lock: return {MVFont::system(11, QFont::Normal), 1.0};
    }
    return {MVFont::system(12, QFont::Normal), 1.0};
}

constexpr qreal lineSpacing = 1;
// Below this a label never reaches: padding and three lines at most.
constexpr qreal labelReach = 72;
constexpr qreal lockIconSize = 13;
constexpr qreal lockSpacing = 3;

// One line of text at the top-left `origin`, no wider than `width`: shrunk
// as far as its style allows, then cut at the tail. Its height.
qreal drawLine(QPainter& painter, const QString& text, const LineStyle& style, QPointF origin, qreal width) {
    const QFontMetricsF metrics(style.font);
    const qreal natural = metrics.horizontalAdvance(text);
    qreal scale = 1;
    if (natural > width && natural > 0) scale = std::max(style.minimumScale, width / natural);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max<qreal>(0, width / scale));
    painter.save();
    painter.translate(origin);
    painter.scale(scale, scale);
    painter.setFont(style.font);
    painter.drawText(QPointF(0, metrics.ascent()), shown);
    painter.restore();
    return metrics.height() * scale;
}

void drawLabel(QPainter& painter, const QRectF& bounds, const std::vector<TreemapCell::Line>& lines,
               bool withPolicy, const QColor& color) {
    // Padded 4 all round with a policy; 6 above and 8 at the sides without.
    const qreal top = withPolicy ? 4 : 6;
    const qreal side = withPolicy ? 4 : 8;
    const qreal width = std::max<qreal>(0, bounds.width() - 2 * side);
    qreal y = bounds.top() + top;
    painter.setPen(color);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) y += lineSpacing;
        const TreemapCell::Line& line = lines[index];
        const LineStyle style = styleOf(line.kind, withPolicy);
        const QPointF origin(bounds.left() + side, y);
        if (line.kind != TreemapCell::Line::Kind::lock) {
            y += drawLine(painter, line.text, style, origin, width);
            continue;
        }
        // The lock and its words, centred on one another.
        const qreal textHeight = QFontMetricsF(style.font).height();
        const qreal rowHeight = std::max(lockIconSize, textHeight);
        MVIconView::paint(painter, MVIcon::lock,
                          QRectF(origin.x(), y + (rowHeight - lockIconSize) / 2, lockIconSize, lockIconSize),
                          color, false);
        const qreal textX = lockIconSize + lockSpacing;
        drawLine(painter, line.text, style, QPointF(origin.x() + textX, y + (rowHeight - textHeight) / 2),
                 std::max<qreal>(0, width - textX));
        y += rowHeight;
    }
}

// The label's alpha, blurred a little: the shadow of radius 1 without
// offset that keeps the light text readable on light tiles.
QImage shadowOf(const QImage& label, const QColor& color) {
    const int width = label.width();
    const int height = label.height();
    const int reach = std::max(1, int(std::lround(label.devicePixelRatio())));
    std::vector<float> alpha(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(label.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = qAlpha(line[x]);
    }
    // A small binomial kernel across, then down.
    const auto pass = [&](bool across) {
        std::vector<float> out(alpha.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                float sum = 0;
                float weights = 0;
                for (int offset = -reach; offset <= reach; ++offset) {
                    const int sx = across ? x + offset : x;
                    const int sy = across ? y : y + offset;
                    const float weight = float(reach + 1 - std::abs(offset));
                    weights += weight;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                    sum += weight * alpha[std::size_t(sy) * std::size_t(width) + std::size_t(sx)];
                }
                out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = sum / weights;
            }
        }
        alpha.swap(out);
    };
    pass(true);
    pass(false);
    QImage shadow(label.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(label.devicePixelRatio());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const qreal a =
                color.alphaF() * alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] / 255.0;
            line[x] = qRgba(int(std::lround(color.red() * a)), int(std::lround(color.green() * a)),
                            int(std::lround(color.blue() * a)), int(std::lround(255 * a)));
        }
    }
    return shadow;
}

QImage layerFor(const QPainter& painter, const QRectF& bounds) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((bounds.size() * ratio).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    return layer;
}

// A label drawn once and its blurred shadow.
struct LabelImages {
    QImage shadow;
    QImage label;
};

// Labels kept while the same lines are drawn at the same size, scale and
// colours: a hover repaints every tile of the map, and blurring every
// label again each time was most of the cost of a repaint. Painting runs
// on the interface thread only.
QCache<QString, LabelImages>& labelImages() {
    static QCache<QString, LabelImages> cache(32 * 1024 * 1024);
    return cache;
}

QString labelKey(const QSizeF& size, qreal ratio, const std::vector<TreemapCell::Line>& lines,
                 bool withPolicy, const QColor& text, const QColor& shadow) {
    QString key = QString::number(size.width(), 'g', 17) + u'x' + QString::number(size.height(), 'g', 17) +
                  u'@' + QString::number(ratio, 'g', 17) + (withPolicy ? u'p' : u'-') +
                  QString::number(text.rgba64(), 16) + u'/' + QString::number(shadow.rgba64(), 16) + u'/' +
                  styleOf(TreemapCell::Line::Kind::name, withPolicy).font.key();
    for (const TreemapCell::Line& line : lines) key += u'\x1f' + QString::number(int(line.kind)) + line.text;
    return key;
}

void paintLabel(QPainter& painter, const QRectF& bounds, const std::vector<TreemapCell::Line>& lines,
                bool withPolicy, const QWidget* drawing) {
    if (lines.empty()) return;
    const QColor textColor = MVColor::onAccent().resolve(drawing);
    const QColor shadowColor = MVColor::sheetShadow().resolve(drawing);
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = labelKey(bounds.size(), ratio, lines, withPolicy, textColor, shadowColor);
    if (const LabelImages* kept = labelImages().object(key)) {
        painter.drawImage(bounds.topLeft(), kept->shadow);
        painter.drawImage(bounds.topLeft(), kept->label);
        return;
    }
    // The label and its shadow are drawn in a layer no taller than three
    // lines need, so a large tile costs no more than a small one.
    const QRectF area(bounds.topLeft(), QSizeF(bounds.width(), std::min<qreal>(bounds.height(), labelReach)));
    auto made = std::make_unique<LabelImages>();
    made->label = layerFor(painter, area);
    {
        QPainter text(&made->label);
        text.setRenderHint(QPainter::Antialiasing);
        text.setRenderHint(QPainter::TextAntialiasing);
        drawLabel(text, QRectF(QPointF(0, 0), bounds.size()), lines, withPolicy, textColor);
    }
    made->shadow = shadowOf(made->label, shadowColor);
    painter.drawImage(bounds.topLeft(), made->shadow);
    painter.drawImage(bounds.topLeft(), made->label);
    const qsizetype cost = std::max<qsizetype>(1, made->label.sizeInBytes() + made->shadow.sizeInBytes());
    labelImages().insert(key, made.release(), cost);
}

// An inner stroke: `width` wide, inside `bounds` moved in by `inset`.
void strokeInside(QPainter& painter, const QRectF& bounds, qreal inset, qreal width, const QColor& color) {
    QPen pen(color, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(MVShape::rectangle().path(bounds, inset + width / 2), pen);
}

void paintTile(QPainter& painter, const QRectF& bounds, const TreemapRectModel& c,
               const std::optional<TreemapLabelPolicy>& labelPolicy, bool focusRing, const QWidget* drawing) {
    // 1. Fill: a locked tile is hatched whatever its colour.
    if (c.isLocked) {
        painter.fillRect(bounds, MVColor::c8().resolve(drawing));
        paintD2Hatch(painter, bounds, MVColor::c7().resolve(drawing), TreemapCell::hatchPeriod,
                     TreemapCell::hatchBand);
    } else {
        painter.fillRect(bounds, color(d2ChartToken(c.color)).resolve(drawing));
    }
    // 2. Label.
    paintLabel(painter, bounds, TreemapCell::labelLines(c, labelPolicy), labelPolicy.has_value(), drawing);
    // 3. Border: neighbours are parted by a line of the surface.
    const QColor surface = MVColor::surface().resolve(drawing);
    strokeInside(painter, bounds, 0, 1, surface);
    // 4, 5. The selection's double ring, or else the focus ring.
    if (c.isSelected) {
        strokeInside(painter, bounds, 0, 2, MVColor::text().resolve(drawing));
        strokeInside(painter, bounds, 2, 2, surface);
    } else if (focusRing) {
        strokeInside(painter, bounds, 0, 2, MVColor::accent().resolve(drawing));
    }
}

}  // namespace

std::vector<TreemapCell::Line> TreemapCell::labelLines(const TreemapRectModel& c,
                                                       const std::optional<TreemapLabelPolicy>& labelPolicy) {
    std::vector<Line> lines;
    if (labelPolicy) {
        if (!c.showsLabel) return lines;
        lines.push_back({Line::Kind::name, c.name});
        if (labelPolicy->showsSize && !c.size.isEmpty()) lines.push_back({Line::Kind::size, c.size});
        if (c.isLocked && labelPolicy->showsUnreadableStatus) {
            lines.push_back({Line::Kind::status, localized("Not readable")});
        }
        return lines;
    }
    if (c.showsLabel) {
        lines.push_back({Line::Kind::name, c.name});
        if (!c.size.isEmpty()) lines.push_back({Line::Kind::size, c.size});
    }
    if (c.showsLock) lines.push_back({Line::Kind::lock, localized("Not readable")});
    return lines;
}

void TreemapCell::paint(QPainter& painter, const QRectF& bounds, const TreemapRectModel& c,
                        const std::optional<TreemapLabelPolicy>& labelPolicy, bool focusRing,
                        const QWidget* drawing) {
    if (bounds.isEmpty()) return;
    painter.save();
    painter.setClipRect(bounds, Qt::IntersectClip);
    if (!c.isDimmed) {
        paintTile(painter, bounds, c, labelPolicy, focusRing, drawing);
    } else {
        // Dimmed as a whole: fill, label, border and rings together.
        QImage layer = layerFor(painter, bounds);
        {
            QPainter tile(&layer);
            paintTile(tile, QRectF(QPointF(0, 0), bounds.size()), c, labelPolicy, focusRing, drawing);
        }
        painter.setOpacity(painter.opacity() * dimmedOpacity);
        painter.drawImage(bounds.topLeft(), layer);
    }
    painter.restore();
}

TreemapCell::TreemapCell(TreemapRectModel c, std::optional<TreemapLabelPolicy> labelPolicy,
                         TreemapFocusBinding* focused, std::function<void(bool)> onHover,
                         std::function<void()> onSelect, std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent),
      c_(std::move(c)),
      labelPolicy_(labelPolicy),
      focused_(focused),
      onHover_(std::move(onHover)),
      onSelect_(std::move(onSelect)),
      onOpen_(std::move(onOpen)) {
    installCellAccessibility();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(c_.tip);
    if (focused_) connect(focused_, &TreemapFocusBinding::valueChanged, this, [this] { followBinding(); });
}

void TreemapCell::render(TreemapRectModel c, std::optional<TreemapLabelPolicy> labelPolicy) {
    if (c == c_ && labelPolicy == labelPolicy_) return;
    c_ = std::move(c);
    labelPolicy_ = labelPolicy;
    setToolTip(c_.tip);
    update();
    followBinding();
}

bool TreemapCell::showsFocusRing() const {
    return focused_ && focused_->value() == c_.key && !c_.isSelected;
}

void TreemapCell::select() {
    if (onSelect_) onSelect_();
}

void TreemapCell::open() {
    if (onOpen_) onOpen_();
}

void TreemapCell::followBinding() {
    update();
    if (!focused_ || focused_->value() != c_.key || hasFocus() || focusPolicy() == Qt::NoFocus) return;
    // Two tiles of one key would otherwise pass focus to and fro for ever:
    // the one that holds it keeps it.
    const auto* holder = qobject_cast<const TreemapCell*>(QApplication::focusWidget());
    if (holder != nullptr && holder->focused_ == focused_ && holder->c_.key == c_.key) return;
    setFocus(Qt::OtherFocusReason);
}

void TreemapCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A tile of no area (the group tile of a folder of empty files) shows
    // neither its fill nor a focus ring and takes no click: it is no Tab
    // stop either, and one that held the focus hands it on.
    const bool drawable = !rect().isEmpty();
    setFocusPolicy(drawable ? Qt::StrongFocus : Qt::NoFocus);
    if (!drawable && hasFocus()) focusNextChild();
}

void TreemapCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), c_, labelPolicy_, showsFocusRing(), this);
}

bool TreemapCell::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter) {
        if (onHover_) onHover_(true);
    } else if (event->type() == QEvent::HoverLeave) {
        if (onHover_) onHover_(false);
    }
    return QWidget::event(event);
}

void TreemapCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void TreemapCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) select();
}

void TreemapCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // The first click of the pair has selected; the second opens, and its
    // release selects nothing.
    pressed_ = false;
    event->accept();
    open();
}

void TreemapCell::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Space) {
            event->accept();
            select();
            return;
        }
        if (event->key() == Qt::Key_Return) {
            event->accept();
            open();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TreemapCell::focusInEvent(QFocusEvent* event) {
    if (focused_) focused_->setValue(c_.key);
    update();
    QWidget::focusInEvent(event);
}

void TreemapCell::focusOutEvent(QFocusEvent* event) {
    // Focus gone elsewhere: the map's focus names no tile, unless another
    // tile has already written its own key. A window that steps back, or a
    // menu over it, hands focus back to the tile later, so its key stays.
    const bool returns =
        event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    if (!returns && focused_ && focused_->value() == c_.key) focused_->setValue(std::nullopt);
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace mvfeatures
