/*
 * Draws a filter's face and opens its menu, while a subclass owns the options and the bound value.
 * Before the menu shows, `refresh` asks the subclass to read that value, and its answer comes back
 * through `showChoice` as a title, a highlight and a checked position. A triggered entry goes the
 * other way, as `optionChosen` with its position. The face is laid out as one chain, label, title,
 * chevron, from which the width follows. A custom accessible element presents the widget as a menu
 * button.
 */
#include "MVFeatures/sections/LargeFilterMenu.h"

#include <cmath>
#include <mutex>

#include <QtGui/QAccessible>
#include <QtGui/QActionGroup>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QMenu>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVApplicationPalette.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

constexpr qreal cornerRadius = 6;
constexpr qreal borderWidth = 0.5;

// A menu button named by the filter and valued by the shown choice; its
// press opens the menu.
class FilterMenuElement : public QAccessibleWidget {
public:
    explicit FilterMenuElement(LargeFilterMenuWidget* menu)
        : QAccessibleWidget(menu, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return face()->label();
        if (kind == QAccessible::Value) return face()->selectedTitle();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {showMenuAction()}; }
    // Answers a press as well as the advertised action. Both go through `click`, so a disabled
    // button ignores them and an enabled one opens the menu just as a mouse click does.
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) face()->click();
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    LargeFilterMenuWidget* face() const { return static_cast<LargeFilterMenuWidget*>(widget()); }
};

QAccessibleInterface* filterMenuInterface(const QString&, QObject* object) {
    // Every typed front shares the widget's class name only through its
    // base, so the test is a cast rather than the class name.
    if (auto* menu = qobject_cast<LargeFilterMenuWidget*>(object)) return new FilterMenuElement(menu);
    return nullptr;
}

void installFilterMenuAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Factories installed later are asked first.
        installAccessibleInterfaces();
        QAccessible::installFactory(filterMenuInterface);
    });
}

// A title as a menu entry's text: an ampersand is shown, not taken as a
// mnemonic.
QString entryText(QString title) {
    // "R&D" goes in as "R&&D", and the menu draws "R&D" again.
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Measured in the caption font that `paintEvent` draws with; with another font the rectangles
// would no longer fit their texts.
qreal advance(const QString& text) {
    return QFontMetricsF(MVFont::caption()).horizontalAdvance(text);
}

}  // namespace

// Entries are made once, in the titles' order. The position is the only link between an action,
// `optionChosen` and a subclass's options, so that order must not change later.
LargeFilterMenuWidget::LargeFilterMenuWidget(const QString& label, const QStringList& titles, QWidget* parent)
    : QAbstractButton(parent), label_(label), menu_(new QMenu(this)), group_(new QActionGroup(this)) {
    installFilterMenuAccessibility();
    setFont(MVFont::caption());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_->setTitle(label_);
    menu_->setAccessibleName(label_);
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int index = 0; index < titles.size(); ++index) {
        QAction* action = menu_->addAction(entryText(titles[index]));
        action->setCheckable(true);
        group_->addAction(action);
        // `triggered` follows a user's choice but not `setChecked`, so `showChoice` can move the
        // check without reporting a choice.
        connect(action, &QAction::triggered, this, [this, index] { emit optionChosen(index); });
    }
    // No title is known yet; the first `showChoice` widens the face to fit one.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] { popUp(); });
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        // Qt draws the menu from a palette alone: the face's theme gives it.
        menu_->setPalette(mvApplicationPalette(theme(this), mvAccessibility(this)));
        refresh();
    });
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = mvHasKeyboardFocus(this) && isEnabled(),
                           .cornerRadius = cornerRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

void LargeFilterMenuWidget::showChoice(const QString& selectedTitle, bool active, int checkedIndex) {
    const QList<QAction*> actions = group_->actions();
    // Done before the early return below, because choosing an entry makes the group check it by
    // itself: the marks are brought back to the given index even when the face stays. An index of
    // -1 matches no entry and clears them all.
    for (int index = 0; index < actions.size(); ++index) actions[index]->setChecked(index == checkedIndex);
    // The screen refreshes its menus on every render (each keystroke of its
    // search): a face that stays is not painted again.
    if (selectedTitle == selectedTitle_ && active == active_ && checkedIndex == checked_) return;
    const bool widthChanges = selectedTitle != selectedTitle_;
    selectedTitle_ = selectedTitle;
    active_ = active;
    checked_ = checkedIndex;
    if (widthChanges) {
        // Fixed to its ideal size: a longer title widens the face.
        setFixedSize(sizeHint());
        updateGeometry();
    }
    update();
}

QString LargeFilterMenuWidget::labelText() const {
    return label_ + QLatin1Char(':');
}

QString LargeFilterMenuWidget::titleText() const {
    // The space is measured and drawn with the title, so the gap after the colon is `spacing` plus
    // one space's width.
    return QLatin1Char(' ') + selectedTitle_;
}

QRectF LargeFilterMenuWidget::labelRect() const {
    return {qreal(leadingPadding), 0, advance(labelText()), qreal(faceHeight)};
}

QRectF LargeFilterMenuWidget::titleRect() const {
    const QRectF label = labelRect();
    return {label.right() + spacing, 0, advance(titleText()), qreal(faceHeight)};
}

QRectF LargeFilterMenuWidget::chevronRect() const {
    const QRectF title = titleRect();
    return {title.right() + spacing, (faceHeight - chevronSize) / 2.0, qreal(chevronSize),
            qreal(chevronSize)};
}

QSize LargeFilterMenuWidget::sizeHint() const {
    // With a label 40 wide and a title 30 wide, the label spans 10 to 50, the title 52 to 82 and
    // the chevron 84 to 99; the trailing 6 make the face 105 wide. Fractions round up so that the
    // end is not cut.
    return {int(std::ceil(chevronRect().right() + trailingPadding)), faceHeight};
}

void LargeFilterMenuWidget::popUp() {
    refresh();
    // Opens at the face's lower left corner and returns at once; the choice arrives later through
    // the actions.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

void LargeFilterMenuWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(cornerRadius);
    const QColor face =
        active_ ? MVAdaptiveStyle{MVColorToken::accentSoft}.resolve(this) : MVColor::ctl().resolve(this);
    painter.fillPath(shape.path(bounds), face);
    MVBorder{shape, MVColorToken::ctlBorder, borderWidth}.paint(painter, bounds, this);

    painter.setFont(MVFont::caption());
    painter.setPen(MVColor::text2().resolve(this));
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, labelText());
    painter.setPen(MVColor::text().resolve(this));
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, titleText());
    MVIconView::paint(painter, MVIcon::expand_more, chevronRect(), MVColor::text2().resolve(this), false);
}

}  // namespace mvfeatures
