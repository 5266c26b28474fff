// Where the restoration of the last completed scan stands after a relaunch.
// The store is its only writer: it starts a load of the engine's last-scan
// record while no scan is current, gives the restored result up for good when
// a new scan is published or the history is cleared, and flags it when the
// scan scope changes. The generation makes a load that finishes after a
// supersession or a newer load harmless. Main thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <variant>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/ObservedProperty.h"
#include "MVEngine/LastScan.h"

namespace mvcore {

class RestoredScanState final : public QObject {
    Q_OBJECT

public:
    // The last completed scan is available for display; `scopeChanged`
    // tells that the scan scope changed since the record was made.
    struct Restored {
        mvengine::LastScanRecord record{};
        bool scopeChanged = false;
        bool operator==(const Restored&) const = default;
    };
    // Nothing restored: no load has run yet, or the engine holds no record.
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    // A load of the record is under way.
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    // A newer scan, or the clearing of the history, replaced the restored
    // result; final for the life of the process.
    struct Superseded {
        bool operator==(const Superseded&) const = default;
    };
    using Phase = std::variant<Restored, Empty, Loading, Superseded>;

    explicit RestoredScanState(QObject* parent = nullptr);

    const Phase& phase() const { return phase_.get(); }
    // Counts the loads started and the supersessions.
    std::uint64_t generation() const { return generation_.current(); }
    // The record of a restored phase; null in every other phase.
    const mvengine::LastScanRecord* record() const;
    bool scopeChanged() const;

    // Starts a load when nothing is restored yet: the generation to finish it
    // with; none (and no change) in any other phase.
    std::optional<std::uint64_t> beginLoad();
    // Ends the load of `generation` with the engine's record, or with none
    // when it holds none; a load overtaken by a supersession or a newer load
    // is ignored.
    void finishLoad(std::uint64_t generation, std::optional<mvengine::LastScanRecord> record);
    void supersede();
    void markScopeChanged();

signals:
    void phaseChanged();
    // After every change of an observed property.
    void changed();

private:
    ObservationBatch observation_;
    ObservedProperty<Phase> phase_;
    GenerationCounter generation_;
};

}  // namespace mvcore
