/*
 * Shows the folder treemap with its toolbar, and switches between a loading row, a failure block
 * and the drawn level with its details. Signals from the store, its scan state and its treemap
 * model go through one queue into render(), which reads the model afresh; navigation buttons call
 * out through calls_ and leave the redrawing to the resulting change. A load task, started when
 * the panel is shown or a session completes, asks for the tree if the model holds none for that
 * session. Keyboard focus is carried across levels by tile identity, and the group sheet lives on
 * a layer outside the panel.
 */
#include "MVFeatures/overview/LiveTreemapPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>
#include <variant>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/EngineCapabilities.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/LiveTreemapMap.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/overview/TreemapCrumb.h"
#include "MVFeatures/overview/TreemapGroupSheet.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// What a tile's identifier starts with; its identity follows.
const QString tilePrefix = QStringLiteral("live.treemap.tile:");

MVButtonStyle panelStyle() {
    return MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt};
}

// A button whose label is an icon.
MVButton* iconButton(MVIcon icon, QWidget* parent) {
    auto* button = new MVButton(QString(), panelStyle(), parent);
    auto* layout = new QHBoxLayout(button);
    const int padding = int(button->buttonStyle().padding());
    layout->setContentsMargins(padding, 0, padding, 0);
    auto* glyph = new MVIconView(icon, 16, MVColorToken::text, false, button);
    // The icon covers part of the button and would otherwise take the clicks meant for it.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(glyph, 0, Qt::AlignCenter);
    // The width is the 16 of the icon plus the padding on both sides: a padding of 12 gives 40.
    button->setFixedSize(16 + 2 * padding, int(button->buttonStyle().height()));
    return button;
}

QString pathOf(const std::string& path) {
    return QString::fromStdString(path);
}

}  // namespace

// Remembers the answer for one pair of tile paths and exclusion paths and asks again only when
// either list differs. The returned reference points into the memo, so a later call with other
// lists changes what it refers to.
const QSet<QString>& ExclusionMemo::excluded(const QStringList& tilePaths, const QStringList& exclusionPaths,
                                             const std::function<QSet<QString>(const QStringList&)>& check) {
    Key wanted{tilePaths, exclusionPaths};
    // This path keeps renderings that change neither list, such as a new selection, from running
    // the check again.
    if (key && *key == wanted) return value;
    // The exclusions only say when the memo is stale; the check reads them
    // itself.
    value = check ? check(tilePaths) : QSet<QString>();
    key = std::move(wanted);
    return value;
}

// Binds the calls to a live store. Each one holds a guarded pointer, so after the store is
// destroyed it does nothing, or returns false or an empty set, instead of reaching a dead object.
TreemapPanelCalls TreemapPanelCalls::of(mvcore::LiveAppStore& store) {
    const QPointer<mvcore::LiveAppStore> held(&store);
    return TreemapPanelCalls{
        .reloadTreemap =
            [held] {
                if (held) held->reloadTreemap();
            },
        .treemapUp = [held] { return held && held->treemapUp(); },
        .treemapGoTo = [held](std::int64_t position) { return held && held->treemapGoTo(position); },
        .openTreemapDirectory =
            [held](const mvengine::TreeEntry& entry) { return held && held->openTreemapDirectory(entry); },
        .excludedTreemapPaths =
            [held](const QStringList& paths) {
                return held ? held->excludedTreemapPaths(paths) : QSet<QString>();
            },
        // Started, not awaited; the store reports through its notice.
        .excludeFolder =
            [held](const QString& path) {
                if (held) static_cast<void>(held->excludeFolder(path, QStringLiteral("Disk Analysis")));
            },
        // Started, not awaited; the outcome is not shown.
        .reveal =
            [held](const QString& path) {
                if (held) static_cast<void>(held->fileActions().revealInFinder({path}));
            },
    };
}

// Gives each failure its own sentence. The switch has no default, so a compiler can warn when an
// enumerator is added; the empty text after it serves a value outside the enumeration.
QString LiveTreemapPanel::failureText(mvcore::TreemapFailure failure) {
    switch (failure) {
        case mvcore::TreemapFailure::notReady:
            return QStringLiteral("The treemap appears when the scan finishes.");
        case mvcore::TreemapFailure::cancelled:
            return QStringLiteral("The scan was cancelled, so there is no treemap.");
        case mvcore::TreemapFailure::unknownDirectory:
            return QStringLiteral(
                "This folder is no longer part of the scan. Go back to the scanned folders, or scan again.");
        case mvcore::TreemapFailure::unavailable:
            return QStringLiteral("The treemap is unavailable right now.");
    }
    return {};
}

// A null query or scheduler and missing calls are replaced by ones made for this store, so the
// rest of the class can use them without testing for absence. The members of calls_ may still be
// empty functions and are tested before use.
LiveTreemapPanel::LiveTreemapPanel(mvcore::LiveAppStore& store,
                                   std::shared_ptr<mvcore::TreemapDirectoryQuerying> groupQuery,
                                   std::shared_ptr<mvcore::MVScheduler> scheduler,
                                   std::optional<TreemapPanelCalls> calls, QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      groupQuery_(groupQuery ? std::move(groupQuery)
                             : std::make_shared<mvcore::EngineCapabilities>(store.engine())),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<mvcore::TimerScheduler>()),
      calls_(calls ? std::move(*calls) : TreemapPanelCalls::of(store)) {
    setObjectName(QStringLiteral("live.treemap"));
    setFill(MVColorToken::surface2);
    setShape(MVShape::roundedRectangle(8));
    mvAccessibilityContainer(this, localized("Treemap of folder sizes"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    buildToolbar(toolbar);
    stack->addLayout(toolbar);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("live.treemap.loading"));
    loading_->setMinimumHeight(120);
    auto* loadingRow = new QHBoxLayout(loading_);
    loadingRow->setSpacing(8);
    loadingRow->addStretch(1);
    loadingRow->addWidget(new MVSpinner(loading_), 0, Qt::AlignVCenter);
    loadingRow->addWidget(detail::styledText(localized("Loading folder sizes…"), MVTextStyle::caption,
                                             MVColorToken::text, false, loading_),
                          0, Qt::AlignVCenter);
    loadingRow->addStretch(1);
    stack->addWidget(loading_);
    failed_ = buildFailed();
    stack->addWidget(failed_);
    ready_ = buildReady();
    stack->addWidget(ready_);

    // "Up one level" at the top level, "Open", a crumb, "Try Again" and
    // "Exclude from Scans" go while they have focus: it stays in the map.
    mvKeepFocusWithin(this, [this](const FocusLoss& lost) { return focusSuccessor(lostTile(lost)); });

    // Three objects report changes, and all of them ask this one queue for a rendering, so there
    // is a single way into render() after construction.
    binding_ = new StoreRenderQueue(
        store_, [this] { render(); }, this);
    connect(&store_, &mvcore::LiveAppStore::changed, binding_, &StoreRenderQueue::request);
    connect(&store_.state(), &mvcore::LiveScanState::changed, binding_, &StoreRenderQueue::request);
    connect(&store_.treemap(), &mvcore::LiveTreemapModel::changed, binding_, &StoreRenderQueue::request);
    // The queue acts on changes only, so the current state is drawn once directly.
    render();
}

LiveTreemapPanel::~LiveTreemapPanel() {
    // The sheet stands outside the panel; it goes with it.
    if (backdrop_) delete backdrop_.data();
}

void LiveTreemapPanel::buildToolbar(QHBoxLayout* row) {
    up_ = iconButton(MVIcon::chevron_left, this);
    up_->setObjectName(QStringLiteral("live.treemap.up"));
    up_->setToolTip(localized("Up one level"));
    up_->setAccessibleName(localized("Up one level"));
    connect(up_, &QAbstractButton::clicked, this, [this] {
        // The result is not looked at: a successful move changes the treemap model, whose signal
        // brings the new level.
        if (calls_.treemapUp) calls_.treemapUp();
    });
    row->addWidget(up_, 0, Qt::AlignVCenter);

    breadcrumb_ = new QWidget(this);
    mvAccessibilityContainer(breadcrumb_, localized("Breadcrumb"));
    // With an ignored width hint a long trail does not widen the panel; the breadcrumb takes the
    // room the two buttons beside it leave.
    breadcrumb_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    crumbsRow_ = new QHBoxLayout(breadcrumb_);
    crumbsRow_->setContentsMargins(0, 0, 0, 0);
    crumbsRow_->setSpacing(2);
    row->addWidget(breadcrumb_, 1, Qt::AlignVCenter);

    openInFinder_ = new MVButton(localized("Open in Finder"), panelStyle(), this);
    openInFinder_->setObjectName(QStringLiteral("live.treemap.openInFinder"));
    openInFinder_->setToolTip(localized("Show the current folder in Finder"));
    openInFinder_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(openInFinder_, &QAbstractButton::clicked, this, [this] {
        // The path is asked for at the click, not stored at rendering, so it belongs to the folder
        // the model is in now.
        const std::optional<QString> path = store_.treemap().currentFolderFinderPath();
        if (path && calls_.reveal) calls_.reveal(*path);
    });
    row->addWidget(openInFinder_, 0, Qt::AlignVCenter);
}

QWidget* LiveTreemapPanel::buildFailed() {
    auto* block = new QWidget(this);
    block->setMinimumHeight(120);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    error_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::warn, true, block);
    error_->setObjectName(QStringLiteral("live.treemap.error"));
    stack->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    retry_ = new MVButton(localized("Try Again"), panelStyle(), block);
    retry_->setObjectName(QStringLiteral("live.treemap.retry"));
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        if (calls_.reloadTreemap) calls_.reloadTreemap();
    });
    buttons->addWidget(retry_);
    back_ = new MVButton(localized("Back to Scanned Folders"), panelStyle(), block);
    connect(back_, &QAbstractButton::clicked, this, [this] {
        // Position 0 is the top level, the same position that renderTrail() gives to its first
        // crumb.
        if (calls_.treemapGoTo) calls_.treemapGoTo(0);
    });
    buttons->addWidget(back_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addStretch(1);
    return block;
}

// Builds the parts of a loaded level once. renderReady() and renderDetails() later fill them and
// decide which ones show, so the widgets stay the same from level to level.
QWidget* LiveTreemapPanel::buildReady() {
    auto* block = new QWidget(this);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    header_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, block);
    stack->addWidget(header_);
    empty_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text2, true, block);
    empty_->setObjectName(QStringLiteral("live.treemap.empty"));
    empty_->setMinimumHeight(100);
    empty_->setLineAlignment(Qt::AlignCenter);
    stack->addWidget(empty_);
    canvas_ = new LiveTreemapCanvas(
        LiveTreemapMap::Callbacks{
            .onGroup = [this](const mvcore::TreemapGroupContext& context) { showGroup(context); },
            .onSelect = [this](const QString& key) { store_.treemap().select(key); },
            .onOpen =
                [this](const QString& key) {
                    // Files and keys without an entry open nothing.
                    const std::optional<mvengine::TreeEntry> entry = canvas_->entry(key);
                    // The entry comes from the level the canvas last rendered, which is the one
                    // the user activated.
                    if (entry && calls_.openTreemapDirectory) calls_.openTreemapDirectory(*entry);
                },
        },
        block);
    // A new size may draw tiles the last level had not.
    connect(canvas_->map(), &LiveTreemapMap::tilesChanged, this, [this] {
        // The canvas stores its view model before it lays out, so when this signal arrives the new
        // tiles' entries can already be found and named by path.
        nameTiles();
        orderTabChain();
    });
    stack->addWidget(canvas_);
    locked_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::warn, true, block);
    locked_->setObjectName(QStringLiteral("live.treemap.locked"));
    stack->addWidget(locked_);
    details_ = buildDetails(block);
    stack->addWidget(details_);
    stack->addWidget(
        detail::styledText(localized("Click to see details, double-click to open a folder. A large "
                                     "folder shows where space goes; it isn’t a suggestion to "
                                     "remove it."),
                           MVTextStyle::caption, MVColorToken::text2, true, block));
    return block;
}

// The buttons act on openEntry_, revealPath_ and excludePath_ when clicked. Those are replaced
// with each rendering of the details, so the connections are made just once here.
QWidget* LiveTreemapPanel::buildDetails(QWidget* parent) {
    auto* box = new QWidget(parent);
    mvAccessibilityContainer(box, localized("Details"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    detailName_ = detail::styledText(QString(), MVTextStyle::bodyStrong, MVColorToken::text, false, box);
    stack->addWidget(detailName_);
    detailPath_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, box);
    // Shortening on the left keeps the end of the path, which names the item itself.
    detailPath_->setElideMode(Qt::ElideLeft);
    detailPath_->setSelectable(true);
    // A long path must not set the panel's width, so its size hint is ignored and the text is
    // shortened to fit.
    detailPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(detailPath_);
    detailFacts_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text, false, box);
    detailFacts_->setNumeric(true);
    stack->addWidget(detailFacts_);
    detailNote_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, box);
    stack->addWidget(detailNote_);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    open_ = new MVButton(localized("Open"), panelStyle(), box);
    open_->setObjectName(QStringLiteral("live.treemap.open"));
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (openEntry_ && calls_.openTreemapDirectory) calls_.openTreemapDirectory(*openEntry_);
    });
    reveal_ = new MVButton(localized("Show in Finder"), panelStyle(), box);
    reveal_->setObjectName(QStringLiteral("live.treemap.reveal"));
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (calls_.reveal) calls_.reveal(revealPath_);
    });
    exclude_ = new MVButton(localized("Exclude from Scans"), panelStyle(), box);
    exclude_->setObjectName(QStringLiteral("live.treemap.exclude"));
    exclude_->setToolTip(localized("Never scan or suggest this again"));
    connect(exclude_, &QAbstractButton::clicked, this, [this] {
        if (calls_.excludeFolder) calls_.excludeFolder(excludePath_);
    });
    excluded_ = detail::styledText(localized("Excluded from scans"), MVTextStyle::caption,
                                   MVColorToken::text2, false, box);
    excluded_->setObjectName(QStringLiteral("live.treemap.excluded"));
    for (QWidget* control : {static_cast<QWidget*>(open_), static_cast<QWidget*>(reveal_),
                             static_cast<QWidget*>(exclude_), static_cast<QWidget*>(excluded_)})
        actions->addWidget(control, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    stack->addLayout(actions);
    return box;
}

// Picks the crumbs out of the row by type. Separators are not buttons and the closing stretch has
// no widget, so the cast yields null for both and they are passed over.
std::vector<QAbstractButton*> LiveTreemapPanel::crumbs() const {
    std::vector<QAbstractButton*> found;
    for (int index = 0; index < crumbsRow_->count(); ++index) {
        if (auto* button = qobject_cast<QAbstractButton*>(crumbsRow_->itemAt(index)->widget()))
            found.push_back(button);
    }
    return found;
}

// Redraws everything from the store. It first compares phase, directory and sessions with those of
// the last rendering, then updates the toolbar, picks the block to show, and settles the Tab order
// and the waiting focus last, when the widgets they concern exist. On the first call there is
// nothing to compare with, so neither a close nor a completion is detected.
void LiveTreemapPanel::render() {
    const mvcore::LiveTreemapModel& model = store_.treemap();
    const mvcore::TreemapPhases::Phase& phase = model.phase();
    const std::optional<QString> directory = model.currentDirectoryId();
    const std::optional<QString> session = store_.state().sessionID();
    const std::optional<QString> completedSession = store_.state().completedSessionID();

    // Any navigation, reload or new scan closes an open group sheet.
    if (shownPhase_ && (*shownPhase_ != phase || shownDirectory_ != directory || shownSession_ != session))
        closeGroup();
    // The load follows the session's completion, not its start: a session
    // is shown from the moment its scan is started, long before it has a
    // tree, and the panel may render it before its host hides the panel.
    const bool completionChanged = shownPhase_.has_value() && shownCompletedSession_ != completedSession;
    // Recorded only now, since the two comparisons above need the values of the previous
    // rendering.
    shownPhase_ = phase;
    shownDirectory_ = directory;
    shownSession_ = session;
    shownCompletedSession_ = completedSession;

    const std::vector<mvcore::LiveTreemapModel::Crumb>& trail = model.trail();
    up_->setEnabled(!trail.empty());
    renderTrail(trail);
    openInFinder_->setVisible(model.currentFolderFinderPath().has_value());

    // Idle shows the loading row until the load task moves the model on; so
    // does a level of another session than the one shown (neither its
    // failure nor its map is this scan's), until the shown session's own
    // replaces it.
    const bool otherSession = isOtherSession(phase, session);
    const bool isLoading = otherSession || std::holds_alternative<mvcore::TreemapPhases::Loading>(phase) ||
                           std::holds_alternative<mvcore::TreemapPhases::Idle>(phase);
    loading_->setVisible(isLoading);
    // Ignored for another session, so a failure or map left from an earlier scan does not show
    // beside the loading row.
    const auto* failed = otherSession ? nullptr : std::get_if<mvcore::TreemapPhases::Failed>(&phase);
    failed_->setVisible(failed != nullptr);
    if (failed != nullptr) {
        error_->setText(failureText(failed->failure));
        // At the top level there is nowhere to go back to, so only the retry button is offered.
        back_->setVisible(!trail.empty());
    }
    const auto* ready = otherSession ? nullptr : std::get_if<mvcore::TreemapPhases::Ready>(&phase);
    // The map goes while the next level loads: keyboard focus in it would go
    // with it, out of the panel. It waits on the panel itself, which draws
    // no ring, for the next level.
    QWidget* focus = QApplication::focusWidget();
    // Has to run before the ready block is hidden below: hiding it takes the focus away, and the
    // tile could no longer be identified from it.
    if (ready == nullptr && focus != nullptr && canvas_->isAncestorOf(focus)) {
        awaitedTile_ = tileIdentity(focus);
        levelFocus_.hold();
    }
    ready_->setVisible(ready != nullptr);
    if (ready != nullptr) renderReady(*ready);
    // Comes after the crumbs and tiles have been rebuilt, since new widgets enter the Tab order at
    // its end.
    orderTabChain();
    if (levelFocus_.holds()) passAwaitedFocus(ready != nullptr, failed != nullptr);

    // A hidden panel does not load here; showEvent() starts the same task when it appears.
    if (completionChanged && completedSession && isVisible()) startLoadTask();
}

// Hands on the focus held while a level was loading. It prefers the target belonging to the
// remembered tile, then the first tile of the new level, and after a failure the retry button.
void LiveTreemapPanel::passAwaitedFocus(bool ready, bool failed) {
    QWidget* next = nullptr;
    if (ready && canvas_->isVisibleTo(this)) {
        next = tileNamed(awaitedTile_);
        const std::vector<TreemapCell*> tiles = canvas_->map()->cells();
        if (next == nullptr && !tiles.empty()) next = tiles.front();
    } else if (failed) {
        next = retry_;
    }
    // An empty level, or one still loading, keeps it waiting.
    levelFocus_.pass(next);
}

// Gives a tile a name that can be looked up again after the tile widgets have been replaced.
// Widgets that are not tiles of this canvas have none.
std::optional<QString> LiveTreemapPanel::tileIdentity(const QWidget* tile) const {
    // Holding the map's focus while a level loads: for the tile it held.
    if (tile == this) return awaitedTile_;
    const auto* cell = qobject_cast<const TreemapCell*>(tile);
    if (cell == nullptr || !canvas_->isAncestorOf(cell)) return std::nullopt;
    const QString& key = cell->c().key;
    // An entry's key names it in one scan only; its path names it in every.
    const std::optional<mvengine::TreeEntry> entry = canvas_->entry(key);
    // A tile without an entry, such as the group tile, is known by its key.
    return entry ? QString::fromStdString(entry->displayPath) : key;
}

// Writes each tile's identity into its object name. lostTile() reads it back from there when the
// tile itself can no longer be asked.
void LiveTreemapPanel::nameTiles() {
    for (TreemapCell* tile : canvas_->map()->cells())
        tile->setObjectName(tilePrefix + tileIdentity(tile).value_or(QString()));
}

// Finds where focus should go for a remembered tile. That is the tile itself, or, when it is
// selected, the first keyboard stop among the details, which is null if the details are hidden. It
// is also null if the map is hidden or no tile has that identity.
QWidget* LiveTreemapPanel::tileNamed(const std::optional<QString>& identity) const {
    if (!identity || !ready_->isVisibleTo(this) || !canvas_->isVisibleTo(this)) return nullptr;
    for (TreemapCell* tile : canvas_->map()->cells()) {
        if (tileIdentity(tile) != identity) continue;
        if (!tile->c().isSelected) return tile;
        return details_->isVisibleTo(this) ? mvFirstKeyboardStop(details_) : nullptr;
    }
    return nullptr;
}

// Recovers the tile from the names recorded with the loss: "live.treemap.tile:/Music" gives
// "/Music". If the panel itself was holding focus for a tile, that tile is the answer.
std::optional<QString> LiveTreemapPanel::lostTile(const FocusLoss& lost) const {
    if (lost.control == this) return awaitedTile_;
    for (const QString& name : lost.within) {
        if (name.startsWith(tilePrefix)) return name.mid(tilePrefix.size());
    }
    return std::nullopt;
}

// Chooses the tile that stands for the map: the one the focus binding names, else the selected
// one, else the first in layout order. A key that has no tile in this level falls through to the
// next choice.
QWidget* LiveTreemapPanel::currentTile() const {
    if (!ready_->isVisibleTo(this) || !canvas_->isVisibleTo(this)) return nullptr;
    const LiveTreemapMap* map = canvas_->map();
    for (const std::optional<QString>& key : {map->focused()->value(), store_.treemap().selectedKey()}) {
        if (!key) continue;
        if (TreemapCell* tile = map->cell(*key)) return tile;
    }
    const std::vector<TreemapCell*> tiles = map->cells();
    return tiles.empty() ? nullptr : tiles.front();
}

QWidget* LiveTreemapPanel::keyboardTarget() const {
    // The cast holds because currentTile() returns nothing but tiles of the map or null.
    auto* tile = static_cast<TreemapCell*>(currentTile());
    if (tile == nullptr) return nullptr;
    if (!tile->c().isSelected) return tile;
    return details_->isVisibleTo(this) ? mvFirstKeyboardStop(details_) : nullptr;
}

// Decides where focus goes when the control that had it disappears. With a map showing, it is the
// same tile or the current one; with a failure, the retry button; while loading, the panel holds
// it until passAwaitedFocus() finds a target. In other cases, such as an empty level, it returns
// null.
QWidget* LiveTreemapPanel::focusSuccessor(const std::optional<QString>& tile) {
    if (currentTile() != nullptr) {
        if (QWidget* same = tileNamed(tile)) return same;
        return keyboardTarget();
    }
    if (failed_->isVisibleTo(this)) return retry_;
    if (!loading_->isVisibleTo(this)) return nullptr;
    // Remembered before holding, because tileIdentity() and lostTile() answer with this value
    // while the panel has the focus.
    awaitedTile_ = tile;
    return levelFocus_.hold();
}

bool LiveTreemapPanel::isOtherSession(const mvcore::TreemapPhases::Phase& phase,
                                      const std::optional<QString>& session) {
    const std::optional<QString> loaded = mvcore::phaseSession(phase);
    // A phase that carries no session belongs to no other one and gives false. A phase with a
    // session, when none is shown, counts as another session's.
    return loaded && loaded != session;
}

// Links the controls pairwise into one chain: up, crumbs, toolbar and failure buttons, tiles,
// group button, details. Hidden controls can stay in it because Tab passes over them, so the chain
// does not depend on which block is showing.
void LiveTreemapPanel::orderTabChain() {
    std::vector<QWidget*> order;
    for (QAbstractButton* crumb : crumbs()) order.push_back(crumb);
    order.insert(order.end(), {openInFinder_, retry_, back_});
    for (TreemapCell* tile : canvas_->map()->cells()) order.push_back(tile);
    order.insert(order.end(), {canvas_->map()->groupButton(), open_, reveal_, exclude_});
    QWidget* previous = up_;
    for (QWidget* each : order) {
        QWidget::setTabOrder(previous, each);
        previous = each;
    }
}

void LiveTreemapPanel::renderTrail(const std::vector<mvcore::LiveTreemapModel::Crumb>& trail) {
    // trailShown_ is needed besides the comparison: at the start an empty trail equals the empty
    // shownTrail_, yet the first crumb still has to be built.
    if (trailShown_ && trail == shownTrail_) return;
    trailShown_ = true;
    shownTrail_ = trail;
    // takeAt() gives up the layout item without deleting it, and the item does not own its widget,
    // so the two are disposed of separately.
    while (QLayoutItem* item = crumbsRow_->takeAt(0)) {
        detail::discardWidget(item->widget());
        delete item;
    }
    const auto addCrumb = [this](const QString& name, std::int64_t position, bool current) {
        auto* crumb = new TreemapCrumb(name, current, breadcrumb_);
        connect(crumb, &QAbstractButton::clicked, this, [this, position] {
            if (calls_.treemapGoTo) calls_.treemapGoTo(position);
        });
        crumbsRow_->addWidget(crumb, 0, Qt::AlignVCenter);
    };
    addCrumb(QStringLiteral("Scanned folders"), 0, trail.empty());
    for (std::size_t index = 0; index < trail.size(); ++index) {
        auto* separator = new MVIconView(MVIcon::chevron_right, 14, MVColorToken::text3, false, breadcrumb_);
        crumbsRow_->addWidget(separator, 0, Qt::AlignVCenter);
        // Positions count from 1 because 0 is the scanned folders. A trail of two folders gives
        // the positions 0, 1 and 2, and the last is marked as current.
        addCrumb(trail[index].name, std::int64_t(index) + 1, index + 1 == trail.size());
    }
    crumbsRow_->addStretch(1);
    // Widgets created under a parent that is already visible start out hidden, so they are shown
    // here at once.
    for (QWidget* widget : breadcrumb_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) widget->show();
}

QStringList LiveTreemapPanel::exclusionPaths() const {
    QStringList paths;
    const mvcore::LivePreferencesController* preferences = store_.preferences();
    // Without preferences or a loaded snapshot the list is empty. It serves as part of the memo's
    // key, so the check runs again once exclusions become known.
    if (preferences == nullptr || !preferences->snapshot()) return paths;
    for (const mvengine::RememberedLocation& location : preferences->snapshot()->preferences.exclusions)
        paths << pathOf(location.path);
    return paths;
}

// Builds a view model from the level, the selection and the excluded paths, then fills the header,
// the map or the empty text, the note on locked items and the details from that one value, so the
// parts agree with each other.
void LiveTreemapPanel::renderReady(const mvcore::TreemapPhases::Ready& ready) {
    const mvcore::LiveTreemapModel& model = store_.treemap();
    const mvengine::Treemap& result = ready.result;
    QStringList tilePaths;
    for (const mvengine::TreemapTile& tile : result.tiles) tilePaths << pathOf(tile.entry.displayPath);
    // The paths go in tile by tile in the result's order, and the check is skipped as long as they
    // and the exclusions stay the same.
    const QSet<QString>& excluded = memo_.excluded(tilePaths, exclusionPaths(), calls_.excludedTreemapPaths);
    const mvcore::LiveTreemapViewModel viewModel(result, model.selectedKey(), std::nullopt, excluded,
                                                 model.trail().empty());

    header_->setText(viewModel.directoryName.isEmpty()
                         ? viewModel.directorySize
                         : viewModel.directoryName + QStringLiteral(" · ") + viewModel.directorySize);
    // A level without tiles is not treated as empty if it has a remainder or unreadable items; the
    // map is then still shown to account for them.
    const bool showsEmpty =
        viewModel.isEmpty && !result.remainder.has_value() && result.unreadableOmitted == 0;
    empty_->setVisible(showsEmpty);
    empty_->setText(viewModel.emptyText);
    canvas_->setVisible(!showsEmpty);
    if (!showsEmpty) {
        canvas_->render(viewModel, result, model.currentDirectoryId());
        // Tiles that were kept do not raise tilesChanged, yet a key may stand for another entry in
        // a new scan, so the names are written again after each rendering.
        nameTiles();
    }
    locked_->setVisible(viewModel.lockedNote.has_value());
    locked_->setText(viewModel.lockedNote.value_or(QString()));

    std::optional<mvengine::TreeEntry> entry;
    if (model.selectedKey()) entry = viewModel.entry(*model.selectedKey());
    // Replaced even when nothing is selected, so the open button cannot act on the entry of an
    // earlier selection.
    openEntry_ = entry;
    renderDetails(viewModel.detail, entry.has_value());
}

void LiveTreemapPanel::renderDetails(const std::optional<mvcore::LiveTreemapDetail>& detail, bool hasEntry) {
    details_->setVisible(detail.has_value());
    // The old texts may stay, since the whole box is hidden; they are replaced before it shows a
    // detail again.
    if (!detail) return;
    detailName_->setText(detail->name);
    detailPath_->setText(detail->path);
    detailPath_->setVisible(!detail->path.isEmpty());
    detailFacts_->setText(detail->size + QStringLiteral(" · ") + detail->share + QStringLiteral(" · ") +
                          detail->kind);
    detailNote_->setText(detail->note);
    detailNote_->setVisible(!detail->note.isEmpty());
    detailNote_->setColor(detail->isLocked ? MVColorToken::warn : MVColorToken::text2);
    // Needs the entry as well as the permission to open, because the click handler passes on
    // openEntry_ and does nothing without it.
    open_->setVisible(detail->canOpen && hasEntry);
    revealPath_ = detail->path;
    reveal_->setVisible(!detail->path.isEmpty() && !detail->isLocked);
    excludePath_ = detail->excludePath;
    exclude_->setVisible(detail->canExclude);
    const mvcore::LivePreferencesController* preferences = store_.preferences();
    // The button stays visible but disabled while preferences are absent or cannot be edited.
    exclude_->setEnabled(preferences != nullptr && preferences->canEdit());
    excluded_->setVisible(detail->isExcluded);
}

// --- group sheet ---

TreemapGroupSheet* LiveTreemapPanel::groupSheet() const {
    return sheet_.data();
}

// Opens the sheet for the grouped items over the panel's sheet layer, or over the window when
// there is no such layer. group_ marks it as open until closeGroup() resets it.
void LiveTreemapPanel::showGroup(const mvcore::TreemapGroupContext& context) {
    // One sheet at a time: a second activation while it shows opens nothing.
    if (group_) return;
    group_ = context;
    QWidget* layer = mvSheetLayer(this);
    if (layer == nullptr) layer = window();
    auto* sheet = new TreemapGroupSheet(
        store_, context, groupQuery_, [this] { closeGroup(); }, new mvcore::TreemapGroupModel(scheduler_),
        nullptr);
    sheet_ = sheet;
    backdrop_ = new SheetBackdrop(sheet, layer);
    // Before the sheet takes focus, which the control it came from has.
    groupOpener_.remember(layer, backdrop_);
    backdrop_->setGeometry(layer->rect());
    // The backdrop is sized by hand and not by a layout, so eventFilter() has to watch the layer
    // for size changes.
    layer->installEventFilter(this);
    backdrop_->raise();
    backdrop_->show();
}

void LiveTreemapPanel::closeGroup() {
    // Lets callers close without asking first: render(), hideEvent() and the sheet itself may each
    // call this when no sheet is open.
    if (!group_ && !backdrop_) return;
    group_.reset();
    if (backdrop_) {
        if (QWidget* layer = backdrop_->parentWidget()) layer->removeEventFilter(this);
        SheetBackdrop* backdrop = backdrop_;
        // Both pointers are cleared before the backdrop is hidden, so a call that hiding might set
        // off finds no sheet to close.
        backdrop_ = nullptr;
        sheet_ = nullptr;
        // The close may come from a button inside the sheet.
        backdrop->hide();
        backdrop->deleteLater();
    }
    // Focus was in the sheet: it goes back to the control the sheet came
    // from, or the nearest one, once this turn's rendering is done.
    if (groupOpener_.holds()) {
        // The exchange moves the memory into the callback and leaves the member empty, so a sheet
        // opened before the callback runs can remember its own opener.
        afterScreensSettle(this, [opener = std::exchange(groupOpener_, SheetFocusMemory())] {
            // Focus that has meanwhile reached a control the memory accepts is left there;
            // otherwise it is restored.
            if (!opener.canTakeFocus(QApplication::focusWidget())) opener.restore();
        });
    }
}

// Keeps the backdrop as large as its layer. The event is only observed and goes on to the base
// class, so the layer still handles its own resize.
bool LiveTreemapPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && backdrop_ && watched == backdrop_->parentWidget())
        backdrop_->setGeometry(static_cast<QWidget*>(watched)->rect());
    return ChromeBox::eventFilter(watched, event);
}

// --- load task ---

void LiveTreemapPanel::showEvent(QShowEvent* event) {
    ChromeBox::showEvent(event);
    startLoadTask();
}

void LiveTreemapPanel::hideEvent(QHideEvent* event) {
    ChromeBox::hideEvent(event);
    loadTask_.cancel();
    // Leaving the screen: focus is not forced onto what stays of it.
    groupOpener_.clear();
    levelFocus_.release();
    // Comes after the opener is cleared. With the memory still held, closing the sheet would
    // schedule a return of focus to a screen that is being left.
    closeGroup();
}

// Passes a guarded pointer rather than this, so the task can tell when the panel has been
// destroyed.
void LiveTreemapPanel::startLoadTask() {
    loadTask_ = mvcore::CancellableTask::start(&LiveTreemapPanel::loadBody, QPointer<LiveTreemapPanel>(this));
}

// Static, with its arguments taken by value, so the coroutine keeps its own copies and does not
// depend on the panel's lifetime. It has no suspension point of its own: the checks and the reload
// request run in one go.
QCoro::Task<> LiveTreemapPanel::loadBody(std::stop_token token, QPointer<LiveTreemapPanel> panel) {
    if (token.stop_requested() || !panel || !panel->calls_.reloadTreemap) co_return;
    // Nothing can be loaded before the shown session has completed; the
    // task runs again when it has.
    const std::optional<QString> completed = panel->store_.state().completedSessionID();
    if (!completed) co_return;
    // A level of the shown session, loaded, loading or failed, stays as it
    // is; an idle model, or a level of another session, is loaded anew.
    const mvcore::TreemapPhases::Phase& phase = panel->store_.treemap().phase();
    // The comparison is with the completed session. A level that belongs to it is left alone even
    // if it failed, so showing the panel again does not repeat a failed load; that is left to the
    // retry button.
    if (std::holds_alternative<mvcore::TreemapPhases::Idle>(phase) || isOtherSession(phase, completed))
        panel->calls_.reloadTreemap();
    co_return;
}

}  // namespace mvfeatures
