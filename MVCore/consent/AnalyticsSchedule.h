// When the next usage report is due, since when one is pending and how many
// sends of it were tried: the sender's bookkeeping, kept across restarts in
// the user's settings (or in memory).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

#include "MVCore/foundation/Date.h"

namespace mvcore {

struct AnalyticsScheduleState {
    std::optional<Date> nextEligible{};  // when the next report is due
    std::optional<Date> pendingSince{};  // the first send of the report now pending
    std::int64_t attempts = 0;           // sends tried for the pending report

    bool operator==(const AnalyticsScheduleState&) const = default;

    // A JSON object with "nextEligible", "pendingSince" (seconds since
    // 1970, left out when absent) and "attempts".
    static QByteArray encode(const AnalyticsScheduleState& state);
    // Nothing unless the bytes are such an object with an integer
    // "attempts"; dates may carry fractions of a second, and a null date
    // reads as absent.
    static std::optional<AnalyticsScheduleState> decode(const QByteArray& bytes);
};

// Callable from any thread.
class AnalyticsScheduleStore {
public:
    virtual ~AnalyticsScheduleStore() = default;
    virtual AnalyticsScheduleState state() = 0;
    virtual void setState(const AnalyticsScheduleState& state) = 0;
};

// The schedule in the user's settings file, as JSON in a byte value under
// `key()`. A value that is missing, not bytes or not readable reads as the
// empty schedule and is left as it is until the next write; writing the
// empty schedule removes the key. A settings file that does not read whole
// (`SettingsFile`) is not written at all.
class UserDefaultsAnalyticsScheduleStore final : public AnalyticsScheduleStore {
public:
    explicit UserDefaultsAnalyticsScheduleStore(QString defaultsFile);

    static QString key();  // "com.tessaryn.morvane.analyticsSchedule"

    AnalyticsScheduleState state() override;
    void setState(const AnalyticsScheduleState& state) override;

private:
    std::mutex lock_;
    const QString defaultsFile_;
};

class InMemoryAnalyticsScheduleStore final : public AnalyticsScheduleStore {
public:
    AnalyticsScheduleState state() override;
    void setState(const AnalyticsScheduleState& state) override;

private:
    std::mutex lock_;
    AnalyticsScheduleState value_;
};

}  // namespace mvcore
