/*
 * Shows the developer files as a grouped, sortable list beside an inspector, with a toolbar above
 * and a bottom bar below. DevContent::build() derives one Shown value from the store's state, the
 * local DevUI and the width class, and render() brings the widgets in line with it. Input travels
 * back by two routes: selection and exclusion go to the store, while the cursor, the current item
 * and the open groups change in ui_ through changeUI(). Many handlers read shown_ when they run,
 * so it has to hold the latest value before widgets are built or refreshed. DevScreen wraps the
 * content and passes width changes on to it.
 */
#include "MVFeatures/preset/DevScreen.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/kit/SectionText.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::preset::DevGroupModel;
using mvcore::preset::DevInspectorModel;
using mvcore::preset::DevRowModel;
using mvcore::preset::DevUI;
using mvcore::preset::DevViewModel;

namespace {

const QString developerFiles = QStringLiteral("Developer Files");

// A box whose children stand in a row or a column with nothing around them.
template <class Layout>
Layout* plainLayout(QWidget* box, int spacing) {
    // Constructing the layout on the box installs it there, so the box must not have one yet: Qt
    // does not replace an existing layout this way.
    auto* layout = new Layout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// ---- DevColumns

std::vector<D2Col> DevColumns::columns(bool compact) {
    // The order is checkbox, name, project, modified, size, and DevItemRow lays its cells in the
    // same order, so a change here needs one there and in the sort header. The fixed tracks take
    // 14 + 88 + 64 = 166 when compact and 14 + 100 + 76 = 190 otherwise; name and project share
    // what is left after the gaps, 1.5 to 1 or 1.8 to 1.
    if (compact) return {D2Col::fixed(14), D2Col::fr(1.5), D2Col::fr(1), D2Col::fixed(88), D2Col::fixed(64)};
    return {D2Col::fixed(14), D2Col::fr(1.8), D2Col::fr(1), D2Col::fixed(100), D2Col::fixed(76)};
}

// The sort header and the rows are given the same tracks, which keeps the titles above their
// cells.
std::vector<GridTrack> DevColumns::tracks(bool compact) {
    std::vector<GridTrack> tracks;
    for (const D2Col& column : columns(compact)) tracks.push_back({column.size});
    return tracks;
}

// The list's leading and trailing insets come off first, since the rows keep them free on both
// sides of the tracks.
std::vector<qreal> DevColumns::widths(bool compact, qreal listWidth) {
    return D2Col::widths(columns(compact), listWidth - GroupedList::leading - GroupedList::trailing, gap);
}

// ---- DevGroupRow

DevGroupRow::DevGroupRow(const DevGroupModel& group, const std::vector<GridTrack>& tracks, bool isCursor,
                         std::function<void()> onCheck, std::function<void()> onFlip,
                         std::function<void()> onClick, QWidget* parent)
    : GroupHeaderRow({.key = DevUI::groupNavID(group.id),
                      .name = group.name,
                      .count = group.count,
                      .note = group.effect,
                      .icon = group.icon,
                      .size = group.size,
                      .isOpen = group.isOpen,
                      .check = group.check,
                      .checkLabel = group.accessibilityLabel,
                      .checkDisabled = false},
                     // The chevron fills the inset up to the items' boxes.
                     {.minHeight = minimumHeight, .chevronSpacing = 0, .lineSpacing = 1},
                     {.label = accessibilityText(group),
                      .value = group.isOpen ? localized("Expanded") : localized("Collapsed")},
                     tracks, DevColumns::gap, isCursor, std::move(onCheck), std::move(onFlip),
                     std::move(onClick), parent),
      group_(group) {}

// Joins ready-made strings: name "Caches", count "3", size "1 GB" and effect "Built again" read as
// "Caches, 3, 1 GB. Built again".
QString DevGroupRow::accessibilityText(const DevGroupModel& group) {
    return group.name + QStringLiteral(", ") + group.count + QStringLiteral(", ") + group.size +
           QStringLiteral(". ") + group.effect;
}

// ---- DevItemRow

DevItemRow::DevItemRow(const DevRowModel& row, const std::vector<GridTrack>& tracks, bool isCursor,
                       std::function<void()> onToggle, std::function<void()> onInspect, QWidget* parent)
    : D2Row(row.isCurrent, minimumHeight, MVAdaptiveStyle::clear(), GroupedList::leading,
            GroupedList::trailing, 3, std::move(onInspect), isCursor, row.path, {new QWidget}, parent),
      row_(row),
      grid_(rowGrid(*this)) {
    keepRowHeight(*this, minimumHeight);
    // Anything but on counts as not selected, both for the box and for the value read out below.
    const bool selected = row.check == mvcore::CheckState::on;
    // onToggle is copied here because the accessibility actions at the end of the constructor
    // still need it; that later use is the one that may move it.
    checkbox_ = new MVCheckbox(selected ? MVCheckState::on : MVCheckState::off, row.accessibilityLabel, false,
                               QString(), onToggle);
    // The wrapper fills the track cell and keeps the checkbox centred in it.
    auto* check = new QWidget;
    plainLayout<QHBoxLayout>(check, 0)->addWidget(checkbox_, 0, Qt::AlignCenter);

    path_ = rowPathText(row.path);
    QWidget* name = rowLines({rowText(row.name, MVTextStyle::body, MVColorToken::text), path_}, 1);
    // The hint becomes a second line under the project. Without one the cell has a single line, so
    // no empty line is laid out.
    std::vector<QWidget*> projectLines{rowText(row.project, MVTextStyle::body, MVColorToken::text2)};
    if (!row.hint.isEmpty()) {
        hint_ = rowText(row.hint, MVTextStyle::footnote, MVColorToken::warn);
        projectLines.push_back(hint_);
    }
    // Each inner list is one cell, matched by position to the columns of DevColumns::columns().
    layTracks(grid_, tracks, DevColumns::gap,
              {{check},
               {name},
               {rowLines(projectLines, 1)},
               {rowText(row.modified, MVTextStyle::body, MVColorToken::text2)},
               {rowSizeText(row.size, MVTextStyle::body)}});

    mvAccessibilityListRow(this, accessibilityText(row),
                           selected ? localized("Selected") : localized("Not selected"),
                           itemRowActions(selected, nullptr, std::move(onToggle)), row.isCurrent);
}

// For the name "build", project "shop", modified "yesterday" and size "2 GB" this gives "build,
// shop, modified yesterday, 2 GB". A hint goes in between the project and the modified part.
QString DevItemRow::accessibilityText(const DevRowModel& row) {
    QString text = row.name + QStringLiteral(", ") + row.project;
    if (!row.hint.isEmpty()) text += QStringLiteral(", ") + row.hint;
    return text + QStringLiteral(", modified ") + row.modified + QStringLiteral(", ") + row.size;
}

// ---- DevList

DevList::DevList(mvcore::TableSortSession& sorts, Actions actions, KeyboardListScroll::Clock now,
                 QWidget* parent)
    : GroupedList(localized("Developer files"), groupedListKeys(this, actions), std::move(now), parent),
      sorts_(sorts),
      actions_(std::move(actions)) {}

std::vector<mvcore::ListNavRow> DevList::navRows(const std::vector<DevGroupModel>& groups) {
    return groupedNavRows<DevUI>(groups, [](const DevRowModel&) { return true; });
}

// Null means that the key belongs to no group, which is how the callers below tell an item from a
// group. The result points into groups_, so do not keep it past the next render().
const DevGroupModel* DevList::group(const QString& key) const {
    return groupForKey<DevUI>(groups_, key);
}

// A group's checkbox acts on its paths as a whole. Any other key is taken to be an item's path,
// since item rows use their path as key.
void DevList::toggleCursor(const QString& key) {
    if (const DevGroupModel* found = group(key)) {
        actions_.onGroupCheck(*found);
        return;
    }
    actions_.onToggle(key);
}

// Opening a group folds or unfolds it, while opening an item inspects it. A group goes to onFlip
// and not onGroupClick, as the cursor is already on it and needs no move.
void DevList::openCursor(const QString& key) {
    if (const DevGroupModel* found = group(key)) {
        actions_.onFlip(found->id);
        return;
    }
    actions_.onInspect(key);
}

void DevList::render(const std::vector<DevGroupModel>& groups, const std::optional<QString>& cursor,
                     bool compact) {
    const std::vector<GridTrack> tracks = DevColumns::tracks(compact);
    // The titles depend on the width class alone, so they stay in place while the rows are made
    // anew on each call.
    if (headerCompact_ != compact) {
        headerCompact_ = compact;
        setSortHeader(sorts_, mvcore::ResultTable::developer, tracks, DevColumns::gap,
                      {{mvcore::ResultTableColumn::name, QStringLiteral("Name")},
                       {mvcore::ResultTableColumn::app, QStringLiteral("Project or tool")},
                       {mvcore::ResultTableColumn::modified, QStringLiteral("Modified")},
                       {mvcore::ResultTableColumn::size, QStringLiteral("Size"), true}});
    }
    // Kept for group(), which looks up the keys of the rows about to be shown.
    groups_ = groups;
    std::vector<QWidget*> rows = groupedRows(
        groups_,
        [&](const DevGroupModel& each) -> QWidget* {
            // Copied by value, because the closures live as long as the row and the next render()
            // overwrites groups_, which this reference points into. The check handler keeps the
            // entire group for the same reason.
            const QString id = each.id;
            return new DevGroupRow(
                each, tracks, cursor == DevUI::groupNavID(id), [this, each] { actions_.onGroupCheck(each); },
                [this, id] { actions_.onFlip(id); }, [this, id] { actions_.onGroupClick(id); });
        },
        [&](const DevRowModel& row) -> QWidget* {
            // The path is both the item's key and what its handlers send, so the copy is all they
            // need from the row.
            const QString path = row.path;
            return new DevItemRow(
                row, tracks, cursor == path, [this, path] { actions_.onToggle(path); },
                [this, path] { actions_.onInspect(path); });
        });
    setRows(rows, navRows(groups_), cursor);
}

// The id is turned into its navigation key first. The cast gives null when the row under that key
// is not a group row.
DevGroupRow* DevList::groupRow(const QString& id) const {
    return qobject_cast<DevGroupRow*>(row(DevUI::groupNavID(id)));
}

// Takes the path unchanged, since an item's key is its path.
DevItemRow* DevList::itemRow(const QString& path) const {
    return qobject_cast<DevItemRow*>(row(path));
}

// ---- DevInspector

DevInspector::Parts DevInspector::parts(const DevInspectorModel& model, std::function<void()> onReveal,
                                        std::function<void()> onExclude) {
    // Made before the panel itself, because the base class constructor takes the finished content.
    // The order of the list is the order in the panel, so the hint and the buttons are pushed
    // later to stand below the effect note.
    Parts parts{.content = {new DetailsTitle(model.name, model.group),
                            new DetailsGrid(
                                {{QStringLiteral("Size"), model.size + QStringLiteral(" (estimate)"), false},
                                 {QStringLiteral("Modified"), model.modified, false},
                                 {QStringLiteral("Project"), model.project, true},
                                 {QStringLiteral("Location"), model.path, true}}),
                            new DetailsNote(QStringLiteral("AFTER REMOVAL"), model.effect)},
                .buttons = InspectorFileButtons(std::move(onReveal), std::move(onExclude))};
    if (!model.hint.isEmpty()) {
        auto* box = new ChromeBox;
        box->setFill(MVColorToken::warnBg);
        box->setShape(MVShape::roundedRectangle(6));
        QHBoxLayout* row = plainLayout<QHBoxLayout>(box, 6);
        // Replaces the zero margins that plainLayout() has just set.
        row->setContentsMargins(10, 8, 10, 8);
        // The pattern is localized before the hint is filled in, so the lookup sees the constant
        // text with its %1. A hint "Used recently" gives "Used recently. Not selected by default."
        parts.hintText = new MVText(localized("%1. Not selected by default.").arg(model.hint));
        parts.hintText->mvText(MVTextStyle::caption).setColor(MVColorToken::text);
        // Never cut: the note wraps onto the lines it needs.
        wrapping(*parts.hintText);
        row->addWidget(new MVIconView(MVIcon::schedule, 15, MVColorToken::warn), 0, Qt::AlignTop);
        row->addWidget(parts.hintText, 1, Qt::AlignTop);
        mvAccessibilityCombined(box);
        parts.hintBox = box;
        parts.content.push_back(box);
    }
    // Pushed last, so the buttons stand under the hint box when there is one.
    parts.content.push_back(parts.buttons.box);
    return parts;
}

// Builds the parts once and delegates, so the base class and the members that point at single
// widgets get them from the same Parts value.
DevInspector::DevInspector(const DevInspectorModel& model, std::function<void()> onReveal,
                           std::function<void()> onExclude, QWidget* parent)
    : DevInspector(parts(model, std::move(onReveal), std::move(onExclude)), model, parent) {}

DevInspector::DevInspector(const Parts& parts, const DevInspectorModel& model, QWidget* parent)
    : SectionDetailsPanel(parts.content, parent),
      model_(model),
      buttons_(parts.buttons),
      hintBox_(parts.hintBox),
      hintText_(parts.hintText) {}

// ---- DevBottomBar

mvcore::BottomBarModel DevBottomBar::of(const mvcore::preset::AppState& state) {
    // No totals for this module count as zero selected rather than as an error.
    const std::optional<mvcore::preset::ModuleTotals> module = state.moduleTotals(mvcore::Module::dev);
    const mvcore::Totals here = module ? module->selected : mvcore::Totals::zero;
    const mvcore::Totals all = state.total(state.selection.elements(), true);
    // The note on an empty selection looks at this section, the review button at the selection as
    // a whole. With 0 items selected here and 5 in other sections, noneHere is true, yet the
    // button stays enabled and reads "Review 5 Items…". Stale results disable it whatever the
    // count.
    return {.selectedHere = SectionText::selectedHere(here),
            .selectedAll = SectionText::selectedAll(all),
            .noneHere = here.count == 0,
            .reviewDisabled = state.stale || all.count == 0,
            .reviewLabel = reviewLabel(all.count)};
}

QString DevBottomBar::reviewLabel(std::int64_t count) {
    return QStringLiteral("Review ") + mvcore::MVFormat::number(count) + QStringLiteral(" Items\u2026");
}

// ---- DevContent

DevContent::DevContent(mvcore::preset::AppStore& store, bool compact, KeyboardListScroll::Clock now,
                       QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      now_(std::move(now)),
      compact_(compact),
      toolbarSlot_(new QWidget(this)),
      contentSlot_(new QWidget(this)) {
    // Must come before the binding below: rendering adds widgets through the layouts of the two
    // slots, so these have to be in place by then.
    stackSectionSlots(this, {toolbarSlot_, contentSlot_});

    binding_ = followSection<Shown>(
        this, store_, [this](const mvcore::preset::AppStore&) { return build(); },
        [this](const Shown& shown) { render(shown); });
}

void DevContent::setCompact(bool compact) {
    // An unchanged width class ends here, so repeated resize events within one class cause no new
    // render.
    if (compact == compact_) return;
    compact_ = compact;
    binding_->request();
}

// Searches the groups last rendered, which are the ones the user's keys refer to.
const DevGroupModel* DevContent::group(const QString& key) const {
    return groupForKey<DevUI>(shown_.model.groups, key);
}

// Model and bottom bar are derived from the same store state in one go, so the list and the totals
// cannot disagree within one Shown value.
DevContent::Shown DevContent::build() const {
    const std::optional<mvcore::TableSort> sort = store_.tableSorts().sort(mvcore::ResultTable::developer);
    return Shown{.model = DevViewModel(store_.state(), ui_, sort),
                 .ui = ui_,
                 .bar = DevBottomBar::of(store_.state()),
                 .compact = compact_};
}

// The change is made first, because build() reads ui_. The flush after the request is there so
// that the new cursor or open group is drawn within the handler instead of at some later turn.
void DevContent::changeUI(const std::function<void(DevUI&)>& change) {
    change(ui_);
    binding_->request();
    binding_->flush();
}

void DevContent::render(const Shown& shown) {
    // shown_ is replaced before any widget is touched, as the handlers and group() read it; the
    // old value is kept just for the comparison below.
    const Shown previous = std::exchange(shown_, shown);
    // Forces a toolbar on the first pass, when a section without data and with an empty subtitle
    // could equal the default Shown and look unchanged.
    const bool first = !std::exchange(rendered_, true);
    if (first || previous.model.hasData != shown.model.hasData ||
        previous.model.subtitle != shown.model.subtitle) {
        renderToolbar(shown);
    }
    const SectionContent content{.slot = contentSlot_,
                                 .stateView = state_,
                                 .stateShown = stateShown_,
                                 .clear = [this] { dropContent(); },
                                 .build = [this] { buildData(); }};
    // The last argument tells whether the data widgets already stand. When they do not, the build
    // hook has to create them before renderData() runs, since that uses list_ and bottomBar_
    // without a test.
    if (showsSectionData(content, store_, shown.model.stateView, shown.model.hasData, data_ != nullptr))
        renderData(shown);
    // Toolbar, column titles, list, inspector, bottom bar: as the section
    // reads.
    chainInReadingOrder({toolbar_, state_, list_ != nullptr ? list_->header() : nullptr,
                         list_ != nullptr ? list_->scroll() : nullptr, inspector_, bottomBar_});
}

void DevContent::renderToolbar(const Shown& shown) {
    detail::discard(toolbar_);
    // The button was handed to the old toolbar, so its pointer must not outlive it. Without data
    // it stays null and the new toolbar gets no button.
    recommended_ = nullptr;
    if (shown.model.hasData) {
        recommended_ = new MVButton(localized("Select Recommended"), MVButtonStyle{});
        // Reads the recommended paths at the click, which is why render() need not rebuild the
        // toolbar when only those paths change.
        connect(recommended_, &QAbstractButton::clicked, this,
                [this] { store_.setPaths(shown_.model.recommendedPaths, true); });
    }
    // The subtitle line stands even while it is empty.
    toolbar_ = new SectionToolbar(QStringLiteral("Developer Files"), shown.model.subtitle, recommended_,
                                  toolbarSlot_);
    toolbarSlot_->layout()->addWidget(toolbar_);
}

// The widgets cleared below data_ live inside it and are deleted along with it. Their pointers
// have to be reset here, because render() tests list_ and would otherwise chain the focus through
// deleted widgets.
void DevContent::dropContent() {
    detail::discard(state_);
    stateShown_.reset();
    detail::discard(data_);
    strip_ = nullptr;
    stripText_ = nullptr;
    list_ = nullptr;
    inspectorSlot_ = nullptr;
    inspector_ = nullptr;
    bottomBar_ = nullptr;
}

void DevContent::renderData(const Shown& shown) {
    // The cursor comes from ui.cursor and ui.current together, so the list has no cursor state of
    // its own to keep in step.
    list_->render(shown.model.groups, shownCursor(shown.ui.cursor, shown.ui.current), shown.compact);
    renderInspector(shown.model.inspector);
    bottomBar_->setFields(shown.bar.selectedHere, shown.bar.selectedAll, shown.bar.noneHere,
                          shown.bar.reviewDisabled, shown.bar.reviewLabel);
}

void DevContent::renderInspector(const std::optional<DevInspectorModel>& inspector) {
    showInspector(inspector_, inspector, inspectorSlot_, [this](const DevInspectorModel& shown) {
        // Copied for the two handlers, which run long after the model passed to this factory is
        // gone.
        const QString path = shown.path;
        return new DevInspector(
            shown, [this, path] { revealIgnoringOutcome(store_, path); },
            [this, path] { store_.exclude({path}, developerFiles); }, inspectorSlot_);
    });
}

// Returned without a parent; buildData() adds it to the layout of data_, which then takes it over.
QWidget* DevContent::buildStrip() {
    auto* strip = new ChromeBox;
    strip->setFill(MVColorToken::infoBg);
    strip->setSeparator(ChromeBox::Edge::bottom);
    QHBoxLayout* row = plainLayout<QHBoxLayout>(strip, 8);
    row->setContentsMargins(20, 8, 20, 8);
    stripText_ = new MVText(
        localized("Removing these files may mean downloading dependencies again or rebuilding projects."));
    stripText_->mvText(MVTextStyle::caption).setColor(MVColorToken::text);
    stripText_->setLead(localized("Your source code is never listed or selected."), QFont::DemiBold,
                        MVColorToken::text);
    wrapping(*stripText_);
    row->addWidget(new MVIconView(MVIcon::code_off, 16, MVColorToken::accentText), 0, Qt::AlignVCenter);
    row->addWidget(stripText_, 1, Qt::AlignVCenter);
    return strip;
}

// Creates the empty frame of the data view; the rows, the inspector and the totals are filled in
// by renderData() afterwards. The handlers given to the list capture this, so the list must not
// outlive DevContent, which holds it as a descendant.
void DevContent::buildData() {
    data_ = new QWidget(contentSlot_);
    QVBoxLayout* column = plainLayout<QVBoxLayout>(data_, 0);
    strip_ = buildStrip();
    column->addWidget(strip_);

    list_ = new DevList(
        store_.tableSorts(),
        DevList::Actions{
            .onGroupCheck =
                [this](const DevGroupModel& chosen) {
                    // The model has already decided which paths change and in which direction, so
                    // the click does not work it out again from the checkbox.
                    store_.setPaths(chosen.togglePaths, chosen.toggleSelects);
                },
            .onGroupClick =
                [this](const QString& id) {
                    // Both changes go into one call, so the group opens and the cursor moves in a
                    // single render.
                    changeUI([&id](DevUI& ui) {
                        ui.cursor = DevUI::groupNavID(id);
                        ui.toggleOpen(id);
                    });
                },
            .onFlip = [this](const QString& id) { changeUI([&id](DevUI& ui) { ui.toggleOpen(id); }); },
            .onToggle = [this](const QString& path) { store_.toggle(path); },
            .onInspect =
                [this](const QString& key) {
                    // Inspecting an item also brings the cursor to it, so a later arrow key starts
                    // from the item shown.
                    changeUI([&key](DevUI& ui) {
                        ui.current = key;
                        ui.cursor = key;
                    });
                },
            .onCursor =
                [this](const QString& key) {
                    // A cursor on a group leaves current as it was, and one on an item makes that
                    // item current. Going from item A up to its group gives cursor = the group's
                    // key and current = A.
                    const bool onGroup = group(key) != nullptr;
                    changeUI([&key, onGroup](DevUI& ui) {
                        ui.cursor = key;
                        if (!onGroup) ui.current = key;
                    });
                },
            .onSelectAll = [this](const std::vector<QString>& paths) { store_.setPaths(paths, true); },
        },
        now_);
    // The stretch of 1 gives the list and inspector the height that the strip above and the bar
    // below do not need.
    column->addWidget(listBesideInspector(list_, inspectorSlot_, data_), 1);
    // The paths to clear are fetched from shown_ when asked for, so the bar can stand through
    // later renders and just have its fields updated.
    bottomBar_ = sectionBottomBar(
        store_, [this] { return shown_.model.clearPaths; }, data_);
    column->addWidget(bottomBar_);
    contentSlot_->layout()->addWidget(data_);
}

// ---- DevScreen

DevScreen::DevScreen(mvcore::preset::AppStore& store, QWidget* parent)
    : DevScreen(store, KeyboardListScroll::systemNow, parent) {}

// Takes the clock as an argument, which lets a caller put its own in place of the system clock
// that the other constructor passes.
DevScreen::DevScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent)
    : ChromeBox(parent) {
    setFill(MVColorToken::surface);
    // The width class is read here for the first build; later changes arrive through event().
    auto* content = new DevContent(store, mvCompactWidth(this), std::move(now), this);
    plainLayout<QVBoxLayout>(this, 0)->addWidget(content);
    content_ = content;
}

bool DevScreen::event(QEvent* event) {
    forwardWidthClass(event, this, [this](bool compact) {
        // Events can reach this object while its constructor is still running, before content_ is
        // assigned, hence the test.
        if (content_ != nullptr) content_->setCompact(compact);
    });
    // The base class gets the event in any case; passing on the width class does not use it up.
    return ChromeBox::event(event);
}

}  // namespace mvfeatures::preset
