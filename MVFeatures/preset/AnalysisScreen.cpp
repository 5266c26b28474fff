/*
 * Builds and updates the disk analysis page. Clicks, hovers and store changes don't touch the
 * widgets directly: they change the interface state or the store, which asks the render queue for
 * a new pass. In that pass `build()` makes one model from the store's state, the interface state
 * and the sort, and `render()` hands it to the toolbar, then to either the state panel or the map,
 * legend and aside. The toolbar, map and aside share one interface state, owned by the content and
 * reached through the binding it gives them. Crumbs, legend chips and the state panel are replaced
 * only when their data differs.
 */
#include "MVFeatures/preset/AnalysisScreen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <mutex>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVHoverTracker.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/D2Hatch.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/preset/AnalysisAside.h"
#include "MVFeatures/preset/AnalysisTreemap.h"
#include "MVFeatures/preset/GroupedList.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::preset::AnalysisUI;
using mvcore::preset::AnalysisViewModel;
using mvcore::preset::AppStore;
using mvcore::preset::CrumbModel;

namespace {

// A toolbar button is read as a button named by its label; the current
// crumb carries the selected state.
class AnalysisHoverElement final : public QAccessibleWidget {
public:
    explicit AnalysisHoverElement(AnalysisHoverBody* body) : QAccessibleWidget(body, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // The label is a child widget that the base class would report. With no children, a screen
    // reader meets one button with one name instead of a button holding a text or an icon.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = body()->isSelected();
        return state;
    }
    // Replaces the base class's list, so a focusable button doesn't also offer Qt's set-focus
    // action; `doAction()` ignores any name but press.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // `click()` emits the same `clicked` signal as the mouse, so the handlers connected to the
        // button serve both.
        if (action == pressAction() && body()->isEnabled()) body()->click();
    }

private:
    // The cast holds because `analysisHoverInterface()` makes this element only after a
    // `qobject_cast` to the same class.
    AnalysisHoverBody* body() const { return static_cast<AnalysisHoverBody*>(widget()); }
};

// Qt asks with the object's own class name first and then with the name of each base class.
// Comparing against the object's meta-object answers only the first question, so a subclass with
// its own meta-object is still matched, under its own name.
QAccessibleInterface* analysisHoverInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* body = qobject_cast<AnalysisHoverBody*>(object)) return new AnalysisHoverElement(body);
    return nullptr;
}

// Every button constructor calls this and the first call does the work. The kit's setup goes first
// because Qt consults the factory installed last before the others, which puts this one ahead of
// any that setup adds.
void installAnalysisHoverAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        installKitAccessibility();
        QAccessible::installFactory(analysisHoverInterface);
    });
}

constexpr int analysisCrumbHeight = 22;
constexpr int analysisCrumbPadding = 6;
constexpr int analysisTrailLeading = 8;

// The font must be set before the size is taken, since the current crumb's semibold text is wider.
// A label 40 wide gives a button of 40 + 2 * 6 = 52 by 22. The label is made without a parent; the
// button's constructor adopts it.
AnalysisHoverBody* analysisCrumb(const CrumbModel& crumb, QWidget* parent) {
    auto* label = new MVText(crumb.name);
    label->setFont(MVFont::system(12, crumb.isCurrent ? QFont::DemiBold : QFont::Normal));
    label->setColor(crumb.isCurrent ? MVColorToken::text : MVColorToken::text2);
    label->setFixedSize(label->sizeHint());
    auto* body = new AnalysisHoverBody(AnalysisHoverButtonStyle{5}, label, parent);
    body->setFixedSize(label->width() + 2 * analysisCrumbPadding, analysisCrumbHeight);
    body->setAccessibleName(crumb.name);
    body->setSelected(crumb.isCurrent);
    return body;
}

// Awaits the reveal and drops its outcome: the page has nothing to say
// about an item that is missing or a file manager that is not there.
QCoro::Task<> analysisRevealBody(std::shared_ptr<mvcore::FileActionsService> fileActions, QStringList paths) {
    // Both parameters are taken by value, so they live in the coroutine's frame: the shared
    // pointer keeps the service alive while the call is suspended, even if the page is gone by
    // then.
    const mvcore::FileActionOutcome outcome = co_await fileActions->revealInFinder(std::move(paths));
    (void)outcome;
}

}  // namespace

// ---- AnalysisHoverBody

AnalysisHoverBody::AnalysisHoverBody(AnalysisHoverButtonStyle style, QWidget* label, QWidget* parent)
    : QAbstractButton(parent), style_(style), label_(label), hover_(new MVHoverTracker(this)) {
    // Done before the button can be asked for its accessible interface, so the factory is already
    // in place.
    installAnalysisHoverAccessibility();
    label_->setParent(this);
    // Without this the label, which covers much of the button, would receive the presses meant for
    // it.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // There is no focus look of its own: a Tab stop shows the design
    // system's ring, for focus the keyboard gave it.
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = mvHasKeyboardFocus(this) && isEnabled(),
                           .cornerRadius = style_.radius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

bool AnalysisHoverBody::hovering() const {
    return hover_->hovering() && isEnabled();
}

// Bare label size, with no padding. Buttons that need room around the label get it from a fixed
// size set by their maker, as the Up button and the crumbs do.
QSize AnalysisHoverBody::sizeHint() const {
    return label_->sizeHint();
}

// Draws the fill alone; the label is a child widget and paints itself on top.
void AnalysisHoverBody::paintEvent(QPaintEvent*) {
    if (!hovering()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(MVShape::roundedRectangle(style_.radius).path(QRectF(rect())),
                     MVAdaptiveStyle{MVColorToken::hover}.resolve(this));
}

// The label keeps its own size and is only centred. An 18 by 18 chevron in the 28 by 24 Up button
// lands at (5, 3).
void AnalysisHoverBody::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    const QSize shown = label_->size();
    label_->move((width() - shown.width()) / 2, (height() - shown.height()) / 2);
}

void AnalysisHoverBody::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // `hovering()` also depends on the enabled state, so the fill must be redrawn when that flips
    // under a pointer that doesn't move.
    if (event->type() == QEvent::EnabledChange) update();
}

// ---- AnalysisLegendChip

AnalysisLegendChip::AnalysisLegendChip(const QString& name, MVColorToken color, bool secondary,
                                       QWidget* parent)
    : QWidget(parent), name_(name), color_(color), secondary_(secondary) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 0, 0);  // the swatch's 10 and the spacing of 6
    row->setSpacing(0);
    text_ = new MVText(name, this);
    text_->mvText(MVTextStyle::caption).setColor(secondary ? MVColorToken::text2 : MVColorToken::text);
    // Fixed before the row is measured, so the chip's width is 16 plus the text's: a text 50 wide
    // gives a chip of 66.
    text_->setFixedSize(text_->sizeHint());
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // Its ideal size, whatever the room.
    setFixedSize(row->sizeHint());
}

void AnalysisLegendChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 2.0 keeps the half pixel: in a chip 15 high the swatch starts at 2.5.
    const QRectF swatch(0, (height() - 10) / 2.0, 10, 10);
    painter.fillPath(MVShape::roundedRectangle(3).path(swatch), MVAdaptiveStyle{color_}.resolve(this));
}

// ---- AnalysisToolbar

AnalysisToolbar::AnalysisToolbar(AnalysisUIBinding ui, QWidget* parent)
    : ChromeBox(parent), ui_(std::move(ui)) {
    setFill(MVColorToken::toolbar);
    setSeparator(Edge::bottom);
    setFixedHeight(contentHeight + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 matches the extra pixel of height, so the controls are centred in the
    // 52 above the separator.
    row->setContentsMargins(20, 0, 16, 1);
    row->setSpacing(8);

    auto* chevron = new MVIconView(MVIcon::chevron_left, 18, MVColorToken::text, false);
    chevron->setFixedSize(18, 18);
    up_ = new AnalysisHoverBody(AnalysisHoverButtonStyle{6}, chevron, this);
    up_->setFixedSize(28, 24);
    up_->setToolTip(localized("Up one level"));
    up_->setAccessibleName(localized("Up one level"));
    up_->setGraphicsEffect(new QGraphicsOpacityEffect(up_));
    // Changes only the interface state. The toolbar's own look follows when `render()` receives
    // the rebuilt model.
    connect(up_, &QAbstractButton::clicked, this, [this] { ui_.update([](AnalysisUI& ui) { ui.up(); }); });
    row->addWidget(up_, 0, Qt::AlignVCenter);

    title_ = new MVText(localized("Disk Analysis"), this);
    title_->mvText(MVTextStyle::headline).setColor(MVColorToken::text);
    title_->setFixedSize(title_->sizeHint());
    mvAccessibilityHeading(title_);
    row->addWidget(title_, 0, Qt::AlignVCenter);

    // The trail takes the room left and is cut at its right edge rather
    // than pushing the usage away: its row keeps its ideal size inside.
    trail_ = new QWidget(this);
    trail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mvAccessibilityContainer(trail_, localized("Breadcrumb"));
    // The row is in no layout of the trail's, which lets it be wider than its parent;
    // `placeTrail()` sets its geometry by hand.
    trailRow_ = new QWidget(trail_);
    trailLayout_ = new QHBoxLayout(trailRow_);
    trailLayout_->setContentsMargins(0, 0, 0, 0);
    trailLayout_->setSpacing(2);
    row->addWidget(trail_, 1);

    usage_ = new MVText(QString(), this);
    usage_->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    row->addWidget(usage_, 0, Qt::AlignVCenter);
}

void AnalysisToolbar::render(const AnalysisViewModel& model) {
    up_->setEnabled(!model.atRoot);
    // The cast relies on the opacity effect the constructor installed on this button; putting
    // another kind of effect there would break it.
    static_cast<QGraphicsOpacityEffect*>(up_->graphicsEffect())
        ->setOpacity(model.atRoot ? disabledOpacity : 1.0);
    renderCrumbs(model.crumbs);
    // A size of "12 GB" and a percentage of "8%" read as "12 GB · 8% of used space". The fixed
    // size is taken after the text is set, so the trail gets exactly what is left.
    usage_->setText(model.nodeSize + QStringLiteral(" · ") + model.nodePercent +
                    QStringLiteral(" of used space"));
    usage_->setFixedSize(usage_->sizeHint());
}

void AnalysisToolbar::renderCrumbs(const std::vector<CrumbModel>& crumbs) {
    // An unchanged trail keeps its buttons, and with them hover and keyboard focus.
    if (crumbs == shownCrumbs_ && !crumbs_.empty()) return;
    shownCrumbs_ = crumbs;
    // Widgets and layout items are released separately: deleting a layout item leaves its widget
    // alive, and `deleteLater()` frees the widget once control is back in the event loop.
    for (QWidget* old : separators_) old->deleteLater();
    for (QWidget* old : crumbs_) {
        old->hide();
        old->deleteLater();
    }
    while (QLayoutItem* item = trailLayout_->takeAt(0)) delete item;
    separators_.clear();
    crumbs_.clear();
    for (const CrumbModel& crumb : crumbs) {
        if (crumb.showsSeparator) {
            auto* chevron = new MVIconView(MVIcon::chevron_right, 15, MVColorToken::text3, false, trailRow_);
            chevron->setFixedSize(15, 15);
            trailLayout_->addWidget(chevron, 0, Qt::AlignVCenter);
            separators_.push_back(chevron);
        }
        AnalysisHoverBody* button = analysisCrumb(crumb, trailRow_);
        // Copied out because `crumb` refers to an element of the caller's model, which the click
        // handler may outlive.
        const int index = crumb.index;
        connect(button, &QAbstractButton::clicked, this,
                [this, index] { ui_.update([index](AnalysisUI& ui) { ui.goToCrumb(index); }); });
        trailLayout_->addWidget(button, 0, Qt::AlignVCenter);
        crumbs_.push_back(button);
    }
    // Widgets made under a visible parent start hidden, and a layout counts hidden widgets as
    // empty. They have to be shown before `placeTrail()` reads the row's size hint.
    for (QWidget* crumb : crumbs_) crumb->show();
    for (QWidget* chevron : separators_) chevron->show();
    placeTrail();
}

// In a trail 52 high, a row 22 high sits at x 8, y (52 - 22) / 2 = 15. The width is the ideal one
// even when the trail is narrower; the parent clips the rest.
void AnalysisToolbar::placeTrail() {
    const QSize ideal = trailLayout_->sizeHint();
    trailRow_->setGeometry(analysisTrailLeading, (trail_->height() - ideal.height()) / 2, ideal.width(),
                           ideal.height());
}

void AnalysisToolbar::resizeEvent(QResizeEvent* event) {
    ChromeBox::resizeEvent(event);
    placeTrail();
}

// ---- AnalysisContent

const QString& AnalysisContent::hintText() {
    static const QString text = localized(
        "Click to see details, double-click to open a folder. A large folder shows where space goes; it "
        "isn’t a "
        "suggestion to remove it.");
    return text;
}

const QString& AnalysisContent::looseFilesText() {
    static const QString text = localized("Loose files and small items");
    return text;
}

AnalysisContent::AnalysisContent(AppStore& store, bool compact, QWidget* parent)
    : QWidget(parent),
      store_(store),
      ui_(store.state().viewState),
      viewState_(store.state().viewState),
      compact_(compact) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    toolbar_ = new AnalysisToolbar(uiBinding(), this);
    stack_->addWidget(toolbar_);
    body_ = buildBody();
    stack_->addWidget(body_, 1);

    // Comes after the widgets because `render()` writes to them. Until this assignment `binding_`
    // is null, and `setUI()` and `setCompact()` just store their value.
    binding_ = bindToStore<AnalysisContentModel>(
        this, store_, [this](const AppStore& from) { return build(from); },
        [this](const AnalysisContentModel& value) { render(value); });
    // The store does not relay the sorts' changes; the rows' order follows
    // them.
    connect(&store_.tableSorts(), &mvcore::TableSortSession::changed, binding_, &StoreRenderQueue::request);
}

// The getter returns a reference to `ui_`, so holders read the latest value, even one not rendered
// yet. Both functions capture this object and must not be used after it is destroyed.
AnalysisUIBinding AnalysisContent::uiBinding() {
    return {[this]() -> const AnalysisUI& { return ui_; }, [this](AnalysisUI ui) { setUI(std::move(ui)); }};
}

void AnalysisContent::setUI(AnalysisUI ui) {
    // An equal value ends here, so writing the same hover or selection again asks for no render.
    if (ui == ui_) return;
    ui_ = std::move(ui);
    if (binding_ != nullptr) binding_->request();
}

void AnalysisContent::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    if (binding_ != nullptr) binding_->request();
}

AnalysisContentModel AnalysisContent::build(const AppStore& store) {
    const mvcore::preset::AppState& state = store.state();
    // Another view state starts the page again; the first render keeps the
    // value the page was made with.
    if (state.viewState != viewState_) {
        // Must happen before the view model is made from `ui_` below. It assigns directly because
        // `setUI()` would request another render from inside this one.
        viewState_ = state.viewState;
        ui_ = AnalysisUI(state.viewState);
    }
    const std::optional<mvcore::TableSort> sort =
        store_.tableSorts().sort(mvcore::ResultTable::analysis, std::nullopt);
    return {AnalysisViewModel(state, ui_, sort), ui_, compact_};
}

QWidget* AnalysisContent::buildBody() {
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QWidget(body);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(20, 16, 16, 12);
    stack->setSpacing(10);
    treemap_ = new AnalysisTreemap(store_, uiBinding(), column);
    // The map alone stretches, so a legend that wraps onto more lines takes its height from the
    // map.
    stack->addWidget(treemap_, 1);
    legend_ = new QWidget(column);
    // The flow becomes the legend's layout through its parent argument; `renderLegend()` and
    // `legendChips()` reach it again with `legend_->layout()`.
    new D2Flow(16, 6, legend_);
    mvAccessibilityCombined(legend_, localized("Legend"));
    stack->addWidget(legend_);
    hint_ = buildHint(column);
    stack->addWidget(hint_);
    row->addWidget(column, 1);

    aside_ = new AnalysisAside(
        store_, uiBinding(), store_.tableSorts(), [this](const QString& path) { exclude(path); },
        [this](const QString& path) { reveal(path); }, body);
    row->addWidget(aside_);
    return body;
}

QWidget* AnalysisContent::buildHint(QWidget* parent) {
    auto* hint = new QWidget(parent);
    auto* row = new QHBoxLayout(hint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2, false, hint), 0, Qt::AlignTop);
    auto* text = new MVText(hintText(), hint);
    text->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    cssLineBox(*text, 12, QFont::Normal);
    wrapping(*text);
    row->addWidget(text, 1, Qt::AlignTop);
    return hint;
}

// The toolbar is updated in both cases. While a state panel shows, the map, legend and aside are
// left as they were behind the hidden body, and the next render without a state brings them up to
// date. The focus chain comes last because the steps before it may replace widgets.
void AnalysisContent::render(const AnalysisContentModel& value) {
    shown_ = value;
    toolbar_->render(value.model);
    renderState(value.model.stateView);
    if (value.model.stateView) return;
    treemap_->render();
    renderLegend(value.model.legend);
    aside_->render(value.model, MVSize::Panel::aside(value.compact));
    chainFocus();
}

void AnalysisContent::chainFocus() {
    // Widgets made as the page renders would otherwise join the end of the
    // Tab chain: it runs toolbar, map, list, details, as the page reads.
    std::vector<QWidget*> order{toolbar_->upButton()};
    order.insert(order.end(), toolbar_->crumbs().begin(), toolbar_->crumbs().end());
    for (TreemapCell* cell : treemap_->cells()) order.push_back(cell);
    for (QWidget* stop : aside_->focusOrder()) order.push_back(stop);
    // Each call places the second widget right after the first, so the pairs must be linked from
    // front to back. For Up, A and B the calls are (Up, A) and (A, B); with Up alone there are
    // none.
    for (std::size_t index = 1; index < order.size(); ++index)
        QWidget::setTabOrder(order[index - 1], order[index]);
}

void AnalysisContent::renderState(const std::optional<mvcore::StateViewModel>& state) {
    body_->setVisible(!state.has_value());
    // An equal state keeps its panel and the focus on its button. The second test makes sure the
    // panel really matches: present with a state, absent without one.
    if (state == shownState_ && (stateView_ != nullptr) == state.has_value()) return;
    shownState_ = state;
    if (stateView_ != nullptr) {
        stack_->removeWidget(stateView_);
        stateView_->hide();
        stateView_->deleteLater();
        stateView_ = nullptr;
    }
    if (!state) return;
    const MVIcon icon = state->icon ? iconNamed(*state->icon) : MVIcon::dashboard;
    // Copied for the button's handler, since `state` belongs to the model being rendered. Without
    // an action the button does nothing.
    const std::optional<mvcore::ViewAction> action = state->action;
    stateView_ = new D2StateView(
        icon, state->title, state->text, state->button,
        [this, action] {
            if (action) store_.perform(*action);
        },
        this);
    stack_->addWidget(stateView_, 1);
}

void AnalysisContent::renderLegend(const std::vector<mvcore::AnalysisLegendItem>& legend) {
    // The flag tells "never rendered" from "unchanged". `shownLegend_` starts empty, so without it
    // an empty first legend would return here and the loose files chip would never be added.
    if (legendShown_ && legend == shownLegend_) return;
    legendShown_ = true;
    shownLegend_ = legend;
    QLayout* flow = legend_->layout();
    // `legendChips()` returns its own vector, so taking chips out of the layout doesn't disturb
    // the loop.
    for (AnalysisLegendChip* chip : legendChips()) {
        flow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    for (const mvcore::AnalysisLegendItem& item : legend)
        flow->addWidget(new AnalysisLegendChip(item.name, d2ChartToken(item.color), false, legend_));
    // Not an item of the model's legend, so it is added after them each time: three items give
    // four chips.
    flow->addWidget(new AnalysisLegendChip(looseFilesText(), MVColorToken::c8, true, legend_));
}

std::vector<AnalysisLegendChip*> AnalysisContent::legendChips() const {
    std::vector<AnalysisLegendChip*> chips;
    QLayout* flow = legend_->layout();
    for (int index = 0; index < flow->count(); ++index) {
        if (auto* chip = qobject_cast<AnalysisLegendChip*>(flow->itemAt(index)->widget()))
            chips.push_back(chip);
    }
    return chips;
}

void AnalysisContent::exclude(const QString& path) {
    store_.exclude({path}, QStringLiteral("Disk Analysis"));
}

void AnalysisContent::reveal(const QString& path) {
    // A QCoro task starts when it is called and runs on after its handle is dropped, so nothing
    // waits for the file manager here.
    static_cast<void>(analysisRevealBody(store_.services().fileActions, QStringList{path}));
}

// ---- AnalysisScreen

AnalysisScreen::AnalysisScreen(AppStore& store, QWidget* parent) : ChromeBox(parent) {
    setFill(MVColorToken::surface);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // Takes the width class known at construction; later changes arrive through `event()`.
    content_ = new AnalysisContent(store, mvCompactWidth(this), this);
    stack->addWidget(content_);
}

bool AnalysisScreen::event(QEvent* event) {
    forwardWidthClass(event, this, [this](bool compact) {
        // `content_` stays null until the constructor has made it, and events can reach the widget
        // before that.
        if (content_ != nullptr) content_->setCompact(compact);
    });
    return ChromeBox::event(event);
}

}  // namespace mvfeatures::preset
