// The user's answer to the usage-data question and where it is kept. The
// answer survives restarts, says which version of the usage-data policy it
// was given for, and never reads as consent after a withdrawal that was only
// partly written.
//
// The settings store keeps two keys: the consent record and a withdrawal
// marker, ordered by a write counter (the epoch) that both share. A grant is
// written under the record's key with an epoch one above the largest stored
// one; a withdrawal is written under both keys, marker first, with that
// largest epoch unchanged. Loading gives the marker the last word unless the
// granted record is strictly newer, so a withdrawal whose second write failed
// still loads as withdrawn.
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/foundation/Date.h"

namespace mvcore {

namespace UsageDataPolicy {
// The version of the usage-data policy the user is asked to accept. A grant
// counts as current consent only when it was given for this version.
inline constexpr std::int64_t version = 2;
}  // namespace UsageDataPolicy

struct UsageDataConsentRecord {
    bool granted = false;  // false: declined or withdrawn
    Date date{};           // when the choice was made, by the consent model's clock
    std::optional<std::int64_t> policyVersion{};

    bool operator==(const UsageDataConsentRecord&) const = default;
};

enum class UsageDataConsentStoreError {
    unreadable,  // a key holds a value that is not a readable record
    notSaved,    // a write did not take effect
};

// What `load` answers: the stored record, nothing when the user never
// answered, or the error.
using UsageDataConsentLoad = std::expected<std::optional<UsageDataConsentRecord>, UsageDataConsentStoreError>;
using UsageDataConsentSave = std::expected<void, UsageDataConsentStoreError>;

// Where the consent model keeps the choice. Safe to share across threads.
class UsageDataConsentStore {
public:
    virtual ~UsageDataConsentStore() = default;

    virtual UsageDataConsentLoad load() = 0;
    // Stores a new answer. The work may run off the main thread; a coroutine
    // awaiting it on the main thread resumes there.
    virtual QCoro::Task<UsageDataConsentSave> save(UsageDataConsentRecord record) = 0;
};

// Keeps the choice in memory only: the store of a consent model that must not
// persist anything. Never fails.
class InMemoryUsageDataConsentStore final : public UsageDataConsentStore {
public:
    explicit InMemoryUsageDataConsentStore(std::optional<UsageDataConsentRecord> record = std::nullopt);

    UsageDataConsentLoad load() override;
    QCoro::Task<UsageDataConsentSave> save(UsageDataConsentRecord record) override;

private:
    std::mutex mutex_;
    std::optional<UsageDataConsentRecord> record_;
};

// Keeps the choice in the user's settings under `key()` and
// `withdrawalKey()`. It has no lock of its own: the consent model never runs
// two saves at once, and a save's read-merge-write must not interleave with
// another's.
class UserDefaultsUsageDataConsentStore final : public UsageDataConsentStore {
public:
    // The value stored under either key, as a JSON object in a byte value.
    struct Stored {
        bool granted = false;
        Date date{};  // written in UTC to the whole second
        std::optional<std::int64_t> epoch{};
        std::optional<std::int64_t> policyVersion{};

        bool operator==(const Stored&) const = default;

        // Compact JSON with the members "granted", "date", "epoch" and
        // "policyVersion" in that order, the last two left out when absent;
        // the date as "yyyy-MM-ddTHH:mm:ssZ".
        static QByteArray encode(const Stored& stored);
        // Nothing unless the bytes are a JSON object with a boolean
        // "granted", a "date" of whole seconds ending in "Z" or a numeric
        // offset, and integers (or null) for the optional members; other
        // members are ignored.
        static std::optional<Stored> decode(const QByteArray& bytes);
    };

    explicit UserDefaultsUsageDataConsentStore(std::shared_ptr<ConsentBacking> backing);

    static QString key();            // "com.tessaryn.morvane.usageDataConsent"
    static QString withdrawalKey();  // "com.tessaryn.morvane.usageDataWithdrawn"

    const std::shared_ptr<ConsentBacking>& backing() const { return backing_; }

    // Reads both keys and merges them; fails only with `unreadable`, and
    // repairs nothing.
    UsageDataConsentLoad load() override;
    // Writes one key (a grant) or both (a withdrawal) on the core's lanes;
    // fails only with `notSaved`. Writes already made are not undone.
    QCoro::Task<UsageDataConsentSave> save(UsageDataConsentRecord record) override;

    // The save itself, synchronous, on the calling thread.
    static UsageDataConsentSave saveThrough(ConsentBacking& backing, const UsageDataConsentRecord& record);

private:
    std::shared_ptr<ConsentBacking> backing_;
};

}  // namespace mvcore
