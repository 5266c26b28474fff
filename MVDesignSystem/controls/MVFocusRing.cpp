#include "MVDesignSystem/controls/MVFocusRing.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>
#include <QtGui/QRegion>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVFocusHandOff.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVInteraction.h"

namespace mvdesign {

class DecorationClient;

// The overlay over a window. A class of its own so that the accessibility
// plug-in of MVIconView.cpp can give it no element: it draws decorations,
// it is nothing to read.
class MVDecorationOverlay : public QWidget {
    Q_OBJECT

public:
    explicit MVDecorationOverlay(QWidget* window);

    static MVDecorationOverlay* of(const QWidget* window);

    void add(DecorationClient* client);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPointer<DecorationClient>> clients_;
};

namespace {

constexpr const char* overlayName = "mvDecorationOverlay";
constexpr const char* sheetProperty = "mvInWindowSheet";
constexpr const char* floatingProperty = "mvFloatingCard";
constexpr const char* clientProperty = "mvDecorationClient";
constexpr const char* clipProperty = "mvClipsDecorations";
// On a widget: whether its focus came from the keyboard (set at each focus
// change and input that decides it). On a window: whether the pointer was
// pressed in it since its last key.
constexpr const char* keyboardFocusProperty = "mvKeyboardFocus";
constexpr const char* pointerUseProperty = "mvPointerInUse";

// How far outside its control a decoration may paint before the overlay has
// painted it once: more than the design's rings (gap and line) and shadows
// (offset and blur) reach. A decoration that reaches further is learned at
// its first paint.
constexpr int leastReach = 8;

// Whether an ancestor cuts what is drawn inside it, decorations included:
// the viewport of a scroll area (content scrolled out of it is out of
// sight), a container marked to, and an in-window sheet. Any other
// container only places its children.
bool clipsDecorations(const QWidget* ancestor) {
    if (ancestor->property(clipProperty).toBool() || ancestor->property(sheetProperty).toBool()) return true;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(ancestor->parentWidget());
    return area != nullptr && area->viewport() == ancestor;
}

// The part of the window where the control's decorations can be seen, in
// window coordinates: the window cut by the ancestors that clip. Nothing
// when the control itself is not drawn: Qt draws a widget only inside every
// ancestor, and a control laid entirely outside one has no ring to show.
QRect visibleArea(const QWidget* control, const QWidget* window) {
    QRect area = window->rect();
    QRect drawn = QRect(control->mapTo(window, QPoint(0, 0)), control->size()) & area;
    for (const QWidget* ancestor = control->parentWidget(); ancestor != nullptr && ancestor != window;
         ancestor = ancestor->parentWidget()) {
        const QRect bounds(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
        drawn &= bounds;
        if (clipsDecorations(ancestor)) area &= bounds;
    }
    return drawn.isEmpty() ? QRect() : area;
}

// Where a decoration can paint, in window coordinates: the shadow's outline
// moved and grown by its blur, the ring's band and line around the bounds,
// and a pixel of antialiasing.
QRect paintedExtent(const QRectF& bounds, const MVControlDecoration& decoration) {
    QRectF extent;
    if (decoration.shadow.isOn) {
        const qreal blur = std::max<qreal>(0, decoration.shadow.radius);
        extent |= bounds.translated(decoration.shadow.offset).adjusted(-blur, -blur, blur, blur);
    }
    if (decoration.ring.isOn) {
        const qreal out = std::max<qreal>(0, decoration.ring.gap) + std::max<qreal>(0, decoration.ring.width);
        extent |= bounds.adjusted(-out, -out, out, out);
    }
    if (extent.isEmpty()) return {};
    return extent.toAlignedRect().adjusted(-1, -1, 1, 1);
}

bool pointerInUse(const QWidget* window) {
    return window->property(pointerUseProperty).toBool();
}

// Records the widget's focus origin, repainting what draws from it.
void setKeyboardFocus(QWidget* widget, bool keyboard) {
    const QVariant recorded = widget->property(keyboardFocusProperty);
    if (recorded.isValid() && recorded.toBool() == keyboard) return;
    widget->setProperty(keyboardFocusProperty, keyboard);
    if (!recorded.isValid()) return;  // the focus event repaints
    widget->update();
    mvUpdateDecoration(widget);
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

// Told of each control whose focus Qt handed on (`mvSetFocusHandOff`).
std::function<void(QWidget*)>& focusHandOff() {
    static std::function<void(QWidget*)> handler;
    return handler;
}

// Tells the hand-off, when one is set, that `lost` lost the focus.
void tellFocusHandOff(QWidget* lost) {
    if (const std::function<void(QWidget*)>& handler = focusHandOff()) handler(lost);
}

constexpr const char* watchName = "mvInactiveFocusWatch";

// Follows the focus of a window while the window is not active. Qt moves it
// then without any focus event: a control disabled meanwhile passes it to
// the next control of the chain unseen, and one hidden keeps it, so that
// the window's return gives it to the control after it. Neither is the
// user's choice, and the first key on return would work it: the focus goes
// back to the window, as it does with the window active, and the hand-off
// is told which control lost it, so that it can give the focus to the
// control it would have chosen had the window stayed active. Lives on its
// window from the window's first deactivation on.
class InactiveFocusWatch final : public QObject {
public:
    static InactiveFocusWatch* of(const QWidget* window) {
        return window->findChild<InactiveFocusWatch*>(QLatin1String(watchName), Qt::FindDirectChildrenOnly);
    }

    // The window goes inactive with its focus where it is.
    static void left(QWidget* window) {
        InactiveFocusWatch* watch = of(window);
        if (watch == nullptr) watch = new InactiveFocusWatch(window);
        watch->held_ = window->focusWidget();
        watch->onLeaving_ = watch->held_;
    }

    // The window is active again; Qt is about to focus the control its
    // focus is on now (or its first, when none can take it).
    void returned() { onReturn_ = window_->focusWidget(); }

    // Whether Qt gives `widget` the focus on the window's return because a
    // move of the program's put it there while the window was inactive.
    bool movedMeanwhile(const QWidget* widget) const {
        return widget != nullptr && widget == onReturn_ && widget != onLeaving_;
    }

    // `widget`, which holds the focus of the inactive window, was hidden.
    void hidden(QWidget* widget) {
        if (window_->isActiveWindow() || window_->focusWidget() != widget || widget->isVisible()) return;
        held_ = nullptr;
        widget->clearFocus();
        // Qt's own pick that goes too is no control the user had.
        if (widget != std::exchange(taken_, nullptr)) tellFocusHandOff(widget);
    }

private:
    explicit InactiveFocusWatch(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(watchName));
        if (QWindow* handle = window->windowHandle())
            connect(handle, &QWindow::focusObjectChanged, this, &InactiveFocusWatch::moved);
    }

    // Emitted whenever the window's focus widget changes, also while the
    // window is not active.
    void moved(QObject* now) {
        QWidget* next = qobject_cast<QWidget*>(now);
        if (next == window_) next = nullptr;
        const QPointer<QWidget> before = std::exchange(held_, next);
        if (window_->isActiveWindow() || !before || before == next) return;
        // A control still shown and enabled lost it to a move of the
        // program's, which stays.
        if (before->isEnabled() && before->isVisible()) return;
        // Qt's own pick that goes in the same change (the rest of a bar
        // disabled with it) passes it on again: no control the user had.
        const bool fromQtsPick = before == taken_;
        // Qt is in the middle of handing it on: taken back once it is done,
        // wherever Qt has put it by then.
        taken_ = next;
        if (next != nullptr && !takingBack_) {
            takingBack_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    takingBack_ = false;
                    QWidget* taken = std::exchange(taken_, nullptr);
                    if (taken != nullptr && window_->focusWidget() == taken) taken->clearFocus();
                },
                Qt::QueuedConnection);
        }
        if (!fromQtsPick) tellFocusHandOff(before);
    }

    QWidget* window_;
    // The window's focus widget, as last seen.
    QPointer<QWidget> held_;
    // Where Qt last moved the focus of a control that went, until it is
    // taken back from there.
    QPointer<QWidget> taken_;
    bool takingBack_ = false;
    QPointer<QWidget> onLeaving_;
    QPointer<QWidget> onReturn_;
};

// Watches the whole application (one per application) for where focus
// comes from: the reason of each focus change, and pointer presses and keys
// in each window. It also takes back the focus Qt hands on by itself.
class FocusOrigin final : public QObject {
public:
    static void install() {
        static QPointer<FocusOrigin> instance;
        auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (instance || application == nullptr) return;
        instance = new FocusOrigin(application);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::FocusOut: {
                // A focused widget disabled or hidden makes Qt move focus on as
                // a Tab would, with the Tab's reason: the widget losing focus is
                // then already disabled or hidden, which a real Tab never leaves.
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
                    (!widget->isEnabled() || !widget->isVisible())) {
                    handingOn_ = true;
                    lost_ = widget;
                } else if (reason == Qt::OtherFocusReason && !widget->isEnabled() && widget->isVisible() &&
                           widget->window()->isActiveWindow()) {
                    // Disabled with the part it stands in, it has nowhere
                    // to hand the focus on to: Qt clears it, and nothing is
                    // focused. The hand-off is told, unless the focus went
                    // somewhere all the same.
                    cleared_ = widget;
                }
                break;
            }
            case QEvent::WindowActivate:
                if (!widget->isWindow()) break;
                if (InactiveFocusWatch* watch = InactiveFocusWatch::of(widget)) watch->returned();
                // A window that holds no focus yet is about to be handed to
                // its first control. A dialog wants that; a main window does
                // not: nothing there is chosen until the user chooses it, and
                // the first Tab then lands on the first control.
                if (widget->focusWidget() == nullptr && qobject_cast<QDialog*>(widget) == nullptr) {
                    unfocusedWindow_ = widget;
                }
                break;
            case QEvent::WindowDeactivate:
                if (widget->isWindow()) InactiveFocusWatch::left(widget);
                break;
            case QEvent::Hide:
                // Only a hidden control that holds its inactive window's
                // focus: Qt moves the focus on from one of an active window.
                if (!widget->isWindow() && widget->window()->focusWidget() == widget &&
                    !widget->window()->isActiveWindow()) {
                    if (InactiveFocusWatch* watch = InactiveFocusWatch::of(widget->window()))
                        watch->hidden(widget);
                }
                break;
            case QEvent::FocusIn: {
                const auto& focus = *static_cast<QFocusEvent*>(event);
                if (focus.reason() == Qt::ActiveWindowFocusReason && unfocusedWindow_ == widget->window()) {
                    handingOn_ = true;
                }
                unfocusedWindow_.clear();
                setKeyboardFocus(widget, cameByKeyboard(widget, focus));
                break;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                widget->window()->setProperty(pointerUseProperty, true);
                QWidget* focused = QApplication::focusWidget();
                if (focused != nullptr && (focused == widget || focused->isAncestorOf(widget))) {
                    setKeyboardFocus(focused, false);
                }
                break;
            }
            case QEvent::KeyPress:
                if (!isModifierKey(static_cast<QKeyEvent*>(event)->key())) {
                    widget->window()->setProperty(pointerUseProperty, false);
                    if (widget == QApplication::focusWidget()) setKeyboardFocus(widget, true);
                }
                break;
            default: break;
        }
        return false;
    }

private:
    explicit FocusOrigin(QApplication* application) : QObject(application) {
        application->installEventFilter(this);
        // Emitted once a focus change has sent its events.
        connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (const QPointer<QWidget> cleared = std::exchange(cleared_, nullptr); cleared && now == nullptr) {
                tellFocusHandOff(cleared);
                return;
            }
            if (!std::exchange(handingOn_, false)) return;
            // Not to the next control, which the user did not choose and
            // which a key would then operate unseen: back to the window.
            if (now != nullptr) now->clearFocus();
            // Whoever handles it chooses where the focus goes from there.
            const QPointer<QWidget> lost = std::exchange(lost_, nullptr);
            if (lost) tellFocusHandOff(lost);
        });
    }

    bool cameByKeyboard(const QWidget* widget, const QFocusEvent& event) const {
        switch (event.reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason: return !handingOn_;
            case Qt::ActiveWindowFocusReason: {
                if (handingOn_) return false;
                // Put there by the program while the window was inactive (a
                // hand-on): as the window is being used.
                const InactiveFocusWatch* watch = InactiveFocusWatch::of(widget->window());
                if (watch != nullptr && watch->movedMeanwhile(widget)) return !pointerInUse(widget->window());
                return widget->property(keyboardFocusProperty).toBool();
            }
            case Qt::ShortcutFocusReason: return true;
            case Qt::MouseFocusReason: return false;
            // Focus given back to the control that had it: as it was then.
            case Qt::PopupFocusReason:
            case Qt::MenuBarFocusReason: return widget->property(keyboardFocusProperty).toBool();
            // The program moved it: as the window is being used.
            default: return !pointerInUse(widget->window());
        }
    }

    bool handingOn_ = false;
    // The control that lost the focus Qt is handing on.
    QPointer<QWidget> lost_;
    // The control whose focus Qt is clearing, disabled with its part.
    QPointer<QWidget> cleared_;
    QPointer<QWidget> unfocusedWindow_;
};

}  // namespace

// Lives on the control: keeps it registered with the overlay of whatever
// window it is in, and tells the overlay when to repaint.
class DecorationClient : public QObject {
public:
    DecorationClient(QWidget* control, std::function<MVControlDecoration()> decoration)
        : QObject(control), control_(control), decoration_(std::move(decoration)) {
        FocusOrigin::install();
        control->setProperty(clientProperty, QVariant::fromValue(static_cast<QObject*>(this)));
        control->installEventFilter(this);
        attach();
    }

    ~DecorationClient() override {
        if (overlay_ && !shown_.isEmpty()) overlay_->update(shown_);
    }

    QWidget* control() const { return control_; }
    MVControlDecoration decoration() const { return decoration_(); }

    // Repaints where the decoration may have been painted since the last
    // request and where it may be painted now: the control's rectangle, as
    // far out as its decoration reaches, never the whole window. The
    // decoration itself is not asked here: the events that call for a
    // repaint also come while the control is being destroyed.
    void repaint() {
        if (!overlay_) return;
        QRect now;
        const QWidget* window = overlay_->parentWidget();
        if (control_->window() == window && control_->isVisibleTo(window)) {
            const QRect bounds(control_->mapTo(window, QPoint(0, 0)), control_->size());
            now = bounds.adjusted(-reach_, -reach_, reach_, reach_) & visibleArea(control_, window);
        }
        const QRect region = now | shown_;
        shown_ = now;
        if (!region.isEmpty()) overlay_->update(region);
    }

    // The overlay painted the decoration over `bounds` out to `extent`.
    void painted(const QRectF& bounds, const QRect& extent) {
        if (extent.isEmpty()) return;
        const QRect inner = bounds.toAlignedRect();
        const int reach = std::max({inner.left() - extent.left(), inner.top() - extent.top(),
                                    extent.right() - inner.right(), extent.bottom() - inner.bottom()});
        if (reach > reach_) {
            reach_ = reach;
            repaint();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ParentChange || (watched == control_ && type == QEvent::Show)) {
            attach();
            repaint();
            return false;
        }
        switch (type) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::HoverEnter:
            case QEvent::HoverLeave:
            case QEvent::EnabledChange:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease: repaint(); break;
            default:
                if (type == environmentChangeEvent()) repaint();
                break;
        }
        return false;
    }

private:
    // Finds (or makes) the overlay of the control's window and watches
    // every ancestor up to it, whose moves, resizes and hiding move or hide
    // the control too.
    void attach() {
        for (const QPointer<QWidget>& ancestor : ancestors_) {
            if (ancestor) ancestor->removeEventFilter(this);
        }
        ancestors_.clear();
        QWidget* window = control_->window();
        if (window == control_) return;
        for (QWidget* ancestor = control_->parentWidget(); ancestor != nullptr;
             ancestor = ancestor->parentWidget()) {
            ancestor->installEventFilter(this);
            ancestors_.append(ancestor);
            if (ancestor == window) break;
        }
        MVDecorationOverlay* overlay = MVDecorationOverlay::of(window);
        if (overlay == nullptr) overlay = new MVDecorationOverlay(window);
        if (overlay != overlay_) {
            repaint();
            shown_ = QRect();
            overlay_ = overlay;
            overlay->add(this);
            repaint();
        }
    }

    QWidget* control_;
    std::function<MVControlDecoration()> decoration_;
    QPointer<MVDecorationOverlay> overlay_;
    QList<QPointer<QWidget>> ancestors_;
    int reach_ = leastReach;
    QRect shown_;  // in the window, as far as the decoration may be painted
};

MVDecorationOverlay::MVDecorationOverlay(QWidget* window) : QWidget(window) {
    setObjectName(QLatin1String(overlayName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    show();
    raise();
}

MVDecorationOverlay* MVDecorationOverlay::of(const QWidget* window) {
    if (window == nullptr) return nullptr;
    return window->findChild<MVDecorationOverlay*>(QLatin1String(overlayName), Qt::FindDirectChildrenOnly);
}

void MVDecorationOverlay::add(DecorationClient* client) {
    clients_.removeIf([](const QPointer<DecorationClient>& each) { return each.isNull(); });
    if (!clients_.contains(client)) clients_.append(client);
}

bool MVDecorationOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Children added later would stack above the overlay.
        if (event->type() == QEvent::ChildAdded) raise();
        // A part built on its own (a screen, a toolbar) is a window until it
        // is placed: its controls made an overlay there, and once it is
        // placed they move to the overlay of the window it is in. This one
        // would stay, covering the part, and be repainted whole, with all
        // beneath it, whenever a child added to the part raised it.
        if (event->type() == QEvent::ParentChange && !parentWidget()->isWindow()) {
            parentWidget()->removeEventFilter(this);
            hide();
            deleteLater();
        }
    }
    return false;
}

namespace {

// The widgets showing in the window marked with `property`: the sheets
// (`mvMarkInWindowSheet`) or the floating cards (`mvMarkFloatingCard`).
QList<QWidget*> shownMarked(QWidget* window, const char* property) {
    QList<QWidget*> marked;
    for (QWidget* each : window->findChildren<QWidget*>()) {
        if (each->property(property).toBool() && each->isVisibleTo(window)) marked.append(each);
    }
    return marked;
}

QList<QWidget*> windowSheets(QWidget* window) {
    return shownMarked(window, sheetProperty);
}

// Where the control's decorations may paint: its visible area less the
// floating cards that lie over it (those it is not inside).
QRegion uncoveredArea(const QWidget* control, const QRect& area, const QList<QWidget*>& cards,
                      const QWidget* window) {
    QRegion region(area);
    for (const QWidget* card : cards) {
        if (card == control || card->isAncestorOf(control)) continue;
        region -= QRect(card->mapTo(window, QPoint(0, 0)), card->size());
    }
    return region;
}

bool isUnderSheet(const QWidget* control, const QList<QWidget*>& sheets) {
    if (sheets.isEmpty()) return false;
    for (const QWidget* sheet : sheets) {
        if (sheet == control || sheet->isAncestorOf(control)) return false;
    }
    return true;
}

void paintShadow(QPainter& painter, const QRectF& bounds, const MVControlShadow& shadow,
                 const QWidget* control, const QRegion& area) {
    const MVShape shape = MVShape::roundedRectangle(shadow.cornerRadius);
    // Only outside the control: the control draws its own face over it.
    QPainterPath outside;
    outside.addRegion(area);
    outside = outside.subtracted(shape.path(bounds));
    QColor color = mvdesign::color(shadow.color).resolve(control);
    color.setAlphaF(color.alphaF() * float(shadow.opacity));
    painter.save();
    painter.setClipPath(outside);
    painter.setPen(Qt::NoPen);
    // The blur as a soft edge: the outline grown by the radius at half the
    // colour, under the outline itself at the full colour.
    const QRectF moved = bounds.translated(shadow.offset);
    QColor soft = color;
    soft.setAlphaF(color.alphaF() / 2);
    painter.fillPath(shape.path(moved, -shadow.radius), soft);
    painter.fillPath(shape.path(moved), color);
    painter.restore();
}

}  // namespace

void paintFocusRing(QPainter& painter, const QRectF& bounds, const MVFocusRingStyle& ring, const QColor& band,
                    const QColor& color) {
    if (!ring.isOn) return;
    const MVShape shape = MVShape::roundedRectangle(ring.cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (ring.gap > 0) {
        painter.setPen(QPen(band, ring.gap, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPath(shape.path(bounds, -ring.gap / 2));
    }
    painter.setPen(QPen(color, ring.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shape.path(bounds, -(ring.gap + ring.width / 2)));
    painter.restore();
}

void MVDecorationOverlay::paintEvent(QPaintEvent* event) {
    QWidget* window = parentWidget();
    // The overlay covers the window, so it takes part in every repaint of
    // anything under it, an animation's frames included: a decoration that
    // cannot reach the repainted region is passed over before anything
    // costly is asked of it (its decoration, the sheets of the window).
    const QRegion damaged = event->region();
    std::optional<QList<QWidget*>> sheets;
    std::optional<QList<QWidget*>> cards;
    struct Shown {
        QWidget* control;
        QRectF bounds;
        QRegion area;
        MVControlDecoration decoration;
    };
    QList<Shown> shown;
    for (const QPointer<DecorationClient>& client : clients_) {
        if (client.isNull()) continue;
        QWidget* control = client->control();
        if (control->window() != window || !control->isVisibleTo(window)) continue;
        const QRect area = visibleArea(control, window);
        if (area.isEmpty() || !damaged.intersects(area)) continue;
        const QRectF bounds(QPointF(control->mapTo(window, QPoint(0, 0))), QSizeF(control->size()));
        MVControlDecoration decoration = client->decoration();
        // Whatever the control makes of its focus, a ring for focus that the
        // keyboard did not give is not drawn; a ring forced on a specimen is.
        if (decoration.ring.isOn && control->hasFocus() && !mvHasKeyboardFocus(control) &&
            mvForcedInteraction(control) != MVInteraction::focus) {
            decoration.ring.isOn = false;
        }
        const QRect extent = paintedExtent(bounds, decoration);
        client->painted(bounds, extent);
        if (!damaged.intersects(extent & area)) continue;
        if (!sheets) sheets = windowSheets(window);
        if (isUnderSheet(control, *sheets)) continue;
        if (!cards) cards = shownMarked(window, floatingProperty);
        shown.append({control, bounds, uncoveredArea(control, area, *cards, window), std::move(decoration)});
    }
    if (shown.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Shown& each : shown) {
        if (each.decoration.shadow.isOn)
            paintShadow(painter, each.bounds, each.decoration.shadow, each.control, each.area);
    }
    for (const Shown& each : shown) {
        const MVFocusRingStyle& ring = each.decoration.ring;
        if (!ring.isOn) continue;
        painter.save();
        painter.setClipRegion(each.area);
        paintFocusRing(painter, each.bounds, ring, MVColor::surface().resolve(each.control),
                       mvdesign::color(ring.color).resolve(each.control));
        painter.restore();
    }
}

void mvFocusRing(QWidget* control, std::function<MVControlDecoration()> decoration) {
    new DecorationClient(control, std::move(decoration));
}

void mvUpdateDecoration(QWidget* control) {
    if (auto* client = static_cast<DecorationClient*>(control->property(clientProperty).value<QObject*>())) {
        client->repaint();
    }
}

namespace {

// Showing, hiding or moving a sheet or a floating card covers or uncovers
// the controls outside it, which see no event of their own.
class CoverWatcher : public QObject {
public:
    explicit CoverWatcher(QWidget* sheet) : QObject(sheet), sheet_(sheet) { sheet->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == sheet_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                  event->type() == QEvent::Move || event->type() == QEvent::Resize))
            repaint();
        return false;
    }

public:
    void repaint() const {
        if (MVDecorationOverlay* overlay = MVDecorationOverlay::of(sheet_->window())) overlay->update();
    }

private:
    QWidget* sheet_;
};

}  // namespace

void mvMarkInWindowSheet(QWidget* sheet) {
    if (sheet->property(sheetProperty).toBool()) return;
    sheet->setProperty(sheetProperty, true);
    (new CoverWatcher(sheet))->repaint();
}

void mvMarkFloatingCard(QWidget* card) {
    if (card->property(floatingProperty).toBool()) return;
    card->setProperty(floatingProperty, true);
    (new CoverWatcher(card))->repaint();
}

void mvClipDecorations(QWidget* container) {
    container->setProperty(clipProperty, true);
    if (MVDecorationOverlay* overlay = MVDecorationOverlay::of(container->window())) overlay->update();
}

bool mvHasKeyboardFocus(const QWidget* control) {
    FocusOrigin::install();
    if (control == nullptr || !control->hasFocus()) return false;
    const QWidget* focused = control;
    while (focused->focusProxy() != nullptr) focused = focused->focusProxy();
    const QVariant recorded = focused->property(keyboardFocusProperty);
    // Focused before anything watched: as the window is being used.
    if (!recorded.isValid()) return !pointerInUse(focused->window());
    return recorded.toBool();
}

void mvSetFocusHandOff(std::function<void(QWidget* lost)> handler) {
    FocusOrigin::install();
    focusHandOff() = std::move(handler);
}

QWidget* mvDecorationOverlay(const QWidget* window) {
    return MVDecorationOverlay::of(window);
}

}  // namespace mvdesign

#include "MVFocusRing.moc"
