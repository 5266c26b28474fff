/*
 * Fills three tables, of colours, text styles and named measures, straight from the design
 * system's constant lists. Each constructor walks its list once and makes one widget per entry,
 * with its own horizontal layout, so the columns line up through fixed widths and not through a
 * shared grid. The colour table also stores its rows and group titles by enum value for later
 * lookup. Swatches and bars paint themselves and resolve their colours at paint time. The static
 * row builders turn the three scales into the input of the measures table.
 */
#include "MVDesignSystem/gallery/GalleryTables.h"

#include <cmath>

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/gallery/GalleryAccessibility.h"
#include "MVDesignSystem/gallery/GalleryStack.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvdesign {

namespace {

// Passes the length explicitly because a string_view need not end in a null character.
QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A monospaced 12-pixel text, in a column of `width` when given.
MVText* monospacedText(const QString& content, int width, QWidget* parent) {
    auto* label = new MVText(content, parent);
    label->setFont(MVFont::monospaced(12, QFont::Normal));
    // A width of 0 or less leaves the text at its natural width.
    if (width > 0) label->setFixedWidth(width);
    return label;
}

// Shared by the rows of all three tables, so that their gaps stay equal.
QHBoxLayout* rowLayout(QWidget* row) {
    return gallery::stack<QHBoxLayout>(row, 12);
}

// Rounds to whole pixels, halves away from zero: 2.5 gives "3px". The text alone is rounded;
// spacingRows() passes the exact value on for the bar.
QString pixels(qreal value) {
    return QString::number(std::lround(value)) + QStringLiteral("px");
}

// Lays out one swatch per theme, the name, the light and dark values and the use. The use has no
// fixed width and takes what the others leave.
QWidget* tokenRow(MVColorToken token, QWidget* parent) {
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = rowLayout(row);
    for (MVTheme theme : allThemes)
        layout->addWidget(new MVTokenSwatch(token, theme, row), 0, Qt::AlignVCenter);
    layout->addWidget(
        monospacedText(QStringLiteral("--cs-") + text(rawValue(token)), MVTokenTable::nameWidth, row), 0,
        Qt::AlignVCenter);
    layout->addWidget(monospacedText(text(lightSpec(token)), MVTokenTable::specWidth, row), 0,
                      Qt::AlignVCenter);
    layout->addWidget(monospacedText(text(darkSpec(token)), MVTokenTable::specWidth, row), 0,
                      Qt::AlignVCenter);
    auto* useText = new MVText(text(use(token)), row);
    useText->setColor(MVColorToken::text2);
    layout->addWidget(useText, 1, Qt::AlignVCenter);
    gallery::markCombined(row);
    return row;
}

}  // namespace

MVTokenSwatch::MVTokenSwatch(MVColorToken token, MVTheme theme, QWidget* parent)
    : QWidget(parent), token_(token), theme_(theme) {
    // Set on the swatch itself because paintEvent() resolves surface, token and border through
    // this widget; that is how a light and a dark swatch can stand side by side in one row.
    setTheme(this, theme);
    setFixedSize(swatchSize);
    setAccessibleName(text(rawValue(token)) + QChar(u' ') + text(rawValue(theme)));
}

void MVTokenSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MVShape shape = MVShape::roundedRectangle(cornerRadius);
    const QRectF bounds = rect();
    // One path serves both fills, so their smoothed edges coincide.
    const QPainterPath outline = shape.path(bounds);
    painter.fillPath(outline, MVColor::surface().resolve(this));
    // The token's own palette colour: a failed palette leaves it clear, so
    // the swatch never shows a colour the palette did not give.
    if (const std::optional<MVRGBA> value = resolved(token_, mvdesign::theme(this))) {
        painter.fillPath(outline, value->toQColor());
    }
    // Painted last, so that the token's colour does not cover the hairline.
    MVBorder{shape, MVColorToken::sepStrong, 0.5}.paint(painter, bounds, this);
}

// The rows are made group by group, which need not be the order of the enum, so the vector gets
// its full size first and is then filled by index.
MVTokenTable::MVTokenTable(QWidget* parent) : QWidget(parent), rows_(colorTokenCount, nullptr) {
    QVBoxLayout* layout = gallery::stack<QVBoxLayout>(this, 16);
    for (MVColorTokenGroup group : allColorTokenGroups) {
        auto* block = new QWidget(this);
        QVBoxLayout* blockLayout = gallery::stack<QVBoxLayout>(block, 4);
        auto* title = new MVText(text(mvdesign::title(group)), block);
        title->mvText(MVTextStyle::headline);
        blockLayout->addWidget(title);
        // Appended in the order of allColorTokenGroups, while groupTitle() looks up by enum value:
        // the list has to follow the enum's order from 0, or the lookup returns another group's
        // title.
        groupTitles_.push_back(title);
        // Goes through all tokens for each group, so rows keep the order of allColorTokens within
        // a group. A group without tokens would still show its title.
        for (MVColorToken token : allColorTokens) {
            if (mvdesign::group(token) != group) continue;
            QWidget* row = tokenRow(token, block);
            blockLayout->addWidget(row);
            rows_[std::size_t(token)] = row;
        }
        layout->addWidget(block);
    }
}

// An index outside the table throws std::out_of_range. A token whose group is not among the listed
// groups would give a null pointer, as its slot is never filled.
QWidget* MVTokenTable::row(MVColorToken token) const {
    return rows_.at(std::size_t(token));
}

QWidget* MVTokenTable::groupTitle(MVColorTokenGroup group) const {
    return groupTitles_.at(std::size_t(group));
}

MVTypeTable::MVTypeTable(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = gallery::stack<QVBoxLayout>(this, 6);
    for (MVTextStyle style : allTextStyles) {
        auto* row = new QWidget(this);
        QHBoxLayout* rowItems = rowLayout(row);
        rowItems->addWidget(monospacedText(text(libraryName(style)), nameWidth, row), 0, Qt::AlignVCenter);
        auto* measured = new MVText(measures(style), row);
        measured->setColor(MVColorToken::text2);
        measured->setFixedWidth(measuresWidth);
        rowItems->addWidget(measured, 0, Qt::AlignVCenter);
        auto* sample = new MVText(QStringLiteral("Aa"), row);
        // The sample uses the style's real font, so the row grows with the style.
        sample->setFont(mvdesign::font(style));
        rowItems->addWidget(sample, 0, Qt::AlignVCenter);
        rowItems->addStretch(1);
        layout->addWidget(row);
    }
}

// Rounds the line height to a whole number: 29.6 would read as 30. The size is printed as it is.
QString MVTypeTable::measures(MVTextStyle style) {
    return QString::number(mvdesign::size(style)) + QChar(u'/') +
           QString::number(std::lround(lineHeight(style))) + QStringLiteral(" · ") +
           QString::number(cssWeight(style));
}

MVMetricTable::MVMetricTable(std::vector<Row> rows, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)) {
    QVBoxLayout* layout = gallery::stack<QVBoxLayout>(this, 6);
    // Reads the member and not the parameter, which has been moved from by now.
    for (const Row& each : rows_) {
        auto* row = new QWidget(this);
        QHBoxLayout* rowItems = rowLayout(row);
        // Without a length there is no empty column either: the row then begins with the name.
        if (each.size) rowItems->addWidget(new gallery::MetricBar(*each.size, row), 0, Qt::AlignVCenter);
        rowItems->addWidget(monospacedText(each.name + QStringLiteral(" · ") + each.value, nameWidth, row), 0,
                            Qt::AlignVCenter);
        auto* useText = gallery::wrapping(new MVText(each.use, row));
        useText->setColor(MVColorToken::text2);
        rowItems->addWidget(useText, 1, Qt::AlignVCenter);
        layout->addWidget(row);
    }
}

// The one scale that passes a length, and so the one shown with bars.
std::vector<MVMetricTable::Row> MVMetricTable::spacingRows() {
    std::vector<Row> rows;
    for (const MVScaleRow& each : MVSpacing::all) {
        rows.push_back({text(each.name), pixels(each.value), text(each.use), each.value});
    }
    return rows;
}

std::vector<MVMetricTable::Row> MVMetricTable::radiusRows() {
    std::vector<Row> rows;
    for (const MVScaleRow& each : MVRadius::all) {
        rows.push_back({text(each.name), pixels(each.value), text(each.use), std::nullopt});
    }
    return rows;
}

// The values of this scale are text already, so they do not go through pixels().
std::vector<MVMetricTable::Row> MVMetricTable::sizeRows() {
    std::vector<Row> rows;
    for (const MVSize::Row& each : MVSize::all) {
        rows.push_back({text(each.name), text(each.value), text(each.use), std::nullopt});
    }
    return rows;
}

namespace gallery {

// The call reaches this class's own sizeHint(), since virtual calls in a constructor do not go
// further down.
MetricBar::MetricBar(qreal length, QWidget* parent) : QWidget(parent), length_(length) {
    setFixedSize(sizeHint());
}

QSize MetricBar::sizeHint() const {
    return {MVMetricTable::barColumnWidth, MVMetricTable::barHeight};
}

void MetricBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The bar is drawn at its true length, but painting ends at the widget's edge: a length of 64
    // shows 40 pixels.
    painter.fillRect(QRectF(0, 0, length_, MVMetricTable::barHeight), MVColor::accent().resolve(this));
}

}  // namespace gallery

}  // namespace mvdesign
