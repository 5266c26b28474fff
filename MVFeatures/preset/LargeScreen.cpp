/*
 * Builds the page of large and old files: a toolbar, a filter bar, a sortable table with a menu
 * per row, an inspector and a bottom bar. LargeContent keeps the query, filters, cursor and open
 * menu in ui_, while the selection and the sorts belong to the store. Its binding calls build for
 * a snapshot of both, and render brings the widgets into line with it. Clicks and keys change ui_
 * through changeUI, or the store, and the next render shows the result. buildData has to run
 * before the filters, header, rows, inspector and bar are rendered, and clearContent forgets their
 * pointers together.
 */
#include "MVFeatures/preset/LargeScreen.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/preset/GroupedList.h"
#include "MVFeatures/preset/PreviewBox.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::preset::LargeFilterKey;
using mvcore::preset::LargeHeaderModel;
using mvcore::preset::LargeInspectorModel;
using mvcore::preset::LargeMenuAction;
using mvcore::preset::LargeMenuEntry;
using mvcore::preset::LargeRowModel;
using mvcore::preset::LargeSortKey;
using mvcore::preset::LargeUI;
using mvcore::preset::LargeViewModel;

namespace {

const QString largeExcludeSource = QStringLiteral("Large & Old Files");

// A one-line text cut at its end.
MVText* largeCellText(const QString& text, MVColorToken color) {
    auto* view = new MVText(text);
    view->mvText(MVTextStyle::body).setColor(color);
    view->setElideMode(Qt::ElideRight);
    view->setMinimumWidth(0);
    return view;
}

mvcore::ResultTableColumn largeTableColumn(LargeSortKey key) {
    switch (key) {
        case LargeSortKey::name: return mvcore::ResultTableColumn::name;
        case LargeSortKey::kind: return mvcore::ResultTableColumn::kind;
        case LargeSortKey::size: return mvcore::ResultTableColumn::size;
        case LargeSortKey::modified: return mvcore::ResultTableColumn::modified;
        case LargeSortKey::opened: return mvcore::ResultTableColumn::opened;
        // This key shares the return after the switch, so the function also yields a column for a
        // value that matches no case.
        case LargeSortKey::loc: break;
    }
    return mvcore::ResultTableColumn::location;
}

// Header and rows both take their tracks from here, so each title stands over its column as long
// as both are given the same width class.
std::vector<GridTrack> largeTracks(bool compact) {
    std::vector<GridTrack> result;
    for (const D2Col& col : LargeColumns::columns(compact)) result.push_back(GridTrack{col.size});
    return result;
}

MVButton* largeButton(const char* title, QWidget* parent = nullptr) {
    return new MVButton(localized(title), MVButtonStyle{}, parent);
}

}  // namespace

// ---- LargeColumns

std::vector<D2Col> LargeColumns::columns(bool compact) {
    // The order is a contract with the cells of LargeRow and renderHeader. The full set is check
    // box, name, kind, size, modified, opened, location; the compact one leaves out kind and
    // opened. Adding a track means adding a cell in both places.
    if (compact)
        return {D2Col::fixed(14), D2Col::fr(2.0), D2Col::fixed(72), D2Col::fixed(96), D2Col::fr(0.8)};
    return {D2Col::fixed(14),  D2Col::fr(2.2),    D2Col::fr(0.9), D2Col::fixed(76),
            D2Col::fixed(100), D2Col::fixed(100), D2Col::fr(0.8)};
}

// The tracks share only the space between the row's insets, so those come off first. The fixed
// tracks then take 14 + 72 + 96 = 182 in the compact set and 14 + 76 + 100 + 100 = 290 in the full
// one, gaps not counted.
std::vector<qreal> LargeColumns::widths(bool compact, qreal offered) {
    return D2Col::widths(columns(compact), offered - leading - trailing, gap);
}

// ---- LargeMenuItem

LargeMenuItem::LargeMenuItem(const QString& title, bool disabled, std::function<void()> action,
                             QWidget* parent)
    : PresetPressable(radius, parent) {
    setText(title);
    setFont(MVFont::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty action is allowed here: the entry can be clicked and nothing happens.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    // Drawn dimmed by itself: an opacity effect inside the menu's shadow
    // would be drawn out of place.
    setEnabled(!disabled);
}

// hovering_ follows the pointer alone, so the enabled test is what keeps a disabled entry from
// lighting up.
bool LargeMenuItem::highlighted() const {
    return hovering_ && isEnabled();
}

// The extra 20 is the inset of 10 on each side that paintEvent leaves round the title: a title 120
// wide asks for 140. The two must change together, or a title that fits would be cut.
QSize LargeMenuItem::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {textWidth + 20, std::max(minimumHeight, fontMetrics().height())};
}

void LargeMenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    if (highlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(MVColor::accent().resolve(this));
        painter.drawPath(MVShape::roundedRectangle(radius).path(QRectF(rect())));
    }
    painter.setPen((highlighted() ? MVColor::onAccent() : MVColor::text()).resolve(this));
    painter.setFont(font());
    // The title is cut to the width the inset rectangle leaves: an entry 180 wide has 160 for its
    // text.
    painter.drawText(QRectF(rect()).adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width() - 20));
}

void LargeMenuItem::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    PresetPressable::enterEvent(event);
}

void LargeMenuItem::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    PresetPressable::leaveEvent(event);
}

// ---- LargePresetMenu

LargePresetMenu::LargePresetMenu(const std::vector<LargeMenuEntry>& entries,
                                 std::function<void(LargeMenuAction)> perform, std::function<void()> close,
                                 QWidget* parent)
    : ChromeBox(parent) {
    setFill(MVColorToken::sheet);
    setShape(MVShape::roundedRectangle(radius));
    setFixedWidth(menuWidth);
    mvShadow(this, MVShadow::popover(), radius);
    auto* stack = presetVBox(this, 0, {4, 4, 4, 4});
    for (const LargeMenuEntry& entry : entries) {
        if (const auto* item = std::get_if<LargeMenuEntry::Item>(&entry.value)) {
            // The action is copied out of the entry because the click comes long after this loop,
            // when the caller's list may be gone.
            const LargeMenuAction action = item->action;
            auto* view = new LargeMenuItem(item->title, item->disabled, [perform, close, action] {
                // Performing comes first and may already render the menu away, as excluding does.
                // The old menu is only deleted later, so close can still run; it then finds no
                // open menu in the state and changes nothing.
                perform(action);
                close();
            });
            items_.push_back(view);
            stack->addWidget(view);
            continue;
        }
        auto* divider = new QWidget;
        presetVBox(divider, 0, {6, 4, 6, 4})->addWidget(new MVSeparator);
        stack->addWidget(divider);
        ++dividers_;
    }
    // The menu sits in no layout of its parent and is placed by hand, so it has to take its size
    // from its entries itself.
    adjustSize();
    mvAccessibilityContainer(this, localized("File actions"));
}

// ---- LargeRow

LargeRow::LargeRow(const LargeRowModel& row, bool compact, Actions actions, QWidget* parent)
    : D2Row(row.isCurrent, minimumHeight, MVAdaptiveStyle::clear(), LargeColumns::leading,
            LargeColumns::trailing, 0, actions.onSelect, std::nullopt, row.path, {new QWidget}, parent),
      row_(row),
      grid_(rowGrid(*this)) {
    // The grid's height for its width would otherwise win over the row's.
    setMinimumHeight(int(minimumHeight) + 1);
    const bool disabled = row.disabled;
    // One guarded toggle serves both the check box and the row's accessibility action, so neither
    // can switch a disabled row.
    std::function<void()> toggle = [disabled, onToggle = actions.onToggle] {
        if (!disabled) onToggle();
    };
    // A row is drawn as either on or off: a check value other than on becomes off, so the box does
    // not show a mixed mark here.
    checkbox_ =
        new MVCheckbox(presetCheckState(row.check == mvcore::CheckState::on ? mvcore::CheckState::on
                                                                            : mvcore::CheckState::off),
                       row.accessibilityLabel, row.disabled, row.tip, toggle);

    auto* name = new QWidget;
    auto* nameLine = presetHBox(name, 8);
    icon_ = new MVIconView(iconNamed(row.icon), 17, MVColorToken::text2);
    nameLine->addWidget(icon_, 0, Qt::AlignVCenter);
    nameLine->addWidget(largeCellText(row.name, MVColorToken::text), 1, Qt::AlignVCenter);
    if (!row.badge.isEmpty()) {
        badge_ = new D2Badge(row.badge, iconNamed(row.badgeIcon));
        badge_->setToolTip(row.tip);
        nameLine->addWidget(badge_, 0, Qt::AlignVCenter);
    }

    size_ = largeCellText(row.size, MVColorToken::text);
    size_->setNumeric(true);
    size_->setLineAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The cells follow the track order, and kind and opened are left out under the same flag as in
    // LargeColumns::columns: seven cells on seven tracks, or five on five. A cell missing on one
    // side only would shift those after it onto the wrong tracks.
    std::vector<TrackCell> cells{{checkbox_}, {name}};
    if (!compact) cells.push_back({largeCellText(row.kind, MVColorToken::text2)});
    cells.push_back({size_});
    cells.push_back({largeCellText(row.modified, MVColorToken::text2)});
    if (!compact) cells.push_back({largeCellText(row.opened, MVColorToken::text2)});
    cells.push_back({largeCellText(row.location, MVColorToken::text2)});
    layTracks(grid_, largeTracks(compact), LargeColumns::gap, cells);

    // This is the last use of toggle and onExclude, which are moved out here; the check box was
    // given its toggle by copy.
    mvAccessibilityListRow(
        this, accessibleLabel(row),
        row.check == mvcore::CheckState::on ? QStringLiteral("Selected for removal") : QString(),
        {{row.menuSelectLabel, std::move(toggle)},
         {QStringLiteral("Exclude from Scans"), std::move(actions.onExclude)}},
        row.isCurrent);
}

// Empty parts are dropped, so a row without a badge goes straight from its name to its kind, as in
// "a.mov, Movie, 2 GB, Modified May 1, ...". The two date parts carry a fixed prefix and so are
// kept even when the date is empty. Kind and last opened are spoken in the compact layout too,
// where their columns are not drawn.
QString LargeRow::accessibleLabel(const LargeRowModel& row) {
    QStringList parts;
    for (const QString& part :
         {row.name, row.badge, row.kind, row.size, QStringLiteral("Modified ") + row.modified,
          QStringLiteral("Last opened ") + row.opened, row.location}) {
        if (!part.isEmpty()) parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

// ---- LargeInspector

qreal LargeInspector::previewHeight(bool compact) {
    return compact ? 120 : 168;
}

// Makes the widgets before there is an inspector, because the base class takes its content in its
// constructor. Parts carries that content in order and, beside it, the typed pointers the members
// are set from.
LargeInspector::Parts LargeInspector::parts(const LargeInspectorModel& model, bool compact, Actions actions) {
    Parts parts;
    parts.preview = new PreviewBox(model.preview, model.preview, MVColorToken::surface2);
    parts.preview->setFixedHeight(int(previewHeight(compact)));

    auto* title = new QWidget;
    auto* titleStack = presetVBox(title, 2);
    parts.name = new MVText(model.name);
    parts.name->setFont(MVFont::system(14, QFont::DemiBold));
    parts.name->setColor(MVColorToken::text);
    cssLineBox(*parts.name, 14, QFont::DemiBold);
    wrapping(*parts.name);
    parts.subtitle = new MVText(model.kind + QStringLiteral(" \u00B7 ") + model.size);
    parts.subtitle->mvText(MVTextStyle::body).setColor(MVColorToken::text2);
    cssLineBox(*parts.subtitle, 13, QFont::Normal);
    wrapping(*parts.subtitle);
    titleStack->addWidget(parts.name);
    titleStack->addWidget(parts.subtitle);

    parts.facts = new D2InfoGrid({{localized("Modified"), model.modified, false},
                                  {localized("Last opened"), model.opened, false},
                                  {localized("Where"), model.path, true}},
                                 6);
    parts.content = {parts.preview, title, parts.facts};
    // The note joins only when it has text, and before the buttons are added, so the buttons stay
    // last either way.
    if (!model.note.isEmpty()) {
        // The info tone gets the accent icon on the info background; the other tones share the
        // muted colours.
        const bool info = model.noteTone == mvcore::Tone::info;
        parts.note = new D2Note(
            iconNamed(model.noteIcon), model.note, info ? MVColorToken::accentText : MVColorToken::text2,
            info ? MVColorToken::infoBg : MVColorToken::track, info ? MVColor::text() : MVColor::text2());
        parts.content.push_back(parts.note);
    }

    auto* buttons = new QWidget;
    auto* flow = new D2Flow(8, 8, buttons);
    parts.quickLook = largeButton("Quick Look", buttons);
    parts.reveal = largeButton("Show in Finder", buttons);
    parts.exclude = largeButton("Exclude from Scans", buttons);
    parts.exclude->setToolTip(localized("Never scan or suggest this again"));
    // The keys are the same in each inspector built, so passFocus in renderInspector has something
    // to match the old and the new buttons by. A button added here needs a key of its own.
    setFocusKey(parts.quickLook, QStringLiteral("quickLook"));
    setFocusKey(parts.reveal, QStringLiteral("reveal"));
    setFocusKey(parts.exclude, QStringLiteral("exclude"));
    // The three callbacks are called without a test for empty, and calling an empty std::function
    // throws, so whoever makes an inspector must set them all.
    QObject::connect(parts.quickLook, &QAbstractButton::clicked, parts.quickLook,
                     [onQuickLook = actions.onQuickLook] { onQuickLook(); });
    QObject::connect(parts.reveal, &QAbstractButton::clicked, parts.reveal,
                     [onReveal = actions.onReveal] { onReveal(); });
    QObject::connect(parts.exclude, &QAbstractButton::clicked, parts.exclude,
                     [onExclude = actions.onExclude] { onExclude(); });
    flow->addWidget(parts.quickLook);
    flow->addWidget(parts.reveal);
    flow->addWidget(parts.exclude);
    parts.content.push_back(buttons);
    return parts;
}

LargeInspector::LargeInspector(const LargeInspectorModel& model, bool compact, Actions actions,
                               QWidget* parent)
    : LargeInspector(parts(model, compact, std::move(actions)), model, compact, parent) {}

// The public constructor delegates here so that parts runs once and its one result serves both the
// base class and the members.
LargeInspector::LargeInspector(const Parts& parts, const LargeInspectorModel& model, bool compact,
                               QWidget* parent)
    : D2Inspector(MVSize::Panel::details(compact), 14, parts.content, parent),
      model_(model),
      preview_(parts.preview),
      name_(parts.name),
      subtitle_(parts.subtitle),
      facts_(parts.facts),
      note_(parts.note),
      quickLook_(parts.quickLook),
      reveal_(parts.reveal),
      exclude_(parts.exclude) {}

// ---- LargeContent

LargeContent::LargeContent(mvcore::preset::AppStore& store, bool compact, KeyboardListScroll::Clock now,
                           QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      now_(std::move(now)),
      compact_(compact),
      viewState_(store.state().viewState),
      ui_(store.state().viewState),
      toolbarSlot_(new QWidget(this)),
      contentSlot_(new QWidget(this)) {
    // The two slots stay for the life of the content; renders replace only what stands inside
    // them.
    stackSectionSlots(this, {toolbarSlot_, contentSlot_});

    // The binding comes last because a render fills the slots and build reads the store, ui_ and
    // the width class, all of which must be set by then.
    binding_ = followSection<Shown>(
        this, store_, [this](const mvcore::preset::AppStore&) { return build(); },
        [this](const Shown& shown) { render(shown); });
}

void LargeContent::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    // Only asks for a render rather than forcing one, so several changes in one turn are drawn
    // once.
    if (binding_ != nullptr) binding_->request();
}

// Worked out afresh from the store, ui_, the width class and the table's sort, with nothing
// cached. That is why the render steps compare values to find out what changed.
LargeViewModel LargeContent::model() const {
    return LargeViewModel(store_.state(), ui_, compact(),
                          store_.tableSorts().sort(mvcore::ResultTable::large));
}

LargeContent::Shown LargeContent::build() {
    // Another demo state starts the interface state again.
    if (store_.state().viewState != viewState_) {
        viewState_ = store_.state().viewState;
        ui_ = LargeUI(viewState_);
    }
    // Taken after the possible reset above, so the model and the copy of ui_ describe the same
    // state. The width class is part of the snapshot because render is called only when the
    // snapshot changed: without it a new width alone could go undrawn.
    return Shown{.model = model(), .ui = ui_, .compact = compact()};
}

// The edit is made on a copy, so one that changes nothing stops at the comparison: clicking the
// row that already has the cursor, with no menu open, causes no render.
void LargeContent::changeUI(const std::function<void(LargeUI&)>& change) {
    LargeUI next = ui_;
    change(next);
    if (next == ui_) return;
    ui_ = std::move(next);
    // Flushing draws the change before this returns instead of on the next turn. The row, menu or
    // button whose click led here may have been replaced by then, so a caller should not go on
    // using widgets it looked up before.
    binding_->request();
    binding_->flush();
}

void LargeContent::moveCursor(const QString& path) {
    // The cursor and the menu change in one edit and so in one render: moving to another row
    // closes a menu left open on the last one.
    changeUI([&path](LargeUI& ui) {
        ui.current = path;
        ui.menu.reset();
    });
}

void LargeContent::render(const Shown& shown) {
    const Shown previous = std::exchange(shown_, shown);
    // The first render is marked by a flag of its own, since a default-made snapshot could happen
    // to equal the real one and leave the page without a toolbar.
    const bool first = !std::exchange(rendered_, true);
    // A new toolbar brings a new search field, so it is rebuilt only when the data flag, the
    // subtitle or the width class changed. Otherwise the field stays, and its text is set only
    // when it differs, because QLineEdit::setText moves the caret to the end and would disturb
    // typing.
    if (first || previous.model.hasData != shown.model.hasData ||
        previous.model.subtitle != shown.model.subtitle || previous.compact != shown.compact) {
        renderToolbar(shown);
    } else if (search_ != nullptr && search_->lineEdit()->text() != shown.ui.query) {
        // "Clear Search" and a new demo state change the text from here.
        search_->lineEdit()->setText(shown.ui.query);
    }
    renderContent(shown);
}

void LargeContent::renderToolbar(const Shown& shown) {
    // The search field belongs to the toolbar, so its pointer is dropped along with it. Without
    // data no new one is made and search_ stays null, which render tests for.
    detail::discard(toolbar_);
    search_ = nullptr;
    if (shown.model.hasData) {
        search_ = new D2SearchField(
            localized("Search files"),
            MVBinding<QString>{
                [this] { return ui_.query; },
                [this](const QString& text) { changeUI([&text](LargeUI& ui) { ui.query = text; }); }},
            MVSize::Panel::searchLarge(shown.compact));
    }
    toolbar_ =
        new D2Toolbar(localized("Large & Old Files"), shown.model.subtitle, nullptr, search_, toolbarSlot_);
    toolbarSlot_->layout()->addWidget(toolbar_);
}

// Most of these point into data_, which has just been discarded, so they are only forgotten here.
// A widget member added to the data part has to be reset in this list as well.
void LargeContent::clearContent() {
    detail::discard(state_);
    detail::discard(data_);
    barShown_.reset();
    filterMenus_.clear();
    resetFilters_ = nullptr;
    ageNote_ = nullptr;
    table_ = nullptr;
    // If this key were kept, renderHeader would take the next table's header for already drawn and
    // leave that table without titles.
    headerShown_.reset();
    headers_.clear();
    noResults_ = nullptr;
    noResultsTitle_ = nullptr;
    clearSearch_ = nullptr;
    noResultsReset_ = nullptr;
    menu_ = nullptr;
    menuRow_ = nullptr;
    inspectorSlot_ = nullptr;
    inspector_ = nullptr;
    bottomSlot_ = nullptr;
    bottomBar_ = nullptr;
}

void LargeContent::renderContent(const Shown& shown) {
    const LargeViewModel& model = shown.model;
    const SectionContent content{.slot = contentSlot_,
                                 .stateView = state_,
                                 .stateShown = stateShown_,
                                 .clear = [this] { clearContent(); },
                                 .build = [this] { buildData(); }};
    // Past this line data_ stands, so the table, the menus and the slots used by the five steps
    // exist. On false a state view or an empty slot is showing and those pointers may be null.
    if (!showsSectionData(content, store_, model.stateView, model.hasData, data_ != nullptr)) return;
    renderFilters(shown);
    renderHeader(shown);
    renderRows(shown);
    renderInspector(shown);
    renderBottomBar(shown);
}

// Makes only the lasting frame: the filter bar, the table beside the inspector's slot, and the
// slot for the bottom bar. Their changing content comes from the render steps that follow in
// renderContent.
void LargeContent::buildData() {
    data_ = new QWidget(contentSlot_);
    auto* stack = presetVBox(data_, 0);
    stack->addWidget(buildFilterBar());
    auto* split = new QWidget(data_);
    auto* line = presetHBox(split, 0);
    // The ids the keys receive are the paths renderRows puts in the keyboard's rows. Return does
    // the same as moving the cursor, so on the row that already has it the only effect is to close
    // an open menu.
    table_ = new GroupedList(
        localized("Large and old files"),
        GroupedList::Keys{
            .onMove = [this](const QString& id) { moveCursor(id); },
            .onToggle = [this](const QString& id) { store_.toggle(id); },
            .onOpen = [this](const QString& id) { moveCursor(id); },
            .onSelectAll = [this](const std::vector<QString>& ids) { store_.setPaths(ids, true); },
        },
        now_, split);
    // The rows' container is watched so that eventFilter can move the open menu when the rows are
    // laid out again.
    table_->scroll()->widget()->installEventFilter(this);
    line->addWidget(table_, 1);
    inspectorSlot_ = new QWidget(split);
    presetVBox(inspectorSlot_, 0);
    line->addWidget(inspectorSlot_);
    stack->addWidget(split, 1);
    bottomSlot_ = new QWidget(data_);
    presetVBox(bottomSlot_, 0);
    stack->addWidget(bottomSlot_);
    contentSlot_->layout()->addWidget(data_);
}

QWidget* LargeContent::buildFilterBar() {
    auto* bar = new ChromeBox;
    bar->setSeparator(ChromeBox::Edge::bottom);
    bar->setFixedHeight(41);
    // The bottom margin of 1 leaves 40 of the bar's 41 for the controls, above the separator on
    // its lower edge.
    auto* line = presetHBox(bar, 8, {20, 0, 16, 1});
    for (const mvcore::preset::LargeFilterDef& def : LargeViewModel::filterDefs()) {
        const LargeFilterKey key = def.key;
        auto* menu = new LargeFilterMenu<int>(
            def.label, def.options,
            MVBinding<int>{
                [this, key] {
                    // A filter without an entry stands at option 0. It is looked up with find
                    // because operator[] would add an entry, and reading a filter must not change
                    // ui_.
                    const auto found = ui_.filters.find(key);
                    return found != ui_.filters.end() ? found->second : 0;
                },
                [this, key](int index) { changeUI([&](LargeUI& ui) { ui.filters[key] = index; }); }});
        filterMenus_.push_back(menu);
        line->addWidget(menu, 0, Qt::AlignVCenter);
    }
    resetFilters_ = new OnboardingLinkButton(localized("Reset Filters"), 24,
                                             [this] { changeUI([](LargeUI& ui) { ui.resetFilters(); }); });
    line->addWidget(resetFilters_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    auto* note = new QWidget;
    auto* noteLine = presetHBox(note, 4);
    noteLine->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2), 0, Qt::AlignVCenter);
    ageNote_ = new MVText;
    ageNote_->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    noteLine->addWidget(ageNote_, 0, Qt::AlignVCenter);
    line->addWidget(note, 0, Qt::AlignVCenter);
    return bar;
}

void LargeContent::renderFilters(const Shown& shown) {
    // The menus read their choice through the binding and are told here to look again, since Reset
    // Filters and a new demo state change it from outside them.
    for (LargeFilterMenu<int>* menu : filterMenus_) menu->refresh();
    resetFilters_->setVisible(shown.model.isFiltered);
    ageNote_->setText(shown.model.ageNote);
}

void LargeContent::renderHeader(const Shown& shown) {
    const auto key = std::make_pair(shown.model.headers, shown.compact);
    // The titles are rebuilt only when their models or the width class changed, so moving the
    // cursor leaves the header alone. An empty headerShown_ equals no key, so a new table gets its
    // header.
    if (headerShown_ == key) return;
    headerShown_ = key;
    headers_.clear();
    // An empty cell takes the check box track; without it the first title would stand over the
    // boxes. The model's titles then have to fill the rest: six in the full layout, four in the
    // compact one.
    auto* filler = new QWidget;
    filler->setFixedHeight(1);
    std::vector<TrackCell> cells{{filler}};
    for (const LargeHeaderModel& header : shown.model.headers) {
        const mvcore::ResultTableColumn column = largeTableColumn(header.key);
        // The arrow's name doubles as the direction flag. A click changes only the store's sort;
        // the binding hears of that through followSection and renders the new order on the next
        // turn.
        auto* caption = new D2SortHeader(
            header.label, header.isSorted, header.arrow == QStringLiteral("arrow_downward"), header.trailing,
            true, 11, [this, column] { store_.tableSorts().activate(column, mvcore::ResultTable::large); });
        caption->setObjectName(QStringLiteral("sort.large.") + mvcore::rawValue(column));
        // A title that is not sorted gets an empty value instead of the word "none"; "ascending"
        // becomes "Sorted ascending".
        caption->setAccessibleValue(header.sortAccessibility == QStringLiteral("none")
                                        ? QString()
                                        : QStringLiteral("Sorted ") + header.sortAccessibility);
        headers_.push_back(caption);
        cells.push_back({caption});
    }
    table_->setHeader(trackGrid(largeTracks(shown.compact), LargeColumns::gap, cells));
}

QWidget* LargeContent::buildNoResults(const LargeViewModel& model) {
    auto* block = new QWidget;
    auto* stack = presetVBox(block, 8, {24, 48, 24, 48});
    stack->addWidget(new MVIconView(MVIcon::search_off, 36, MVColorToken::text3), 0, Qt::AlignHCenter);
    noResultsTitle_ = new MVText(model.noResultsTitle);
    noResultsTitle_->mvText(MVTextStyle::headline).setColor(MVColorToken::text);
    noResultsTitle_->setLineAlignment(Qt::AlignHCenter);
    wrapping(*noResultsTitle_);
    stack->addWidget(noResultsTitle_);
    auto* text = new MVText(localized("Check the spelling or search all locations and sizes."));
    text->mvText(MVTextStyle::body).setColor(MVColorToken::text2);
    text->setLineAlignment(Qt::AlignHCenter);
    wrapping(*text);
    stack->addWidget(text);
    auto* buttons = new QWidget;
    auto* line = presetHBox(buttons, 8, {0, 4, 0, 0});
    clearSearch_ = largeButton("Clear Search", buttons);
    noResultsReset_ = largeButton("Reset Filters", buttons);
    // Either press renders at once and may replace the block that holds the button. The list drops
    // its old rows only on the next turn, so the button lasts until its click is over.
    connect(clearSearch_, &QAbstractButton::clicked, this,
            [this] { changeUI([](LargeUI& ui) { ui.query.clear(); }); });
    connect(noResultsReset_, &QAbstractButton::clicked, this,
            [this] { changeUI([](LargeUI& ui) { ui.resetFilters(); }); });
    line->addStretch(1);
    line->addWidget(clearSearch_);
    line->addWidget(noResultsReset_);
    line->addStretch(1);
    stack->addWidget(buttons);
    mvAccessibilityContainer(block);
    return block;
}

void LargeContent::renderRows(const Shown& shown) {
    std::vector<QWidget*> rows;
    std::vector<mvcore::ListNavRow> nav;
    for (const LargeRowModel& model : shown.model.rows) {
        // The handlers keep their own copy of the path, because the snapshot being rendered may be
        // replaced before a click.
        const QString path = model.path;
        auto* view = new LargeRow(model, shown.compact,
                                  LargeRow::Actions{
                                      .onSelect = [this, path] { moveCursor(path); },
                                      .onToggle = [this, path] { store_.toggle(path); },
                                      .onExclude = [this, path] { exclude(path); },
                                  });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view, model](const QPoint& at) {
            QMenu* menu = contextMenu(model);
            // The menu is a child of this content and not of the row, so a render that replaces
            // the row leaves it open. It therefore has to delete itself on closing, or each right
            // click would leave one more behind.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(view->mapToGlobal(at));
        });
        rows.push_back(view);
        // The keyboard row's id is the path, which LargeRow also passes to its base as the row's
        // key, so the cursor, the toggles and row() all name a row the same way.
        nav.push_back({.id = path,
                       .title = model.name,
                       .kind = mvcore::ListNavRow::Item{.selectable = !model.disabled}});
    }
    // These point into the previous rows, which setRows is about to drop, so they are cleared
    // whether or not a new block follows.
    noResults_ = nullptr;
    noResultsTitle_ = nullptr;
    clearSearch_ = nullptr;
    noResultsReset_ = nullptr;
    if (shown.model.noResults) {
        noResults_ = buildNoResults(shown.model);
        // The block is drawn among the rows but gets no entry in nav, so the keyboard has nothing
        // to land on there.
        rows.push_back(noResults_);
    }
    table_->setRows(rows, std::move(nav), shown.ui.current);
    // Comes after setRows because it looks up the row in the new list and lays its menu over it.
    renderMenu(shown);
}

void LargeContent::renderMenu(const Shown& shown) {
    // The old menu is hidden at once but deleted later, since the click being handled may come
    // from one of its entries.
    if (menu_ != nullptr) {
        menu_->hide();
        menu_->deleteLater();
        menu_ = nullptr;
    }
    menuRow_ = nullptr;
    for (const LargeRowModel& model : shown.model.rows) {
        if (!model.menuOpen) continue;
        menuRow_ = row(model.path);
        // Without a drawn row there is nothing to place the menu against, so none is shown.
        if (menuRow_ == nullptr) break;
        const LargeRowModel rowModel = model;
        // The menu is a child of the scrolled content, not of the viewport, so it moves with its
        // row when the list scrolls. It keeps its own copy of the row model, which outlasts this
        // snapshot.
        menu_ = new LargePresetMenu(
            model.menuEntries(), [this, rowModel](LargeMenuAction action) { perform(action, rowModel); },
            [this] { changeUI([](LargeUI& ui) { ui.menu.reset(); }); }, table_->scroll()->widget());
        menu_->show();
        placeMenu();
        break;
    }
}

void LargeContent::placeMenu() {
    if (menu_ == nullptr || menuRow_ == nullptr) return;
    QWidget* content = table_->scroll()->widget();
    // Rows that were just set may not have their places yet. Activating the layout first gives
    // them their geometry; otherwise the menu could be placed by a stale position.
    if (content->layout() != nullptr) content->layout()->activate();
    // The row's top left corner is taken in the content's coordinates: a row 80 down puts the menu
    // at (0, 80) plus the offset.
    menu_->move(menuRow_->mapTo(content, QPoint(0, 0)) + LargePresetMenu::offset);
    // Above the rows below it.
    menu_->raise();
}

bool LargeContent::eventFilter(QObject* watched, QEvent* event) {
    // A resize or a new layout can move the row under an open menu, so the menu is placed again.
    // The test for null covers the time when no data part stands. The event is only watched and
    // still goes to the base class.
    if (table_ != nullptr && watched == table_->scroll()->widget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        placeMenu();
    }
    return ChromeBox::eventFilter(watched, event);
}

void LargeContent::renderInspector(const Shown& shown) {
    const std::optional<LargeInspectorModel>& model = shown.model.inspector;
    // The model does not tell the width class, so the panel's width is compared as well; a switch
    // to the compact layout rebuilds the inspector even for the same file.
    if (inspector_ != nullptr && model && inspector_->model() == *model &&
        inspector_->width() == int(MVSize::Panel::details(shown.compact))) {
        return;
    }
    LargeInspector* old = std::exchange(inspector_, nullptr);
    if (model) {
        const QString path = model->path;
        inspector_ =
            new LargeInspector(*model, shown.compact,
                               LargeInspector::Actions{
                                   .onQuickLook = [this, path] { quickLook(store_.fileActions(), path); },
                                   .onReveal = [this, path] { revealInFinder(store_.fileActions(), {path}); },
                                   .onExclude = [this, path] { exclude(path); },
                               },
                               inspectorSlot_);
        inspectorSlot_->layout()->addWidget(inspector_);
    }
    // The focus is passed while both inspectors exist, so the old one must not be discarded before
    // this. Either may be null: the old one on the first render, the new one when no file is
    // inspected.
    passFocus(old, inspector_);
    detail::discard(old);
    inspectorSlot_->setVisible(inspector_ != nullptr);
}

void LargeContent::renderBottomBar(const Shown& shown) {
    const mvcore::BottomBarModel& bar = shown.model.bottomBar;
    // An equal bar is left standing, so a render that does not touch the selection does not
    // disturb a press or the focus on it.
    if (bottomBar_ != nullptr && barShown_ == bar) return;
    barShown_ = bar;
    D2BottomBar* old = std::exchange(bottomBar_, nullptr);
    bottomBar_ = new D2BottomBar(
        bar.selectedHere, bar.selectedAll, bar.reviewLabel, bar.reviewDisabled,
        [this] { store_.openReview(std::nullopt, QStringLiteral("Cleanup")); }, nullptr, bottomSlot_);
    setFocusKey(bottomBar_->reviewButton(), QStringLiteral("review"));
    bottomSlot_->layout()->addWidget(bottomBar_);
    // As with the inspector, the new bar has its key and its place before the focus is handed
    // over, and only then does the old one go.
    passFocus(old, bottomBar_);
    detail::discard(old);
}

LargeRow* LargeContent::row(const QString& path) const {
    // Null without a table, for a path that has no row, and for a row widget of another type.
    return table_ != nullptr ? qobject_cast<LargeRow*>(table_->row(path)) : nullptr;
}

QMenu* LargeContent::contextMenu(const LargeRowModel& row) {
    auto* menu = new QMenu(this);
    // Uses the same entries as the row's own menu, so both offer the same actions in the same
    // order; an entry that is not an item becomes a separator.
    for (const LargeMenuEntry& entry : row.menuEntries()) {
        const auto* item = std::get_if<LargeMenuEntry::Item>(&entry.value);
        if (item == nullptr) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item->title);
        action->setEnabled(!item->disabled);
        const LargeMenuAction which = item->action;
        connect(action, &QAction::triggered, this, [this, which, row] { perform(which, row); });
    }
    return menu;
}

// Both the popover and the context menu end here, with the row model they were built from.
void LargeContent::perform(LargeMenuAction action, const LargeRowModel& row) {
    switch (action) {
        case LargeMenuAction::quickLook: quickLook(store_.fileActions(), row.path); return;
        case LargeMenuAction::showInFinder: revealInFinder(store_.fileActions(), {row.path}); return;
        case LargeMenuAction::toggleSelection:
            // The disabled flag is tested here too, so toggling does not depend on the menu entry
            // having been disabled.
            if (!row.disabled) store_.toggle(row.path);
            return;
        case LargeMenuAction::copyPath: copyPath(store_.fileActions(), row.path); return;
        case LargeMenuAction::exclude: exclude(row.path); return;
    }
}

void LargeContent::exclude(const QString& path) {
    // Closes the row's menu first; changeUI renders at once, so the menu is gone before the
    // store's own change is drawn.
    changeUI([](LargeUI& ui) { ui.menu.reset(); });
    store_.exclude({path}, largeExcludeSource);
}

// ---- LargeScreen

LargeScreen::LargeScreen(mvcore::preset::AppStore& store, QWidget* parent)
    : LargeScreen(store, KeyboardListScroll::systemNow, parent) {}

LargeScreen::LargeScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent)
    : ChromeBox(parent), content_(new LargeContent(store, mvCompactWidth(this), std::move(now), this)) {
    // The content got the width class the screen had while being built, which may not be that of
    // the window it ends up in; event passes on later ones.
    setFill(MVColorToken::surface);
    presetVBox(this, 0)->addWidget(content_);
}

bool LargeScreen::event(QEvent* event) {
    // Repeated events cost little, as setCompact ignores a value it already has. The base class
    // still gets the event.
    forwardWidthClass(event, this, [this](bool compact) { content_->setCompact(compact); });
    return ChromeBox::event(event);
}

}  // namespace mvfeatures::preset
