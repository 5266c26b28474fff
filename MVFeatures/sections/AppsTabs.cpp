/*
 * Draws a segmented strip in two layers: the strip paints the track and the thumb behind the
 * chosen tab, and the buttons on top paint only their labels. Which tab is on comes from the
 * models handed in at construction; a click merely passes the tab's value to the callback, so
 * showing a new choice is up to the caller. Each button gets an accessible element through a
 * factory that the first button installs. The toolbar builder at the end makes the bar with empty
 * places for the tabs and the search field.
 */
#include "MVFeatures/sections/AppsTabs.h"

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QHBoxLayout>

#include <mutex>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// A tab reads as a button with its label, selected while it is on.
class AppsTabElement : public QAccessibleWidget {
public:
    explicit AppsTabElement(AppsTabButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {
        // Lets Qt report the objects connected to `clicked` as controlled by this tab.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // The name is taken straight from the model; descriptions and the other kinds keep the base
    // class's answer.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return tab()->model().label;
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = tab()->isOn();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // Goes through `click()`, so an assistive tool's press emits the same `clicked` signal as
        // the mouse and reaches the same callback. Other actions are ignored.
        if (action == pressAction()) tab()->click();
    }

private:
    // The cast holds because the constructor accepts nothing but an `AppsTabButton`.
    AppsTabButton* tab() const { return static_cast<AppsTabButton*>(widget()); }
};

// Qt asks with the object's own class name first and then with those of its base classes. The
// comparison answers only for the object's own class, and null lets Qt go on to other factories.
QAccessibleInterface* appsTabInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* button = qobject_cast<AppsTabButton*>(object)) return new AppsTabElement(button);
    return nullptr;
}

// Runs once per process, however many tabs are built. Qt asks the factory installed last first, so
// installing the kit's accessibility beforehand lets this one answer for tabs ahead of it.
void installAppsTabAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        installKitAccessibility();
        QAccessible::installFactory(appsTabInterface);
    });
}

}  // namespace

AppsTabButton::AppsTabButton(const mvcore::AppsTabModel& model, QWidget* parent)
    : QAbstractButton(parent), model_(model) {
    installAppsTabAccessibility();
    // The tab is its identity: a strip built anew for a changed label or
    // choice finds the tab that had the focus by it.
    setObjectName(QStringLiteral("apps.tab.") + QString(mvcore::rawValue(model.tab)));
    setText(model.label);
    // Focus comes by the Tab key only, so clicking a tab does not move keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    // The size is fixed here, from the label and weight in `model_`, which the initialiser list
    // has already set.
    setFixedSize(sizeHint());
    // Tab reaches each tab; the ring shows which one Space would choose.
    mvdesign::mvFocusRing(this, [this] {
        mvdesign::MVControlDecoration decoration;
        decoration.ring = {.isOn = mvdesign::mvHasKeyboardFocus(this),
                           .cornerRadius = thumbRadius,
                           .width = mvdesign::MVSize::focusRing,
                           .color = mvdesign::MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

QFont AppsTabButton::labelFont() const {
    // The chosen tab is bolder and so usually wider; `sizeHint` and `paintEvent` both use this
    // font, which keeps the measured width right for the drawn label.
    return MVFont::system(12, model_.isOn ? QFont::DemiBold : QFont::Normal);
}

QSize AppsTabButton::sizeHint() const {
    const qreal width = QFontMetricsF(labelFont()).horizontalAdvance(model_.label);
    // Rounded up so that a fraction of a pixel does not cut the label: an advance of 40.3 reserves
    // 41 between the paddings.
    return {qCeil(width) + 2 * horizontalPadding, tabHeight};
}

void AppsTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(labelFont());
    painter.setPen(MVColor::text().resolve(this));
    painter.drawText(QRectF(rect()).adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, model_.label);
}

AppsTabs::AppsTabs(std::vector<mvcore::AppsTabModel> tabs, std::function<void(mvcore::AppsTab)> select,
                   QWidget* parent)
    : QWidget(parent), tabs_(std::move(tabs)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);
    // Reads the member, because the parameter `tabs` was moved from in the initialiser list.
    for (const mvcore::AppsTabModel& tab : tabs_) {
        auto* button = new AppsTabButton(tab, this);
        const mvcore::AppsTab which = tab.tab;
        connect(button, &QAbstractButton::clicked, this, [select, which] {
            // Each connection holds its own copy of the callback and of the tab's value, so
            // neither has to outlive the constructor. An empty callback makes the click do
            // nothing.
            if (select) select(which);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mvAccessibilityContainer(this, QStringLiteral("Applications views"));
}

// Qt paints a parent before its children, so the thumb drawn here lies under the button's label.
// With no tab on, only the track shows.
void AppsTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(MVShape::roundedRectangle(trackRadius).path(QRectF(rect())),
                     MVAdaptiveStyle{MVColorToken::track}.resolve(this));
    const MVShape thumb = MVShape::roundedRectangle(AppsTabButton::thumbRadius);
    const QColor shadow = MVColor::thumbShadow().resolve(this);
    const QColor fill = MVColor::ctl().resolve(this);
    for (const AppsTabButton* button : buttons_) {
        if (!button->isOn()) continue;
        // A child's geometry is in the strip's coordinates, the same ones this painter uses.
        const QRectF frame(button->geometry());
        // A soft edge below the thumb, within the track's padding.
        painter.fillPath(thumb.path(frame.translated(0, shadowOffset)
                                        .adjusted(-shadowRadius / 2, -shadowRadius / 2, shadowRadius / 2,
                                                  shadowRadius / 2)),
                         shadow);
        // Painted after the shadow, covering its middle so that only the edge around the thumb
        // remains visible.
        painter.fillPath(thumb.path(frame), fill);
    }
}

// Builds the bar and leaves pointers to its parts in the members; the widgets belong to `parent`,
// or to the caller when it is null.
AppsToolbar::AppsToolbar(const QString& text, QWidget* parent) {
    auto* toolbar = new ChromeBox(parent);
    toolbar->setFill(MVColorToken::toolbar);
    toolbar->setSeparator(ChromeBox::Edge::bottom);
    toolbar->setFixedHeight(height);
    toolbar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(20, 0, 16, 1);
    row->setSpacing(12);
    title = new MVText(text, toolbar);
    title->mvText(MVTextStyle::headline);
    // Measured after the headline style is applied, since the width depends on the font; fixing it
    // keeps a crowded bar from squeezing the title.
    title->setFixedWidth(title->sizeHint().width());
    mvAccessibilityHeading(title);
    row->addWidget(title, 0, Qt::AlignVCenter);
    tabsSlot = new QWidget(toolbar);
    auto* tabsBox = new QHBoxLayout(tabsSlot);
    tabsBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(tabsSlot, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the title and tabs at the leading edge and the search
    // place at the trailing one.
    row->addStretch(1);
    searchSlot = new QWidget(toolbar);
    auto* searchBox = new QHBoxLayout(searchSlot);
    searchBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(searchSlot, 0, Qt::AlignVCenter);
    box = toolbar;
}

}  // namespace mvfeatures
