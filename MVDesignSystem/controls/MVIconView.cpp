#include "MVDesignSystem/controls/MVIconView.h"

#include <array>
#include <cmath>
#include <map>

#include <QtCore/QtPlugin>
#include <QtGui/QAccessiblePlugin>
#include <QtGui/QFontDatabase>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/tokens/MVColor.h"

// Answers no accessible interface for an icon view and for the other drawn
// parts its JSON file lists (the decoration overlay, top layers and
// separators): without this plug-in every widget gets a generic one and
// would show up in the tree.
class MVIconViewNoAccessibility : public QAccessiblePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleFactoryInterface_iid FILE "MVIconViewAccessibility.json")

public:
    QAccessibleInterface* create(const QString&, QObject*) override { return nullptr; }
};

Q_IMPORT_PLUGIN(MVIconViewNoAccessibility)

namespace mvdesign {

namespace {

const QString iconFamily = QStringLiteral("Material Icons");
// Where Debian's fonts-material-design-icons-iconfont puts the font, for a
// machine whose font configuration does not list it.
const QString iconFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
// Glyphs are looked up at this size and drawn at any other.
constexpr int referencePixelSize = 64;

struct IconFont {
    QRawFont font;
    std::array<quint32, iconCount> filled{};
    std::array<quint32, iconCount> outline{};
};

QFont referenceFont() {
    if (!QFontDatabase::families().contains(iconFamily)) QFontDatabase::addApplicationFont(iconFontFile);
    QFont font(iconFamily);
    font.setPixelSize(referencePixelSize);
    return font;
}

// The font shapes the icon's ligature name into a single glyph.
quint32 shapedGlyph(const QFont& font, std::string_view ligature) {
    QTextLayout layout(QString::fromLatin1(ligature.data(), qsizetype(ligature.size())), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.front().rawFont().familyName() != iconFamily) return 0;
    const QList<quint32> indexes = runs.front().glyphIndexes();
    return indexes.size() == 1 ? indexes.front() : 0;
}

const IconFont& iconFont() {
    static const IconFont loaded = [] {
        IconFont result;
        const QFont font = referenceFont();
        result.font = QRawFont::fromFont(font);
        for (MVIcon icon : allIcons) {
            result.filled[std::size_t(icon)] = shapedGlyph(font, symbol(icon, true));
            result.outline[std::size_t(icon)] = shapedGlyph(font, symbol(icon, false));
        }
        return result;
    }();
    return loaded;
}

// Raw fonts per drawn pixel size; an interface uses a handful of sizes.
const QRawFont& rawFontAt(qreal pixelSize) {
    static std::map<qreal, QRawFont> fonts;
    auto found = fonts.find(pixelSize);
    if (found == fonts.end()) {
        QRawFont font = iconFont().font;
        font.setPixelSize(pixelSize);
        found = fonts.emplace(pixelSize, std::move(font)).first;
    }
    return found->second;
}

}  // namespace

MVIconView::MVIconView(MVIcon icon, qreal size, MVColorToken color, bool filled, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(color), filled_(filled) {
    // Its parent's element must leave it out of the children it lists.
    installAccessibleInterfaces();
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MVIconView::setIcon(MVIcon icon) {
    if (icon_ == icon) return;
    icon_ = icon;
    update();
}

void MVIconView::setColor(MVColorToken color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

quint32 MVIconView::glyphIndex(MVIcon icon, bool filled) {
    const IconFont& font = iconFont();
    return (filled ? font.filled : font.outline)[std::size_t(icon)];
}

void MVIconView::paint(QPainter& painter, MVIcon icon, const QRectF& frame, const QColor& color, bool filled) {
    const quint32 glyph = glyphIndex(icon, filled);
    if (glyph == 0) return;
    const QRawFont& font = rawFontAt(std::min(frame.width(), frame.height()) * glyphScale);
    // The glyph's em box is centred, so every icon keeps the padding its
    // designer gave it and icons of one size line up.
    const qreal advance = font.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x();
    const QPointF origin(frame.center().x() - advance / 2,
                         frame.center().y() - (font.ascent() + font.descent()) / 2 + font.ascent());
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, 0)});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color);
    painter.drawGlyphRun(origin, run);
    painter.restore();
}

QSize MVIconView::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void MVIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame(QPointF((width() - size_) / 2, (height() - size_) / 2), QSizeF(size_, size_));
    paint(painter, icon_, frame, mvdesign::color(color_).resolve(this), filled_);
}

}  // namespace mvdesign

#include "MVIconView.moc"
