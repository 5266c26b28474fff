// The treemap panel of the Disk Analysis screen: one level of the scanned
// tree (the folder at the end of the treemap model's trail, or the scanned
// folders themselves) with a toolbar (up, breadcrumb, "Open in Finder"), the
// level's name and size, the map, a details inspector for the selected tile
// (open, show in the file manager, exclude from scans), a hint, and the
// sheet of the items folded into the group tile.
//
// The panel never edits the treemap model except to select a tile:
// navigation and loading go through the store, and everything shown is read
// from the store when it changes. It keeps only the exclusion memo, the open
// group with where focus stood when it opened (focus goes back there when
// the sheet closes), whether the keyboard focus waits for a loading level
// (the map had it: it goes to the new level's first tile), and the load
// task of its own lifetime. Main thread only.
#pragma once

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/old_files_treemap/LiveTreemapModel.h"
#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/TreemapGroupModel.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetFocusMemory.h"

class QAbstractButton;
class QHBoxLayout;

namespace mvcore {
class LiveAppStore;
class MVScheduler;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class LiveTreemapCanvas;
class SheetBackdrop;
class StoreRenderQueue;
class TreemapGroupSheet;

// Which tile paths the saved exclusions cover, remembered for the inputs it
// was worked out from: the engine is asked again only when the tiles or the
// exclusions change.
struct ExclusionMemo {
    struct Key {
        QStringList tilePaths;
        QStringList exclusionPaths;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key;
    QSet<QString> value;

    // The memo's value for these inputs, asking `check` when they changed.
    const QSet<QString>& excluded(const QStringList& tilePaths, const QStringList& exclusionPaths,
                                  const std::function<QSet<QString>(const QStringList&)>& check);
};

// What the panel asks of the store; tests count the calls.
struct TreemapPanelCalls {
    std::function<void()> reloadTreemap;
    std::function<bool()> treemapUp;
    std::function<bool(std::int64_t)> treemapGoTo;
    std::function<bool(const mvengine::TreeEntry&)> openTreemapDirectory;
    std::function<QSet<QString>(const QStringList&)> excludedTreemapPaths;
    std::function<void(const QString& path)> excludeFolder;
    std::function<void(const QString& path)> reveal;

    static TreemapPanelCalls of(mvcore::LiveAppStore& store);
};

class LiveTreemapPanel final : public ChromeBox {
    Q_OBJECT

public:
    // `groupQuery` lists the group sheet's pages (the store's engine when
    // none); `scheduler` spaces the sheet's retries (Qt timers when none).
    LiveTreemapPanel(mvcore::LiveAppStore& store,
                     std::shared_ptr<mvcore::TreemapDirectoryQuerying> groupQuery = nullptr,
                     std::shared_ptr<mvcore::MVScheduler> scheduler = nullptr,
                     std::optional<TreemapPanelCalls> calls = std::nullopt, QWidget* parent = nullptr);
    ~LiveTreemapPanel() override;

    // The failure block's text of a load failure.
    static QString failureText(mvcore::TreemapFailure failure);

    // Redraws from the store now.
    void render();
    StoreRenderQueue* binding() const { return binding_; }

    const ExclusionMemo& exclusionMemo() const { return memo_; }
    const std::optional<mvcore::TreemapGroupContext>& group() const { return group_; }
    // Presents the group sheet for `context` (what the map does).
    void showGroup(const mvcore::TreemapGroupContext& context);
    void closeGroup();
    TreemapGroupSheet* groupSheet() const;
    LiveTreemapCanvas* canvas() const { return canvas_; }
    // The crumb buttons, the scanned folders first.
    std::vector<QAbstractButton*> crumbs() const;
    // The map's current tile: the one the map's focus names, else the
    // selected one, else the first; null while no map is drawn.
    QWidget* currentTile() const;
    // Where focus handed to the map goes, so that the user sees where it
    // went: the current tile when it shows the keyboard's ring; a selected
    // tile shows its selection instead, so then the first control of its
    // details; null while no map is drawn or neither can take it.
    QWidget* keyboardTarget() const;
    // What names a tile from one map to the next, a new scan's included:
    // the path of its entry, or the key of a tile without one (the group,
    // the smaller items, an unreadable folder); for the panel holding the
    // map's focus while a level loads, the tile it holds it for; none for
    // anything else.
    std::optional<QString> tileIdentity(const QWidget* tile) const;
    // The identity of the tile a focus that went was on: the tile's own,
    // read from its identifier (the tile may be gone), or, for the panel
    // holding the map's focus, the tile it held it for.
    std::optional<QString> lostTile(const FocusLoss& lost) const;
    // Where the focus of a control of the panel that went goes, or focus
    // that left the map with the tile `tile` names once the map is shown
    // again: the tile drawn in that one's place (its details' first control
    // while it is selected), else the map's `keyboardTarget`; "Try Again" of
    // a failed load; while the level loads, the panel itself, which passes
    // it on once the level is drawn. Null while the panel shows no map and
    // loads none, or has no target.
    QWidget* focusSuccessor(const std::optional<QString>& tile = std::nullopt);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Keeps the sheet's backdrop as large as the layer it stands in.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QHBoxLayout* row);
    QWidget* buildFailed();
    QWidget* buildReady();
    QWidget* buildDetails(QWidget* parent);
    void renderTrail(const std::vector<mvcore::LiveTreemapModel::Crumb>& trail);
    void renderReady(const mvcore::TreemapPhases::Ready& ready);
    void renderDetails(const std::optional<mvcore::LiveTreemapDetail>& detail, bool canOpen);
    // Puts the panel's Tab stops in reading order (toolbar, crumbs, map,
    // inspector) right after the Up button: crumbs and tiles built anew
    // would otherwise join the window's chain at its end, after the
    // screen's results.
    void orderTabChain();
    QStringList exclusionPaths() const;
    // Gives the focus that waited on the panel while a level loaded to the
    // tile drawn in the place of the one that had it, else the level's
    // first tile, or to "Try Again" when the load failed.
    void passAwaitedFocus(bool ready, bool failed);
    // Names each tile by its identity, so that a tile built in the place of
    // one that had the focus (by a new scan, while the window was not
    // active) takes it back as a part built anew gives it.
    void nameTiles();
    // The tile `identity` names on the map drawn now, as the keyboard would
    // see it (its details' first control while it is selected).
    QWidget* tileNamed(const std::optional<QString>& identity) const;
    void startLoadTask();
    // Whether `phase` carries a session and it is not `session`.
    static bool isOtherSession(const mvcore::TreemapPhases::Phase& phase, const std::optional<QString>& session);
    static QCoro::Task<> loadBody(std::stop_token token, QPointer<LiveTreemapPanel> panel);

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::TreemapDirectoryQuerying> groupQuery_;
    std::shared_ptr<mvcore::MVScheduler> scheduler_;
    TreemapPanelCalls calls_;
    ExclusionMemo memo_;
    std::optional<mvcore::TreemapGroupContext> group_;
    QPointer<SheetBackdrop> backdrop_;
    QPointer<TreemapGroupSheet> sheet_;
    // Where focus stood when the group sheet opened; it goes back there (or
    // next to it) when the sheet closes.
    SheetFocusMemory groupOpener_;
    // The map held the keyboard focus when its level went to load; the
    // panel keeps it until the next level is drawn, for the tile named.
    FocusHold levelFocus_{this};
    std::optional<QString> awaitedTile_;
    mvcore::CancellableTask loadTask_;

    // What closes an open group when it changes.
    std::optional<mvcore::TreemapPhases::Phase> shownPhase_;
    std::optional<QString> shownDirectory_;
    std::optional<QString> shownSession_;
    // What starts the load task when it changes while the panel is shown.
    std::optional<QString> shownCompletedSession_;
    std::vector<mvcore::LiveTreemapModel::Crumb> shownTrail_;
    bool trailShown_ = false;

    mvdesign::MVButton* up_;
    QWidget* breadcrumb_;
    QHBoxLayout* crumbsRow_;
    mvdesign::MVButton* openInFinder_;
    QWidget* loading_;
    QWidget* failed_;
    mvdesign::MVText* error_;
    mvdesign::MVButton* retry_;
    mvdesign::MVButton* back_;
    QWidget* ready_;
    mvdesign::MVText* header_;
    mvdesign::MVText* empty_;
    LiveTreemapCanvas* canvas_;
    mvdesign::MVText* locked_;
    QWidget* details_;
    mvdesign::MVText* detailName_;
    mvdesign::MVText* detailPath_;
    mvdesign::MVText* detailFacts_;
    mvdesign::MVText* detailNote_;
    mvdesign::MVButton* open_;
    mvdesign::MVButton* reveal_;
    mvdesign::MVButton* exclude_;
    mvdesign::MVText* excluded_;
    std::optional<mvengine::TreeEntry> openEntry_;
    QString revealPath_;
    QString excludePath_;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
