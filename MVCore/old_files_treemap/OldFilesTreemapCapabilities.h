// What the Old Files search and the treemap need of the engine and of their
// storage: the search control, the treemap and directory-page queries, the
// saved Old Files filters and the cache of the last search result. The
// engine calls are synchronous; the filters are loaded and saved
// asynchronously on the main thread.
#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "MVCore/preferences/PreferencesRepository.h"
#include "MVEngine/EngineError.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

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
class OldFilesSettingsStoring {
public:
    virtual ~OldFilesSettingsStoring() = default;
    virtual QCoro::Task<OldFilesSettingsResult> load() = 0;
    virtual QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                                     mvengine::OldFilesSettings settings) = 0;
};

// The last Old Files search, kept between searches: when it was taken, the
// session searched and the query sent. The search result itself joins it
// with the Old Files search.
struct OldFilesCachedResult {
    std::uint64_t scannedAtSecs = 0;
    std::optional<std::string> sessionID{};
    mvengine::LargeOldQuery query{};

    bool operator==(const OldFilesCachedResult&) const = default;
};

class OldFilesResultCaching {
public:
    virtual ~OldFilesResultCaching() = default;
    virtual std::optional<OldFilesCachedResult> load() = 0;
    virtual void store(const OldFilesCachedResult& result) = 0;
    virtual void clear() = 0;
};

// Filters held in memory, for a store without the engine's preferences and
// for tests. Thread-safe.
class MockOldFilesSettingsStore final : public OldFilesSettingsStoring {
public:
    // Without a report: loaded when settings were given, missing otherwise.
    explicit MockOldFilesSettingsStore(std::optional<mvengine::OldFilesSettings> settings = std::nullopt,
                                       std::uint64_t revision = 0,
                                       std::optional<mvengine::OldFilesLoadReport> report = std::nullopt,
                                       std::optional<mvengine::PersistenceError> loadError = std::nullopt,
                                       std::optional<mvengine::PersistenceError> saveError = std::nullopt);

    QCoro::Task<OldFilesSettingsResult> load() override;
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                             mvengine::OldFilesSettings settings) override;

    // Successful saves so far.
    int writes() const;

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

// A cache in memory. Thread-safe.
class MockOldFilesResultCache final : public OldFilesResultCaching {
public:
    std::optional<OldFilesCachedResult> load() override;
    void store(const OldFilesCachedResult& result) override;
    void clear() override;

private:
    std::mutex lock_;
    std::optional<OldFilesCachedResult> cached_;
};

// The filters kept in the engine's preferences document, beside every other
// preference, so that they share its lock and its revision. An error that is
// not the store's own reads as an unavailable store.
class RepositoryBackedOldFilesSettingsStore final : public OldFilesSettingsStoring {
public:
    explicit RepositoryBackedOldFilesSettingsStore(std::shared_ptr<PreferencesStorageProvider> provider)
        : repository_(std::move(provider)) {}

    QCoro::Task<OldFilesSettingsResult> load() override;
    QCoro::Task<OldFilesSettingsResult> save(std::uint64_t expectedRevision,
                                             mvengine::OldFilesSettings settings) override;

private:
    RepositoryOldFilesSettingsStore repository_;
};

}  // namespace mvcore
