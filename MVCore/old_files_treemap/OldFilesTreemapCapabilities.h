// What the Old Files search and the treemap need of the engine and of their
// storage: the search control, the treemap and directory-page queries, the
// saved Old Files filters and the cache of the last search result, with the
// in-memory stand-ins the store uses when a collaborator is missing and
// tests use always. The engine calls are synchronous; the filters are loaded
// and saved asynchronously on the main thread.
#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/OldFilesValues.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVEngine/EngineError.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

// Stops the running large-and-old search and reports its progress. Both
// calls are short and never fail; the engine is the only conformer.
class OldFilesSearchControlling {
public:
    virtual ~OldFilesSearchControlling() = default;
    virtual void cancelLargeOld() const = 0;
    virtual mvengine::LargeOldProgress largeOldProgress() const = 0;
};

class TreemapQuerying {
public:
    virtual ~TreemapQuerying() = default;
    // No directory is the scan's virtual top, whose children are the roots.
    virtual mvengine::EngineResult<mvengine::Treemap> treemap(const std::string& sessionId,
                                                              const std::optional<std::string>& directoryId,
                                                              std::uint32_t maxTiles) const = 0;
};

class TreemapDirectoryQuerying {
public:
    virtual ~TreemapDirectoryQuerying() = default;
    virtual mvengine::EngineResult<mvengine::DirectoryPage> directoryPage(
        const std::string& sessionId, const std::optional<std::string>& directoryId, mvengine::ChildSort sort,
        const mvengine::PageRequest& page) const = 0;
};

using OldFilesSettingsResult = std::expected<mvengine::OldFilesSettingsLoad, mvengine::PersistenceError>;

// The saved Old Files filters; a save names the document revision it was
// based on and is refused with `Conflict` when another writer came first.
// A task that throws has failed in a way that is no `PersistenceError`.
class OldFilesSettingsStoring {
public:
    virtual ~OldFilesSettingsStoring() = default;
    virtual QCoro::Task<OldFilesSettingsResult> load() = 0;
    virtual QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                                     mvengine::OldFilesSettings settings) = 0;
};

// Keeps the last search result between searches. Synchronous, never fails.
class OldFilesResultCaching {
public:
    virtual ~OldFilesResultCaching() = default;
    virtual std::optional<OldFilesCachedResult> load() = 0;
    virtual void store(const OldFilesCachedResult& result) = 0;
    virtual void clear() = 0;
};

// The filters in the `old_files` section of the engine's preferences
// document. Each call runs off the main thread; the engine's errors pass
// through unchanged, with no retry and no merge.
class EngineOldFilesSettingsStore final : public OldFilesSettingsStoring {
public:
    explicit EngineOldFilesSettingsStore(mvengine::LocalPreferencesStore storage)
        : storage_(std::move(storage)) {}

    const mvengine::LocalPreferencesStore& storage() const { return storage_; }

    QCoro::Task<OldFilesSettingsResult> load() override;
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                             mvengine::OldFilesSettings settings) override;

private:
    mvengine::LocalPreferencesStore storage_;
};

// Filters held in memory, for a store without the engine's preferences and
// for tests. Every call answers at once, under the lock; thread-safe.
class MockOldFilesSettingsStore final : public OldFilesSettingsStoring {
public:
    // Without a report: loaded when settings were given, missing otherwise.
    explicit MockOldFilesSettingsStore(std::optional<mvengine::OldFilesSettings> settings = std::nullopt,
                                       std::uint64_t revision = 0,
                                       std::optional<mvengine::OldFilesLoadReport> report = std::nullopt,
                                       std::optional<mvengine::PersistenceError> loadError = std::nullopt,
                                       std::optional<mvengine::PersistenceError> saveError = std::nullopt);

    // The load error first; without settings the engine's defaults.
    QCoro::Task<OldFilesSettingsResult> load() override;
    // The save error first, then `Conflict` for a stale revision; a failed
    // save changes nothing.
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                             mvengine::OldFilesSettings settings) override;

    // Another writer saves: the revision grows, the write count does not.
    void simulateExternalWrite(mvengine::OldFilesSettings settings);
    // Every later load fails with `error`.
    void simulateLoadFailure(mvengine::PersistenceError error);

    // Successful saves so far.
    int writeCount() const;
    std::optional<mvengine::OldFilesSettings> stored() const;
    std::uint64_t currentRevision() const;

private:
    OldFilesSettingsResult loadNow() const;
    OldFilesSettingsResult saveNow(std::uint64_t expectedRevision, mvengine::OldFilesSettings settings);

    mutable std::mutex lock_;
    std::optional<mvengine::OldFilesSettings> settings_;
    std::uint64_t revision_;
    mvengine::OldFilesLoadReport report_;
    std::optional<mvengine::PersistenceError> loadError_;
    std::optional<mvengine::PersistenceError> saveError_;
    int writes_ = 0;
};

// A cache in memory, optionally holding an entry from the start.
// Thread-safe.
class MockOldFilesResultCache final : public OldFilesResultCaching {
public:
    explicit MockOldFilesResultCache(std::optional<OldFilesCachedResult> cached = std::nullopt)
        : cached_(std::move(cached)) {}

    std::optional<OldFilesCachedResult> load() override;
    void store(const OldFilesCachedResult& result) override;
    void clear() override;

private:
    std::mutex lock_;
    std::optional<OldFilesCachedResult> cached_;
};

// A scripted large-and-old finder: it answers its outcomes in order, the
// last one again for every later call, and `Unsupported` when it has none.
// Every call is recorded, failing or not. Thread-safe; `onCall` runs on the
// calling thread after the call is recorded, outside the lock, so it may
// call the finder again.
class MockOldFilesFinder final : public LargeFileFinding {
public:
    using Outcome = mvengine::EngineResult<mvengine::LargeOldResult>;
    struct Call {
        std::string sessionId;
        mvengine::LargeOldQuery query;
        bool operator==(const Call&) const = default;
    };

    explicit MockOldFilesFinder(std::vector<Outcome> outcomes = {}) : outcomes_(std::move(outcomes)) {}

    mvengine::EngineResult<mvengine::LargeOldResult> findLargeOld(
        const std::string& sessionId, const mvengine::LargeOldQuery& query) const override;

    // The calls so far, in call order.
    std::vector<Call> queries() const;
    std::function<void()> onCall() const;
    void setOnCall(std::function<void()> onCall);

private:
    mutable std::mutex lock_;
    mutable std::vector<Outcome> outcomes_;
    mutable std::vector<Call> recorded_;
    std::function<void()> onCall_;
};

// The filters kept in the engine's preferences document through the
// preferences layer, beside every other preference, so that they share its
// lock and its revision. An error that is not the store's own reads as an
// unavailable store. `saved`, when given, hears of every save on the main
// thread: the revision it was made on and the one it left, which whoever
// else holds the document must follow.
class RepositoryBackedOldFilesSettingsStore final : public OldFilesSettingsStoring {
public:
    using Saved = std::function<void(std::uint64_t from, std::uint64_t to)>;

    explicit RepositoryBackedOldFilesSettingsStore(std::shared_ptr<PreferencesStorageProvider> provider,
                                                   Saved saved = {})
        : repository_(std::move(provider)), saved_(std::move(saved)) {}

    QCoro::Task<OldFilesSettingsResult> load() override;
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                             mvengine::OldFilesSettings settings) override;

private:
    RepositoryOldFilesSettingsStore repository_;
    Saved saved_;
};

}  // namespace mvcore
