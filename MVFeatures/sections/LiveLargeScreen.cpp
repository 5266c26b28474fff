/*
 * Builds the large files screen once, then updates it in place from values computed out of the
 * store. A store change, a header sort or a new search text asks the binding for a rebuild; the
 * binding makes a shared model from the store and the search text, and `render` spreads it over
 * the frame, header, menus, table and bottom bar. User input goes the other way: menus, row
 * toggles and bar buttons write to the store's large files model, and the widgets follow when the
 * next model is rendered. Callbacks read the model last shown, so `render` stores it before
 * anything else.
 */
#include "MVFeatures/sections/LiveLargeScreen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/ResultTable.h"
#include "MVFeatures/sections/SectionScreenFrame.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::LiveLargeFilters;

namespace {

// A borderless text button in the accent text colour, 24 high, padded 8 on
// the sides.
class ResetFiltersButton final : public QAbstractButton {
public:
    // `StrongFocus` lets the button take focus by Tab as well as by click.
    ResetFiltersButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setFont(MVFont::caption());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    // The 16 is the 8 of padding on each side, which `paintEvent` takes off again: a title 70 wide
    // gives a button of 86 by 24.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 16, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // `QAbstractButton` leaves painting to its subclasses, so the title is all that is drawn. The
    // colour is resolved at each paint rather than stored.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(MVColor::accentText().resolve(this));
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter, text());
    }
};

// The order here is a contract with `largeTableRow`, which fills its cells by position: a column
// added, removed or moved here needs the same change there.
const std::vector<ResultColumn>& largeColumns() {
    static const std::vector<ResultColumn> columns{ResultColumn::check(),   ResultColumn::name(),
                                                   ResultColumn::kind(),    ResultColumn::size(),
                                                   ResultColumn::lastUse(), ResultColumn::location()};
    return columns;
}

// Turns one row of the view model into a table row. The path serves as the row's id and comes back
// to `toggle` when the row is switched; the first cell is empty because it stands under the check
// column, whose state travels in `checked` and `checkEnabled`.
ResultTableRow largeTableRow(const mvcore::LiveLargeRow& row) {
    QStringList actions;
    // Offers the one action that would change the current state: "Deselect" on a selected row,
    // "Select" on another. A row that can't be selected gets an empty list.
    if (row.selectable) actions.append(row.selected ? QStringLiteral("Deselect") : QStringLiteral("Select"));
    return ResultTableRow{
        .id = row.path,
        .cells = {ResultCell{}, ResultCell{.text = row.name, .note = row.ownerNote},
                  ResultCell{.text = row.kind, .color = MVColorToken::text2}, ResultCell{.text = row.size},
                  ResultCell{.text = row.age, .color = MVColorToken::text2},
                  ResultCell{.text = row.folder, .color = MVColorToken::text2}},
        .state = row.selected ? MVRowState::selected : MVRowState::normal,
        .checked = row.selected,
        .checkEnabled = row.selectable,
        .accessibilityLabel = row.accessibilityLabel,
        .accessibilityValue = row.selected ? localized("Selected for cleaning") : QString(),
        .actions = actions,
    };
}

std::vector<QString> largeSizeTitles() {
    return {LiveLargeFilters::sizes.begin(), LiveLargeFilters::sizes.end()};
}

}  // namespace

// An empty query means that the filters alone left nothing, so there is no text to quote.
// Otherwise a query of abc gives: No files match “abc”.
QString largeNoMatchTitle(const QString& query) {
    if (query.isEmpty()) return localized("No files match these filters");
    return localized("No files match \u201C") + query + QStringLiteral("\u201D");
}

// Computes the whole screen value without touching a widget. `texts` is passed straight on to the
// view model and may be null.
LiveLargeScreenModel LiveLargeScreenModel::of(const mvcore::LiveAppStore& store, const QString& query,
                                              mvcore::LiveLargeRowTexts* texts) {
    LiveLargeScreenModel model{
        .large = mvcore::LiveLargeViewModel(store, query, store.now(),
                                            mvcore::LiveLargePresentation::english(), texts),
        .query = query,
    };
    // Read only where it can show: every keystroke rebuilds this value.
    if (model.large.sectionPhase == mvcore::LiveSectionPhase::notScanned)
        model.restored = store.restoredPresentation();
    return model;
}

LiveLargeScreen::LiveLargeScreen(mvcore::LiveAppStore& store,
                                 std::shared_ptr<mvcore::FolderPicking> folderPicker,
                                 std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent),
      store_(store),
      folderPicker_(std::move(folderPicker)),
      openSettings_(std::move(openSettings)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // `buildResults()` runs as an argument of this call, so the header, menus and table are
    // created while `frame_` and `binding_` are still null. The build functions may use those two
    // only inside callbacks that run later.
    frame_ = new SectionScreenFrame(
        store_, folderPicker_, QStringLiteral("live.large"), RestoredSectionKind::largeOld,
        [this](mvcore::ViewAction action) { perform(action); }, buildResults(), this);
    layout->addWidget(frame_);

    // The build step reads `query_` and `rowTexts_` from the screen besides the store. The store
    // can't announce a change of `query_`, which is why `setQuery` requests a rebuild itself.
    binding_ = bindToStore<SharedLiveLargeScreenModel>(
        this, store_,
        [this](const mvcore::LiveAppStore& from) {
            return SharedLiveLargeScreenModel{std::make_shared<const LiveLargeScreenModel>(
                LiveLargeScreenModel::of(from, query_, &rowTexts_))};
        },
        [this](const SharedLiveLargeScreenModel& model) { render(model); });
    // A header click changes only the sorts; the rows follow on the next turn.
    connect(&store_.tableSorts(), &mvcore::TableSortSession::changed, binding_, &StoreRenderQueue::request);
}

// Creates the widgets whose content depends on the model, still without texts or rows; the first
// `render` fills them. The header and filter bar are made without a parent and get one when they
// are added to this layout.
QWidget* LiveLargeScreen::buildResults() {
    auto* results = new QWidget;
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildFilterBar());

    // The slot holds the table and, when nothing matches, the no-match state in its place. It
    // takes the spare height, so the bottom bar stays at the lower edge in both cases.
    listSlot_ = new QWidget(results);
    listLayout_ = new QVBoxLayout(listSlot_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // The side padding has its own widget so that hiding it removes the table and its margins
    // together, leaving the slot's full width to the no-match state.
    tablePadding_ = new QWidget(listSlot_);
    auto* padding = new QVBoxLayout(tablePadding_);
    padding->setContentsMargins(16, 0, 16, 0);
    table_ = new ResultTable(
        store_.tableSorts(), mvcore::ResultTable::large, std::nullopt, largeColumns(),
        QStringLiteral("live.large.row"), [this](const QString& path) { toggle(path); }, true, tablePadding_);
    table_->setObjectName(QStringLiteral("live.large.results"));
    padding->addWidget(table_);
    listLayout_->addWidget(tablePadding_, 1);
    column->addWidget(listSlot_, 1);

    auto* bottom = new QWidget(results);
    // Stays empty until the first `renderBottomBar` creates the bar.
    bottomSlot_ = new QVBoxLayout(bottom);
    bottomSlot_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bottom);
    return results;
}

QWidget* LiveLargeScreen::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* lines = new QWidget(header);
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    subtitle_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text, false, lines);
    subtitle_->setObjectName(QStringLiteral("live.large.subtitle"));
    note_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, lines);
    stack->addWidget(subtitle_);
    stack->addWidget(note_);
    row->addWidget(lines, 1, Qt::AlignVCenter);
    // The field keeps no separate copy for the screen: its binding reads `query_` and writes
    // through `setQuery`.
    search_ = new D2SearchField(
        localized("Search files"),
        MVBinding<QString>{[this] { return query_; }, [this](const QString& text) { setQuery(text); }}, 200,
        header);
    search_->setObjectName(QStringLiteral("live.large.search"));
    row->addWidget(search_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* LiveLargeScreen::buildFilterBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("live.large.filters"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 8);
    row->setSpacing(8);

    // Each menu reads the store's filters and writes back its one field.
    const QPointer<mvcore::LiveAppStore> store(&store_);
    // Makes a two-way binding for one filter from a reader and a writer; the value type is
    // whatever the reader returns, such as int for the size. The store is held weakly: once it is
    // gone, reads give default filters and writes do nothing.
    const auto field = [store](auto read, auto write) {
        using Value = decltype(read(std::declval<const LiveLargeFilters&>()));
        return MVBinding<Value>{
            [store, read] { return read(store ? store->large().filters() : LiveLargeFilters{}); },
            [store, write](const Value& value) {
                if (!store) return;
                // Takes the current filters, changes one field and sets the whole value back, so a
                // choice in one menu leaves the other three as they are.
                LiveLargeFilters filters = store->large().filters();
                write(filters, value);
                store->large().setFilters(filters);
            }};
    };

    // The size's unfiltered choice is its default (500 MB), not its first
    // entry: the face is marked exactly when the size differs from it, as
    // "Reset Filters" decides.
    const std::vector<QString> sizes = largeSizeTitles();
    // The option's value is its index in the title list, the same number that `filters.size`
    // holds.
    std::vector<mvcore::LargeFilterOption<int>> sizeOptions;
    for (std::size_t index = 0; index < sizes.size(); ++index)
        sizeOptions.push_back({int(index), sizes[index]});
    // The last function gives the title for the current size. It clamps the index into the list
    // first, so -1 shows the first title and an index past the end shows the last.
    sizeMenu_ = new LargeFilterMenu<int>(
        localized("Size"), std::move(sizeOptions),
        field([](const LiveLargeFilters& filters) { return filters.size; },
              [](LiveLargeFilters& filters, const int& value) { filters.size = value; }),
        [](const int& value) { return value != LiveLargeFilters::defaultSize; },
        [sizes](const int& value) { return sizes[std::size_t(std::clamp(value, 0, int(sizes.size()) - 1))]; },
        bar);

    const mvcore::LiveLargePresentation presentation = mvcore::LiveLargePresentation::english();
    std::vector<mvcore::LargeFilterOption<mvcore::LargeKindFilterID>> kinds = presentation.kindOptions();
    // Copied before `kinds` is moved into the menu below, since the list can't be read after that.
    // `front()` needs at least one option.
    const QString firstKind = kinds.front().title;
    kindMenu_ = new LargeFilterMenu<mvcore::LargeKindFilterID>(
        localized("Kind"), std::move(kinds),
        field([](const LiveLargeFilters& filters) { return filters.kindID(); },
              [](LiveLargeFilters& filters, const mvcore::LargeKindFilterID& value) {
                  filters.setKindID(value);
              }),
        mvcore::LargeKindFilterID::all(), firstKind, bar);

    modifiedMenu_ = new LargeFilterMenu<int>(
        localized("Modified"),
        std::vector<QString>(LiveLargeFilters::modifieds.begin(), LiveLargeFilters::modifieds.end()),
        field([](const LiveLargeFilters& filters) { return filters.modified; },
              [](LiveLargeFilters& filters, const int& value) { filters.modified = value; }),
        bar);

    std::vector<mvcore::LargeFilterOption<mvcore::LargeLocationFilterID>> locations =
        presentation.locationOptions();
    // As with the kinds, the first title is taken before the list is moved away, and the list must
    // not be empty.
    const QString firstLocation = locations.front().title;
    locationMenu_ = new LargeFilterMenu<mvcore::LargeLocationFilterID>(
        localized("Location"), std::move(locations),
        field([](const LiveLargeFilters& filters) { return filters.locationID(); },
              [](LiveLargeFilters& filters, const mvcore::LargeLocationFilterID& value) {
                  filters.setLocationID(value);
              }),
        mvcore::LargeLocationFilterID::all(), firstLocation, bar);

    sizeMenu_->setObjectName(QStringLiteral("live.large.filter.size"));
    kindMenu_->setObjectName(QStringLiteral("live.large.filter.kind"));
    modifiedMenu_->setObjectName(QStringLiteral("live.large.filter.modified"));
    locationMenu_->setObjectName(QStringLiteral("live.large.filter.location"));
    // The four menus have different template types, so the list names `QWidget*` as their common
    // base. Its order is their order from left to right.
    for (QWidget* menu : std::initializer_list<QWidget*>{sizeMenu_, kindMenu_, modifiedMenu_, locationMenu_})
        row->addWidget(menu, 0, Qt::AlignVCenter);

    reset_ = new ResetFiltersButton(localized("Reset Filters"), bar);
    reset_->setObjectName(QStringLiteral("live.large.resetfilters"));
    connect(reset_, &QAbstractButton::clicked, this, [this] { resetFilters(); });
    row->addWidget(reset_, 0, Qt::AlignVCenter);
    // Takes up the remaining width, which keeps the menus at the left whether or not the reset
    // button is visible.
    row->addStretch(1);
    return bar;
}

std::optional<QString> LiveLargeScreen::focusedRow() const {
    return table_->view()->focusedRow();
}

// The same text again causes no rebuild. A new text is only stored and requested here, so until
// the binding renders, `shown()` may still describe the previous query.
void LiveLargeScreen::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    binding_->request();
}

void LiveLargeScreen::perform(mvcore::ViewAction action) {
    switch (action) {
        case mvcore::ViewAction::manageExclusions:
        case mvcore::ViewAction::openSettings:
            // The callback may be empty, in which case the action has no effect.
            if (openSettings_) openSettings_();
            return;
        default: return;  // the progress and the summary are not this screen's
    }
}

// The table knows rows by path, while the store selects by `selectionId`, so the path is looked up
// among the rows last shown. A path that is no longer there, or whose row can't be selected, is
// ignored.
void LiveLargeScreen::toggle(const QString& path) {
    for (const mvcore::LiveLargeRow& row : shown().large.rows) {
        if (row.path == path && row.selectable) {
            store_.large().toggle(row.selectionId.toStdString());
            return;
        }
    }
}

// Replaces all four filters in one write; the search text is left alone.
void LiveLargeScreen::resetFilters() {
    store_.large().setFilters(LiveLargeFilters{});
}

// Serves the no-match button under both of its labels. With active filters it clears them and the
// search text too, as either may be what hides the files.
void LiveLargeScreen::clearSearch() {
    if (shown().large.filters.isActive()) resetFilters();
    // Through the field, so that it shows the empty text too.
    search_->clearButton()->click();
}

// Copies the value into a shared one, so both overloads take the same path.
void LiveLargeScreen::render(const LiveLargeScreenModel& model) {
    render(SharedLiveLargeScreenModel{std::make_shared<const LiveLargeScreenModel>(model)});
}

// The order matters. `shown_` is set first because the steps below and the callbacks read it
// through `shown()`; `previous_` is set last because `renderRows` and `followVisibleIds` compare
// the new value with the one before.
void LiveLargeScreen::render(const SharedLiveLargeScreenModel& model) {
    shown_ = model;
    const mvcore::LiveLargeViewModel& large = model.value->large;
    frame_->render(large.banner, large.sectionPhase, large.stateView, model.value->restored);

    subtitle_->setText(large.subtitle);
    note_->setText(large.note);
    // The menus take their choices from the store through their bindings, not from the model, so
    // they are told to read again.
    for (LargeFilterMenuWidget* menu :
         std::initializer_list<LargeFilterMenuWidget*>{sizeMenu_, kindMenu_, modifiedMenu_, locationMenu_})
        menu->refresh();
    reset_->setVisible(large.filters.isActive());

    renderNoMatch(large);
    renderRows(large);
    renderBottomBar(large.bottomBar);
    followVisibleIds(large.visibleIds);
    previous_ = model.value;
}

// With no previous value, on the first render, the rows are always handed over, even if there are
// none.
void LiveLargeScreen::renderRows(const mvcore::LiveLargeViewModel& large) {
    // A keystroke that leaves the same rows (most letters of a name do) gives
    // the table nothing new.
    if (previous_ && previous_->large.rows == large.rows) return;
    std::vector<ResultTableRow> rows;
    rows.reserve(large.rows.size());
    for (const mvcore::LiveLargeRow& row : large.rows) rows.push_back(largeTableRow(row));
    table_->setRows(std::move(rows));
}

void LiveLargeScreen::renderNoMatch(const mvcore::LiveLargeViewModel& large) {
    // Holds what the no-match state depends on: its title, and whether filters are active, which
    // picks the button's label. Empty means that the table shows.
    std::optional<std::pair<QString, bool>> wanted;
    if (large.searchHasNoMatches)
        wanted = std::pair{largeNoMatchTitle(shown().query), large.filters.isActive()};
    tablePadding_->setVisible(!wanted);
    // Comparing both parts matters: for an unchanged query of abc, switching the last filter off
    // keeps the title but must turn "Reset Filters" into "Clear Search", so the state is built
    // anew.
    if (wanted == shownNoMatch_) return;
    shownNoMatch_ = wanted;
    detail::discard(noMatch_);
    if (!wanted) return;
    noMatch_ = new SectionStateView(
        MVIcon::search, wanted->first, localized("Try a different name, folder or filter."),
        wanted->second ? localized("Reset Filters") : localized("Clear Search"), false,
        [this] { clearSearch(); }, listSlot_);
    noMatch_->setObjectName(QStringLiteral("live.large.noresults"));
    noMatch_->titleView()->setObjectName(QStringLiteral("live.large.noresults.title"));
    // Given the same stretch as the hidden table, so it fills the slot.
    listLayout_->addWidget(noMatch_, 1);
}

void LiveLargeScreen::renderBottomBar(const mvcore::BottomBarModel& bar) {
    // An empty optional equals no bar value, so the first call always gets past this line and
    // creates the bar.
    if (shownBottomBar_ == bar) return;
    shownBottomBar_ = bar;
    // Built once and changed in place, so the review button keeps focus.
    if (bottomBar_ != nullptr) {
        bottomBar_->setFields(bar.selectedHere, bar.selectedAll, bar.noneHere, bar.reviewDisabled, bar.reviewLabel);
        return;
    }
    // Both callbacks outlive the model they were created under, so they look up the visible ids
    // through `shown()` at the time of the click instead of capturing them.
    bottomBar_ = new SelectionBottomBar(
        bar.selectedHere, bar.selectedAll, bar.noneHere, bar.reviewDisabled, bar.reviewLabel,
        [this] {
            const mvcore::LiveLargeModel::Selection& visible = shown().large.visibleIds;
            // Deselects the visible files only. The ids are copied into a vector before the call,
            // so the argument doesn't depend on the shown model staying in place.
            store_.large().setSelected(std::vector<std::string>(visible.begin(), visible.end()), false);
        },
        [this] { store_.reviewLarge(shown().large.visibleIds); });
    bottomBar_->setObjectName(QStringLiteral("live.large.bottombar"));
    bottomSlot_->addWidget(bottomBar_);
}

// Compares with the model shown before, so it has to run before `render` replaces `previous_`. If
// a search narrows the visible files from a, b and c to a alone, the store is given just a; a
// render with the same ids doesn't touch the selection.
void LiveLargeScreen::followVisibleIds(const mvcore::LiveLargeModel::Selection& visible) {
    // The first value is what the screen opened on: nothing to prune yet.
    if (previous_ && previous_->large.visibleIds != visible) store_.large().keepSelected(visible);
}

}  // namespace mvfeatures
