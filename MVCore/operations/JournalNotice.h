// What the store tells the user after opening the operation journal at
// start-up: how many cleanups a crash interrupted, where their items are
// now, and whether part of the history could not be read. The shell's
// journal banner shows its title and message.
//
// `MockLastScanStore` stands in for the engine's last-scan record in tests:
// its answers are set by hand, and when gated every load waits until it is
// released, so a test can change the world while a load is in flight.
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <semaphore>

#include "MVCore/operations/OperationCapabilities.h"
#include "MVEngine/JournalHistory.h"
#include "MVEngine/LastScan.h"

namespace mvcore {

struct InterruptedOperationsNotice {
    std::int64_t operationCount = 0;
    std::int64_t inPlace = 0;
    std::int64_t missing = 0;
    std::int64_t replaced = 0;
    std::int64_t unverifiable = 0;
    std::int64_t corruptRecords = 0;
    std::int64_t truncatedTailBytes = 0;

    // None when the report has nothing to tell: nothing reconciled, no
    // corrupt record and no torn tail. Entries dropped by retention are no
    // news to the user.
    static std::optional<InterruptedOperationsNotice> make(const mvengine::JournalOpenReport& report);

    QString title() const;
    QString message() const;

    bool operator==(const InterruptedOperationsNotice&) const = default;
};

class MockLastScanStore final : public LastScanStoring {
public:
    explicit MockLastScanStore(std::optional<mvengine::LastScanRecord> record = std::nullopt,
                               bool recording = true, bool gated = false);

    // Loads begun, the waiting one included.
    int loadCount() const;
    // Loads throw `Unsupported` while set.
    void fail(bool failing);
    // Lets one waiting (or the next) load through; does nothing ungated.
    void release();

    bool recordsLastScan() const override;
    // Counts itself, waits at the gate without holding the lock, then answers.
    mvengine::EngineResult<std::optional<mvengine::LastScanRecord>> lastScanLoad() const override;

private:
    mutable std::mutex lock_;
    std::optional<mvengine::LastScanRecord> record_;
    bool failing_ = false;
    const bool recording_;
    mutable std::optional<std::counting_semaphore<>> gate_;
    mutable int loads_ = 0;
};

}  // namespace mvcore
