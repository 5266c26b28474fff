// The state of the Old Files section: the filters in effect (saved in the
// engine's preferences document), the last search for large files unused for
// a long time, the live progress of a running search and the notices about
// loading and saving the filters. It searches the roots of a completed scan
// session off the main thread, polls the engine's progress meanwhile, keeps
// the last result with its session, scope and time, takes over the search
// saved with the last scan, and judges whether what it shows still answers
// the current filters and how old it is.
//
// Main thread only. The live store builds one for the life of the process;
// the Old Files view model renders it and the filter form calls `apply`.
// Every observed property (the filters, the revision, the load report and
// failure, the cached search, the restored stamp, the phase, the examined
// count, the last rejection, the save error) is announced through
// `changed()` (the phase also through `phaseChanged()`), only when its value
// really changes.
//
// A generation guards against stale work: a search start, `cancel` of a
// running search and `reset` each advance it, and an outcome or a progress
// value of an older generation is dropped. The search itself is never
// cancelled by the model: `cancel` asks the engine to stop, which then
// answers with a cancelled result that the advanced generation drops.
#pragma once

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVCore/old_files_treemap/OldFilesValues.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVCore/sections/SectionExclusions.h"
#include "MVEngine/LastScan.h"
#include "MVEngine/Preferences.h"

namespace mvcore {

struct OldFilesPhases {
    // No search runs: the last one completed, or the model was reset.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Refreshing {
        bool operator==(const Refreshing&) const = default;
    };
    // Stopped by `cancel`, or the engine reported a cancelled result.
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    struct Failed {
        QString reason{};  // the error's short diagnostic text
        bool operator==(const Failed&) const = default;
    };
    using Phase = std::variant<Idle, Refreshing, Cancelled, Failed>;
};

// How the displayed search relates to the current filters and the clock.
struct OldFilesFreshness {
    // No search to judge, or the staleness check knows no scan.
    struct NeverScanned {
        bool operator==(const NeverScanned&) const = default;
    };
    // A restored search lacks its query or its time.
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };
    // The filters differ from the search's (or make no query).
    struct OutOfDate {
        Date scannedAt{};
        bool operator==(const OutOfDate&) const = default;
    };
    // The filters match but the searched folders cannot be told.
    struct FoldersUnknown {
        Date scannedAt{};
        bool operator==(const FoldersUnknown&) const = default;
    };
    struct Current {
        Date scannedAt{};
        bool operator==(const Current&) const = default;
    };
    // At least the staleness threshold old.
    struct Aged {
        Date scannedAt{};
        std::uint32_t ageDays = 0;
        bool operator==(const Aged&) const = default;
    };
    // Dated after the current time.
    struct ClockBehind {
        Date scannedAt{};
        bool operator==(const ClockBehind&) const = default;
    };

    std::variant<NeverScanned, Unknown, OutOfDate, FoldersUnknown, Current, Aged, ClockBehind> value =
        NeverScanned{};

    bool needsRefresh() const { return !std::holds_alternative<Current>(value); }

    bool operator==(const OldFilesFreshness&) const = default;
};

class OldFilesModel final : public PhasedModel<OldFilesPhases::Phase> {
public:
    using Phases = OldFilesPhases;
    using Clock = std::function<Date()>;

    // What `apply` did.
    struct ApplyOutcome {
        // The filters did not pass validation; nothing was saved.
        struct Rejected {
            OldFilesRejection rejection{};
            bool operator==(const Rejected&) const = default;
        };
        // Valid, but the save failed (`Unavailable` for a failure that is no
        // `PersistenceError`).
        struct NotSaved {
            mvengine::PersistenceError error = mvengine::PersistenceError::Unavailable;
            bool operator==(const NotSaved&) const = default;
        };
        struct Saved {
            bool operator==(const Saved&) const = default;
        };
        std::variant<Rejected, NotSaved, Saved> value = Saved{};

        bool operator==(const ApplyOutcome&) const = default;
    };

    // The most rows a search returns.
    static constexpr std::uint32_t searchResultLimit = 1000;
    // The pause before a busy engine is asked again, in seconds.
    static constexpr double busyRetryWait = 0.025;

    // Without `control` a search has no progress and `cancel` does not
    // reach the engine. `progressInterval` (seconds) and the busy waits run
    // on `scheduler`; `clock` dates results and judges their age.
    OldFilesModel(std::shared_ptr<OldFilesSettingsStoring> store,
                  std::shared_ptr<OldFilesResultCaching> cache, std::shared_ptr<LargeFileFinding> finder,
                  std::shared_ptr<OldFilesSearchControlling> control, double progressInterval, Clock clock,
                  std::shared_ptr<MVScheduler> scheduler);
    // Ends the searches asleep between busy answers at once.
    ~OldFilesModel() override;

    const OldFilesFilters& filters() const { return filters_.get(); }
    std::uint64_t revision() const { return revision_.get(); }
    const mvengine::OldFilesLoadReport& loadReport() const { return loadReport_.get(); }
    const std::optional<mvengine::PersistenceError>& loadFailure() const { return loadFailure_.get(); }
    const std::optional<OldFilesCachedResult>& cached() const { return cached_.get(); }
    const std::optional<OldFilesSearchStamp>& restoredStamp() const { return restoredStamp_.get(); }
    std::uint64_t examined() const { return examined_.get(); }
    const std::optional<OldFilesRejection>& lastRejection() const { return lastRejection_.get(); }
    const std::optional<mvengine::PersistenceError>& saveError() const { return saveError_.get(); }

    const std::shared_ptr<OldFilesSettingsStoring>& store() const { return store_; }
    const std::shared_ptr<OldFilesResultCaching>& cache() const { return cache_; }
    const std::shared_ptr<LargeFileFinding>& finder() const { return finder_; }
    const std::shared_ptr<OldFilesSearchControlling>& control() const { return control_; }
    double progressInterval() const { return progressInterval_; }

    // Reads the saved filters (the defaults when they cannot be read) and
    // the kept search result. Never fails.
    QCoro::Task<> load();
    // Takes over the search saved with the last completed scan; its rows
    // only when its query and time are both known.
    void restore(std::optional<mvengine::LastScanLargeOld> record);
    // Searches the roots of the completed scan session `sessionID` with the
    // current filters, asking a busy engine again for `busyWindow` seconds.
    // Filters that make no query set `lastRejection` and search nothing.
    // Never fails.
    QCoro::Task<> refresh(QString sessionID, OldFilesScanScope scope, double busyWindow);
    // Validates and saves `filters`, even when equal to the current ones.
    QCoro::Task<ApplyOutcome> apply(OldFilesFilters filters);
    // Stops a running search; nothing in any other phase.
    void cancel();
    // Forgets every search result and stops following a running search
    // (the engine's search is not stopped).
    void reset();

    // The cached search's result, else the restored one, without the rows
    // the saved exclusions cover.
    std::optional<OldFilesResult> displayedResult() const;
    const ExclusionFilter& exclusions() const { return exclusions_.get(); }
    void setExclusions(ExclusionFilter filter) { exclusions_.set(std::move(filter)); }
    bool isRefreshing() const { return is<Phases::Refreshing>(); }
    bool canRefresh() const { return !isRefreshing(); }
    std::optional<QString> loadNotice() const;
    std::optional<QString> saveNotice() const;
    // The filters shown are not exactly a stored set: true until a load
    // reports `Loaded`.
    bool isFallback() const;
    // The cached search did not use the folders saved in the filters.
    bool savedFoldersNotApplied() const;
    // Judges the search behind `displayedResult`; without `now` at the
    // clock's present.
    OldFilesFreshness freshness(std::uint32_t staleDays, std::optional<Date> now = std::nullopt) const;
    // One status line for that search; its date in `locale`'s short date
    // and time in `zone`.
    QString statusText(std::uint32_t staleDays, std::optional<Date> now, const QTimeZone& zone,
                       const QLocale& locale) const;

private:
    using Generation = GenerationCounter::Generation;
    using StoreAnswer =
        std::expected<mvengine::OldFilesSettingsLoad, std::optional<mvengine::PersistenceError>>;

    // The search that freshness judges.
    std::optional<OldFilesSearchStamp> stamp() const;
    // The poller of the search of `generation`; an inert task without
    // `control`.
    CancellableTask startProgressPolling(Generation generation);

    static QCoro::Task<> loadFrom(QPointer<OldFilesModel> model,
                                  std::shared_ptr<OldFilesSettingsStoring> store,
                                  std::shared_ptr<OldFilesResultCaching> cache);
    // `loaded` is the stored filters the edit was made on, when known.
    static QCoro::Task<ApplyOutcome> save(QPointer<OldFilesModel> model,
                                          std::shared_ptr<OldFilesSettingsStoring> store,
                                          std::uint64_t expectedRevision, OldFilesFilters filters,
                                          std::optional<mvengine::OldFilesSettings> loaded);
    static QCoro::Task<> search(QPointer<OldFilesModel> model, std::shared_ptr<LargeFileFinding> finder,
                                std::shared_ptr<MVScheduler> scheduler, std::stop_token lifetime,
                                Generation generation, QString sessionID, mvengine::LargeOldQuery query,
                                OldFilesScanScope scope, double busyWindow, CancellableTask poller);
    static QCoro::Task<> pollProgress(std::stop_token token, QPointer<OldFilesModel> model,
                                      std::shared_ptr<OldFilesSearchControlling> control,
                                      std::shared_ptr<MVScheduler> scheduler, double interval,
                                      Generation generation);

    // A store answer: its document, or its error (none for a failure that is
    // no `PersistenceError`).
    static QCoro::Task<StoreAnswer> settled(QCoro::Task<OldFilesSettingsResult> call);
    // The outcome of the search of `generation`: the engine's result, or the
    // reason it failed. Applied only while that generation is current.
    void searchFinished(Generation generation, const QString& sessionID, const mvengine::LargeOldQuery& query,
                        const OldFilesScanScope& scope,
                        std::expected<mvengine::LargeOldResult, QString> outcome);
    // A saved or reloaded document becomes the filters in effect.
    void takeDocument(const mvengine::OldFilesSettingsLoad& document);

    std::shared_ptr<OldFilesSettingsStoring> store_;
    std::shared_ptr<OldFilesResultCaching> cache_;
    std::shared_ptr<LargeFileFinding> finder_;
    std::shared_ptr<OldFilesSearchControlling> control_;
    double progressInterval_;
    Clock clock_;
    std::shared_ptr<MVScheduler> scheduler_;

    ObservedProperty<OldFilesFilters> filters_;
    ObservedProperty<std::uint64_t> revision_;
    ObservedProperty<mvengine::OldFilesLoadReport> loadReport_;
    ObservedProperty<std::optional<mvengine::PersistenceError>> loadFailure_;
    ObservedProperty<std::optional<OldFilesCachedResult>> cached_;
    ObservedProperty<std::optional<OldFilesSearchStamp>> restoredStamp_;
    ObservedProperty<std::uint64_t> examined_;
    ObservedProperty<std::optional<OldFilesRejection>> lastRejection_;
    ObservedProperty<std::optional<mvengine::PersistenceError>> saveError_;
    ObservedProperty<bool> reloadFailed_;
    std::optional<OldFilesResult> restoredResult_;
    ObservedProperty<ExclusionFilter> exclusions_;
    // The stored filters as last read or saved; none while no document was
    // read.
    std::optional<mvengine::OldFilesSettings> loadedSettings_;
    GenerationCounter generation_;
    // Stopped when the model goes away: a search asleep between busy
    // answers ends then, not at the next tick of a clock that may never
    // come.
    std::stop_source lifetime_;
};

}  // namespace mvcore
