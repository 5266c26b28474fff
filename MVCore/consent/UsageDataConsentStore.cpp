#include "MVCore/consent/UsageDataConsentStore.h"

#include <QMetaType>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "MVCore/foundation/Async.h"

namespace mvcore {

namespace {

using Stored = UserDefaultsUsageDataConsentStore::Stored;

// The stored date form: "yyyy-MM-ddTHH:mm:ssZ", UTC, whole seconds (rounded
// down). Qt's ISO form would write "+00:00" instead of "Z". Every `Date` (a
// count of nanoseconds) falls within the four-digit years.
std::string formatDate(Date date) {
    using namespace std::chrono;
    const auto second = floor<seconds>(date);
    const auto day = floor<days>(second);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{second - day};
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return std::string(text.data());
}

// The decimal number of `count` digits at `at`, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        const char digit = text[index];
        if (digit < '0' || digit > '9') return -1;
        value = value * 10 + (digit - '0');
    }
    return value;
}

// Reads the internet date-time form strictly: whole seconds, then "Z" or a
// numeric offset "+HH:MM" / "-HH:MM". Fractions, spaces, lower-case
// separators and impossible dates are refused.
std::optional<Date> parseDate(std::string_view text) {
    using namespace std::chrono;
    constexpr std::size_t timeLength = 19;  // yyyy-MM-ddTHH:mm:ss
    if (text.size() < timeLength + 1) return std::nullopt;
    for (const auto& [at, separator] : {std::pair<std::size_t, char>{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}}) {
        if (text[at] != separator) return std::nullopt;
    }
    const int yearValue = digitsAt(text, 0, 4);
    const int monthValue = digitsAt(text, 5, 2);
    const int dayValue = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (yearValue < 0 || monthValue < 0 || dayValue < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const year_month_day ymd{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                             day{static_cast<unsigned>(dayValue)}};
    if (!ymd.ok()) return std::nullopt;

    const std::string_view zone = text.substr(timeLength);
    minutes offset{0};
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const int offsetHours = digitsAt(zone, 1, 2);
        const int offsetMinutes = digitsAt(zone, 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offset = hours{offsetHours} + minutes{offsetMinutes};
        if (zone[0] == '-') offset = -offset;
    }
    const sys_seconds local = sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second};
    return Date{local - offset};
}

// An optional integer member: absent and null read as absent; anything but
// an integer that fits a signed 64-bit value is refused.
bool readOptionalInteger(const nlohmann::json& object, const char* name, std::optional<std::int64_t>& into) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return true;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        into = static_cast<std::int64_t>(value);
        return true;
    }
    if (!found->is_number_integer()) return false;
    into = found->get<std::int64_t>();
    return true;
}

// A key's value: nothing, a stored value, or `unreadable`.
std::expected<std::optional<Stored>, UsageDataConsentStoreError> readKey(const ConsentBacking& backing,
                                                                         const QString& key) {
    const std::optional<QVariant> object = backing.object(key);
    if (!object) return std::nullopt;
    if (object->typeId() != QMetaType::QByteArray) return std::unexpected(UsageDataConsentStoreError::unreadable);
    std::optional<Stored> stored = Stored::decode(object->toByteArray());
    if (!stored) return std::unexpected(UsageDataConsentStoreError::unreadable);
    return stored;
}

// A write that did not stick is tried once more with the same bytes.
bool writeKey(ConsentBacking& backing, const Stored& stored, const QString& key) {
    const QByteArray bytes = Stored::encode(stored);
    if (backing.write(bytes, key)) return true;
    return backing.write(bytes, key);
}

UsageDataConsentRecord recordOf(const Stored& stored) {
    return {.granted = stored.granted, .date = stored.date, .policyVersion = stored.policyVersion};
}

std::int64_t epochOf(const std::optional<Stored>& stored) {
    return stored ? stored->epoch.value_or(0) : 0;
}

QCoro::Task<UsageDataConsentSave> saveOffMainThread(std::shared_ptr<ConsentBacking> backing,
                                                    UsageDataConsentRecord record) {
    auto call = [backing = std::move(backing), record] {
        return UserDefaultsUsageDataConsentStore::saveThrough(*backing, record);
    };
    try {
        const UsageDataConsentSave saved = co_await runOffMainThread(std::move(call));
        co_return saved;
    } catch (const EngineCallDropped&) {
        // The lanes shut down before the save ran: nothing was written.
    }
    co_return std::unexpected(UsageDataConsentStoreError::notSaved);
}

}  // namespace

InMemoryUsageDataConsentStore::InMemoryUsageDataConsentStore(std::optional<UsageDataConsentRecord> record)
    : record_(std::move(record)) {}

UsageDataConsentLoad InMemoryUsageDataConsentStore::load() {
    const std::lock_guard lock(mutex_);
    return record_;
}

QCoro::Task<UsageDataConsentSave> InMemoryUsageDataConsentStore::save(UsageDataConsentRecord record) {
    {
        const std::lock_guard lock(mutex_);
        record_ = record;
    }
    co_return UsageDataConsentSave{};
}

QByteArray Stored::encode(const Stored& stored) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["granted"] = stored.granted;
    object["date"] = formatDate(stored.date);
    if (stored.epoch) object["epoch"] = *stored.epoch;
    if (stored.policyVersion) object["policyVersion"] = *stored.policyVersion;
    const std::string text = object.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<Stored> Stored::decode(const QByteArray& bytes) {
    const nlohmann::json object = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!object.is_object()) return std::nullopt;  // also what a parse failure gives
    const auto granted = object.find("granted");
    const auto date = object.find("date");
    if (granted == object.end() || !granted->is_boolean()) return std::nullopt;
    if (date == object.end() || !date->is_string()) return std::nullopt;
    Stored stored;
    stored.granted = granted->get<bool>();
    const std::optional<Date> parsed = parseDate(date->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    stored.date = *parsed;
    if (!readOptionalInteger(object, "epoch", stored.epoch)) return std::nullopt;
    if (!readOptionalInteger(object, "policyVersion", stored.policyVersion)) return std::nullopt;
    return stored;
}

UserDefaultsUsageDataConsentStore::UserDefaultsUsageDataConsentStore(std::shared_ptr<ConsentBacking> backing)
    : backing_(std::move(backing)) {}

QString UserDefaultsUsageDataConsentStore::key() {
    return QStringLiteral("com.tessaryn.morvane.usageDataConsent");
}

QString UserDefaultsUsageDataConsentStore::withdrawalKey() {
    return QStringLiteral("com.tessaryn.morvane.usageDataWithdrawn");
}

UsageDataConsentLoad UserDefaultsUsageDataConsentStore::load() {
    const auto record = readKey(*backing_, key());
    if (!record) return std::unexpected(record.error());
    const auto marker = readKey(*backing_, withdrawalKey());
    if (!marker) return std::unexpected(marker.error());

    if (!*marker) {
        if (!*record) return std::nullopt;
        return recordOf(**record);
    }
    if (!*record) return recordOf(**marker);
    if (!(*record)->granted) return recordOf(**record);
    // A grant outranks the marker only when strictly newer: a tie is a
    // withdrawal whose record write may not have landed.
    if (epochOf(*marker) < epochOf(*record)) return recordOf(**record);
    return recordOf(**marker);
}

QCoro::Task<UsageDataConsentSave> UserDefaultsUsageDataConsentStore::save(UsageDataConsentRecord record) {
    return saveOffMainThread(backing_, std::move(record));
}

UsageDataConsentSave UserDefaultsUsageDataConsentStore::saveThrough(ConsentBacking& backing,
                                                                   const UsageDataConsentRecord& record) {
    // An unreadable record is simply overwritten; an unreadable marker is
    // remembered, since a grant must repair it first.
    const auto current = readKey(backing, key());
    const auto marker = readKey(backing, withdrawalKey());
    const std::int64_t top = std::max(current ? epochOf(*current) : 0, marker ? epochOf(*marker) : 0);

    if (record.granted) {
        // One more than the largest epoch cannot be stored; such an epoch
        // never comes from this store's own writes.
        if (top == std::numeric_limits<std::int64_t>::max()) {
            return std::unexpected(UsageDataConsentStoreError::notSaved);
        }
        // Without the repair every later load would keep failing on the
        // unreadable marker.
        if (!marker) {
            const Stored repair{.granted = false, .date = record.date, .epoch = top,
                                .policyVersion = record.policyVersion};
            if (!writeKey(backing, repair, withdrawalKey())) {
                return std::unexpected(UsageDataConsentStoreError::notSaved);
            }
        }
        const Stored grant{.granted = true, .date = record.date, .epoch = top + 1,
                           .policyVersion = record.policyVersion};
        if (!writeKey(backing, grant, key())) return std::unexpected(UsageDataConsentStoreError::notSaved);
        return {};
    }

    // The marker goes first: should the second write fail, the choice still
    // loads as withdrawn.
    const Stored withdrawal{.granted = false, .date = record.date, .epoch = top,
                            .policyVersion = record.policyVersion};
    const bool markerWritten = writeKey(backing, withdrawal, withdrawalKey());
    const bool recordWritten = writeKey(backing, withdrawal, key());
    if (!markerWritten || !recordWritten) return std::unexpected(UsageDataConsentStoreError::notSaved);
    return {};
}

}  // namespace mvcore
