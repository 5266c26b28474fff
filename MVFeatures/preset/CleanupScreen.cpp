/*
 * Turns the store's state, the local `CleanupUI` and the table's sort into one `Shown` value, then
 * updates the widgets to match it. The toolbar and the banner are replaced only when what they
 * show changes, while the content is gone through on every render and holds a loading skeleton, a
 * state view or the data column. The list reports back through callbacks: selection goes to the
 * store, while cursor, inspected item, open groups and search go through `changeUI`, which flushes
 * a render at once. The list, inspector and bottom bar live under `data_` and are dropped with it.
 */
#include "MVFeatures/preset/CleanupScreen.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::preset::CleanupGroupModel;
using mvcore::preset::CleanupInspectorModel;
using mvcore::preset::CleanupRowModel;
using mvcore::preset::CleanupUI;
using mvcore::preset::CleanupViewModel;

namespace {

// A horizontal run of widgets with nothing around it.
QWidget* cleanupRun(int spacing, const std::vector<QWidget*>& widgets) {
    // Made without a parent, so the caller has to put the run into a widget that takes it over.
    auto* run = new QWidget;
    auto* row = new QHBoxLayout(run);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* widget : widgets) row->addWidget(widget, 0, Qt::AlignVCenter);
    // Keeps the run at its size hint, so spare width in the bar does not pull its widgets apart.
    run->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return run;
}

}  // namespace

// ---- CleanupColumns

std::vector<GridTrack> CleanupColumns::tracks(bool compact) {
    // The header and the rows must use the same tracks and gap, or the titles stop standing over
    // their cells. Going compact costs the location most: its weight falls from 1.5 of 3.5, about
    // 43 percent of the flexible shares, to 1.0 of 3.1, about 32 percent.
    if (compact) {
        return {GridTrack::fixed(14), GridTrack::fr(1.3), GridTrack::fr(0.8), GridTrack::fr(1.0),
                GridTrack::fixed(72)};
    }
    return {GridTrack::fixed(14), GridTrack::fr(1.2), GridTrack::fr(0.8), GridTrack::fr(1.5),
            GridTrack::fixed(80)};
}

std::vector<qreal> CleanupColumns::widths(bool compact, qreal listWidth) {
    std::vector<TrackSize> sizes;
    // Takes the same tracks as the rows and, below, takes off the same two insets the item rows
    // are built with, so the result matches what a row lays out. A `listWidth` without those
    // insets would have them subtracted twice.
    for (const GridTrack& track : tracks(compact)) sizes.push_back(track.size);
    return trackWidths(sizes, listWidth - GroupedList::leading - GroupedList::trailing, gap);
}

// ---- CleanupGroupRow

CleanupGroupRow::CleanupGroupRow(const CleanupGroupModel& group, const std::vector<GridTrack>& tracks,
                                 bool isCursor, std::function<void()> onCheck, std::function<void()> onFlip,
                                 QWidget* parent)
    : GroupHeaderRow({.key = CleanupUI::groupNavID(group.id),
                      .name = group.name,
                      .count = group.count,
                      .note = group.desc,
                      .icon = group.icon,
                      .size = group.size,
                      .isOpen = group.isOpen,
                      .check = group.check,
                      .checkLabel = group.accessibilityLabel,
                      .checkDisabled = group.checkDisabled},
                     {.minHeight = minimumHeight, .chevronSpacing = 2, .lineSpacing = 0},
                     {.label = QStringList{group.name, group.count, group.size}.join(QStringLiteral(", ")),
                      .value = group.isOpen ? localized("expanded") : localized("collapsed")},
                     tracks, CleanupColumns::gap, isCursor, std::move(onCheck), std::move(onFlip), nullptr,
                     parent),
      group_(group) {}

// ---- CleanupItemRow

CleanupItemRow::CleanupItemRow(const CleanupRowModel& row, const std::vector<GridTrack>& tracks,
                               bool isCursor, std::function<void()> onToggle, std::function<void()> onInspect,
                               QWidget* parent)
    : D2Row(row.isCurrent, height, MVAdaptiveStyle::clear(), GroupedList::leading, GroupedList::trailing, 0,
            onInspect, isCursor, row.path, {new QWidget}, parent),
      row_(row),
      grid_(rowGrid(*this)) {
    // Comes to 35, one more than `height`, and does not follow the content.
    setFixedHeight(int(height) + 1);
    // Copies `onToggle`, as the base class was given a copy of `onInspect`. Both are moved from
    // only in the last call of this constructor; moving either one earlier would leave the
    // accessibility actions with an empty function.
    checkbox_ =
        new MVCheckbox(checkStateOf(row.check), row.accessibilityLabel, row.locked, row.tip, onToggle);

    name_ = rowText(row.name, MVTextStyle::body, MVColorToken::text);
    if (row.locked) tag_ = new NotScannedTag;
    auto* name = new QWidget;
    auto* nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    // The tag follows the name, 6 after it; the room left stays after both,
    // and a name too long for the column gives way before the tag does.
    nameRow->addWidget(name_, 0, Qt::AlignVCenter);
    if (tag_ != nullptr) nameRow->addWidget(tag_, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);

    MVText* app = rowText(row.app, MVTextStyle::body, MVColorToken::text2);
    location_ = rowPathText(row.path);

    // One cell for each of the five tracks, in their order. A column added here also needs a track
    // in both layouts of `CleanupColumns` and a title in `buildHeader`.
    layTracks(grid_, tracks, CleanupColumns::gap,
              {{checkbox_, 1, 0},
               {name, 1, 0},
               {app, 1, 0},
               {location_, 1, 0},
               {rowSizeText(row.size, MVTextStyle::body), 1, 0}});
    if (row.locked) setRowOpacity(lockedOpacity);

    // A locked row has no selected state at all, which is different from being unselected. For the
    // others only a check state of `on` counts as selected, and any other value gives false.
    const std::optional<bool> selected =
        row.locked ? std::nullopt : std::optional<bool>(row.check == mvcore::CheckState::on);
    mvAccessibilityListRow(this, accessibilityText(row), std::nullopt,
                           itemRowActions(selected, std::move(onInspect), std::move(onToggle)),
                           row.isCurrent);
}

QString CleanupItemRow::accessibilityText(const CleanupRowModel& row) {
    QStringList parts{row.name, row.app, row.path, row.size};
    if (row.locked) parts.append(localized("Not scanned"));
    return parts.join(QStringLiteral(", "));
}

// ---- CleanupList

CleanupList::CleanupList(mvcore::TableSortSession& sorts, Actions actions, KeyboardListScroll::Clock now,
                         QWidget* parent)
    : GroupedList(localized("Caches and logs"), groupedListKeys(this, actions), std::move(now), parent),
      sorts_(sorts),
      actions_(std::move(actions)) {}

// Has to yield the keys that `render` gives the rows, a group's nav ID or an item's path, because
// the cursor is matched against both.
std::vector<mvcore::ListNavRow> CleanupList::navRows(const std::vector<CleanupGroupModel>& groups) {
    return groupedNavRows<CleanupUI>(groups, [](const CleanupRowModel& row) { return !row.locked; });
}

void CleanupList::toggleCursor(const QString& key) {
    if (const CleanupGroupModel* group = groupForKey<CleanupUI>(groups_, key)) {
        // A group with a disabled check box swallows the key: the return below keeps its nav ID
        // from being taken for an item's path.
        if (!group->checkDisabled) actions_.onGroupCheck(*group);
        return;
    }
    actions_.onToggle(key);
}

void CleanupList::openCursor(const QString& key) {
    if (const CleanupGroupModel* group = groupForKey<CleanupUI>(groups_, key)) {
        // Passes the group's own id and not `key`, which is the nav ID; the screen's `flip`
        // derives the nav ID from it again.
        actions_.onFlip(group->id);
        return;
    }
    actions_.onInspect(key);
}

void CleanupList::buildHeader(bool compact) {
    // Empty until the first header is made, so the first `render` builds one for either width.
    // After that only a change of the flag does.
    headerCompact_ = compact;
    // Four titles for five tracks, as the first track holds the check boxes and has none.
    setSortHeader(sorts_, mvcore::ResultTable::cleanup, CleanupColumns::tracks(compact), CleanupColumns::gap,
                  {{mvcore::ResultTableColumn::name, QStringLiteral("Name")},
                   {mvcore::ResultTableColumn::app, QStringLiteral("App")},
                   {mvcore::ResultTableColumn::location, QStringLiteral("Location")},
                   {mvcore::ResultTableColumn::size, QStringLiteral("Size"), true}});
}

QWidget* CleanupList::buildNoMatch(const QString& query) {
    auto* notice = new QWidget;
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(32, 32, 32, 32);
    row->setSpacing(0);
    MVText* text = rowText(localized("No caches or logs match \u201C%1\u201D. ").arg(query),
                           MVTextStyle::body, MVColorToken::text2);
    // The message is shown whole, since a shortened one could hide the very query it quotes.
    text->setElideMode(Qt::ElideNone);
    // A click clears the query and renders before it returns, and that render already forgets this
    // notice and its button. Nothing may rely on either of them after the callback.
    auto* clear =
        new OnboardingLinkButton(localized("Clear search"), 22, [this] { actions_.onClearQuery(); });
    row->addStretch(1);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addWidget(clear, 0, Qt::AlignVCenter);
    row->addStretch(1);
    clearSearch_ = clear;
    return notice;
}

void CleanupList::render(const std::vector<CleanupGroupModel>& groups, bool noMatch, const QString& query,
                         const std::optional<QString>& cursor, bool compact) {
    if (headerCompact_ != compact) buildHeader(compact);
    // Stored before the rows are made, because `toggleCursor` and `openCursor` look their keys up
    // in `groups_` and have to find the groups now on screen.
    groups_ = groups;
    const std::vector<GridTrack> tracks = CleanupColumns::tracks(compact);
    std::vector<QWidget*> rows = groupedRows(
        groups_,
        [&](const CleanupGroupModel& group) -> QWidget* {
            // The row's callbacks outlive this call, and the next render replaces `groups_`, so
            // they hold copies of the group and its id. The outer lambdas may capture by
            // reference, as they are used only while the rows are being made.
            const QString id = group.id;
            return new CleanupGroupRow(
                group, tracks, cursor == CleanupUI::groupNavID(id),
                [this, group] { actions_.onGroupCheck(group); }, [this, id] { actions_.onFlip(id); });
        },
        [&](const CleanupRowModel& row) -> QWidget* {
            const QString path = row.path;
            return new CleanupItemRow(
                row, tracks, cursor == path, [this, path] { actions_.onToggle(path); },
                [this, path] { actions_.onInspect(path); });
        });
    // These point into the rows of the previous render, which are about to be replaced, so they
    // are cleared even when no new notice follows.
    noMatch_ = nullptr;
    clearSearch_ = nullptr;
    if (noMatch) {
        noMatch_ = buildNoMatch(query);
        rows.push_back(noMatch_);
    }
    // The notice is among the widgets but not among the nav rows, so it has no key for the cursor
    // to land on.
    setRows(rows, navRows(groups_), cursor);
}

CleanupGroupRow* CleanupList::groupRow(const QString& id) const {
    // The cast gives null when the row under that key is not a group row, so callers have to test
    // the result.
    return qobject_cast<CleanupGroupRow*>(row(CleanupUI::groupNavID(id)));
}

CleanupItemRow* CleanupList::itemRow(const QString& path) const {
    return qobject_cast<CleanupItemRow*>(row(path));
}

// ---- CleanupInspector

CleanupInspector::Parts CleanupInspector::parts(const CleanupInspectorModel& model,
                                                std::function<void()> onExclude,
                                                std::function<void()> onReveal) {
    // Runs before the panel exists, as the base class takes the finished widgets in its
    // constructor. The buttons and the warning are also kept by name, so that the panel need not
    // search its content for them.
    Parts parts;
    std::vector<QWidget*>& content = parts.content;
    content = {
        new DetailsTitle(model.name, model.app),
        new DetailsGrid({{QStringLiteral("Size"), model.size + QStringLiteral(" (estimate)"), false},
                         {QStringLiteral("Files"), model.files, false},
                         {QStringLiteral("Modified"), model.modified, false},
                         {QStringLiteral("Category"), model.group, false},
                         {QStringLiteral("Location"), model.path, true}}),
        new DetailsNote(QStringLiteral("IF YOU REMOVE IT"), model.effect),
    };
    // Added after the note and before the buttons, so the file buttons stay last whether or not
    // the item is locked.
    if (model.locked) {
        parts.warning = new DetailsWarning(
            MVIcon::lock, QStringLiteral("Morvane can\u2019t read this location without Full Disk Access. "
                                         "The size shown is from the last full scan."));
        content.push_back(parts.warning);
    }
    // Takes reveal first and exclude second, the reverse of this function's own parameters. Both
    // have the same type, so swapping them would still compile and would exchange the two buttons'
    // effects.
    InspectorFileButtons buttons(std::move(onReveal), std::move(onExclude));
    parts.reveal = buttons.reveal;
    parts.exclude = buttons.exclude;
    content.push_back(buttons.box);
    return parts;
}

// Delegates so that a single call of `parts` serves both the base class, which needs the content,
// and the members, which need pointers to the same widgets. A second call would make a second set,
// and the accessors would return buttons that are not in the panel.
CleanupInspector::CleanupInspector(const CleanupInspectorModel& model, std::function<void()> onExclude,
                                   std::function<void()> onReveal, QWidget* parent)
    : CleanupInspector(parts(model, std::move(onExclude), std::move(onReveal)), model, parent) {}

CleanupInspector::CleanupInspector(const Parts& parts, const CleanupInspectorModel& model, QWidget* parent)
    : SectionDetailsPanel(parts.content, parent),
      model_(model),
      reveal_(parts.reveal),
      exclude_(parts.exclude),
      warning_(parts.warning) {}

// ---- CleanupScreen

CleanupScreen::CleanupScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      now_(std::move(now)),
      toolbarSlot_(new QWidget(this)),
      bannerSlot_(new QWidget(this)),
      contentSlot_(new QWidget(this)) {
    // The slots stay for the life of the screen, in this order from top to bottom. Renders only
    // exchange what is inside them, so a late banner still appears between toolbar and content.
    stackSectionSlots(this, {toolbarSlot_, bannerSlot_, contentSlot_});

    // Comes after the slots have their layouts, since a render adds widgets to them.
    binding_ = followSection<Shown>(
        this, store_, [this](const mvcore::preset::AppStore&) { return build(); },
        [this](const Shown& shown) { render(shown); });
}

bool CleanupScreen::compact() const {
    return mvCompactWidth(this);
}

bool CleanupScreen::event(QEvent* event) {
    // Needs no stored flag: `build` asks for the width class anew each time, so another render is
    // enough to apply a change.
    rerenderOnWidthClass(event, binding_);
    return ChromeBox::event(event);
}

CleanupScreen::Shown CleanupScreen::build() const {
    const std::optional<mvcore::TableSort> sort = store_.tableSorts().sort(mvcore::ResultTable::cleanup);
    // Holds a copy of `ui_`, so `render` can compare two finished values even after `ui_` has
    // moved on.
    return Shown{.model = CleanupViewModel(store_.state(), ui_, sort), .ui = ui_, .compact = compact()};
}

void CleanupScreen::changeUI(const std::function<void(CleanupUI&)>& change) {
    // The whole change is applied before the request, so a callback that sets several fields costs
    // one render and never shows a half-made state. The flush draws it before this returns, and
    // the widget that called may have been replaced by then.
    change(ui_);
    binding_->request();
    binding_->flush();
}

void CleanupScreen::render(const Shown& shown) {
    const Shown previous = std::exchange(shown_, shown);
    // The default `Shown` could equal the first real one, so the first render is told apart by a
    // flag and not by comparison.
    const bool first = !std::exchange(rendered_, true);
    // The query is left out of this test, because typing changes it and a rebuild would replace
    // the field under the user's caret. A query changed elsewhere, as by the "Clear search" link,
    // is written into the existing field below.
    if (first || previous.model.hasData != shown.model.hasData ||
        previous.model.subtitle != shown.model.subtitle || previous.compact != shown.compact) {
        renderToolbar(shown);
    } else if (search_ != nullptr && search_->text() != shown.ui.query) {
        search_->setText(shown.ui.query);
    }
    if (first || previous.model.banner != shown.model.banner) renderBanner(shown);
    // Runs on every render, and before the focus order is chained, which needs the list, inspector
    // and bar this render ends up with.
    renderContent(shown);
    // Toolbar, banner, column titles, list, inspector, bottom bar: as the
    // section reads.
    chainInReadingOrder({toolbar_, banner_, state_, list_ != nullptr ? list_->header() : nullptr,
                         list_ != nullptr ? list_->scroll() : nullptr, inspector_, bottomBar_});
}

void CleanupScreen::renderToolbar(const Shown& shown) {
    detail::discard(toolbar_);
    // Both lie inside the toolbar that was just discarded. Without data they stay null, which
    // `render` tests before it writes the query.
    search_ = nullptr;
    recommended_ = nullptr;
    QWidget* trailing = nullptr;
    if (shown.model.hasData) {
        search_ = new MVSearchField(
            QStringLiteral("Search"),
            MVBinding<QString>{[this] { return ui_.query; },
                               [this](const QString& text) {
                                   // Stops the echo when `render` sets the field's text: that text
                                   // comes from `ui_.query`, so nothing has changed and no nested
                                   // render starts.
                                   if (text != ui_.query)
                                       changeUI([&text](CleanupUI& ui) { ui.query = text; });
                               }});
        search_->setFixedWidth(int(MVSize::Panel::searchCleanup(shown.compact)));
        search_->setAccessibleName(localized("Search caches and logs"));
        search_->lineEdit()->setAccessibleName(localized("Search caches and logs"));
        recommended_ = new MVButton(localized("Select Recommended"), MVButtonStyle{});
        // Reads the paths from `shown_` at the time of the click and not when the button is made.
        // The toolbar is not rebuilt when only the recommended paths change, so captured paths
        // could be out of date.
        connect(recommended_, &QAbstractButton::clicked, this,
                [this] { store_.setPaths(shown_.model.recommendedPaths, true); });
        trailing = cleanupRun(8, {search_, recommended_});
    }
    // An empty subtitle becomes no subtitle, so the toolbar is not given a blank line to show.
    const std::optional<QString> subtitle =
        shown.model.subtitle.isEmpty() ? std::nullopt : std::optional<QString>(shown.model.subtitle);
    toolbar_ = new SectionToolbar(QStringLiteral("Cleanup"), subtitle, trailing, toolbarSlot_);
    toolbarSlot_->layout()->addWidget(toolbar_);
}

void CleanupScreen::renderBanner(const Shown& shown) {
    detail::discard(banner_);
    if (!shown.model.banner) return;
    banner_ = new SectionInlineBanner(
        *shown.model.banner, [this](mvcore::ViewAction action) { store_.perform(action); }, bannerSlot_);
    bannerSlot_->layout()->addWidget(banner_);
}

void CleanupScreen::clearContent() {
    detail::discard(state_);
    detail::discard(skeleton_);
    detail::discard(data_);
    // These four lie under `data_`, so they are only set to null. Left as they were, they would
    // point at discarded widgets, and `render` would still use the list to chain the focus.
    list_ = nullptr;
    inspectorSlot_ = nullptr;
    inspector_ = nullptr;
    bottomBar_ = nullptr;
}

void CleanupScreen::renderContent(const Shown& shown) {
    const CleanupViewModel& model = shown.model;
    // The skeleton appears only while loading with no state view to show, as a state view takes
    // precedence. A skeleton already there is kept, so repeated renders during a load do not
    // restart it.
    if (!model.stateView && model.isLoading) {
        if (skeleton_ != nullptr) return;
        clearContent();
        skeleton_ = new SectionSkeletonList(contentSlot_);
        contentSlot_->layout()->addWidget(skeleton_);
        return;
    }
    // Gives the shared helper the slot, the present state view and the two steps for emptying and
    // filling the slot, so the choice between state view and data is made there.
    const SectionContent content{.slot = contentSlot_,
                                 .stateView = state_,
                                 .stateShown = stateShown_,
                                 .clear = [this] { clearContent(); },
                                 .build = [this] { buildData(); }};
    // Going on requires the data column to exist: `list_` and `bottomBar_` are used below without
    // a null test, and only `buildData` sets them.
    if (!showsSectionData(content, store_, model.stateView, model.hasData, data_ != nullptr)) return;
    list_->render(model.groups, model.noMatch, model.query, shownCursor(shown.ui.cursor, shown.ui.current),
                  shown.compact);
    showInspector(inspector_, model.inspector, inspectorSlot_, [this](const CleanupInspectorModel& shown) {
        // Copied, because the buttons can be clicked long after this model is gone. This inner
        // `shown` is the inspector's model and hides the outer parameter of the same name.
        const QString path = shown.path;
        return new CleanupInspector(
            shown, [this, path] { store_.exclude({path}, QStringLiteral("Cleanup")); },
            [this, path] { revealIgnoringOutcome(store_, path); }, inspectorSlot_);
    });
    const mvcore::BottomBarModel& bar = model.bottomBar;
    bottomBar_->setFields(bar.selectedHere, bar.selectedAll, bar.noneHere, bar.reviewDisabled,
                          bar.reviewLabel);
}

// Makes the frame only; `renderContent` fills in rows, inspector and bar fields straight
// afterwards. Since the frame is kept between renders, its callbacks capture nothing but `this`
// and read current values when called.
void CleanupScreen::buildData() {
    data_ = new QWidget(contentSlot_);
    auto* column = new QVBoxLayout(data_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new CleanupList(
        store_.tableSorts(),
        CleanupList::Actions{
            .onGroupCheck = [this](const CleanupGroupModel& group) { groupCheck(group); },
            .onFlip = [this](const QString& id) { flip(id); },
            .onToggle = [this](const QString& path) { store_.toggle(path); },
            .onInspect = [this](const QString& path) { inspect(path); },
            .onCursor = [this](const QString& key) { moveCursor(key); },
            .onSelectAll = [this](const std::vector<QString>& paths) { store_.setPaths(paths, true); },
            .onClearQuery = [this] { changeUI([](CleanupUI& ui) { ui.query.clear(); }); },
        },
        now_);
    // `inspectorSlot_` gets its value here. It is null after `clearContent`, and `showInspector`
    // needs it later as the parent of the pane.
    column->addWidget(listBesideInspector(list_, inspectorSlot_, data_), 1);
    // The paths to clear are fetched from the last render when they are asked for, so the bar need
    // not be made again when the selection changes.
    bottomBar_ = sectionBottomBar(
        store_, [this] { return shown_.model.clearPaths; }, data_);
    column->addWidget(bottomBar_);
    contentSlot_->layout()->addWidget(data_);
}

void CleanupScreen::groupCheck(const CleanupGroupModel& group) {
    // The model has already settled which paths are meant and whether they are to be selected. One
    // flag covers them all, so a partly checked group ends up uniform, where toggling each item
    // would merely swap the two halves.
    store_.setPaths(group.togglePaths, group.toggleSelects);
}

void CleanupScreen::flip(const QString& id) {
    changeUI([&id](CleanupUI& ui) {
        // The cursor goes to the header in the same change. If it stood on an item of a group
        // being closed, it would otherwise name a row that is no longer listed.
        ui.cursor = CleanupUI::groupNavID(id);
        ui.toggleOpen(id);
    });
}

void CleanupScreen::inspect(const QString& path) {
    changeUI([&path](CleanupUI& ui) {
        ui.current = path;
        ui.cursor = path;
    });
}

void CleanupScreen::moveCursor(const QString& key) {
    changeUI([&key](CleanupUI& ui) {
        ui.cursor = key;
        // Moving onto a group header leaves the inspected item alone. With the cursor on `/a`, a
        // move to `g:x` sets `cursor` to `g:x` while `current` stays `/a`; a move to `/b` sets
        // both.
        if (!key.startsWith(QStringLiteral("g:"))) ui.current = key;
    });
}

}  // namespace mvfeatures::preset
