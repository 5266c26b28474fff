/*
 * Shows the applications page as one of three exclusive blocks, a notice, the installed list or
 * the leftovers list, under a toolbar with tabs and a search field. Each pass through the binding
 * turns the store's values and the screen's own tab, query, chosen item and width class into one
 * model, and render() brings the widgets into line with it, replacing only what differs from the
 * copies kept in the shown fields. Choices of view change those own fields and request a pass;
 * actions on applications and leftovers go out through a set of callable functions, by default the
 * store's. A block's build method makes an empty frame and ends by calling the render method that
 * later passes use to update it. render() must store the new model before it makes rows, since
 * they read the width class from it.
 */
#include "MVFeatures/sections/LiveAppsScreen.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/sections/LiveAppsModel.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/kit/ToneColor.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/AppTile.h"
#include "MVFeatures/sections/AppsCells.h"
#include "MVFeatures/sections/AppsTabs.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::AppsTab;
using mvcore::LiveAppDetail;
using mvcore::LiveAppRow;
using mvcore::LiveAppsViewModel;
using mvcore::LiveLeftoverRow;
using mvcore::ResultTable;
using mvcore::ResultTableColumn;

namespace {

// Height of the bar under the leftovers table.
constexpr int appsToolbarHeight = 53;

// The number of columns must match the captions in buildInstalled and the cells in makeAppRow:
// three when compact, four otherwise, the fourth being the location. The fixed columns take 84 +
// 150 = 234 when compact and 84 + 160 + 120 = 364 otherwise; the name column is the flexible one.
std::vector<D2Col> appsColumns(bool compact) {
    if (compact) return {D2Col::fr(1), D2Col::fixed(84), D2Col::fixed(150)};
    return {D2Col::fr(1), D2Col::fixed(84), D2Col::fixed(160), D2Col::fixed(120)};
}

// Both widths have the same five columns, so captions and cells of the leftovers need no compact
// case; only the measures change. The first, 14 wide, holds the checkbox.
std::vector<D2Col> leftoverColumns(bool compact) {
    if (compact)
        return {D2Col::fixed(14), D2Col::fr(1.6), D2Col::fr(0.8), D2Col::fixed(110), D2Col::fixed(70)};
    return {D2Col::fixed(14), D2Col::fr(2), D2Col::fr(0.8), D2Col::fixed(130), D2Col::fixed(80)};
}

}  // namespace

// The tab, the query, the chosen item and the width class are parameters because they belong to
// the screen, not to the store. The result is a plain value, so rendering from it needs no further
// question to the store about what to show.
LiveAppsScreenModel LiveAppsScreenModel::of(const mvcore::LiveAppStore& store, AppsTab tab,
                                            const QString& query, const std::optional<QString>& current,
                                            bool compact) {
    const mvcore::TableSortSession& sorts = store.tableSorts();
    return LiveAppsScreenModel{
        .apps = LiveAppsViewModel(store.apps(), tab, query, current, sorts.sort(ResultTable::apps),
                                  sorts.sort(ResultTable::leftovers), store.home()),
        .compact = compact,
        .uninstallBusy = store.uninstall().isBusy(),
        .canClean = store.canClean(),
        .sheetBusy = store.isSheetBusy(),
        .storeUninstallNote = store.uninstallUnavailableNote(),
    };
}

// Whether the button can be pressed and which note stands under it are worked out separately. All
// four conditions must hold for the button: the application allows it, no uninstall is running,
// the store can clean and no sheet is busy. For the note the first reason found wins, so an
// application with a note of its own hides the store's note, and the general explanation appears
// only when neither exists.
AppsUninstallState appsUninstallState(const LiveAppDetail& detail, const LiveAppsScreenModel& model) {
    AppsUninstallState state;
    state.enabled = detail.canUninstall && !model.uninstallBusy && model.canClean && !model.sheetBusy;
    if (detail.uninstallNote) {
        state.note = *detail.uninstallNote;
    } else if (model.storeUninstallNote) {
        state.note = *model.storeUninstallNote;
    } else {
        state.note =
            localized("Moves the app and the data you tick to the Trash. You review the list first.");
    }
    return state;
}

// Each function holds the store through a guarded pointer that becomes null when the store is
// destroyed, so a call that comes later does nothing.
LiveAppsScreenCalls LiveAppsScreenCalls::of(mvcore::LiveAppStore& store) {
    const QPointer<mvcore::LiveAppStore> held(&store);
    return LiveAppsScreenCalls{
        .loadApps =
            [held] {
                if (held) held->loadApps();
            },
        .refreshRunning =
            [held] {
                if (held) held->apps().refreshRunning();
            },
        .quit =
            [held](const QString& appID) {
                if (held) held->apps().quit(appID);
            },
        .toggleLeftover =
            [held](const QString& id) {
                if (held) held->apps().toggleLeftover(id);
            },
        .startUninstall =
            [held](const QString& appID, const QString& name, const QString& path) {
                // The store checks its own conditions again: a start refused
                // since the render changes nothing.
                if (held) held->startUninstall(appID, name, path);
            },
    };
}

// Given calls replace the whole default set, not single functions of it. A member left empty in a
// given set is therefore possible, which is why every use of calls_ checks the function before
// calling it. A missing clock falls back to the system's.
LiveAppsScreen::LiveAppsScreen(mvcore::LiveAppStore& store, mvcore::AppIconProviding* icons,
                               std::optional<LiveAppsScreenCalls> calls, AppsTab tab,
                               KeyboardListScroll::Clock now, QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      icons_(icons),
      calls_(calls ? std::move(*calls) : LiveAppsScreenCalls::of(store)),
      now_(now ? std::move(now) : KeyboardListScroll::Clock(KeyboardListScroll::systemNow)),
      tab_(tab) {
    setObjectName(QStringLiteral("live.apps"));
    setFill(MVColorToken::surface);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);

    // The toolbar object is a local that only hands over its widgets. The two slots are kept
    // because renderToolbar replaces the tabs and the search field inside them while the slots
    // hold their places.
    const AppsToolbar toolbar(localized("Applications"), this);
    tabsSlot_ = toolbar.tabsSlot;
    searchSlot_ = toolbar.searchSlot;
    toolbar_ = toolbar.box;
    stack_->addWidget(toolbar_);

    // Read before the binding is made, because the binding's model function uses compact_.
    compact_ = mvCompactWidth(this);
    // A notice's Refresh goes with its notice while the apps are read again.
    mvKeepFocusWithin(this, [this](const FocusLoss& lost) -> QWidget* {
        // Only focus lost from the notice is handled here; null leaves any other loss alone.
        if (!lost.cameFrom(QStringLiteral("live.apps.state"))) return nullptr;
        // When the next block or notice already offers a place, the focus goes there at once. When
        // the new notice has no usable button, as one shown during a read may not, the focus is
        // held, and later renders pass it on once refreshSuccessor() finds a widget.
        if (QWidget* next = refreshSuccessor()) return next;
        return state_ != nullptr ? refreshFocus_.hold() : nullptr;
    });
    // The model function reads the screen's fields when it runs, not when a change is made. A
    // setter therefore only has to store its value and ask for a pass, and that pass sees the
    // latest values of all of them.
    binding_ = bindToStore<LiveAppsScreenModel>(
        this, store_,
        [this](const mvcore::LiveAppStore& from) {
            return LiveAppsScreenModel::of(from, tab_, query_, current_, compact_);
        },
        [this](const LiveAppsScreenModel& model) { render(model); });
    // The store does not relay the sorts' changes; the rows' order follows
    // them.
    connect(&store_.tableSorts(), &mvcore::TableSortSession::changed, binding_, &StoreRenderQueue::request);
}

// A notice wins over both tabs, so a list is not shown beside it. This also guarantees what
// buildState relies on: the state block is chosen only when the notice has a value.
LiveAppsScreen::Block LiveAppsScreen::blockOf(const LiveAppsScreenModel& model) {
    if (model.apps.notice) return Block::state;
    if (model.apps.tab == AppsTab::leftovers) return Block::leftovers;
    return Block::installed;
}

void LiveAppsScreen::showEvent(QShowEvent* event) {
    ChromeBox::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They start no read; only a show made by the program does.
    if (event->spontaneous()) return;
    // A list never loaded is loaded; a loaded one is not read again, only
    // which of its applications run.
    if (std::holds_alternative<mvcore::AppsPhases::Idle>(store_.apps().phase())) {
        if (calls_.loadApps) calls_.loadApps();
    } else if (calls_.refreshRunning) {
        calls_.refreshRunning();
    }
}

// A new parent can change the width class just as an environment change can, so both are checked.
// Only a flip asks for a render, which then finds the model's flag different from the shown one
// and builds the block anew.
bool LiveAppsScreen::event(QEvent* event) {
    if (event->type() == environmentChangeEvent() || event->type() == QEvent::ParentChange) {
        const bool compact = mvCompactWidth(this);
        if (compact != compact_) {
            compact_ = compact;
            rebuild();
        }
    }
    return ChromeBox::event(event);
}

// Builds nothing itself: it asks the binding for a pass, which makes a new model and renders it.
// Without a binding, the call has no effect.
void LiveAppsScreen::rebuild() {
    if (binding_ != nullptr) binding_->request();
}

// The query and the chosen item are kept, so the model for the new tab is made with both of them.
void LiveAppsScreen::setTab(AppsTab tab) {
    tab_ = tab;
    rebuild();
}

// The same text again asks for no pass, so a search field that writes back an unchanged value
// costs nothing.
void LiveAppsScreen::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    rebuild();
}

// No value means that nothing is chosen; the model then decides which row counts as current.
void LiveAppsScreen::setCurrent(const std::optional<QString>& current) {
    current_ = current;
    rebuild();
}

// Besides choosing the application, this asks again which ones are running, because the details
// show a warning and a Quit button for a running one. The list itself is not read again.
void LiveAppsScreen::pickApp(const QString& id) {
    setCurrent(id);
    if (calls_.refreshRunning) calls_.refreshRunning();
}

// Called by the sort headers of both tables. It takes the item from shown_, the value last
// rendered, so it is the one on screen. Example: with nothing chosen and rows A, B, the details
// show A; a sort that gives B, A would move them to B, but with A pinned they stay on A.
void LiveAppsScreen::pinShownItem() {
    // The first row is current only implicitly while none is chosen: after
    // the sort the same item stays current.
    if (shown_.apps.tab == AppsTab::leftovers) {
        const LiveLeftoverRow* selected = selectedLeftover(shown_.apps);
        setCurrent(selected != nullptr ? std::optional(selected->id) : std::nullopt);
    } else {
        setCurrent(shown_.apps.detail ? std::optional(shown_.apps.detail->appID) : std::nullopt);
    }
}

// The result points into the given model and is valid only as long as that model is unchanged, so
// callers copy what they keep. It is null when there is no current leftover and also when the
// current one is not among the rows.
const LiveLeftoverRow* LiveAppsScreen::selectedLeftover(const LiveAppsViewModel& apps) {
    if (!apps.currentLeftoverID) return nullptr;
    for (const LiveLeftoverRow& row : apps.leftovers)
        if (row.id == *apps.currentLeftoverID) return &row;
    return nullptr;
}

// The width comparison has to come before shown_ is overwritten, and the overwrite before the
// block is rendered, since makeAppRow reads shown_.compact. A changed width class discards the
// block because the tables get their columns when they are constructed. On the first pass shown_
// is only a default value, so rendered_ keeps it out of the comparison.
void LiveAppsScreen::render(const LiveAppsScreenModel& model) {
    const bool compactChanged = rendered_ && model.compact != shown_.compact;
    shown_ = model;
    if (compactChanged) clearBlock();
    renderToolbar(model);
    renderBlock(model);
    rendered_ = true;
    // What is built now is shown a turn later.
    if (refreshFocus_.holds()) afterScreensSettle(this, [this] { refreshFocus_.pass(refreshSuccessor()); });
}

// With a notice on show, only its button qualifies, and only if it can take the focus. Otherwise
// it is the first widget in the block that the keyboard can reach. Null means nothing can take the
// focus yet, and the caller goes on holding it.
QWidget* LiveAppsScreen::refreshSuccessor() const {
    if (state_ != nullptr) {
        QWidget* refresh = state_->button();
        return mvCanTakeKeyboardFocus(refresh) ? refresh : nullptr;
    }
    return blockWidget_ != nullptr ? mvFirstKeyboardStop(blockWidget_) : nullptr;
}

// Tabs and search field are replaced only when their own input changes. Each typed letter changes
// the query and leads here; making a new field every time would take away the one being typed in,
// with its focus and text cursor.
void LiveAppsScreen::renderToolbar(const LiveAppsScreenModel& model) {
    if (tabs_ == nullptr || shownTabs_ != model.apps.tabs) {
        shownTabs_ = model.apps.tabs;
        if (tabs_ != nullptr) detail::discard(tabs_);
        const QPointer<LiveAppsScreen> self(this);
        tabs_ = new AppsTabs(
            model.apps.tabs,
            [self](AppsTab tab) {
                if (self) self->setTab(tab);
            },
            tabsSlot_);
        tabsSlot_->layout()->addWidget(tabs_);
    }
    // The field gets its width when it is made, so a different width needs a new field. The typed
    // text survives the exchange because the new field reads it from query_ through its binding.
    const int searchWidth = int(MVSize::Panel::searchApps(model.compact));
    if (search_ == nullptr || search_->width() != searchWidth) {
        if (search_ != nullptr) detail::discard(search_);
        search_ = new D2SearchField(
            localized("Search"),
            MVBinding<QString>{[this] { return query_; }, [this](const QString& text) { setQuery(text); }},
            searchWidth, searchSlot_);
        search_->setAccessibleName(localized("Search apps"));
        search_->lineEdit()->setAccessibleName(localized("Search apps"));
        searchSlot_->layout()->addWidget(search_);
    }
}

// The same list block is updated in place and the method returns. A notice has no update of its
// own: an equal one is left standing, and a different one breaks out of the switch to be built
// anew, as does a change of block.
void LiveAppsScreen::renderBlock(const LiveAppsScreenModel& model) {
    const Block next = blockOf(model);
    if (blockWidget_ != nullptr && next == block_) {
        switch (next) {
            case Block::state:
                if (shownNotice_ == model.apps.notice) return;
                break;
            case Block::installed: renderInstalled(model); return;
            case Block::leftovers: renderLeftovers(model); return;
        }
    }
    clearBlock();
    block_ = next;
    switch (next) {
        case Block::state: buildState(*model.apps.notice); break;
        case Block::installed: buildInstalled(model); break;
        case Block::leftovers: buildLeftovers(model); break;
    }
}

// The pointers reset here lead to widgets inside the discarded block and must not be used after
// it. The remembered rows, details and notice are cleared with them, since they describe widgets
// that are gone and would otherwise be compared with the contents of the next block.
void LiveAppsScreen::clearBlock() {
    if (blockWidget_ != nullptr) detail::discard(blockWidget_);
    state_ = nullptr;
    shownNotice_.reset();
    bannerSlot_ = nullptr;
    banner_ = nullptr;
    appsTable_ = nullptr;
    footer_ = nullptr;
    shownApps_.clear();
    detailSlot_ = nullptr;
    detail_ = nullptr;
    shownDetail_.reset();
    leftoversNote_ = nullptr;
    leftoversSummary_ = nullptr;
    leftoversTable_ = nullptr;
    shownLeftovers_.clear();
    shownSelectedLeftover_.reset();
    leftoverSlot_ = nullptr;
    leftoverDetail_ = nullptr;
    shownLeftoverDetail_.reset();
    selectedSummary_ = nullptr;
    review_ = nullptr;
}

void LiveAppsScreen::buildState(const mvcore::LiveAppsNotice& notice) {
    // The button's callback gets its own copy of the function and so does not reach through the
    // screen when it is pressed.
    const std::function<void()> load = calls_.loadApps;
    state_ = new SectionStateView(
        iconNamed(notice.icon), notice.title, notice.text,
        notice.canRefresh ? std::optional(localized("Refresh")) : std::nullopt, false,
        [load] {
            if (load) load();
        },
        this);
    // The focus handling set up in the constructor looks for this exact name to recognise a loss
    // from the notice. Changing it in one place only would stop the focus from being handed on.
    state_->setObjectName(QStringLiteral("live.apps.state"));
    // Derived from the block's own, for automation that reads which notice
    // shows and whether it offers its button.
    state_->titleView()->setObjectName(QStringLiteral("live.apps.state.title"));
    if (state_->button() != nullptr)
        state_->button()->setObjectName(QStringLiteral("live.apps.state.button"));
    shownNotice_ = notice;
    blockWidget_ = state_;
    stack_->addWidget(blockWidget_, 1);
}

// ---- the Installed Apps tab

void LiveAppsScreen::buildInstalled(const LiveAppsScreenModel& model) {
    // Makes the frame without contents: a slot for the banner, the table with its footer, and a
    // slot for the details. The slots let the banner and the details be replaced without
    // disturbing the table beside them.
    blockWidget_ = new QWidget(this);
    auto* column = new QVBoxLayout(blockWidget_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bannerSlot_ = new QWidget(blockWidget_);
    auto* bannerBox = new QVBoxLayout(bannerSlot_);
    bannerBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bannerSlot_);

    auto* body = new QWidget(blockWidget_);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The callbacks are kept by child widgets, so they hold the screen through a guarded pointer
    // and do nothing once it is gone.
    const QPointer<LiveAppsScreen> self(this);
    // Each caption sorts through the store's shared sort session under the key of this table, so
    // the order is not kept in the screen. Its callback pins the item on show so that sorting does
    // not switch the details.
    const auto caption = [this, self](ResultTableColumn which, const char* label, bool trailing) -> QWidget* {
        return new ResultSortHeader(store_.tableSorts(), ResultTable::apps, which, localized(label),
                                    std::nullopt, trailing, 11, [self] {
                                        if (self) self->pinShownItem();
                                    });
    };
    std::vector<QWidget*> captions{caption(ResultTableColumn::name, "Name", false),
                                   caption(ResultTableColumn::size, "Size", true),
                                   caption(ResultTableColumn::status, "Status", false)};
    // Left out when compact, in step with appsColumns and makeAppRow; a caption too many would
    // have no column.
    if (!model.compact) captions.push_back(caption(ResultTableColumn::location, "Location", false));

    auto* footerBox = new QWidget;
    auto* footerPadding = new QVBoxLayout(footerBox);
    footerPadding->setContentsMargins(20, 10, 20, 10);
    footer_ = appsText(QString());
    footer_->setFont(MVFont::caption());
    footer_->setColor(MVColorToken::text2);
    footer_->setObjectName(QStringLiteral("live.apps.footer"));
    footerPadding->addWidget(footer_);

    // The null argument stands where the leftovers table passes its toggle: these rows have no
    // checkbox.
    appsTable_ = new AppsTable(
        appsColumns(model.compact), std::move(captions), now_,
        [self](const QString& id) {
            if (self) self->pickApp(id);
        },
        nullptr, footerBox, body);
    mvAccessibilityContainer(appsTable_, localized("Installed apps"));
    row->addWidget(appsTable_, 1);
    detailSlot_ = new QWidget(body);
    auto* detailBox = new QHBoxLayout(detailSlot_);
    detailBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detailSlot_);
    column->addWidget(body, 1);
    stack_->addWidget(blockWidget_, 1);
    // Must come last, because filling the block uses the table, the footer and both slots made
    // above.
    renderInstalled(model);
}

void LiveAppsScreen::renderInstalled(const LiveAppsScreenModel& model) {
    const LiveAppsViewModel& apps = model.apps;
    // The banner.
    const std::optional<QString> bannerText =
        banner_ != nullptr ? std::optional(banner_->property("bannerText").toString()) : std::nullopt;
    // The banner widget carries its text as a property, so no separate field can get out of step
    // with it. No banner counts as no value: equal texts, or none before and after, change
    // nothing, while anything else removes the old banner and makes a new one if there is a text.
    if (bannerText != apps.banner) {
        if (banner_ != nullptr) detail::discard(banner_);
        if (apps.banner) {
            auto* banner = new ChromeBox(bannerSlot_);
            banner->setSeparator(ChromeBox::Edge::bottom);
            banner->setObjectName(QStringLiteral("live.apps.banner"));
            banner->setProperty("bannerText", *apps.banner);
            auto* line = new QHBoxLayout(banner);
            line->setContentsMargins(20, 8, 20, 9);
            line->setSpacing(8);
            line->addWidget(new MVIconView(MVIcon::warning, 15, MVColorToken::warn, false, banner), 0,
                            Qt::AlignVCenter);
            MVText* text = appsWrappedText(*apps.banner, MVTextStyle::caption, MVColorToken::text2);
            line->addWidget(text, 1, Qt::AlignVCenter);
            mvAccessibilityCombined(banner);
            banner_ = banner;
            bannerSlot_->layout()->addWidget(banner_);
        }
    }

    // The rows, in place where the same applications stay in the same order.
    std::optional<QString> cursor;
    // If no row is current, as in an empty list, the cursor stays without a value and the table is
    // told so.
    for (const LiveAppRow& row : apps.apps)
        if (row.isCurrent) {
            cursor = row.id;
            break;
        }
    // Names are compared as well as identifiers, because the navigation entries carry the name and
    // are handed over only by setRows. Example: if A, B stays A, B and only A's size differs, one
    // row is replaced; if it becomes B, A, all rows are set again. A table without rows takes the
    // full path, which covers the first fill.
    bool sameIDs = shownApps_.size() == apps.apps.size() && !appsTable_->rows().empty();
    for (std::size_t index = 0; sameIDs && index < apps.apps.size(); ++index)
        sameIDs =
            shownApps_[index].id == apps.apps[index].id && shownApps_[index].name == apps.apps[index].name;
    if (sameIDs) {
        // The current mark is a field of the row itself, so no separate comparison of the
        // selection is made here, unlike for the leftovers.
        for (std::size_t index = 0; index < apps.apps.size(); ++index)
            if (shownApps_[index] != apps.apps[index])
                appsTable_->replaceRow(index, makeAppRow(apps.apps[index]));
        appsTable_->setCursor(cursor);
    } else {
        // Rows and navigation entries are filled in one loop so that the same index means the same
        // application in both.
        std::vector<AppsListRow*> rows;
        std::vector<mvcore::ListNavRow> navigation;
        for (const LiveAppRow& row : apps.apps) {
            rows.push_back(makeAppRow(row));
            navigation.push_back({row.id, row.name, mvcore::ListNavRow::Item{false}});
        }
        appsTable_->setRows(std::move(rows), std::move(navigation), cursor);
    }
    // Stored only now, since the comparison above needs the rows of the previous pass.
    shownApps_ = apps.apps;
    footer_->setText(apps.appsFooter);
    renderAppDetail(model);
}

// The cells must follow the order and number of the columns: name, size, status and, unless
// compact, location. The width class comes from shown_, not from a parameter, so the method may be
// called only after render() has stored the model.
AppsListRow* LiveAppsScreen::makeAppRow(const LiveAppRow& row) {
    auto* name = appsText(row.name);
    name->setFont(MVFont::body());
    // An empty icon path is passed on as no path, which leaves the tile the letter and colour it
    // is given.
    auto* tile = new AppTile(row.letter, row.color, 28, 7, 12,
                             row.iconPath.isEmpty() ? std::nullopt : std::optional(row.iconPath), icons_);
    QWidget* nameCell = appsRowOf({tile, name}, 10, Qt::AlignVCenter, name);

    auto* size = appsText(row.size);
    size->setFont(MVFont::body());
    size->setNumeric(true);
    size->setLineAlignment(Qt::AlignRight);

    std::vector<QWidget*> status;
    // The dot is an addition to the status text, not a substitute: the text is present for every
    // application.
    if (row.isRunning) status.push_back(new AppsRunningDot);
    auto* statusText = appsText(row.status);
    statusText->setFont(MVFont::body());
    statusText->setColor(MVColorToken::text2);
    status.push_back(statusText);
    QWidget* statusCell = appsRowOf(status, 4, Qt::AlignVCenter, statusText);

    std::vector<QWidget*> cells{nameCell, appsCell(size, Qt::AlignRight), statusCell};
    if (!shown_.compact) cells.push_back(appsCell(appsMonoText(row.location, MVColorToken::text2)));

    const QPointer<LiveAppsScreen> self(this);
    // The identifier is copied because the callback outlives the model that the row belongs to.
    // The same callback serves the click and the accessibility action, so both do the same.
    const QString id = row.id;
    const auto pick = [self, id] {
        if (self) self->pickApp(id);
    };
    auto* view = new AppsListRow(row.isCurrent, 40, pick, row.id, cells,
                                 {.label = row.accessibilityLabel,
                                  .value = {},
                                  .actionName = localized("Show Details"),
                                  .action = pick});
    view->setObjectName(QStringLiteral("live.apps.row"));
    return view;
}

void LiveAppsScreen::renderAppDetail(const LiveAppsScreenModel& model) {
    // The button's state is compared together with the details. A sheet that becomes busy can thus
    // disable the button even though nothing about the application itself has changed.
    std::optional<std::pair<LiveAppDetail, AppsUninstallState>> wanted;
    if (model.apps.detail)
        wanted = std::pair{*model.apps.detail, appsUninstallState(*model.apps.detail, model)};
    // Equal values alone are not enough to keep the panel: it must also exist exactly when there
    // is something to show. This makes a new panel after the block was rebuilt.
    if (wanted == shownDetail_ && (detail_ != nullptr) == wanted.has_value()) return;
    shownDetail_ = wanted;
    if (detail_ != nullptr) detail::discard(detail_);
    // With nothing to show the slot is hidden, so the table gets its width.
    detailSlot_->setVisible(wanted.has_value());
    if (!wanted) return;
    const LiveAppDetail& shown = wanted->first;
    const AppsUninstallState& uninstall = wanted->second;

    // The heading: the tile, the name and the size, read as one.
    auto* heading = new QWidget;
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(12);
    headingRow->addWidget(
        new AppTile(shown.letter, shown.color, 48, 11, 17,
                    shown.iconPath.isEmpty() ? std::nullopt : std::optional(shown.iconPath), icons_),
        0, Qt::AlignVCenter);
    auto* name = appsText(shown.name);
    name->mvText(MVTextStyle::headline);
    auto* size = appsText(shown.size);
    size->setFont(MVFont::caption());
    size->setNumeric(true);
    size->setColor(MVColorToken::text2);
    headingRow->addWidget(appsColumn({name, size}, 2), 1, Qt::AlignVCenter);
    mvAccessibilityCombined(heading);

    std::vector<QWidget*> content{heading};
    const QPointer<LiveAppsScreen> self(this);

    // The warning exists only while the application runs. Since the running state is part of what
    // is compared above, the end of the application removes it on the next pass.
    if (shown.isRunning) {
        auto* alert = new ChromeBox;
        alert->setFill(MVColorToken::warnBg);
        alert->setShape(MVShape::roundedRectangle(8));
        auto* alertRow = new QHBoxLayout(alert);
        alertRow->setContentsMargins(12, 10, 12, 10);
        alertRow->setSpacing(10);
        alertRow->addWidget(new MVIconView(MVIcon::warning, 18, MVColorToken::warn, false), 0, Qt::AlignTop);
        auto* message =
            new MVText(localized("Save your work in the app first. Quitting it asks the app to close "
                                 "normally; it may decline."));
        message->mvText(MVTextStyle::body).setColor(MVColorToken::text);
        message->setLead(shown.name + localized(" is open."), MVTextStyle::bodyStrong, MVColorToken::text);
        wrapping(*message);
        auto* quit =
            new MVButton(localized("Quit ") + shown.name, MVButtonStyle{.kind = MVButtonKind::secondary,
                                                                        .size = MVButtonSize::small,
                                                                        .horizontalPadding = std::nullopt});
        quit->setObjectName(QStringLiteral("live.apps.quit"));
        // A quit notice does two things: it disables the button here and appears as text below it,
        // so a disabled button comes with its reason.
        quit->setEnabled(!shown.quitNotice.has_value());
        // Copied for the callback, since the details are referenced through a local value that
        // ends with this method.
        const QString appID = shown.appID;
        connect(quit, &QAbstractButton::clicked, this, [self, appID] {
            if (self && self->calls_.quit) self->calls_.quit(appID);
        });
        std::vector<QWidget*> lines{message, appsRowOf({quit}, 0, Qt::AlignVCenter)};
        if (shown.quitNotice) {
            MVText* notice = appsWrappedText(*shown.quitNotice, MVTextStyle::caption, MVColorToken::text2);
            notice->setObjectName(QStringLiteral("live.apps.quitNotice"));
            lines.push_back(notice);
        }
        alertRow->addWidget(appsColumn(lines, 6), 1, Qt::AlignTop);
        mvAccessibilityContainer(alert);
        content.push_back(alert);
    }

    content.push_back(
        appsColumn({new D2PanelHeading(localized("LOCATION")), appsBreakingPath(shown.path)}, 4));

    // Made even when it cannot be pressed, because the note under it then says why.
    auto* button = new MVButton(
        localized("Uninstall ") + shown.name + QStringLiteral("\u2026"),
        MVButtonStyle{
            .kind = MVButtonKind::secondary, .size = MVButtonSize::small, .horizontalPadding = std::nullopt});
    button->setObjectName(QStringLiteral("live.apps.uninstall"));
    button->setEnabled(uninstall.enabled);
    // The click passes on the identifier, name and path the panel was built with, so the request
    // is about the application the user sees, even if the model has changed meanwhile.
    const QString appID = shown.appID;
    const QString appName = shown.name;
    const QString path = shown.path;
    connect(button, &QAbstractButton::clicked, this, [self, appID, appName, path] {
        if (self && self->calls_.startUninstall) self->calls_.startUninstall(appID, appName, path);
    });
    content.push_back(appsColumn({appsRowOf({button}, 0, Qt::AlignVCenter),
                                  appsWrappedText(uninstall.note, MVTextStyle::caption, MVColorToken::text2)},
                                 8));

    // The panel's width depends on the width class, which is not part of the comparison above.
    // That works because render() discards the whole block when the class changes, and the panel
    // with it.
    auto* panel = new D2Inspector(MVSize::Panel::aside(model.compact), 14, content, detailSlot_);
    panel->setObjectName(QStringLiteral("live.apps.detail"));
    panel->setAccessibleName(localized("App details"));
    detail_ = panel;
    detailSlot_->layout()->addWidget(detail_);
}

// ---- the Leftovers tab

void LiveAppsScreen::buildLeftovers(const LiveAppsScreenModel& model) {
    // Makes the frame from top to bottom: the note with its summary, the table with the slot for
    // the details, and the bar with the selected total. The texts start empty and are set by
    // renderLeftovers.
    blockWidget_ = new QWidget(this);
    auto* column = new QVBoxLayout(blockWidget_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ChromeBox(blockWidget_);
    header->setSeparator(ChromeBox::Edge::bottom);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(20, 8, 20, 9);
    lines->setSpacing(2);
    leftoversNote_ = appsWrappedText(QString(), MVTextStyle::caption, MVColorToken::text2);
    auto* noteRow = new QWidget(header);
    auto* noteBox = new QHBoxLayout(noteRow);
    noteBox->setContentsMargins(0, 0, 0, 0);
    noteBox->setSpacing(8);
    noteBox->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2, false, noteRow), 0,
                       Qt::AlignTop);
    noteBox->addWidget(leftoversNote_, 1);
    lines->addWidget(noteRow);
    leftoversSummary_ = appsText(QString());
    leftoversSummary_->setFont(MVFont::caption());
    leftoversSummary_->setNumeric(true);
    leftoversSummary_->setColor(MVColorToken::text);
    leftoversSummary_->setObjectName(QStringLiteral("live.apps.leftovers.summary"));
    // The left margin of 23 is the icon's 15 plus the note row's spacing of 8; changing either of
    // those means changing this too.
    auto* summaryRow = new QWidget(header);
    auto* summaryBox = new QHBoxLayout(summaryRow);
    // Lined up with the note's text.
    summaryBox->setContentsMargins(23, 0, 0, 0);
    summaryBox->addWidget(leftoversSummary_);
    lines->addWidget(summaryRow);
    column->addWidget(header);

    auto* body = new QWidget(blockWidget_);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QPointer<LiveAppsScreen> self(this);
    const auto caption = [this, self](ResultTableColumn which, const char* label, bool trailing) -> QWidget* {
        return new ResultSortHeader(store_.tableSorts(), ResultTable::leftovers, which, localized(label),
                                    std::nullopt, trailing, 11, [self] {
                                        if (self) self->pinShownItem();
                                    });
    };
    // The checkbox column has no caption and so cannot be sorted by; the null keeps the other four
    // captions over their own columns.
    std::vector<QWidget*> captions{nullptr, caption(ResultTableColumn::name, "Item", false),
                                   caption(ResultTableColumn::app, "Belonged to", false),
                                   caption(ResultTableColumn::match, "Match", false),
                                   caption(ResultTableColumn::size, "Size", true)};
    // Choosing and ticking are separate here: the first callback only changes which leftover the
    // details show, the second changes the selection kept by the store. Choosing does not ask
    // which applications run, since nothing in this tab shows that.
    leftoversTable_ = new AppsTable(
        leftoverColumns(model.compact), std::move(captions), now_,
        [self](const QString& id) {
            if (self) self->setCurrent(id);
        },
        [self](const QString& id) {
            if (self && self->calls_.toggleLeftover) self->calls_.toggleLeftover(id);
        },
        nullptr, body);
    mvAccessibilityContainer(leftoversTable_, localized("Leftovers"));
    row->addWidget(leftoversTable_, 1);
    leftoverSlot_ = new QWidget(body);
    auto* detailBox = new QHBoxLayout(leftoverSlot_);
    detailBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(leftoverSlot_);
    column->addWidget(body, 1);

    auto* bar = new ChromeBox(blockWidget_);
    bar->setFill(MVColorToken::toolbar);
    bar->setSeparator(ChromeBox::Edge::top);
    bar->setFixedHeight(appsToolbarHeight);
    bar->setObjectName(QStringLiteral("live.apps.leftovers.bottombar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 1, 16, 0);
    barRow->setSpacing(12);
    selectedSummary_ = appsText(QString());
    selectedSummary_->mvText(MVTextStyle::bodyStrong, true);
    barRow->addWidget(selectedSummary_, 1, Qt::AlignVCenter);
    review_ = new MVButton(
        localized("Review Files to Remove\u2026"),
        MVButtonStyle{
            .kind = MVButtonKind::primary, .size = MVButtonSize::regular, .horizontalPadding = std::nullopt},
        bar);
    review_->setEnabled(false);
    review_->setToolTip(localized("Removing leftovers is not available in this version."));
    barRow->addWidget(review_, 0, Qt::AlignVCenter);
    column->addWidget(bar);
    stack_->addWidget(blockWidget_, 1);
    renderLeftovers(model);
}

// The three texts are set on every pass, while rows and details are replaced only where they
// differ. The widgets must already exist, so buildLeftovers or an earlier pass over the same block
// has to come first.
void LiveAppsScreen::renderLeftovers(const LiveAppsScreenModel& model) {
    const LiveAppsViewModel& apps = model.apps;
    leftoversNote_->setText(apps.leftoversNote);
    leftoversSummary_->setText(apps.leftoversSummary);
    selectedSummary_->setText(apps.selectedSummary);

    // This is null also when the current leftover is not in the list shown. Then no row is marked,
    // the cursor is cleared and the details disappear.
    const LiveLeftoverRow* selected = selectedLeftover(apps);
    const std::optional<QString> selectedID =
        selected != nullptr ? std::optional(selected->id) : std::nullopt;
    // As in the installed list, a changed name needs the full path too, because the navigation
    // entries hold it. An empty table also takes that path.
    bool sameIDs = shownLeftovers_.size() == apps.leftovers.size() && !leftoversTable_->rows().empty();
    for (std::size_t index = 0; sameIDs && index < apps.leftovers.size(); ++index)
        sameIDs = shownLeftovers_[index].id == apps.leftovers[index].id &&
                  shownLeftovers_[index].name == apps.leftovers[index].name;
    if (sameIDs) {
        for (std::size_t index = 0; index < apps.leftovers.size(); ++index) {
            const QString& id = apps.leftovers[index].id;
            // The leftover rows carry no current mark, so the old and the new choice are compared
            // separately. Example: going from A to B with unchanged data replaces two rows, A to
            // lose the mark and B to gain it; the others stay. Without a choice no identifier is
            // equal, so no row counts as current.
            const bool wasCurrent = id == shownSelectedLeftover_;
            const bool isCurrent = id == selectedID;
            if (shownLeftovers_[index] != apps.leftovers[index] || wasCurrent != isCurrent)
                leftoversTable_->replaceRow(index, makeLeftoverRow(apps.leftovers[index], selectedID));
        }
        leftoversTable_->setCursor(selectedID);
    } else {
        std::vector<AppsListRow*> rows;
        std::vector<mvcore::ListNavRow> navigation;
        for (const LiveLeftoverRow& row : apps.leftovers) {
            // The selected identifier is passed along because the row alone cannot tell whether it
            // is the current one.
            rows.push_back(makeLeftoverRow(row, selectedID));
            navigation.push_back({row.id, row.name, mvcore::ListNavRow::Item{true}});
        }
        leftoversTable_->setRows(std::move(rows), std::move(navigation), selectedID);
    }
    // Both are stored after the loop, which still needs the previous values to find the rows whose
    // data or mark changed.
    shownLeftovers_ = apps.leftovers;
    shownSelectedLeftover_ = selectedID;
    renderLeftoverDetail(model);
}

// Unlike makeAppRow this does not read shown_: the five cells are the same in both widths, and the
// selection comes as a parameter.
AppsListRow* LiveAppsScreen::makeLeftoverRow(const LiveLeftoverRow& row,
                                             const std::optional<QString>& selected) {
    const QPointer<LiveAppsScreen> self(this);
    const QString id = row.id;
    // Shared by the checkbox and the accessibility action. It changes nothing on the row itself;
    // the tick on show comes from the next model that is rendered.
    const auto toggle = [self, id] {
        if (self && self->calls_.toggleLeftover) self->calls_.toggleLeftover(id);
    };
    const bool on = row.check == mvcore::CheckState::on;
    // A mixed check shows as off.
    auto* checkbox = new MVCheckbox(on ? MVCheckState::on : MVCheckState::off,
                                    localized("Select ") + row.name, false, QString(), toggle);

    auto* name = appsText(row.name);
    name->setFont(MVFont::body());
    auto* path = appsMonoText(row.path, MVColorToken::text2);
    // A path too long for the column loses its beginning, so the end with the item's own name
    // stays readable.
    path->setElideMode(Qt::ElideLeft);

    auto* owner = appsText(row.belongsTo);
    owner->setFont(MVFont::body());
    owner->setColor(MVColorToken::text2);
    // Shortened in the middle, so both the beginning and the end of the owner stay visible.
    owner->setElideMode(Qt::ElideMiddle);

    // One tone colours both the icon and the word beside it, so they cannot disagree about the
    // match.
    const MVColorToken tone = toneColor(row.matchTone);
    auto* match = appsText(row.match);
    match->setFont(MVFont::caption());
    match->setColor(tone);
    QWidget* matchLine = appsRowOf({new MVIconView(iconNamed(row.matchIcon), 15, tone, false), match}, 4,
                                   Qt::AlignVCenter, match);
    // Lower case because the basis continues a phrase: a basis of "Name" would read "by name".
    auto* basis = appsText(localized("by ") + row.basis.toLower());
    basis->mvText(MVTextStyle::footnote).setColor(MVColorToken::text2);

    auto* size = appsText(row.size);
    size->setFont(MVFont::body());
    size->setNumeric(true);
    size->setLineAlignment(Qt::AlignRight);

    // The order must follow leftoverColumns: checkbox, name over path, owner, match over basis,
    // size.
    const std::vector<QWidget*> cells{appsCell(checkbox, Qt::AlignHCenter), appsColumn({name, path}, 0),
                                      appsCell(owner), appsColumn({matchLine, basis}, 0),
                                      appsCell(size, Qt::AlignRight)};
    // A click on the row shows its details, while the accessibility action ticks or unticks it.
    // The action's name and value are fixed when the row is made, so a changed tick needs a new
    // row, which renderLeftovers makes when the row's data differ.
    auto* view = new AppsListRow(row.id == selected, 44,
                                 [self, id] {
                                     if (self) self->setCurrent(id);
                                 },
                                 row.id, cells,
                                 {.label = row.accessibilityLabel,
                                  .value = on ? localized("Selected") : QString(),
                                  .actionName = on ? localized("Deselect") : localized("Select"),
                                  .action = toggle});
    view->setObjectName(QStringLiteral("live.apps.leftover"));
    return view;
}

void LiveAppsScreen::renderLeftoverDetail(const LiveAppsScreenModel& model) {
    const LiveLeftoverRow* selected = selectedLeftover(model.apps);
    // A copy, because the pointer leads into the model, while the value is kept for comparison
    // with later passes.
    const std::optional<LiveLeftoverRow> wanted =
        selected != nullptr ? std::optional(*selected) : std::nullopt;
    // Kept only if the value is the same and the panel exists exactly when there is a value, as
    // for the application details.
    if (wanted == shownLeftoverDetail_ && (leftoverDetail_ != nullptr) == wanted.has_value()) return;
    shownLeftoverDetail_ = wanted;
    if (leftoverDetail_ != nullptr) detail::discard(leftoverDetail_);
    leftoverSlot_->setVisible(wanted.has_value());
    if (!wanted) return;

    auto* name = appsText(wanted->name);
    name->mvText(MVTextStyle::headline);
    auto* size = appsText(wanted->size);
    size->setFont(MVFont::caption());
    size->setNumeric(true);
    size->setColor(MVColorToken::text2);

    const MVColorToken tone = toneColor(wanted->matchTone);
    auto* match = appsText(wanted->match);
    match->mvText(MVTextStyle::bodyStrong).setColor(tone);
    QWidget* matchLine = appsRowOf({new MVIconView(iconNamed(wanted->matchIcon), 15, tone, false), match}, 4,
                                   Qt::AlignVCenter, match);
    // Put together from the same two words the row shows: "Strong" and "Name" would give "Strong
    // match by name."
    MVText* sentence = appsWrappedText(
        wanted->match + localized(" match by ") + wanted->basis.toLower() + QStringLiteral("."),
        MVTextStyle::body, MVColorToken::text);

    const std::vector<QWidget*> content{
        appsColumn({name, size}, 2),
        appsColumn({new D2PanelHeading(localized("WHY IT\u2019S LISTED")), matchLine, sentence}, 4),
        appsColumn({new D2PanelHeading(localized("LOCATION")), appsBreakingPath(wanted->path)}, 4),
    };
    // Takes its width from the width class of this pass; a later change of the class rebuilds the
    // block, so the panel need not compare it.
    auto* panel = new D2Inspector(MVSize::Panel::aside(model.compact), 14, content, leftoverSlot_);
    panel->setObjectName(QStringLiteral("live.apps.leftover.detail"));
    panel->setAccessibleName(localized("Leftover details"));
    leftoverDetail_ = panel;
    leftoverSlot_->layout()->addWidget(leftoverDetail_);
}

}  // namespace mvfeatures
