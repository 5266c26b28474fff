/*
 * Shows a short illustrated guide in a floating window and keeps that window in line with an
 * access model. The modifier passes changes of showsGuide() to the panel while its content is on
 * screen, and the panel creates or closes the window. A close by the user travels back through
 * onClose_ to the model's dismissGuide(), while a close made by the program reports nothing. To
 * keep the two apart, the panel and the window drop their pointers to each other before they close
 * or report.
 */
#include "MVFeatures/root/FullDiskAccessGuide.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <mutex>
#include <utility>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// Set on a widget whose drawing says nothing to assistive technology: its
// element reports itself invisible and without children.
constexpr const char* hiddenProperty = "mvGuideAccessibilityHidden";

class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    // Keeps the widget's other states and adds the invisible one.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    // The child queries have to agree: a count of 0, no child at any index, and -1 for every
    // lookup.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt offers objects of many kinds to an installed factory. Null means it has no answer and leaves
// the object to the others, so unmarked widgets keep their usual interface. The widget check also
// makes the cast below valid.
QAccessibleInterface* hiddenInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || !object->property(hiddenProperty).toBool())
        return nullptr;
    return new HiddenAccessible(static_cast<QWidget*>(object));
}

// Qt keeps the interface it first creates for an object, so a widget has to be marked before
// anything asks for its interface, which is why the callers here do it during construction.
void hideFromAccessibility(QWidget* widget) {
    static std::once_flag installed;
    // One factory serves all marked widgets, as the property tells them apart, so it is installed
    // once per process, on first use.
    std::call_once(installed, [] { QAccessible::installFactory(hiddenInterface); });
    widget->setProperty(hiddenProperty, true);
}

// The step's number, a digit on an accent circle.
class StepNumber final : public QWidget {
public:
    StepNumber(int number, QWidget* parent) : QWidget(parent), number_(number) {
        setFixedSize(18, 18);
        // The digit needs no element of its own, because the accessible name of the step's text
        // already contains the number.
        hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Colours are resolved for this widget at each paint and not stored, so a repaint is
        // enough to pick up a changed appearance.
        painter.setBrush(MVAdaptiveStyle{MVColorToken::accent}.resolve(this));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(mvdesign::font(MVTextStyle::footnote));
        painter.setPen(MVAdaptiveStyle{MVColorToken::onAccent}.resolve(this));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// An on or off switch of the list: a capsule with its knob.
class SchematicSwitch final : public QWidget {
public:
    SchematicSwitch(bool on, QWidget* parent) : QWidget(parent), on_(on) { setFixedSize(30, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.fillPath(MVShape::capsule().path(bounds),
                         MVAdaptiveStyle{on_ ? MVColorToken::accent : MVColorToken::sepStrong}.resolve(this));
        painter.setPen(Qt::NoPen);
        painter.setBrush(MVAdaptiveStyle{MVColorToken::onAccent}.resolve(this));
        const qreal knob = 14;
        // The knob keeps 2 from the edges. In a width of 30 it starts at 30 - 2 - 14 = 14 when on
        // and at 2 when off; in a height of 18 it leaves 2 above and below.
        const qreal left = on_ ? bounds.width() - 2 - knob : 2;
        painter.drawEllipse(QRectF(left, 2, knob, knob));
    }

private:
    bool on_;
};

// A row of the list, filled with `sel` when it is this application's.
class SchematicRow final : public QWidget {
public:
    // The one flag chooses the icon, its colour, the weight of the name, the switch and the
    // highlight behind the row, so these cannot disagree.
    SchematicRow(const QString& name, bool on, QWidget* parent) : QWidget(parent), on_(on) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(new MVIconView(on ? MVIcon::apps : MVIcon::terminal, 16,
                                      on ? MVColorToken::accentText : MVColorToken::text3, false, this),
                       0, Qt::AlignVCenter);
        row->addWidget(detail::styledText(name, on ? MVTextStyle::bodyStrong : MVTextStyle::body,
                                          MVColorToken::text, false, this),
                       0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(new SchematicSwitch(on, this), 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!on_) return;
        QPainter painter(this);
        painter.fillRect(rect(), MVAdaptiveStyle{MVColorToken::sel}.resolve(this));
    }

private:
    bool on_;
};

// The "+" of the add row, outlined in the accent colour.
class AddMark final : public QWidget {
public:
    explicit AddMark(QWidget* parent) : QWidget(parent) { setFixedSize(22, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        const qreal width = 1.5;
        painter.setPen(QPen(MVAdaptiveStyle{MVColorToken::accent}.resolve(this), width));
        painter.setBrush(Qt::NoBrush);
        // A pen draws centred on its path, so half of the stroke, 0.75, lies outside it; that half
        // is passed on when the path is made.
        painter.drawPath(MVShape::roundedRectangle(4).path(bounds, width / 2));
        painter.setFont(mvdesign::font(MVTextStyle::bodyStrong));
        painter.setPen(MVAdaptiveStyle{MVColorToken::accentText}.resolve(this));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("+"));
    }
};

// Shared by the picture's fill and by the outline laid over it, so that their corners match.
constexpr int schematicRadius = 8;

}  // namespace

// --- the picture ---

FullDiskAccessSchematic::FullDiskAccessSchematic(QWidget* parent) : QWidget(parent) {
    // Marking the picture itself also makes it report no children, so its sample rows are not
    // listed beneath it.
    hideFromAccessibility(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new SchematicRow(QStringLiteral("Terminal"), false, this));
    stack->addWidget(new MVSeparator(false, false, this));
    stack->addWidget(new SchematicRow(QStringLiteral("Morvane"), true, this));
    stack->addWidget(new MVSeparator(false, false, this));

    auto* add = new QWidget(this);
    auto* addRow = new QHBoxLayout(add);
    addRow->setContentsMargins(8, 8, 8, 8);
    addRow->setSpacing(8);
    addRow->addWidget(new AddMark(add), 0, Qt::AlignVCenter);
    addRow->addWidget(detail::styledText(QStringLiteral("Add Morvane here if it is not listed"),
                                         MVTextStyle::footnote, MVColorToken::text2, false, add),
                      0, Qt::AlignVCenter);
    addRow->addStretch(1);
    stack->addWidget(add);
}

void FullDiskAccessSchematic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(schematicRadius);
    // Only the background is drawn here. The rows are child widgets and paint over it, the
    // highlighted one across its full rectangle.
    painter.fillPath(shape.path(bounds), MVAdaptiveStyle{MVColorToken::surface2}.resolve(this));
}

// --- the content ---

FullDiskAccessGuideView::FullDiskAccessGuideView(std::function<void()> close, QWidget* parent)
    : QWidget(parent), close_(std::move(close)) {
    setObjectName(QStringLiteral("live.access.guide"));
    // The texts wrap, so their height depends on the width; fixing the width lets fittingHeight()
    // work out a definite height.
    setFixedWidth(guideWidth);
    mvAccessibilityContainer(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto* title = detail::styledText(mvcore::FullDiskAccessGuide::title(), MVTextStyle::title2,
                                     MVColorToken::text, true, this);
    mvAccessibilityHeading(title);
    stack->addWidget(title);

    // The picture's outline is drawn over its rows, so the highlighted row
    // never covers it.
    auto* picture = new FullDiskAccessSchematic(this);
    stack->addWidget(picture);
    // The outline sits outside the picture's layout and follows its size through an event filter.
    // Being a child of the picture, it is deleted with it.
    class Outline final : public QWidget {
    public:
        explicit Outline(QWidget* picture) : QWidget(picture) {
            // It covers the whole picture, so without this it would take the mouse events meant
            // for the widgets beneath.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            picture->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
                // Raised at every resize, so it stays above the rows whatever their stacking
                // order.
                raise();
            }
            // The event is only watched; returning true would keep the picture from handling its
            // own resize.
            return false;
        }
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            MVBorder{MVShape::roundedRectangle(schematicRadius), MVColorToken::sepStrong, 1}.paint(
                painter, QRectF(rect()), this);
        }
    };
    auto* outline = new Outline(picture);
    hideFromAccessibility(outline);

    auto* steps = new QVBoxLayout;
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(12);
    const QStringList texts = mvcore::FullDiskAccessGuide::steps();
    for (qsizetype index = 0; index < texts.size(); ++index) {
        // The list counts from 0 and the steps from 1, so the text at index 1 gets the circle "2"
        // and is read as "Step 2. " followed by the text.
        const int number = int(index) + 1;
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new StepNumber(number, this), 0, Qt::AlignTop);
        auto* step = detail::styledText(texts[index], MVTextStyle::body, MVColorToken::text, true, this);
        step->setAccessibleName(QStringLiteral("Step ") + QString::number(number) + QStringLiteral(". ") +
                                texts[index]);
        // The stretch gives the text all the width left by the circle, and aligning both to the
        // top keeps the number at the first line of a wrapped text.
        row->addWidget(step, 1, Qt::AlignTop);
        steps->addLayout(row);
    }
    stack->addLayout(steps);

    stack->addWidget(detail::styledText(mvcore::FullDiskAccessGuide::note(), MVTextStyle::caption,
                                        MVColorToken::text2, true, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addStretch(1);
    auto* closeButton =
        new MVButton(mvcore::FullDiskAccessGuide::closeLabel(),
                     MVButtonStyle{MVButtonKind::secondary, MVButtonSize::small, std::nullopt}, this);
    footer->addWidget(closeButton, 0, Qt::AlignVCenter);
    stack->addLayout(footer);
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });
}

// The plain size hint does not take the guide's width into account, so the layout is asked for its
// height at that width whenever it supports this. The window uses the result as its fixed height.
int FullDiskAccessGuideView::fittingHeight() const {
    const QLayout* stack = layout();
    return stack->hasHeightForWidth() ? stack->totalHeightForWidth(guideWidth)
                                      : stack->totalSizeHint().height();
}

void FullDiskAccessGuideView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MVAdaptiveStyle{MVColorToken::sheet}.resolve(this));
}

// --- the window and its owner ---

// A floating tool window with a title and a close button only; it does not
// take the focus from the window the user is in when it shows.
class FullDiskAccessGuidePanel::Window final : public QWidget {
public:
    explicit Window(FullDiskAccessGuidePanel* owner)
        : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
          delegate_(owner) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The window has no parent that would delete it, so closing it has to free it.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Full Disk Access"));
        // The Close button reaches the owner only while it lives.
        const QPointer<FullDiskAccessGuidePanel> weakOwner(owner);
        content_ = new FullDiskAccessGuideView(
            [weakOwner] {
                if (weakOwner) weakOwner->closeFromUser();
            },
            this);
        auto* fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
        fill->addWidget(content_);
        // The window is as large as its content at the guide's width.
        setFixedSize(FullDiskAccessGuideView::guideWidth, content_->fittingHeight());
    }

    // Called before the program closes the window itself, so that closeEvent() finds no owner to
    // inform.
    void clearDelegate() { delegate_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // The owner is copied and the member cleared before the call, so a further close event
        // reports nothing. A destroyed owner reads as null here and is skipped.
        if (const QPointer<FullDiskAccessGuidePanel> owner = delegate_) {
            delegate_ = nullptr;
            owner->windowWillClose();
        }
    }

private:
    QPointer<FullDiskAccessGuidePanel> delegate_;
    FullDiskAccessGuideView* content_ = nullptr;
};

FullDiskAccessGuidePanel::FullDiskAccessGuidePanel(std::function<void()> onClose, QObject* parent)
    : QObject(parent), onClose_(std::move(onClose)) {}

// Closes the window without running onClose_. The window has no parent, so it would otherwise stay
// on screen after its panel.
FullDiskAccessGuidePanel::~FullDiskAccessGuidePanel() {
    dismissWindow();
}

QWidget* FullDiskAccessGuidePanel::window() const {
    return window_.data();
}

// Places the window 24 from the right edge and centred in height. For an area of 1440 x 900 at (0,
// 0) and a window of 400 x 500, x is 1440 - 400 - 24 = 1016 and y is (900 - 500) / 2 = 200. Adding
// the area's own origin makes this hold for a screen that does not start at zero.
QPoint FullDiskAccessGuidePanel::origin(const QRect& available, const QSize& size) {
    return {available.x() + available.width() - size.width() - 24,
            available.y() + (available.height() - size.height()) / 2};
}

void FullDiskAccessGuidePanel::setVisible(bool visible) {
    if (visible) {
        show();
    } else {
        dismissWindow();
    }
}

void FullDiskAccessGuidePanel::show() {
    // A window already open is brought forward where it is, so a place the user has moved it to is
    // kept.
    if (window_) {
        window_->raise();
        return;
    }
    auto* window = new Window(this);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to the first screen when none is primary; with no screen at all the window is
    // shown without being placed.
    if (screen == nullptr && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    // The size is final by now, since the window's constructor fixes it, so the position can be
    // worked out before the window appears.
    if (screen != nullptr) window->move(origin(screen->availableGeometry(), window->size()));
    window_ = window;
    window->show();
    window->raise();
}

// Closes the window on the program's behalf. close() runs closeEvent() before it returns, so both
// pointers are cut first; otherwise windowWillClose() would run onClose_ and report a close the
// user did not make.
void FullDiskAccessGuidePanel::dismissWindow() {
    if (!window_) return;
    Window* window = window_;
    window_ = nullptr;
    window->clearDelegate();
    // Because of its delete-on-close attribute the window is deleted later, from the event loop,
    // so the click on its own Close button can still return through it.
    window->close();
}

// Handles the Close button inside the content. dismissWindow() silences the report from
// closeEvent(), so onClose_ is run here, once. window_ is null by then, and a setVisible(false)
// set off by the callback finds nothing to close.
void FullDiskAccessGuidePanel::closeFromUser() {
    if (!window_) return;
    dismissWindow();
    if (onClose_) onClose_();
}

// Handles a close from the title bar. The window is already closing, so the pointer is just
// dropped before onClose_ runs, and a nested dismissWindow() returns at once.
void FullDiskAccessGuidePanel::windowWillClose() {
    window_ = nullptr;
    if (onClose_) onClose_();
}

// --- the modifier ---

FullDiskAccessGuideModifier::FullDiskAccessGuideModifier(mvcore::LiveAccessModel& access, QWidget* content)
    : QObject(content), access_(&access) {
    const QPointer<mvcore::LiveAccessModel> model(&access);
    // The callback holds a guarded pointer, as the window can be closed after the model is gone.
    panel_ = std::make_unique<FullDiskAccessGuidePanel>([model] {
        if (model) model->dismissGuide();
    });
    connect(&access, &mvcore::LiveAccessModel::changed, this, &FullDiskAccessGuideModifier::accessChanged);
    // The model going away takes its guide with it.
    connect(&access, &QObject::destroyed, this, [this] {
        shown_.reset();
        panel_->setVisible(false);
    });
}

FullDiskAccessGuideModifier::~FullDiskAccessGuideModifier() = default;

// Changes signalled while the content was off screen were ignored, so the current state is fetched
// here. A second call in a row does nothing.
void FullDiskAccessGuideModifier::appeared() {
    if (onScreen_) return;
    onScreen_ = true;
    shown_.reset();
    accessChanged();
}

// Takes the window down without calling dismissGuide(). The model keeps its wish, so the guide
// comes back at the next appeared() if showsGuide() is still true.
void FullDiskAccessGuideModifier::disappeared() {
    if (!onScreen_) return;
    onScreen_ = false;
    shown_.reset();
    panel_->setVisible(false);
}

void FullDiskAccessGuideModifier::accessChanged() {
    if (!onScreen_ || !access_) return;
    const bool shows = access_->showsGuide();
    // An empty shown_ equals neither true nor false, so the first check after a reset always
    // reaches the panel. Later signals with the same answer stop here and do not raise the window
    // again.
    if (shown_ == shows) return;
    // Stored before the panel is called, so a change signalled during that call is compared with
    // the new value.
    shown_ = shows;
    panel_->setVisible(shows);
}

}  // namespace mvfeatures
