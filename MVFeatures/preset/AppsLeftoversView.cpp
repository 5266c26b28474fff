/*
 * Draws the list of files left by removed applications and turns clicks and keys on it into
 * changes of shared state. `render` first lets `showsSectionData` settle whether the list or a
 * state view is up; only with a list do the rows, the inspector and the bottom bar follow, each
 * compared with what it last showed and replaced where it differs. Input never alters these
 * widgets directly: it goes to the store or through the `AppsUIBinding`, and the view changes when
 * `render` gets a new model. Inspector and bar are replaced whole rather than updated, so keyboard
 * focus is noted before the old widget goes and given to the new one.
 */
#include "MVFeatures/preset/AppsLeftoversView.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroTask>

#include <mutex>
#include <utility>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/kit/ToneColor.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/preset/AppsDetailPanel.h"
#include "MVFeatures/preset/AppsFocus.h"
#include "MVFeatures/preset/GroupedList.h"
#include "MVFeatures/sections/AppsCells.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::ResultTable;
using mvcore::ResultTableColumn;
using mvcore::preset::AppStore;
using mvcore::preset::AppsUI;
using mvcore::preset::AppsViewModel;
using mvcore::preset::LeftoverInspectorModel;
using mvcore::preset::LeftoverRowModel;

namespace {

// Both parameters are taken by value on purpose: the coroutine frame then owns the service pointer
// and the paths across the `co_await`, even if the inspector whose button started it has been
// replaced meanwhile.
QCoro::Task<> revealLeftover(std::shared_ptr<mvcore::FileActionsService> fileActions, QStringList paths) {
    // Whatever the file manager could show, there is nothing to tell.
    const mvcore::FileActionOutcome outcome = co_await fileActions->revealInFinder(std::move(paths));
    (void)outcome;
}

// The disclosure reads as a button named "Contents" whose value says
// whether the list is open.
class AppsDisclosureElement : public QAccessibleWidget {
public:
    explicit AppsDisclosureElement(AppsContentsDisclosure* button)
        : QAccessibleWidget(button, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // The name is given in mixed case here because the button's own text is the capitalised
    // caption that gets painted. Kinds other than name and value fall through to the base class.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return QStringLiteral("Contents");
        if (kind == QAccessible::Value)
            return button()->isOpen() ? QStringLiteral("expanded") : QStringLiteral("collapsed");
        return QAccessibleWidget::text(kind);
    }
    // `expanded` and `collapsed` are set as opposites from the same flag, so exactly one of them
    // holds at a time.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = button()->isOpen();
        state.collapsed = !button()->isOpen();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Going through `click()` emits `clicked` as a pointer press does, so assistive technology
    // takes the same path to the flip callback. Other action names are ignored.
    void doAction(const QString& action) override {
        if (action == pressAction()) button()->click();
    }

private:
    // The cast needs no check because the constructor accepts nothing but an
    // `AppsContentsDisclosure`.
    AppsContentsDisclosure* button() const { return static_cast<AppsContentsDisclosure*>(widget()); }
};

// Qt asks a factory first with the object's own class name and then with those of its base
// classes. The name test answers the first question only; null leaves the object to other
// factories.
QAccessibleInterface* appsDisclosureInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* button = qobject_cast<AppsContentsDisclosure*>(object))
        return new AppsDisclosureElement(button);
    return nullptr;
}

// Each disclosure calls this from its constructor, and the once flag lets only the first call
// register the factory.
void installAppsDisclosureAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(appsDisclosureInterface); });
}

MVCheckState leftoverCheck(mvcore::CheckState check) {
    // A mixed check shows an empty box.
    return check == mvcore::CheckState::on ? MVCheckState::on : MVCheckState::off;
}

}  // namespace

// Shared by the table rows, which pass a caption font, and the inspector, which passes a larger
// one. Icon and text take one colour token from the tone, and a text too long for its space is cut
// at its right end.
QWidget* appsMatchLabel(const QString& icon, mvcore::Tone tone, const QString& text, const QFont& font) {
    const MVColorToken color = toneColor(tone);
    MVText* label = appsText(text);
    label->setFont(font);
    label->setColor(color);
    label->setElideMode(Qt::ElideRight);
    label->setLineAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return appsRowOf({new MVIconView(iconNamed(icon), 15, color, false), label}, 4, Qt::AlignVCenter, label);
}

// ---- AppsContentsDisclosure

AppsContentsDisclosure::AppsContentsDisclosure(bool open, std::function<void()> flip, QWidget* parent)
    : QAbstractButton(parent), open_(open) {
    // Comes first so that the factory is in place before anything can ask for this button's
    // accessible interface.
    installAppsDisclosureAccessibility();
    setText(QStringLiteral("CONTENTS"));
    setFont(MVFont::system(11, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click leaves `open_` as it is. The callback changes the screen's state, and the inspector
    // built for the changed model brings a new disclosure with the new value. An empty callback
    // makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [flip = std::move(flip)] {
        if (flip) flip();
    });
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = mvHasKeyboardFocus(this),
                           .cornerRadius = 4,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

// Chevron, a gap of 2 and the caption, rounded up so that the last letter is not cut: a caption
// 58.3 wide gives 15 + 2 + 59 = 76. `paintEvent` starts the text at the same 17, so the two must
// change together.
QSize AppsContentsDisclosure::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {chevronSize + 2 + qCeil(metrics.horizontalAdvance(text())), chevronSize};
}

void AppsContentsDisclosure::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = MVColor::text().resolve(this);
    const QRectF chevron(0, (height() - chevronSize) / 2.0, chevronSize, chevronSize);
    painter.save();
    // Rotation acts about the painter's origin, so the origin is moved to the chevron's centre and
    // back. Without this the open chevron would swing around the widget's corner. A positive angle
    // turns clockwise in Qt, which points the right chevron down, and the restore keeps the
    // caption upright.
    painter.translate(chevron.center());
    painter.rotate(open_ ? 90 : 0);
    painter.translate(-chevron.center());
    MVIconView::paint(painter, MVIcon::chevron_right, chevron, color, false);
    painter.restore();
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(chevronSize + 2, 0, width() - chevronSize - 2, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- AppsLeftoverInspector

AppsLeftoverInspector::AppsLeftoverInspector(const LeftoverInspectorModel& model, bool compact,
                                             std::function<void()> flipContents, std::function<void()> reveal,
                                             std::function<void()> exclude, QWidget* parent)
    : D2Inspector(MVSize::Panel::aside(compact), 14, {}, parent), model_(model) {
    setPanelWidth(int(MVSize::Panel::aside(compact)));
    setObjectName(QStringLiteral("apps.leftover.inspector"));

    MVText* name = appsWrappedText(model.name, MVTextStyle::headline, MVColorToken::text);
    MVText* meta = appsWrappedText(model.size + QStringLiteral(" \u00B7 modified ") + model.modified,
                                   MVTextStyle::body, MVColorToken::text2);
    QWidget* title = appsColumn({name, meta}, 2);
    mvAccessibilityCombined(title);

    // Creates a heading and records its text in one step, so `headings()` lists them in the order
    // they are built. The "CONTENTS" caption belongs to the disclosure and is not among them.
    const auto heading = [this](const char* text) {
        headings_.push_back(QString::fromUtf8(text));
        return new D2PanelHeading(QString::fromUtf8(text));
    };
    match_ = appsMatchLabel(model.matchIcon, model.matchTone, model.match, MVFont::system(13, QFont::Medium));
    QWidget* reason = appsColumn({heading("WHY IT\u2019S LISTED"), match_,
                                  appsWrappedText(model.reason, MVTextStyle::body, MVColorToken::text)},
                                 4);

    path_ = appsBreakingPath(model.path, MVColorToken::text);
    QWidget* location = appsColumn({heading("LOCATION"), path_}, 4);

    disclosure_ = new AppsContentsDisclosure(model.contentsOpen, std::move(flipContents));
    std::vector<QWidget*> contentsParts{appsRowOf({disclosure_}, 0, Qt::AlignVCenter)};
    // The box and its lines exist only while the contents are open; otherwise `contents_` stays
    // null and `lines_` empty. Opening them later does not fill this inspector but leads to a new
    // one, since `contentsOpen` is part of the compared model.
    if (model.contentsOpen) {
        auto* box = new AppsBorderedBox(6, MVColorToken::sep);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const QString& entry : model.contents) {
            auto* line = new ChromeBox;
            // Every line but the first is set off by a hairline above it.
            if (!lines_.empty()) line->setSeparator(ChromeBox::Edge::top);
            auto* pad = new QHBoxLayout(line);
            pad->setContentsMargins(10, 6, 10, 6);
            pad->addWidget(appsWrappedText(entry, MVTextStyle::caption, MVColorToken::text), 1);
            column->addWidget(line);
            lines_.push_back(line);
        }
        contents_ = box;
        contentsParts.push_back(box);
    }
    QWidget* contents = appsColumn(contentsParts, 6);

    reveal_ =
        new MVButton(QStringLiteral("Show in Finder"), MVButtonStyle{.kind = MVButtonKind::secondary,
                                                                     .size = MVButtonSize::regular,
                                                                     .horizontalPadding = std::nullopt});
    exclude_ =
        new MVButton(QStringLiteral("Exclude from Scans"), MVButtonStyle{.kind = MVButtonKind::secondary,
                                                                         .size = MVButtonSize::regular,
                                                                         .horizontalPadding = std::nullopt});
    exclude_->setToolTip(QStringLiteral("Never scan or suggest this again"));
    // Unlike the flip callback, these two are called without a test for empty, so a caller has to
    // supply both.
    connect(reveal_, &QAbstractButton::clicked, this, [reveal = std::move(reveal)] { reveal(); });
    connect(exclude_, &QAbstractButton::clicked, this, [exclude = std::move(exclude)] { exclude(); });
    // 8 apart; in a narrow inspector the second wraps 8 below the first.
    auto* actions = new QWidget;
    auto* flow = new D2Flow(8, 8, actions);
    flow->addWidget(reveal_);
    flow->addWidget(exclude_);

    // Each block goes in just before the layout's last item, which therefore stays last. If the
    // layout starts with one item, the blocks land at 0 to 4 in the order listed and that item
    // ends at 5. The cast relies on the base class using a `QVBoxLayout`.
    auto* stack = static_cast<QVBoxLayout*>(contentWidget()->layout());
    for (QWidget* block : {title, reason, location, contents, actions})
        stack->insertWidget(stack->count() - 1, block);
    mvAccessibilityContainer(this, QStringLiteral("Leftover details"));
}

// ---- AppsLeftoversView

std::vector<D2Col> AppsLeftoversView::columns(bool compact) {
    // The fixed tracks add up to 168 in a compact window and 194 in a regular one. Of the flexible
    // rest, the item track weighs 2 times the "belonged to" track when compact (1.6 to 0.8) and
    // 2.5 times otherwise (2 to 0.8). The order must match the captions in `buildList` and the
    // cells in `makeRow`.
    if (compact)
        return {D2Col::fixed(14), D2Col::fr(1.6), D2Col::fr(0.8), D2Col::fixed(90), D2Col::fixed(64)};
    return {D2Col::fixed(14), D2Col::fr(2), D2Col::fr(0.8), D2Col::fixed(100), D2Col::fixed(80)};
}

std::vector<qreal> AppsLeftoversView::widths(bool compact, qreal width) {
    return AppsTable::columnWidths(columns(compact), width);
}

AppsLeftoversView::AppsLeftoversView(AppStore& store, const AppsViewModel& model, AppsUIBinding ui,
                                     bool compact, KeyboardListScroll::Clock now, QWidget* parent)
    : QWidget(parent), store_(store), ui_(std::move(ui)), compact_(compact), now_(std::move(now)) {
    // The layout has to exist before `render`, because `buildList` adds the body to it through
    // `layout()`.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    render(model);
}

// Table, headers, slots, inspector and bar all live inside `body_`, so their pointers are dropped
// together with it. The remembered rows and bar model go too; otherwise the next list would be
// compared with widgets that no longer exist and could be left unfilled.
void AppsLeftoversView::clear() {
    detail::discard(body_);
    detail::discard(state_);
    shownState_.reset();
    explanation_ = nullptr;
    table_ = nullptr;
    headers_.clear();
    shownRows_.clear();
    rowsShown_ = false;
    inspectorSlot_ = nullptr;
    inspector_ = nullptr;
    barSlot_ = nullptr;
    bottomBar_ = nullptr;
    shownBar_.reset();
}

// `table_` doubles as the sign that the list is built. The three steps after the early return use
// the table and both slots without checking them, so they may run only once `buildList` has made
// them.
void AppsLeftoversView::render(const AppsViewModel& model) {
    const SectionContent content{.slot = this,
                                 .stateView = state_,
                                 .stateShown = shownState_,
                                 .clear = [this] { clear(); },
                                 .build = [this] { buildList(); }};
    if (!showsSectionData(content, store_, model.leftoverState, true, table_ != nullptr)) return;
    renderRows(model);
    renderInspector(model);
    renderBottomBar(model);
}

// Builds only the frame: an empty table and two empty slots. The render steps fill them, which
// lets later renders replace the contents and keep the frame.
void AppsLeftoversView::buildList() {
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* explanation = new ChromeBox(body_);
    explanation->setSeparator(ChromeBox::Edge::bottom);
    auto* line = new QHBoxLayout(explanation);
    line->setContentsMargins(20, 8, 20, 9);
    line->setSpacing(8);
    line->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2, false), 0, Qt::AlignVCenter);
    MVText* note =
        appsWrappedText(QStringLiteral("Data found for apps that are no longer installed. Possible matches "
                                       "are based on names only and are not selected by default."),
                        MVTextStyle::caption, MVColorToken::text2);
    note->setLineLimit(2);
    line->addWidget(note, 1, Qt::AlignVCenter);
    explanation_ = explanation;
    column->addWidget(explanation);

    auto* middle = new QWidget(body_);
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Every header works on the store's shared sort session. The view does no ordering itself:
    // rows appear in the order the model lists them.
    const auto caption = [this](ResultTableColumn which, const char* label, bool trailing) -> QWidget* {
        auto* header = new ResultSortHeader(store_.tableSorts(), ResultTable::leftovers, which,
                                            QString::fromUtf8(label), std::nullopt, trailing, 11, {});
        headers_.push_back(header);
        return header;
    };
    // The check box column has no caption, so `headers_` runs one behind the columns: "Size" is
    // column 4 but `headers_[3]`. A braced list is evaluated left to right, which keeps the
    // headers in column order.
    std::vector<QWidget*> captions{nullptr, caption(ResultTableColumn::name, "Item", false),
                                   caption(ResultTableColumn::app, "Belonged to", false),
                                   caption(ResultTableColumn::match, "Match", false),
                                   caption(ResultTableColumn::size, "Size", true)};
    // Moving the cursor and opening a row do the same thing, as the inspector follows the current
    // leftover. Select-all passes `true`, so it only adds marks and never clears them.
    const auto current = [this](const QString& path) { setCurrent(path); };
    table_ = new AppsTable(
        columns(compact_), std::move(captions), now_,
        AppsTable::Keys{
            .onMove = current,
            .onToggle = [this](const QString& path) { store_.toggle(path); },
            .onOpen = current,
            .onSelectAll = [this](const std::vector<QString>& paths) { store_.setPaths(paths, true); }},
        nullptr, middle);
    table_->setObjectName(QStringLiteral("apps.leftovers"));
    mvAccessibilityContainer(table_, QStringLiteral("Leftovers"));
    row->addWidget(table_, 1);
    // The slot keeps the inspector's place beside the table, so one can be swapped for another, or
    // the space hidden, without touching the row's layout.
    inspectorSlot_ = new QWidget(middle);
    auto* inspectorBox = new QHBoxLayout(inspectorSlot_);
    inspectorBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(inspectorSlot_);
    column->addWidget(middle, 1);

    barSlot_ = new QWidget(body_);
    auto* barBox = new QVBoxLayout(barSlot_);
    barBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(barSlot_);
    layout()->addWidget(body_);
}

// Writes only the screen's state; the cursor and the inspector follow when `render` runs with it.
// `update` calls the change before it returns, so capturing the path by reference is enough.
void AppsLeftoversView::setCurrent(const QString& path) {
    ui_.update([&path](AppsUI& ui) { ui.leftoverCurrent = path; });
}

void AppsLeftoversView::renderRows(const AppsViewModel& model) {
    std::optional<QString> cursor = ui_.get().leftoverCurrent;
    // Rows are updated in place only if the same paths come in the same order. With a, b, c shown,
    // a new check mark on b replaces row 1 alone, while b, a, c after a sort resets the whole
    // table. `rowsShown_` tells a table never filled from one filled with no rows, so the first
    // render sets the rows even for an empty list.
    bool sameIDs = rowsShown_ && shownRows_.size() == model.leftovers.size();
    for (std::size_t index = 0; sameIDs && index < model.leftovers.size(); ++index)
        sameIDs = shownRows_[index].path == model.leftovers[index].path;
    if (sameIDs) {
        for (std::size_t index = 0; index < model.leftovers.size(); ++index)
            if (shownRows_[index] != model.leftovers[index])
                table_->replaceRow(index, makeRow(model.leftovers[index]));
        table_->setCursor(cursor);
    } else {
        // Both lists are filled in step, so an index means the same leftover in each.
        std::vector<AppsListRow*> rows;
        std::vector<mvcore::ListNavRow> navigation;
        for (const LeftoverRowModel& each : model.leftovers) {
            rows.push_back(makeRow(each));
            navigation.push_back({each.path, each.name, mvcore::ListNavRow::Item{true}});
        }
        table_->setRows(std::move(rows), std::move(navigation), cursor);
    }
    // Stored only after the comparison above, which needs the previous rows.
    shownRows_ = model.leftovers;
    rowsShown_ = true;
}

// The path is copied because the callbacks run long after this call, when the model that `row`
// refers to may be gone. `toggle` serves the check box and the main accessible action alike, so
// both change the same mark in the store.
AppsListRow* AppsLeftoversView::makeRow(const LeftoverRowModel& row) {
    const QString path = row.path;
    const auto toggle = [this, path] { store_.toggle(path); };
    const auto show = [this, path] { setCurrent(path); };
    auto* checkbox =
        new MVCheckbox(leftoverCheck(row.check), row.accessibilityLabel, false, QString(), toggle);

    MVText* name = appsText(row.name);
    name->setFont(MVFont::body());
    name->setElideMode(Qt::ElideRight);
    MVText* location = appsMonoText(row.path, MVColorToken::text2);
    // The end of a path says the most: cut at its head.
    location->setElideMode(Qt::ElideLeft);
    MVText* app = appsText(row.app);
    app->setFont(MVFont::body());
    app->setColor(MVColorToken::text2);
    app->setElideMode(Qt::ElideRight);
    MVText* size = appsText(row.size);
    size->mvText(MVTextStyle::body, true);
    size->setLineAlignment(Qt::AlignRight);

    // One cell for each track of `columns`, in the same order.
    const std::vector<QWidget*> cells{
        appsCell(checkbox, Qt::AlignHCenter), appsColumn({name, location}, 0), appsCell(app),
        appsMatchLabel(row.matchIcon, row.matchTone, row.match, MVFont::caption()),
        appsCell(size, Qt::AlignRight)};
    // Only a full check counts as selected. A mixed one has no value text and offers "Select for
    // Removal", in line with the empty box that `leftoverCheck` gives it.
    const bool on = row.check == mvcore::CheckState::on;
    const QString label =
        QStringList{row.name, row.path, row.app, row.match, row.size}.join(QStringLiteral(", "));
    return new AppsListRow(
        row.isCurrent, rowHeight, show, row.path, cells,
        {.label = label,
         .value = on ? QStringLiteral("Selected for removal") : QString(),
         .actionName = on ? QStringLiteral("Deselect") : QStringLiteral("Select for Removal"),
         .action = toggle,
         .moreActions = {{QStringLiteral("Show Details"), show}}});
}

// Four cases: an equal model keeps the widget and whatever state it holds; no inspector and none
// wanted hides the slot; one no longer wanted is discarded and the slot hidden; anything else
// builds a new inspector, after discarding the old one if there was one.
void AppsLeftoversView::renderInspector(const AppsViewModel& model) {
    const std::optional<LeftoverInspectorModel>& wanted = model.leftoverInspector;
    if (inspector_ != nullptr && wanted && inspector_->model() == *wanted) return;
    if (inspector_ == nullptr && !wanted) {
        inspectorSlot_->setVisible(false);
        return;
    }
    // Must be read while the old inspector still exists. Flipping the contents, for example,
    // replaces the very disclosure that was pressed, and without this the keyboard user would lose
    // their place.
    const FocusPlace focus = focusPlace(inspector_);
    if (inspector_ != nullptr) {
        QWidget* old = inspector_;
        // Cleared before the discard, so `inspector()` does not hand out a widget that is on its
        // way out.
        inspector_ = nullptr;
        detail::discard(old);
    }
    inspectorSlot_->setVisible(wanted.has_value());
    if (!wanted) return;
    // A copy for the button callbacks, which outlive the model passed to this render.
    const QString path = wanted->path;
    // The flip negates the value found at the time of the click, not the one this inspector was
    // built with. The task from `revealLeftover` is dropped on purpose: the coroutine starts at
    // once and runs on without its handle.
    inspector_ = new AppsLeftoverInspector(
        *wanted, compact_,
        [this] { ui_.update([](AppsUI& ui) { ui.leftoverContentsOpen = !ui.leftoverContentsOpen; }); },
        [this, path] { static_cast<void>(revealLeftover(store_.fileActions(), QStringList{path})); },
        [this, path] { store_.exclude({path}, QStringLiteral("Leftovers")); }, inspectorSlot_);
    inspectorSlot_->layout()->addWidget(inspector_);
    // A child added to a parent that is already visible starts out hidden, so it is shown here
    // before it is given the focus.
    inspector_->show();
    restoreFocus(inspector_, focus);
}

// Works like `renderInspector`, except that a bar is always wanted and its model is remembered
// here in `shownBar_`. After `clear` both the bar and that model are empty, so the next render
// builds a bar even if the figures are unchanged.
void AppsLeftoversView::renderBottomBar(const AppsViewModel& model) {
    if (bottomBar_ != nullptr && shownBar_ == model.bottomBar) return;
    shownBar_ = model.bottomBar;
    const FocusPlace focus = focusPlace(bottomBar_);
    if (bottomBar_ != nullptr) {
        QWidget* old = bottomBar_;
        bottomBar_ = nullptr;
        detail::discard(old);
    }
    const mvcore::BottomBarModel& bar = model.bottomBar;
    bottomBar_ = new D2BottomBar(
        bar.selectedHere, bar.selectedAll, bar.reviewLabel, bar.reviewDisabled,
        [this] { store_.openReview(std::nullopt, QStringLiteral("Cleanup")); }, nullptr, barSlot_);
    barSlot_->layout()->addWidget(bottomBar_);
    bottomBar_->show();
    restoreFocus(bottomBar_, focus);
}

// Searches the rows by path, which is also their navigation id. Gives null while a state view
// replaces the table or when the path is not listed. The pointer should not be kept across
// renders, since a changed row is replaced by a new widget.
AppsListRow* AppsLeftoversView::row(const QString& path) const {
    if (table_ == nullptr) return nullptr;
    for (AppsListRow* each : table_->rows())
        if (each->navID() == path) return each;
    return nullptr;
}

}  // namespace mvfeatures::preset
