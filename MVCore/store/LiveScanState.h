// The observable record of the one scan session the application shows: which
// session is current, its latest snapshot and progress, how it ended, the
// refined reclaimable estimate, the usage breakdown, the item the user
// selected and when the scan completed. The store owns one for the life of
// the process and is its only writer, but for the selection, which the
// analysis screen and its list navigation change too.
//
// Every value handed to it names a session, and a value of any other session
// is dropped without a report. Each kind of value is also accepted only at
// its stage of the session (progress and snapshots while it runs, the first
// terminal state only, a refinement after the end, a breakdown after a
// completed end), so that a late answer of a poll, of a finished session or
// of a replaced session never overwrites the session on screen.
//
// Main thread only. Each observed property has its own signal, emitted only
// when the stored value changes. An operation stores all of its fields
// before it emits anything: then the signals of the fields it changed, and
// `changed()` once.
#pragma once

#include <QHashFunctions>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/store/UsageBreakdown.h"
#include "MVEngine/Capabilities.h"
#include "MVEngine/ScanSessions.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore {

// The selected scan item of a session.
struct LiveScanSelection {
    QString sessionID{};
    QString itemID{};  // an `id` of the session's snapshot items

    bool operator==(const LiveScanSelection&) const = default;
};

class LiveScanState final : public QObject {
    Q_OBJECT

public:
    // The time source of the completion time and of the staleness verdict;
    // it may be called from any thread (this type calls it on the main
    // thread only).
    using Clock = std::function<Date()>;

    // The progress of the current session as the screens count it.
    struct Counters {
        std::uint64_t examined = 0;
        std::uint64_t files = 0;
        std::optional<std::uint64_t> allocatedBytes{};
        std::uint64_t skipped = 0;
        std::chrono::milliseconds elapsed{0};
        std::optional<QString> currentLocation{};

        bool operator==(const Counters&) const = default;
    };

    LiveScanState(mvengine::Capabilities capabilities, Clock clock, QObject* parent = nullptr);

    const std::optional<LiveScanSelection>& selection() const { return selection_.get(); }
    const std::optional<QString>& sessionID() const { return sessionID_.get(); }
    const std::optional<mvengine::ScanSnapshot>& snapshot() const { return snapshot_.get(); }
    const std::optional<mvengine::ScanProgress>& progress() const { return progress_.get(); }
    // How the current session ended; absent while it runs.
    const std::optional<mvengine::ScanTerminal>& terminal() const { return terminal_.get(); }
    const std::optional<mvengine::ReclaimRefinement>& refinement() const { return refinement_.get(); }
    const std::optional<UsageBreakdown>& breakdown() const { return breakdown_.get(); }
    const mvengine::Capabilities& capabilities() const { return capabilities_; }
    // When the completed terminal state arrived, in whole seconds since the
    // Unix epoch.
    std::optional<std::uint64_t> completedAtSecs() const { return completedAtSecs_.get(); }
    // The current session once its scan has completed: the only session
    // whose tree the engine can be asked to browse. None while it is
    // prepared or runs (the engine answers `InvalidSession` before it has
    // begun the session and `NotReady` until the walk ends), and none after
    // a scan that did not complete.
    std::optional<QString> completedSessionID() const;

    // Makes the session current and clears everything else, also when it is
    // the current one already.
    void begin(const QString& sessionID);
    // No current session; everything cleared.
    void reset();

    // Progress of the running session.
    void receive(const mvengine::ScanProgress& progress);
    // A snapshot of the running session; its counters are merged with the
    // progress so they never go down.
    void receive(const mvengine::ScanSnapshot& snapshot);
    // The end of the session; the first one stands.
    void receive(const mvengine::ScanTerminal& terminal);
    // The refined reclaimable estimate, after the end.
    void receive(const mvengine::ReclaimRefinement& refinement);
    // The usage breakdown, after a completed end.
    void receive(const UsageBreakdown& breakdown);

    // Selects an item of the session's snapshot, or clears the selection
    // without an item. An unknown item leaves the selection as it is.
    void select(const std::optional<QString>& itemID, const QString& sessionID);
    // Ends the current session as cancelled, unless it has ended already.
    void cancel();

    // The progress of the current session as counters; absent before any.
    std::optional<Counters> counters() const;
    // How old the completed scan is at `now` (the clock's present without
    // one) against a threshold of `staleDays`; no scan before a completed one.
    mvengine::ScanStaleness staleness(std::uint32_t staleDays, std::optional<Date> now = std::nullopt) const;

    // Whole seconds since the Unix epoch, rounded down; 0 before the epoch.
    static std::uint64_t secs(Date date);

signals:
    void selectionChanged();
    void sessionIDChanged();
    void snapshotChanged();
    void progressChanged();
    void terminalChanged();
    void refinementChanged();
    void breakdownChanged();
    void completedAtSecsChanged();
    // Once after every operation that changed observed properties, after
    // their own signals.
    void changed();

private:
    std::function<void()> fieldSignal(void (LiveScanState::*fieldChanged)());
    bool isCurrent(const std::string& sessionId) const;
    bool hasSnapshotOf(const std::string& sessionId) const;
    void replaceSnapshot(const mvengine::ScanSnapshot& snapshot);
    void clearSession(std::optional<QString> sessionID);

    ObservationBatch observation_;
    ObservedProperty<std::optional<LiveScanSelection>> selection_;
    ObservedProperty<std::optional<QString>> sessionID_;
    ObservedProperty<std::optional<mvengine::ScanSnapshot>> snapshot_;
    ObservedProperty<std::optional<mvengine::ScanProgress>> progress_;
    ObservedProperty<std::optional<mvengine::ScanTerminal>> terminal_;
    ObservedProperty<std::optional<mvengine::ReclaimRefinement>> refinement_;
    ObservedProperty<std::optional<UsageBreakdown>> breakdown_;
    const mvengine::Capabilities capabilities_;
    ObservedProperty<std::optional<std::uint64_t>> completedAtSecs_;
    const Clock clock_;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::LiveScanSelection> {
    std::size_t operator()(const mvcore::LiveScanSelection& selection) const noexcept {
        return qHashMulti(0, selection.sessionID, selection.itemID);
    }
};
