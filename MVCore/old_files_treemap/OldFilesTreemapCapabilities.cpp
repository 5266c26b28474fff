/*
 * Implements three stores for the Old Files filters, an in-memory result cache and a scripted
 * finder. The engine store runs a closure over its storage handle off the main thread, the
 * repository store awaits the preferences layer and narrows its errors, and the in-memory ones
 * answer from fields guarded by a mutex. Each save passes on the revision the caller based its
 * edit on, and a successful one answers with the document now stored, whose revision the caller
 * needs for its next save.
 */
#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"

#include <utility>

#include "MVCore/foundation/Async.h"

namespace mvcore {

QCoro::Task<OldFilesSettingsResult> EngineOldFilesSettingsStore::load() {
    // The closure owns a copy of the storage handle and nothing after the await reads a member, so
    // the call does not depend on this store still existing.
    auto call = [storage = storage_] { return storage.loadOldFilesSettings(); };
    OldFilesSettingsResult loaded = co_await runOffMainThread(std::move(call));
    co_return loaded;
}

QCoro::Task<OldFilesSettingsResult> EngineOldFilesSettingsStore::save(std::uint64_t expectedRevision,
                                                                      mvengine::OldFilesSettings settings) {
    auto call = [storage = storage_, expectedRevision, settings = std::move(settings)] {
        return storage.saveOldFilesSettings(expectedRevision, settings);
    };
    OldFilesSettingsResult saved = co_await runOffMainThread(std::move(call));
    co_return saved;
}

// The default report is chosen from the member `settings_`, since the parameter has been moved
// from by then. This relies on `settings_` being declared before `report_`.
MockOldFilesSettingsStore::MockOldFilesSettingsStore(std::optional<mvengine::OldFilesSettings> settings,
                                                     std::uint64_t revision,
                                                     std::optional<mvengine::OldFilesLoadReport> report,
                                                     std::optional<mvengine::PersistenceError> loadError,
                                                     std::optional<mvengine::PersistenceError> saveError)
    : settings_(std::move(settings)),
      revision_(revision),
      report_(report ? std::move(*report)
                     : (settings_ ? mvengine::OldFilesLoadReport(mvengine::OldFilesLoadReportLoaded{})
                                  : mvengine::OldFilesLoadReport(mvengine::OldFilesLoadReportMissing{}))),
      loadError_(loadError),
      saveError_(saveError) {}

OldFilesSettingsResult MockOldFilesSettingsStore::loadNow() const {
    const std::lock_guard guard(lock_);
    if (loadError_) return std::unexpected(*loadError_);
    // Defaults are only handed out, not kept: `stored()` stays empty and the report still says
    // missing until something is saved.
    return mvengine::OldFilesSettingsLoad{
        .revision = revision_,
        .settings = settings_ ? *settings_ : mvengine::defaultOldFilesSettings(),
        .report = report_,
    };
}

OldFilesSettingsResult MockOldFilesSettingsStore::saveNow(std::uint64_t expectedRevision,
                                                          mvengine::OldFilesSettings settings) {
    const std::lock_guard guard(lock_);
    if (saveError_) return std::unexpected(*saveError_);
    // Both checks come before the first write, so a refusal leaves every field as it was. At
    // revision 4, a save naming 4 succeeds and leaves 5; a second save naming 4 then gets
    // `Conflict`.
    if (expectedRevision != revision_) return std::unexpected(mvengine::PersistenceError::Conflict);
    settings_ = std::move(settings);
    ++revision_;
    ++writes_;
    report_ = mvengine::OldFilesLoadReportLoaded{};
    return mvengine::OldFilesSettingsLoad{.revision = revision_, .settings = *settings_, .report = report_};
}

QCoro::Task<OldFilesSettingsResult> MockOldFilesSettingsStore::load() {
    // The lock is taken and released inside `loadNow`, so it is not held across a coroutine
    // suspension.
    co_return loadNow();
}

QCoro::Task<OldFilesSettingsResult> MockOldFilesSettingsStore::save(std::uint64_t expectedRevision,
                                                                    mvengine::OldFilesSettings settings) {
    co_return saveNow(expectedRevision, std::move(settings));
}

void MockOldFilesSettingsStore::simulateExternalWrite(mvengine::OldFilesSettings settings) {
    const std::lock_guard guard(lock_);
    settings_ = std::move(settings);
    // Advancing the revision makes a save based on the earlier one fail with `Conflict`.
    ++revision_;
    report_ = mvengine::OldFilesLoadReportLoaded{};
}

void MockOldFilesSettingsStore::simulateLoadFailure(mvengine::PersistenceError error) {
    const std::lock_guard guard(lock_);
    loadError_ = error;
}

int MockOldFilesSettingsStore::writeCount() const {
    const std::lock_guard guard(lock_);
    return writes_;
}

std::optional<mvengine::OldFilesSettings> MockOldFilesSettingsStore::stored() const {
    const std::lock_guard guard(lock_);
    return settings_;
}

std::uint64_t MockOldFilesSettingsStore::currentRevision() const {
    const std::lock_guard guard(lock_);
    return revision_;
}

std::optional<OldFilesCachedResult> MockOldFilesResultCache::load() {
    const std::lock_guard guard(lock_);
    return cached_;
}

void MockOldFilesResultCache::store(const OldFilesCachedResult& result) {
    const std::lock_guard guard(lock_);
    cached_ = result;
}

void MockOldFilesResultCache::clear() {
    const std::lock_guard guard(lock_);
    cached_.reset();
}

mvengine::EngineResult<mvengine::LargeOldResult> MockOldFilesFinder::findLargeOld(
    const std::string& sessionId, const mvengine::LargeOldQuery& query) const {
    // The outcome and the callback are copied out under the lock and used after its release, so
    // the callback may also replace itself through `setOnCall`.
    std::optional<Outcome> outcome;
    std::function<void()> onCall;
    {
        const std::lock_guard guard(lock_);
        recorded_.push_back(Call{sessionId, query});
        // An outcome is consumed only while another remains behind it. With A and B scripted, the
        // first call takes A and every later one gets B.
        if (outcomes_.size() >= 2) {
            outcome = std::move(outcomes_.front());
            outcomes_.erase(outcomes_.begin());
        } else if (outcomes_.size() == 1) {
            outcome = outcomes_.front();  // stays: it answers every later call
        }
        onCall = onCall_;
    }
    // This call's outcome is already picked, so a nested call from the callback gets the next one:
    // with A and B, the inner call answers B and the outer A.
    if (onCall) onCall();
    if (!outcome) return std::unexpected(mvengine::EngineError::Unsupported);
    return std::move(*outcome);
}

std::vector<MockOldFilesFinder::Call> MockOldFilesFinder::queries() const {
    const std::lock_guard guard(lock_);
    return recorded_;
}

std::function<void()> MockOldFilesFinder::onCall() const {
    const std::lock_guard guard(lock_);
    return onCall_;
}

void MockOldFilesFinder::setOnCall(std::function<void()> onCall) {
    const std::lock_guard guard(lock_);
    onCall_ = std::move(onCall);
}

namespace {

OldFilesSettingsResult asStoreResult(PreferencesResult<mvengine::OldFilesSettingsLoad> result) {
    if (result) return std::move(*result);
    if (const auto* store = std::get_if<mvengine::PersistenceError>(&result.error()))
        return std::unexpected(*store);
    // The error is a variant, and its other alternatives have no counterpart in the store's
    // interface, so their detail is dropped here.
    return std::unexpected(mvengine::PersistenceError::Unavailable);
}

}  // namespace

QCoro::Task<OldFilesSettingsResult> RepositoryBackedOldFilesSettingsStore::load() {
    PreferencesResult<mvengine::OldFilesSettingsLoad> loaded = co_await repository_.load();
    co_return asStoreResult(std::move(loaded));
}

QCoro::Task<OldFilesSettingsResult> RepositoryBackedOldFilesSettingsStore::save(
    std::uint64_t expectedRevision, mvengine::OldFilesSettings settings) {
    PreferencesResult<mvengine::OldFilesSettingsLoad> saved =
        co_await repository_.save(expectedRevision, std::move(settings));
    // Runs before the result is moved from, and only for a successful save: one made on revision 7
    // that leaves 8 reports (7, 8). `saved_` is read after the await, so this store must outlive
    // the pending save.
    if (saved && saved_) saved_(expectedRevision, saved->revision);
    co_return asStoreResult(std::move(saved));
}

}  // namespace mvcore
