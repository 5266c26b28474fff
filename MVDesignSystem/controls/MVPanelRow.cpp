/*
 * Builds two kinds of row from icon views and text labels: a panel row with a name, an optional
 * note and trailing columns, and a simpler sidebar item with a title. The constructors fix the
 * selection state, pick the colours and lay out the children. Painting then only fills a rounded
 * background behind the children of a selected row, and `spokenText` is put together from the same
 * labels that are shown.
 */
#include "MVDesignSystem/controls/MVPanelRow.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

namespace {

// The kind column on a selected row: `onAccent` at 85 % opacity.
constexpr qreal selectedKindOpacity = 0.85;

void fillRounded(QWidget* widget, qreal radius, const QColor& fill) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(MVShape::roundedRectangle(radius).path(QRectF(widget->rect())), fill);
}

QString joined(std::initializer_list<const MVText*> texts) {
    QStringList parts;
    for (const MVText* text : texts) {
        // Null stands for a part the row does not have. Empty texts are skipped too, so no stray
        // comma appears: name "a", no note, an empty size and kind "b" give "a, b".
        if (text != nullptr && !text->text().isEmpty()) parts.append(text->text());
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

MVPanelRow::MVPanelRow(MVIcon icon, const QString& name, const QString& kind,
                       const std::optional<QString>& note, bool isSelected, bool isUnavailable,
                       QWidget* parent)
    : MVPanelRow(icon, name, QString(), kind, note, isSelected, isUnavailable, MVPanelRowColumns{}, parent) {}

MVPanelRow::MVPanelRow(MVIcon icon, const QString& name, const QString& size, const QString& kind,
                       const std::optional<QString>& note, bool isSelected, bool isUnavailable,
                       const MVPanelRowColumns& columns, QWidget* parent)
    : QWidget(parent), isSelected_(isSelected), isUnavailable_(isUnavailable) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(columns.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The name and note take the row's foreground; a selected row looks
    // selected even when unavailable.
    mvForeground.set(this, isSelected      ? MVColorToken::onAccent
                           : isUnavailable ? MVColorToken::text3
                                           : MVColorToken::text);
    // The outer layout spaces the name part and the columns by `columns.spacing`; the inner one
    // keeps icon, name and note 6 apart.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 0, 6, 0);
    outer->setSpacing(columns.spacing);
    auto* inner = new QHBoxLayout;
    inner->setSpacing(6);
    icon_ = new MVIconView(icon, iconSize, isSelected ? MVColorToken::onAccent : MVColorToken::accentText,
                           true, this);
    inner->addWidget(icon_, 0, Qt::AlignVCenter);
    name_ = new MVText(name, this);
    name_->mvText(MVTextStyle::body).setElideMode(Qt::ElideMiddle);
    // Preferred lets the name become narrower than its full text, which is when the middle is
    // elided; spare width goes to the stretch behind it.
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    inner->addWidget(name_, 0, Qt::AlignVCenter);
    if (note) {
        note_ = new MVText(*note, this);
        note_->mvText(MVTextStyle::footnote);
        inner->addWidget(note_, 0, Qt::AlignVCenter);
    }
    inner->addStretch(1);
    // The name part takes all the width the fixed columns leave, which keeps those columns at the
    // trailing edge whatever the name's length.
    outer->addLayout(inner, 1);
    // With a width of 0 the row has no size label, so the size text is neither shown nor spoken.
    if (columns.sizeWidth > 0) {
        size_ = secondaryText(size, columns.sizeWidth);
        size_->setNumeric(true);
        size_->setLineAlignment(Qt::AlignTrailing);
        outer->addWidget(size_, 0, Qt::AlignVCenter);
    }
    kind_ = secondaryText(kind, columns.kindWidth);
    outer->addWidget(kind_, 0, Qt::AlignVCenter);
}

// Makes the label of a fixed-width column. It reads `isSelected_`, so that must be set before the
// call, as the constructor's initializer list does.
MVText* MVPanelRow::secondaryText(const QString& text, int width) {
    auto* view = new MVText(text, this);
    view->mvText(MVTextStyle::caption).setColor(isSelected_ ? MVColorToken::onAccent : MVColorToken::text3);
    view->setFixedWidth(width);
    if (isSelected_) {
        // The effect sits on the label alone, so the row's own fill behind it keeps its full
        // opacity.
        auto* opacity = new QGraphicsOpacityEffect(view);
        opacity->setOpacity(selectedKindOpacity);
        view->setGraphicsEffect(opacity);
    }
    return view;
}

QString MVPanelRow::spokenText() const {
    // Spoken in the order the parts stand in the row.
    return joined({name_, note_, size_, kind_});
}

void MVPanelRow::paintEvent(QPaintEvent*) {
    if (isSelected_) fillRounded(this, cornerRadius, MVColor::accent().resolve(this));
}

MVPanelSidebarItem::MVPanelSidebarItem(MVIcon icon, const QString& title, bool isSelected, QWidget* parent)
    : QWidget(parent), isSelected_(isSelected) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(itemHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(6, 0, 6, 0);
    stack->setSpacing(6);
    // Icon and title keep their colours when the item is selected; only the fill behind them
    // changes.
    stack->addWidget(new MVIconView(icon, iconSize, MVColorToken::accentText, false, this), 0,
                     Qt::AlignVCenter);
    title_ = new MVText(title, this);
    title_->mvText(MVTextStyle::caption).setColor(MVColorToken::text);
    stack->addWidget(title_, 0, Qt::AlignVCenter);
    stack->addStretch(1);
}

QString MVPanelSidebarItem::spokenText() const {
    return title_->text();
}

void MVPanelSidebarItem::paintEvent(QPaintEvent*) {
    if (isSelected_) fillRounded(this, cornerRadius, MVAdaptiveStyle{MVColorToken::selSide}.resolve(this));
}

}  // namespace mvdesign
