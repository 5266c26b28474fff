/*
 * Draws one section of the overview as a single large button with icon, name, description, values
 * and chevron. The constructor builds the content on the shared column grid and makes the child
 * widgets transparent to the mouse, so that hover, press and focus are handled by the row itself.
 * Mouse clicks, the Return and Enter keys and accessibility presses all end in activate(), which
 * runs the stored callback. The pill marking the focus section is a small painted widget of its
 * own.
 */
#include "MVFeatures/overview/OverviewSectionRow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewAccessibility.h"
#include "MVFeatures/overview/OverviewGridRow.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// A value over its detail, or the value alone, or a clear placeholder that
// keeps the column.
QWidget* valueStack(const QString& value, const QString& detail) {
    // Created without a parent: the grid row takes it over, or discards it when there are no value
    // columns.
    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    if (value.isEmpty() && detail.isEmpty()) {
        // An empty cell still needs a widget in the grid, so a blank one a single pixel high
        // stands in and adds nothing to the row's height.
        stack->setFixedHeight(1);
        return stack;
    }
    auto* shown = new MVText(value, stack);
    shown->mvCSSText(MVTextStyle::body, true);
    shown->setLineAlignment(Qt::AlignTrailing);
    column->addWidget(shown, 0, Qt::AlignTrailing);
    if (!detail.isEmpty()) {
        auto* under = new MVText(detail, stack);
        under->mvCSSText(MVTextStyle::footnote).setColor(MVColorToken::text3);
        under->setLineAlignment(Qt::AlignTrailing);
        column->addWidget(under, 0, Qt::AlignTrailing);
    }
    return stack;
}

QFont pillFont() {
    QFont font = MVFont::system(11, QFont::Medium);
    return font;
}

}  // namespace

FocusPill::FocusPill(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Rounds the text width up so that the label is not cut, then adds 6 on each side, the same inset
// paintEvent() uses. A text 58.3 wide gives 59 + 12 = 71.
QSize FocusPill::sizeHint() const {
    const QFontMetricsF metrics(pillFont());
    return {int(std::ceil(metrics.horizontalAdvance(localized("Your focus")))) + 12, 16};
}

void FocusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The radius is half of the pill's height of 16, which makes the ends full half circles.
    painter.fillPath(MVShape::roundedRectangle(8).path(bounds),
                     MVAdaptiveStyle{MVColorToken::accentSoft}.resolve(this));
    painter.setFont(pillFont());
    painter.setPen(MVColor::accentText().resolve(this));
    painter.drawText(bounds.adjusted(6, 0, -6, 0), Qt::AlignCenter, localized("Your focus"));
}

OverviewSectionRow::OverviewSectionRow(const mvcore::OverviewModuleRow& row, bool isFirst, bool valueColumns,
                                       std::function<void()> open, QWidget* parent)
    : QWidget(parent), row_(row), isFirst_(isFirst), valueColumns_(valueColumns), open_(std::move(open)) {
    installOverviewAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // Hover tracking makes Qt repaint the row as the pointer comes and goes.
    setAttribute(Qt::WA_Hover);

    auto* name = new QWidget;
    auto* nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(10);
    icon_ = new MVIconView(iconNamed(row.icon), 18, MVColorToken::accentText, false, name);
    // The icon's column is wider than the icon and fixed, so names start at the same place in each
    // row.
    icon_->setFixedWidth(20);
    nameRow->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    name_ = new MVText(row.name, name);
    name_->mvCSSText(13, QFont::Medium);
    wrapping(*name_);
    title->addWidget(name_, 0, Qt::AlignVCenter);
    // Without focus no pill is created, so the name is followed directly by the stretch.
    if (row.isFocus) {
        pill_ = new FocusPill(name);
        title->addWidget(pill_, 0, Qt::AlignVCenter);
    }
    title->addStretch(1);
    texts->addLayout(title);
    desc_ = new MVText(row.desc, name);
    desc_->mvCSSText(MVTextStyle::caption).setColor(MVColorToken::text2);
    desc_->setElideMode(Qt::ElideRight);
    // The text's own width is ignored in layout, so a long description is shortened with an
    // ellipsis and does not push the row wider.
    desc_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(desc_);
    nameRow->addLayout(texts, 1);

    auto* chevron = new MVIconView(MVIcon::chevron_right, 18, MVColorToken::text3, false);
    // Both value stacks are built in either case; without value columns the grid row drops them
    // again. The grid's minimum height here is 48 + 2 × 6 = 60.
    grid_ = new OverviewGridRow(48, 6, valueColumns, name, valueStack(row.found, row.foundCount),
                                valueStack(row.selected, row.selectedCount), chevron, this);
    auto* frame = new QVBoxLayout(this);
    // Room for the separator above every row but the first.
    frame->setContentsMargins(0, isFirst ? 0 : 1, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(grid_);
    // The row is one element: clicks land on the row, not on its texts.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Joins the parts with full stops in reading order, for example "Caches. Your focus. Temporary
// files. Found: 2 GB, 14 items". Figures are read only when their columns are shown.
QString OverviewSectionRow::accessibilityText(const mvcore::OverviewModuleRow& row, bool valueColumns) {
    QStringList parts{row.name};
    if (row.isFocus) parts << localized("Your focus");
    parts << row.desc;
    const auto figure = [&](const char* label, const QString& value, const QString& count) {
        // A figure with no value is left out entirely, even if it has a count.
        if (!valueColumns || value.isEmpty()) return;
        QStringList shown{value};
        if (!count.isEmpty()) shown << count;
        parts << localized(label) + shown.join(QStringLiteral(", "));
    };
    figure("Found: ", row.found, row.foundCount);
    figure("Selected for removal: ", row.selected, row.selectedCount);
    return parts.join(QStringLiteral(". "));
}

// The common end of mouse, keyboard and accessibility presses; a row without a callback does
// nothing.
void OverviewSectionRow::activate() {
    if (open_) open_();
}

void OverviewSectionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    // Painted first, so that the separator and the focus frame stay visible on top of the hover
    // colour.
    if (hovering_) painter.fillRect(bounds, MVAdaptiveStyle{MVColorToken::hover}.resolve(this));
    if (!isFirst_) MVSeparator::paint(painter, QRectF(0, 0, width(), 1), false, this);
    if (mvHasKeyboardFocus(this)) {
        // Stroked inside the bounds: the row's own focus indicator, for
        // keyboard focus only, as the design system's rings.
        painter.setPen(QPen(MVColor::accent().resolve(this), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to each side of its line, so an inset of 1 keeps the whole stroke
        // within the row.
        painter.drawRect(bounds.adjusted(1, 1, -1, -1));
    }
}

void OverviewSectionRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void OverviewSectionRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

void OverviewSectionRow::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, so only a left press can begin a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void OverviewSectionRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs press and release of the left button, with the release still inside the row;
    // dragging off before letting go cancels it.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // Comes last, once the flag is reset and the event accepted, so nothing here touches the row
    // after the callback has run.
    if (click) activate();
}

void OverviewSectionRow::keyPressEvent(QKeyEvent* event) {
    // Repeats from a held key are left out, so holding Return opens the section once. They go on
    // to QWidget like the other keys.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverviewSectionRow::focusInEvent(QFocusEvent* event) {
    // The focus frame is drawn in paintEvent(), so gaining focus has to request a repaint.
    update();
    QWidget::focusInEvent(event);
}

void OverviewSectionRow::focusOutEvent(QFocusEvent* event) {
    // Likewise on losing focus, or the old frame could stay on screen.
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace mvfeatures
