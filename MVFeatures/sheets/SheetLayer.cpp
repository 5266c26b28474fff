#include "MVFeatures/sheets/SheetLayer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "MVDesignSystem/controls/MVMotionEffects.h"
#include "MVDesignSystem/controls/MVSheetContainer.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVFeatures/kit/DefaultButton.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

namespace {

constexpr const char* dialogProperty = "mvfeaturesSheetDialog";

bool isReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The container: one modal dialog named by its sheet's label, its
// controls reachable inside it.
class SheetDialogInterface final : public QAccessibleWidget {
public:
    explicit SheetDialogInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            if (const auto* container = qobject_cast<const mvdesign::MVSheetContainer*>(widget())) {
                if (const auto* sheet = qobject_cast<const OperationSheet*>(container->content()))
                    return sheet->label();
            }
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = true;
        return state;
    }
};

// The scrim: present for the layout of the window, absent for the reader.
class ScrimInterface final : public QAccessibleWidget {
public:
    explicit ScrimInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* sheetInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    if (qobject_cast<SheetScrim*>(object) != nullptr)
        return new ScrimInterface(static_cast<QWidget*>(object));
    if (object->property(dialogProperty).toBool())
        return new SheetDialogInterface(static_cast<QWidget*>(object));
    return nullptr;
}

void installSheetAccessibility() {
    static std::once_flag installed;
    // After the kit's factory, so this one is asked first.
    std::call_once(installed, [] {
        installKitAccessibility();
        QAccessible::installFactory(sheetInterface);
    });
}

}  // namespace

// --- OperationSheet ---

OperationSheet::OperationSheet(QWidget* parent) : QWidget(parent) {}

OperationSheet::~OperationSheet() {
    if (filtering_ && qApp != nullptr) qApp->removeEventFilter(this);
}

void OperationSheet::retire() {
    retired_ = true;
}

QWidget* OperationSheet::initialFocus() {
    const auto usable = [this](const QWidget* widget) {
        return widget != nullptr && widget->isVisibleTo(this) && widget->isEnabled();
    };
    if (QWidget* target = focusTarget(); usable(target)) return target;
    if (QAbstractButton* button = defaultButton(); usable(button)) return button;
    // Parts rebuilt in place join the window's chain at its end: the
    // whole chain is walked, in Tab order.
    QWidget* window = this->window();
    for (QWidget* widget = window->nextInFocusChain(); widget != nullptr && widget != window;
         widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) != 0 && usable(widget))
            return widget;
    }
    // A sheet that draws nothing is no place for focus.
    return sizeHint().height() > 0 ? this : nullptr;
}

bool OperationSheet::eventFilter(QObject* watched, QEvent* event) {
    // Return and Enter are taken before any control inside the sheet sees
    // them, so no focused button acts on them by a platform's habit.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) &&
        watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* target = static_cast<QWidget*>(watched);
        if (isReturn(key) && (target == this || isAncestorOf(target))) {
            if (type == QEvent::ShortcutOverride) {
                // No window shortcut takes the key from the sheet.
                event->accept();
                return true;
            }
            if (type == QEvent::KeyPress && !key->isAutoRepeat() && !retired_)
                clickDefaultButton(defaultButton());
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OperationSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!filtering_) {
        filtering_ = true;
        qApp->installEventFilter(this);
    }
}

void OperationSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (filtering_) {
        filtering_ = false;
        qApp->removeEventFilter(this);
    }
}

// --- SheetFlexibleSlot ---

SheetFlexibleSlot::SheetFlexibleSlot(QWidget* content, int minimumHeight, QWidget* parent)
    : QWidget(parent), content_(content), minimumHeight_(minimumHeight) {
    content_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize SheetFlexibleSlot::sizeHint() const {
    const QSize wanted = content_->sizeHint();
    const int width = this->width() > 0 ? this->width() : wanted.width();
    return {wanted.width(),
            content_->hasHeightForWidth() ? content_->heightForWidth(width) : wanted.height()};
}

QSize SheetFlexibleSlot::minimumSizeHint() const {
    return {0, std::min(minimumHeight_, sizeHint().height())};
}

bool SheetFlexibleSlot::event(QEvent* event) {
    // The content asked for another size: so does the slot.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

void SheetFlexibleSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
}

// --- SheetScrollingBody ---

SheetScrollingBody::SheetScrollingBody(QWidget* body, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setWidget(body);
    // Setting the widget turns its own fill on, in the platform palette's
    // colour, which is not the sheet's: the sheet's ground shows through.
    body->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize SheetScrollingBody::sizeHint() const {
    const QWidget* body = widget();
    const QSize wanted = body->sizeHint();
    // The area's whole width: a scroll bar shows only in a sheet capped to
    // the window, whose height the body no longer decides.
    const int width = contentsRect().width() > 0 ? contentsRect().width() : wanted.width();
    return {wanted.width(), body->hasHeightForWidth() ? body->heightForWidth(width) : wanted.height()};
}

QSize SheetScrollingBody::minimumSizeHint() const {
    return {0, std::min(minimumHeight, sizeHint().height())};
}

bool SheetScrollingBody::event(QEvent* event) {
    // The body asked for another height (a note, a list shown or hidden).
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::event(event);
}

void SheetScrollingBody::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // At another width the body's paragraphs wrap into another number of
    // lines: the height asked for changes with it, and the layouts that
    // keep the last one must ask again.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

// --- SheetScrim ---

SheetScrim::SheetScrim(QWidget* parent) : QWidget(parent) {
    installSheetAccessibility();
    setObjectName(QStringLiteral("sheet.scrim"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
}

void SheetScrim::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::overlay().resolve(this));
}

void SheetScrim::mousePressEvent(QMouseEvent* event) {
    ++swallowed_;
    event->accept();
}

void SheetScrim::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void SheetScrim::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

// --- SheetLayer ---

SheetLayer::SheetLayer(QWidget* parent) : QWidget(parent), scrim_(new SheetScrim(this)) {
    installSheetAccessibility();
    hide();
}

SheetLayer::~SheetLayer() = default;

int SheetLayer::maximumSheetHeight() const {
    return int(std::lround(mvdesign::MVSize::Panel::sheetMaxHeight(mvdesign::mvCompactWidth(this))));
}

void SheetLayer::present(int number, qreal width, OperationSheet* sheet) {
    discardSheet();
    number_ = number;
    sheet_ = sheet;
    auto* container = new mvdesign::MVSheetContainer(width, [sheet](QWidget* parent) {
        sheet->setParent(parent);
        return sheet;
    });
    container->setProperty(dialogProperty, true);
    container->setParent(this);
    container_ = container;
    mvdesign::mvSheetEntrance(container);
    place();
    show();
    raise();
    container->show();
    // Measured again now that the sheet is laid out at its width (when the
    // layer shows): before that, the body's wrapping paragraphs and notes
    // count their lines at the width their widgets were born with, and the
    // card would open too tall and shrink a turn later.
    place();
    // Focus moves in once the sheet is on screen, one turn later; a sheet
    // replaced meanwhile keeps it from moving.
    const QPointer<OperationSheet> shown(sheet);
    const QPointer<SheetLayer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, shown] {
            if (!self || !shown || self->sheet_ != shown || shown->isRetired()) return;
            if (QWidget* target = shown->initialFocus()) target->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    emit caseChanged();
}

void SheetLayer::dismiss() {
    if (number_ == 0 && !container_) return;
    discardSheet();
    number_ = 0;
    hide();
    emit caseChanged();
}

void SheetLayer::discardSheet() {
    if (sheet_) sheet_->retire();
    if (container_) {
        // The click that closed the sheet may still be on its way out of it.
        mvdesign::MVSheetContainer* old = container_;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    container_ = nullptr;
    sheet_ = nullptr;
}

void SheetLayer::place() {
    scrim_->setGeometry(rect());
    if (!container_) return;
    const int sheetWidth = container_->width();
    const int wanted = container_->hasHeightForWidth() ? container_->heightForWidth(sheetWidth)
                                                       : container_->sizeHint().height();
    const int sheetHeight = std::min(wanted, maximumSheetHeight());
    container_->setGeometry((width() - sheetWidth) / 2,
                            std::min(topMargin, std::max(0, height() - sheetHeight)), sheetWidth,
                            sheetHeight);
}

bool SheetLayer::event(QEvent* event) {
    // The sheet's content asks for another height (a list shown or hidden,
    // a note that appeared), or the window became compact or regular. Or
    // the layer shows, maybe long after the sheet was presented under a
    // hidden overlay: only now is the sheet laid out at its width, and it
    // is measured again before it is first drawn.
    if (event->type() == QEvent::LayoutRequest || event->type() == mvdesign::environmentChangeEvent() ||
        event->type() == QEvent::Show)
        place();
    return QWidget::event(event);
}

void SheetLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

}  // namespace mvfeatures
