/*
 * Builds the gallery in two forms from the same section builders: one scroll with the sections
 * stacked, and single pages on fixed canvases. For a page, `view` has `pageContent` choose the
 * content and wraps it in a `GalleryPage`, which takes its theme, size and background from the
 * part. The builders return widgets without a parent, and whoever receives one must take it over.
 * The scroll's content and the pages resolve their background at each paint, while the scroll's
 * viewport holds a colour in its palette that has to be refreshed.
 */
#include "MVDesignSystem/gallery/DesignSystemGallery.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/gallery/GalleryAccessibility.h"
#include "MVDesignSystem/gallery/GalleryHeader.h"
#include "MVDesignSystem/gallery/GalleryStack.h"
#include "MVDesignSystem/gallery/GalleryTables.h"
#include "MVDesignSystem/gallery/MVComponentSheet.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVRawValue.h"

namespace mvdesign {

namespace {

struct PartFacts {
    std::string_view rawValue;
    QSize size;
};

// Indexed by the enumerator's value, so the rows must stand in the order of
// `DesignSystemGalleryPart`: `navmap` has value 7 and reads the last row, 1400 × 927. The array's
// length follows the list of parts, so a part added there without a row here would get an empty
// identifier and an invalid size.
constexpr std::array<PartFacts, allDesignSystemGalleryParts.size()> partFacts = {{
    {"00-header", {1400, 177}},
    {"01-colors", {1500, 2588}},
    {"02-type", {1340, 439}},
    {"03-spacing-radius-sizes", {1500, 432}},
    {"04-components", {1500, 2006}},
    {"04a-components-light", {730, 1939}},
    {"04b-components-dark", {730, 1939}},
    {"05-navmap", {1400, 927}},
}};

GallerySection* colorSection() {
    return new GallerySection(QStringLiteral("Color tokens"), new MVTokenTable);
}
GallerySection* typeSection() {
    return new GallerySection(QStringLiteral("Type"), new MVTypeTable);
}
GallerySection* spacingSection() {
    return new GallerySection(QStringLiteral("Spacing · 8 px grid"),
                              new MVMetricTable(MVMetricTable::spacingRows()));
}
GallerySection* radiusSection() {
    return new GallerySection(QStringLiteral("Radius"), new MVMetricTable(MVMetricTable::radiusRows()));
}
GallerySection* sizesSection() {
    return new GallerySection(QStringLiteral("Sizes"), new MVMetricTable(MVMetricTable::sizeRows()));
}
GallerySection* componentsSection() {
    return new GallerySection(QStringLiteral("Components and states"), new gallery::ComponentSheetPair);
}

QWidget* metricSections() {
    auto* row = new QWidget;
    auto* layout = gallery::stack<QHBoxLayout>(row, 40);
    for (GallerySection* section : {spacingSection(), radiusSection(), sizesSection()}) {
        section->setParent(row);
        layout->addWidget(section, 0, Qt::AlignTop);
    }
    // The stretch takes the spare width, which keeps the three sections together at the left.
    layout->addStretch(1);
    return row;
}

QWidget* pageContent(DesignSystemGalleryPart part) {
    switch (part) {
        case DesignSystemGalleryPart::header: return new GalleryHeader;
        case DesignSystemGalleryPart::colors: return colorSection();
        case DesignSystemGalleryPart::type: return typeSection();
        case DesignSystemGalleryPart::spacingRadiusSizes: return metricSections();
        case DesignSystemGalleryPart::components: return componentsSection();
        case DesignSystemGalleryPart::componentsLight:
            return gallery::componentSheetHolder(MVTheme::light, nullptr);
        case DesignSystemGalleryPart::componentsDark:
            return gallery::componentSheetHolder(MVTheme::dark, nullptr);
        case DesignSystemGalleryPart::navmap: return new GalleryNavMap;
    }
    // Reached only by a value that is no enumerator; the caller still gets a widget, so
    // `GalleryPage` can use its content without a null check.
    return new QWidget;
}

}  // namespace

GallerySection::GallerySection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = gallery::stack<QVBoxLayout>(this, spacing);
    auto* titleText = new MVText(title, this);
    titleText->mvText(MVTextStyle::title1);
    gallery::markHeading(titleText);
    title_ = titleText;
    layout->addWidget(titleText);
    // Makes the section the owner of the content, which is then deleted with it.
    content->setParent(this);
    layout->addWidget(content);
}

DesignSystemGalleryContent::DesignSystemGalleryContent(QWidget* parent) : QWidget(parent) {
    setFont(MVFont::body());
    auto* layout = gallery::stack<QVBoxLayout>(this, spacing, padding);
    // The order of this list is the order on screen, top to bottom.
    for (GallerySection* section : {colorSection(), typeSection(), spacingSection(), radiusSection(),
                                    sizesSection(), componentsSection()}) {
        section->setParent(this);
        layout->addWidget(section);
    }
    // When the viewport is taller than the sections, the stretch absorbs the difference instead of
    // letting them spread apart.
    layout->addStretch(1);
}

void DesignSystemGalleryContent::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), MVColor::surface().resolve(this));
}

DesignSystemGallery::DesignSystemGallery(QWidget* parent)
    : QScrollArea(parent), content_(new DesignSystemGalleryContent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the scroll area resize the content to the viewport; otherwise the content would keep
    // its own size when the window grows.
    setWidgetResizable(true);
    setWidget(content_);
    applyBackground();
}

bool DesignSystemGallery::event(QEvent* event) {
    // The scroll follows the theme around it: whenever that may have
    // changed, the area outside the content takes the surface colour again.
    const QEvent::Type type = event->type();
    // A new parent can bring another theme, and a theme set around the widget before it was shown
    // is picked up at the latest on show. The event then goes on to the base class in every case.
    if (type == environmentChangeEvent() || type == QEvent::ParentChange || type == QEvent::Show)
        applyBackground();
    return QScrollArea::event(event);
}

// The palette stores a resolved colour, not the token, so it goes stale when the theme changes and
// this must run again. Auto-fill has the viewport paint that colour itself.
void DesignSystemGallery::applyBackground() {
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, MVColor::surface().resolve(this));
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
}

std::string_view rawValue(DesignSystemGalleryPart part) noexcept {
    return partFacts[std::size_t(part)].rawValue;
}

std::optional<DesignSystemGalleryPart> designSystemGalleryPartFromRawValue(
    std::string_view rawValue) noexcept {
    // The function is named with its namespace because the parameter `rawValue` hides it here.
    return detail::caseWithRawValue(
        allDesignSystemGalleryParts, [](DesignSystemGalleryPart part) { return mvdesign::rawValue(part); },
        rawValue);
}

QSize size(DesignSystemGalleryPart part) noexcept {
    return partFacts[std::size_t(part)].size;
}

// The page with both sheets is light as well: its dark half gets its theme from its own holder,
// not from the page.
MVTheme theme(DesignSystemGalleryPart part) noexcept {
    return part == DesignSystemGalleryPart::componentsDark ? MVTheme::dark : MVTheme::light;
}

MVColorToken background(DesignSystemGalleryPart part) noexcept {
    return part == DesignSystemGalleryPart::componentsDark ? MVColorToken::surface : MVColorToken::surface2;
}

// The caller owns the page, and the page owns its content.
std::unique_ptr<QWidget> view(DesignSystemGalleryPart part) {
    return std::make_unique<gallery::GalleryPage>(part, pageContent(part));
}

namespace gallery {

QWidget* componentSheetHolder(MVTheme theme, QWidget* parent) {
    auto* holder = new QWidget(parent);
    // The theme is set on the holder rather than the sheet, so it applies to what lies inside and
    // leaves the surroundings alone.
    setTheme(holder, theme);
    auto* layout = gallery::stack<QVBoxLayout>(holder, 0);
    layout->addWidget(new MVComponentSheet(theme, holder));
    return holder;
}

ComponentSheetPair::ComponentSheetPair(QWidget* parent) : QWidget(parent) {
    auto* layout = gallery::stack<QHBoxLayout>(this, 24);
    // Equal stretch factors share the width between the sheets, and top alignment keeps a shorter
    // one from being centred against the taller.
    for (MVTheme theme : allThemes) layout->addWidget(componentSheetHolder(theme, this), 1, Qt::AlignTop);
}

// The content is placed explicitly at the end because Qt holds back the resize event of a widget
// that has not been shown; without the call, the content would have no geometry from the page
// until then.
GalleryPage::GalleryPage(DesignSystemGalleryPart part, QWidget* content, QWidget* parent)
    : QWidget(parent), part_(part), content_(content) {
    setTheme(this, mvdesign::theme(part));
    setFont(MVFont::body());
    setFixedSize(mvdesign::size(part));
    content->setParent(this);
    placeContent();
}

void GalleryPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), color(background(part_)).resolve(this));
}

void GalleryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

// No layout is involved, so this runs on construction and on each resize. On the 1400 × 927
// canvas, content needing 900 pixels at width 1400 is set to 1400 × 900 and leaves a strip of 27;
// taller content is cut off at the canvas edge.
void GalleryPage::placeContent() {
    // The content keeps the height it needs at the canvas width, anchored at
    // the top-left: a shorter one leaves the background showing below it.
    const int width = this->width();
    const int height =
        content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    content_->setGeometry(0, 0, width, height);
}

}  // namespace gallery

}  // namespace mvdesign
