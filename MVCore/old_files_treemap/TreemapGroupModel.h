// The list behind the treemap's group tile. The readable layout folds the
// tiles too small to read, and the remainder (everything without a tile of
// its own), into one group tile; when the user opens it the panel captures
// what it stands for in a `TreemapGroupContext` and the group sheet lists the
// folded items through a `TreemapGroupModel`: first what the treemap already
// knows (the grouped tiles and grouped unreadable folders), then, when the
// remainder is part of the group, the rest of the directory from the engine's
// pages, largest first, 64 at a time, leaving out every child drawn on the
// map. Pages of another scan or directory, stale pages and a cursor that
// stops moving are refused.
//
// Main thread only; the engine call runs off it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

// What one group tile stands for, fixed when the group is opened.
struct TreemapGroupContext {
    QUuid id{};  // new for every context
    QString session{};
    std::optional<QString> directoryId{};  // as the treemap was loaded (none: the top)
    QString directoryEntryId{};            // the shown directory's own entry, also at the top
    bool includesRemainder = false;
    QString title{};
    QString allocationText{};
    std::uint64_t unreadableOmitted = 0;                    // the treemap's, when the remainder is grouped
    std::vector<mvengine::TreeEntry> known{};               // the grouped tiles, in tile order
    std::vector<mvengine::TreemapUnreadable> unreadable{};  // the grouped unreadable folders
    QSet<QString> visibleIDs{};                             // tiles drawn on their own
    QSet<QString> visiblePaths{};  // unreadable folders drawn as their own locked tiles

    TreemapGroupContext() = default;
    // `groupedKeys` are the panel's tile keys folded into the group tile (the
    // readable layout's `groupedKeys`).
    TreemapGroupContext(const mvengine::Treemap& result, const std::optional<QString>& directoryId,
                        const QSet<QString>& groupedKeys);

    bool operator==(const TreemapGroupContext&) const = default;
};

// One listed item.
struct TreemapGroupRow {
    QString id{};
    QString name{};
    QString path{};
    QString size{};  // display text
    bool isUnreadable = false;
    std::optional<mvengine::TreeEntry> entry{};  // none for an unreadable folder

    static TreemapGroupRow from(const mvengine::TreeEntry& entry);
    static TreemapGroupRow from(const mvengine::TreemapUnreadable& folder);

    bool operator==(const TreemapGroupRow&) const = default;
};

class TreemapGroupModel final : public QObject {
    Q_OBJECT

public:
    // The rows of one engine page.
    static constexpr std::uint32_t pageLimit = 64;

    // The waits between busy answers go through `scheduler`.
    explicit TreemapGroupModel(std::shared_ptr<MVScheduler> scheduler, QObject* parent = nullptr);

    const std::vector<TreemapGroupRow>& rows() const { return rows_.get(); }
    bool isLoading() const { return isLoading_.get(); }
    const std::optional<QString>& errorText() const { return errorText_.get(); }
    std::uint64_t omittedFiles() const { return omittedFiles_.get(); }
    std::uint64_t foldedDirectories() const { return foldedDirectories_.get(); }
    // Absent when the engine does not know the size of an omitted file.
    std::optional<std::uint64_t> omittedBytes() const { return omittedBytes_.get(); }
    std::optional<QUuid> contextID() const;
    bool hasMore() const { return nextCursor_->has_value(); }

    // Resets, lists the known items, and asks for the first page when the
    // group holds the remainder.
    void open(const TreemapGroupContext& context, std::shared_ptr<TreemapDirectoryQuerying> query);
    // Asks for the next page when there is one and no request runs.
    void loadMore(std::shared_ptr<TreemapDirectoryQuerying> query);
    // Asks again for the page at the next cursor (the first page without
    // one), unless a request runs.
    void retry(std::shared_ptr<TreemapDirectoryQuerying> query);
    // Forgets everything; a request under way is not delivered.
    void reset();
    // The tree entry behind a readable row, while the context, the session
    // and the directory still match and no error shows.
    std::optional<mvengine::TreeEntry> entry(const QUuid& contextID, const QString& rowID,
                                             const std::optional<QString>& session,
                                             const std::optional<QString>& directoryId) const;

    static QString listFailedText();  // "These items could not be listed. …"
    static QString noProgressText();  // "The item list stopped making progress. …"

signals:
    // After every change of an observed property.
    void changed();

private:
    // A page, or none when the engine failed (no detail is kept).
    using Outcome = std::optional<mvengine::DirectoryPage>;

    void loadPage(const std::optional<QString>& cursor, std::shared_ptr<TreemapDirectoryQuerying> query);
    static QCoro::Task<> pageBody(std::stop_token token, QPointer<TreemapGroupModel> model,
                                  std::shared_ptr<TreemapDirectoryQuerying> query,
                                  TreemapGroupContext context, std::optional<QString> cursor,
                                  QUuid generation, std::shared_ptr<MVScheduler> scheduler);
    void finished(Outcome outcome, const std::optional<QString>& cursor, const QUuid& generation,
                  const QUuid& contextID);
    void applyPage(const mvengine::DirectoryPage& page, const std::optional<QString>& cursor);
    // Appends the rows whose identifier is new, within the batch too.
    void merge(const std::vector<TreemapGroupRow>& rows);

    std::shared_ptr<MVScheduler> scheduler_;
    ObservationBatch observation_;
    ObservedProperty<std::vector<TreemapGroupRow>> rows_;
    ObservedProperty<bool> isLoading_;
    ObservedProperty<std::optional<QString>> errorText_;
    ObservedProperty<std::uint64_t> omittedFiles_;
    ObservedProperty<std::uint64_t> foldedDirectories_;
    ObservedProperty<std::optional<std::uint64_t>> omittedBytes_;
    ObservedProperty<std::optional<TreemapGroupContext>> context_;
    ObservedProperty<std::optional<QString>> nextCursor_;
    ObservedProperty<std::set<QString>> visitedCursors_;
    // The row identifiers listed so far, so that a page costs time in
    // proportion to its own length.
    QSet<QString> listedIDs_;
    QUuid generation_ = QUuid::createUuid();
    CancellableTask job_;
};

}  // namespace mvcore
