/*
 * Draws a button that is nothing but text and supplies its accessible element. The constructor
 * registers the element's factory before anything else, then fixes the name and whether the crumb
 * is current; current_ has no setter, so a change of level takes a new crumb. Measuring and
 * painting share labelFont, so the space asked for fits the weight that is drawn.
 */
#include "MVFeatures/overview/TreemapCrumb.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <mutex>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// A button named by its level, carrying the selected state while current:
// a screen reader says which level the map shows, not only that the crumb
// is dimmed.
class CrumbElement final : public QAccessibleWidget {
public:
    explicit CrumbElement(TreemapCrumb* crumb) : QAccessibleWidget(crumb, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text kind) const override {
        // The visible text stands in when the accessible name has been cleared; other kinds of
        // text go to the base class.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return crumb()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = crumb()->isCurrent();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // The current crumb is disabled, so a press from assistive technology does nothing there,
        // as with the mouse.
        if (action == pressAction() && crumb()->isEnabled()) crumb()->click();
    }

private:
    TreemapCrumb* crumb() const { return static_cast<TreemapCrumb*>(widget()); }
};

QAccessibleInterface* crumbInterface(const QString& className, QObject* object) {
    // Answers only for the object's own class name. Null tells Qt to go on to other factories, so
    // other widgets keep their elements.
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* crumb = qobject_cast<TreemapCrumb*>(object)) return new CrumbElement(crumb);
    return nullptr;
}

void installCrumbAccessibility() {
    static std::once_flag installed;
    // Runs once per process, however many crumbs are made. Qt asks the factory installed last
    // first, so this one goes in after the kit's setup.
    std::call_once(installed, [] {
        installKitAccessibility();
        QAccessible::installFactory(crumbInterface);
    });
}

}  // namespace

TreemapCrumb::TreemapCrumb(const QString& name, bool current, QWidget* parent)
    : QAbstractButton(parent), current_(current) {
    installCrumbAccessibility();
    setText(name);
    setAccessibleName(name);
    setCheckable(false);
    setEnabled(!current);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Never wider than the hint, but free to shrink when the breadcrumb is short of room.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // A Tab stop shows where it is: the design system's ring, for focus the
    // keyboard gave it.
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = mvHasKeyboardFocus(this) && isEnabled(),
                           .cornerRadius = focusRingRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

QFont TreemapCrumb::labelFont() const {
    return mvdesign::font(current_ ? MVTextStyle::bodyStrong : MVTextStyle::caption);
}

QSize TreemapCrumb::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // A text 50 wide and 14 high asks for 54 by 18; as painting starts at the left edge, the spare
    // width lies on the right.
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
}

QSize TreemapCrumb::minimumSizeHint() const {
    // Zero width lets a layout squeeze the crumb, and paintEvent then elides the name.
    return {0, sizeHint().height()};
}

void TreemapCrumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(labelFont());
    painter.setPen((current_ ? MVColor::text() : MVColor::text2()).resolve(this));
    const QString shown = QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace mvfeatures
