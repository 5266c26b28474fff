/*
 * Builds the list behind the treemap's group tile: a context is computed from the treemap result
 * and the grouped keys, and the model turns it into rows. Opening a context lists its known items
 * at once; further rows come from a coroutine that calls the engine off the main thread and hands
 * its page back to the model. All rows pass through one merge step that drops repeated
 * identifiers. A reset renews the generation, and an answer carrying an older generation or
 * another context's id is discarded. The next cursor moves only when a page is accepted or the
 * model is reset, which is what lets a retry repeat the failed page.
 */
#include "MVCore/old_files_treemap/TreemapGroupModel.h"

#include <limits>
#include <string>
#include <utility>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"

namespace mvcore {

namespace treemap_group {

// A busy engine is asked this many times in all, this long apart.
constexpr int busyAttempts = 40;
// The wait also follows the last busy answer, so 40 busy answers cost 40 waits, 1.0 in the unit
// `delay` takes.
constexpr double busyRetryWait = 0.025;

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QString sizeUnknownText() {
    return QStringLiteral("Size unknown");
}

// The same text serves as the lookup key in `groupedKeys` and as the row's identifier, so it must
// match the key the panel gave the locked tile.
QString lockedKey(const mvengine::TreemapUnreadable& folder) {
    return LiveTreemapViewModel::lockedKeyPrefix() + text(folder.displayPath);
}

// A count is given only when the group consists of known tiles alone: three of them give "Other
// (3)". The readable layout names the group tile by the same rule, so the two should change
// together.
QString titleOf(const TreemapGroupContext& context) {
    if (context.includesRemainder || !context.unreadable.empty()) return QStringLiteral("Other");
    return QStringLiteral("Other (") + QString::number(context.known.size()) + u')';
}

// The known sizes add up; a size that is absent or would overflow, an
// unreadable folder, or a remainder with unreadable folders left out makes
// the total a lower bound.
QString allocationTextOf(const TreemapGroupContext& context, const mvengine::Treemap& result) {
    std::vector<std::optional<std::uint64_t>> sizes;
    for (const mvengine::TreeEntry& entry : context.known) sizes.push_back(entry.allocatedBytes);
    if (context.includesRemainder) {
        // A grouped remainder that the result lacks, or whose size is absent, enters as an absent
        // size and so makes the total unknown.
        sizes.push_back(result.remainder ? result.remainder->allocatedBytes : std::nullopt);
    }
    std::uint64_t total = 0;
    bool unknown = !context.unreadable.empty() || (context.includesRemainder && result.unreadableOmitted > 0);
    for (const std::optional<std::uint64_t>& size : sizes) {
        // Comparing with the room left avoids an addition that could wrap. With 5 bytes of room, a
        // size of 6 is skipped and marks the total unknown, while a later size of 5 is still
        // added.
        if (!size || *size > std::numeric_limits<std::uint64_t>::max() - total) {
            unknown = true;
            continue;
        }
        total += *size;
    }
    const QString shown = MVFormat::size(ByteSize{total});
    if (!unknown) return shown;
    // With nothing measured, a zero followed by "+ unknown" would say less than the plain text. A
    // zero total with no unknown part has already been returned as a size.
    if (total == 0) return sizeUnknownText();
    return shown + QStringLiteral(" + unknown");
}

}  // namespace treemap_group

// `directoryId` keeps the identifier as the caller gave it, which `entry` compares later;
// `directoryEntryId` comes from the result and is what the engine's pages are checked against.
TreemapGroupContext::TreemapGroupContext(const mvengine::Treemap& result,
                                         const std::optional<QString>& directoryId,
                                         const QSet<QString>& groupedKeys)
    : id(QUuid::createUuid()),
      session(treemap_group::text(result.sessionId)),
      directoryId(directoryId),
      directoryEntryId(treemap_group::text(result.directory.id)),
      includesRemainder(groupedKeys.contains(LiveTreemapViewModel::remainderKey())) {
    QSet<QString> knownIDs;
    for (const mvengine::TreemapTile& tile : result.tiles) {
        const QString tileID = treemap_group::text(tile.entry.id);
        if (!groupedKeys.contains(tileID)) continue;
        known.push_back(tile.entry);
        knownIDs.insert(tileID);
    }
    for (const mvengine::TreemapUnreadable& folder : result.unreadable) {
        if (groupedKeys.contains(treemap_group::lockedKey(folder))) unreadable.push_back(folder);
    }
    // The tiles left over are those drawn on the map. They are collected so that a page of the
    // whole directory can leave them out.
    for (const mvengine::TreemapTile& tile : result.tiles) {
        const QString tileID = treemap_group::text(tile.entry.id);
        if (!knownIDs.contains(tileID)) visibleIDs.insert(tileID);
    }
    for (const mvengine::TreemapUnreadable& folder : result.unreadable) {
        // Unreadable folders are remembered by path, because their keys are built from the path
        // and not from an entry identifier.
        if (!groupedKeys.contains(treemap_group::lockedKey(folder))) {
            visiblePaths.insert(treemap_group::text(folder.displayPath));
        }
    }
    unreadableOmitted = includesRemainder ? result.unreadableOmitted : 0;
    // Both texts read the lists and flags of this object, so they come after everything else is
    // filled in.
    title = treemap_group::titleOf(*this);
    allocationText = treemap_group::allocationTextOf(*this, result);
}

// A size of zero is still a known size and is formatted; only an absent one reads "Size unknown".
// The entry is kept whole so that `entry` can return it later.
TreemapGroupRow TreemapGroupRow::from(const mvengine::TreeEntry& entry) {
    return TreemapGroupRow{
        .id = treemap_group::text(entry.id),
        .name = treemap_group::text(entry.name),
        .path = treemap_group::text(entry.displayPath),
        .size = entry.allocatedBytes ? MVFormat::size(ByteSize{*entry.allocatedBytes})
                                     : treemap_group::sizeUnknownText(),
        .isUnreadable = false,
        .entry = entry,
    };
}

TreemapGroupRow TreemapGroupRow::from(const mvengine::TreemapUnreadable& folder) {
    return TreemapGroupRow{
        .id = treemap_group::lockedKey(folder),
        .name = treemap_group::text(folder.name),
        .path = treemap_group::text(folder.displayPath),
        .size = treemap_group::sizeUnknownText(),
        .isUnreadable = true,
        .entry = std::nullopt,
    };
}

// Each observed property is handed `observation_`, whose callback emits `changed`, so that member
// must stay declared before them in the class.
TreemapGroupModel::TreemapGroupModel(std::shared_ptr<MVScheduler> scheduler, QObject* parent)
    : QObject(parent),
      scheduler_(std::move(scheduler)),
      observation_([this] { emit changed(); }),
      rows_({}, observation_),
      isLoading_(false, observation_),
      errorText_(std::nullopt, observation_),
      omittedFiles_(0, observation_),
      foldedDirectories_(0, observation_),
      omittedBytes_(0, observation_),
      context_(std::nullopt, observation_),
      nextCursor_(std::nullopt, observation_),
      visitedCursors_({}, observation_) {}

QString TreemapGroupModel::listFailedText() {
    return QStringLiteral("These items could not be listed. Try again or scan this folder again.");
}

QString TreemapGroupModel::noProgressText() {
    return QStringLiteral("The item list stopped making progress. Scan this folder again.");
}

std::optional<QUuid> TreemapGroupModel::contextID() const {
    if (!context_.get()) return std::nullopt;
    return context_.get()->id;
}

void TreemapGroupModel::open(const TreemapGroupContext& context,
                             std::shared_ptr<TreemapDirectoryQuerying> query) {
    // The scope lasts until `open` returns, so the reset, the known rows and the start of loading
    // belong to one batch.
    const ObservationBatch::Scope operation = observation_.scope();
    // This must come before the new context is set, since it clears the context as well as the
    // identifiers that `merge` checks against.
    reset();
    context_.set(context);
    std::vector<TreemapGroupRow> known;
    known.reserve(context.known.size() + context.unreadable.size());
    for (const mvengine::TreeEntry& entry : context.known) known.push_back(TreemapGroupRow::from(entry));
    for (const mvengine::TreemapUnreadable& folder : context.unreadable) {
        known.push_back(TreemapGroupRow::from(folder));
    }
    merge(known);
    // Without the remainder the treemap already knows every grouped item.
    if (context.includesRemainder) loadPage(std::nullopt, std::move(query));
}

// There is no cursor until a first page has been accepted, so a failed first page can be repeated
// only through `retry`.
void TreemapGroupModel::loadMore(std::shared_ptr<TreemapDirectoryQuerying> query) {
    if (!nextCursor_.get() || isLoading()) return;
    loadPage(nextCursor_.get(), std::move(query));
}

void TreemapGroupModel::retry(std::shared_ptr<TreemapDirectoryQuerying> query) {
    if (isLoading() || !context_.get()) return;
    // After a failure the cursor is still the one of the page that failed.
    loadPage(nextCursor_.get(), std::move(query));
}

void TreemapGroupModel::reset() {
    const ObservationBatch::Scope operation = observation_.scope();
    // A new generation first, so that an answer already on its way back is
    // recognised as stale whatever the task does.
    generation_ = QUuid::createUuid();
    job_ = CancellableTask{};
    context_.set(std::nullopt);
    rows_.set({});
    // This set mirrors `rows_` and must be emptied with it; otherwise reopening the same group
    // would drop its items as already listed.
    listedIDs_.clear();
    isLoading_.set(false);
    errorText_.set(std::nullopt);
    nextCursor_.set(std::nullopt);
    visitedCursors_.set({});
    omittedFiles_.set(0);
    foldedDirectories_.set(0);
    omittedBytes_.set(0);
}

std::optional<mvengine::TreeEntry> TreemapGroupModel::entry(const QUuid& contextID, const QString& rowID,
                                                            const std::optional<QString>& session,
                                                            const std::optional<QString>& directoryId) const {
    const std::optional<TreemapGroupContext>& context = context_.get();
    if (errorText() || !context || context->id != contextID) return std::nullopt;
    // Two absent directory identifiers compare equal, so the top directory matches itself, whereas
    // an absent session is refused.
    if (!session || *session != context->session || directoryId != context->directoryId) return std::nullopt;
    for (const TreemapGroupRow& row : rows()) {
        if (row.id == rowID && !row.isUnreadable) return row.entry;
    }
    return std::nullopt;
}

void TreemapGroupModel::loadPage(const std::optional<QString>& cursor,
                                 std::shared_ptr<TreemapDirectoryQuerying> query) {
    if (!context_.get() || isLoading()) return;
    {
        const ObservationBatch::Scope operation = observation_.scope();
        // The flag is set before the task starts, so it cannot overwrite the false that `finished`
        // writes when the request ends.
        isLoading_.set(true);
        errorText_.set(std::nullopt);
    }
    job_ = CancellableTask::start(&TreemapGroupModel::pageBody, QPointer<TreemapGroupModel>(this),
                                  std::move(query), *context_.get(), cursor, generation_, scheduler_);
}

// The parameters are taken by value because the coroutine outlives the caller's references. It is
// static and holds a `QPointer`, so the model may be destroyed while a call or a wait is pending.
QCoro::Task<> TreemapGroupModel::pageBody(std::stop_token token, QPointer<TreemapGroupModel> model,
                                          std::shared_ptr<TreemapDirectoryQuerying> query,
                                          TreemapGroupContext context, std::optional<QString> cursor,
                                          QUuid generation, std::shared_ptr<MVScheduler> scheduler) {
    if (token.stop_requested()) co_return;
    const std::string sessionId = context.session.toStdString();
    std::optional<std::string> directoryId;
    if (context.directoryId) directoryId = context.directoryId->toStdString();
    mvengine::PageRequest request;
    request.limit = pageLimit;
    if (cursor) request.cursor = cursor->toStdString();

    Outcome outcome;  // a busy engine after every attempt is a failure
    for (int attempt = 0; attempt < treemap_group::busyAttempts; ++attempt) {
        if (token.stop_requested()) co_return;
        // The call owns copies of all it needs, since it runs on another thread, and each attempt
        // builds a fresh one.
        auto call = [query, sessionId, directoryId, request] {
            return query->directoryPage(sessionId, directoryId, mvengine::ChildSort::Size, request);
        };
        std::optional<mvengine::EngineResult<mvengine::DirectoryPage>> answer;
        bool foreignFailure = false;
        try {
            mvengine::EngineResult<mvengine::DirectoryPage> got =
                co_await runOffMainThread(EngineCallKind::listing, std::move(call), token);
            answer.emplace(std::move(got));
        } catch (const EngineCallDropped&) {
            co_return;  // the call never ran: the request was cancelled
        } catch (...) {
            // An exception is treated like an engine error other than busy: no further attempt,
            // and the empty outcome reports the failure.
            foreignFailure = true;
        }
        if (foreignFailure) break;
        if (answer->has_value()) {
            outcome = std::move(**answer);
            break;
        }
        if (answer->error() != mvengine::EngineError::Busy) break;
        const bool slept = co_await delay(scheduler, treemap_group::busyRetryWait, token);
        (void)slept;  // a wait cut short is no error: the next turn looks at the token
    }
    // Nothing suspends between this check and the call below, so the model cannot vanish in
    // between on the main thread.
    if (token.stop_requested() || !model) co_return;
    model->finished(std::move(outcome), cursor, generation, context.id);
}

void TreemapGroupModel::finished(Outcome outcome, const std::optional<QString>& cursor,
                                 const QUuid& generation, const QUuid& contextID) {
    // A stale answer leaves `isLoading_` alone, because the flag may by now belong to a newer
    // request. Pages of one opening share a generation; the loading flag keeps them from
    // overlapping.
    if (generation != generation_) return;
    if (!context_.get() || context_.get()->id != contextID) return;
    const ObservationBatch::Scope operation = observation_.scope();
    // Cleared for failure and success alike, or `retry` and `loadMore` would stay blocked.
    isLoading_.set(false);
    if (!outcome) {
        errorText_.set(listFailedText());
        return;
    }
    applyPage(*outcome, cursor);
}

void TreemapGroupModel::applyPage(const mvengine::DirectoryPage& page, const std::optional<QString>& cursor) {
    const TreemapGroupContext& context = *context_.get();
    if (treemap_group::text(page.sessionId) != context.session ||
        treemap_group::text(page.directory.id) != context.directoryEntryId) {
        errorText_.set(listFailedText());
        return;
    }
    // A cursor that does not move on would list the same page for ever;
    // rows, counters and cursor stay, and a retry asks for the same page.
    if (page.nextCursor) {
        const QString next = treemap_group::text(*page.nextCursor);
        // Longer loops are caught too. If the pages lead to cursor a, then b, then a again, the
        // page for b is refused, because a was recorded when its own page was accepted.
        if ((cursor && next == *cursor) || visitedCursors_->contains(next)) {
            errorText_.set(noProgressText());
            return;
        }
    }
    if (cursor) visitedCursors_.edit([&](std::set<QString>& visited) { visited.insert(*cursor); });

    QSet<QString> knownIDs;
    for (const mvengine::TreeEntry& entry : context.known) knownIDs.insert(treemap_group::text(entry.id));
    std::vector<TreemapGroupRow> listed;
    for (const mvengine::TreeEntry& child : page.children) {
        const QString childID = treemap_group::text(child.id);
        // With the remainder grouped, whatever the map does not draw is listed, including grouped
        // tiles already shown, which `merge` then skips. A folder drawn as a locked tile is
        // recognised by its path.
        const bool shown = context.includesRemainder
                               ? !context.visibleIDs.contains(childID) &&
                                     !context.visiblePaths.contains(treemap_group::text(child.displayPath))
                               : knownIDs.contains(childID);
        if (shown) listed.push_back(TreemapGroupRow::from(child));
    }
    merge(listed);

    // These figures replace those of the page before; they are not added up.
    omittedFiles_.set(page.omittedFiles);
    foldedDirectories_.set(page.foldedDirectories);
    omittedBytes_.set(page.omittedBytes);
    nextCursor_.set(page.nextCursor ? std::optional(treemap_group::text(*page.nextCursor)) : std::nullopt);
}

// The first row with an identifier wins and order is kept: with a and b listed, a batch of b, c, c
// appends a single c.
void TreemapGroupModel::merge(const std::vector<TreemapGroupRow>& rows) {
    rows_.edit([&](std::vector<TreemapGroupRow>& listed) {
        for (const TreemapGroupRow& row : rows) {
            if (listedIDs_.contains(row.id)) continue;
            listedIDs_.insert(row.id);
            listed.push_back(row);
        }
    });
}

}  // namespace mvcore
