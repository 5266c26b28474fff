/*
 * Turns the sender's schedule into JSON bytes and back, and keeps it under one key of a settings
 * file or in memory. Dates travel as floating-point seconds. Decoding is all or nothing: one
 * unusable member discards the whole record, which the settings store then reads as the empty
 * schedule. Each store locks per call, so a read followed by a write is two separate steps.
 */
#include "MVCore/consent/AnalyticsSchedule.h"

#include <QMetaType>
#include <QSettings>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "MVCore/consent/ConsentBacking.h"

namespace mvcore {

namespace {

constexpr const char* nextEligibleKey = "nextEligible";
constexpr const char* pendingSinceKey = "pendingSince";
constexpr const char* attemptsKey = "attempts";

double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Nothing for a number the clock cannot hold.
std::optional<Date> dateFromSeconds(double seconds) {
    using namespace std::chrono;
    // Casting a duration the clock's integer count cannot hold is undefined, so the bound stays at
    // half the range, well clear of rounding at the edge. With nanosecond ticks that is about
    // 4.6e9 seconds, around the year 2116.
    const double limit = duration<double>(system_clock::duration::max()).count() / 2;
    // NaN compares false with everything, so the magnitude test alone would let it through.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= limit) return std::nullopt;
    return Date(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

// Absent or null gives an absent date; any other non-number fails.
bool readDate(const nlohmann::json& object, const char* key, std::optional<Date>& date) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_number()) return false;
    date = dateFromSeconds(found->get<double>());
    // A number out of range fails the read instead of passing for an absent date.
    return date.has_value();
}

}  // namespace

QByteArray AnalyticsScheduleState::encode(const AnalyticsScheduleState& state) {
    nlohmann::json object = nlohmann::json::object();
    if (state.nextEligible) object[nextEligibleKey] = secondsSince1970(*state.nextEligible);
    if (state.pendingSince) object[pendingSinceKey] = secondsSince1970(*state.pendingSince);
    // Written even when zero, because decode() insists on it: the empty schedule encodes as
    // {"attempts":0}.
    object[attemptsKey] = state.attempts;
    const std::string text = object.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<AnalyticsScheduleState> AnalyticsScheduleState::decode(const QByteArray& bytes) {
    // With exceptions off, malformed text yields a discarded value, which the object test below
    // also turns away.
    const nlohmann::json object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    AnalyticsScheduleState state;
    const auto attempts = object.find(attemptsKey);
    if (attempts == object.end() || !attempts->is_number_integer()) return std::nullopt;
    // The parser holds non-negative integers as unsigned 64-bit, so 9223372036854775808 would turn
    // negative in the conversion below.
    if (attempts->is_number_unsigned() &&
        attempts->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    state.attempts = attempts->get<std::int64_t>();
    if (!readDate(object, nextEligibleKey, state.nextEligible)) return std::nullopt;
    if (!readDate(object, pendingSinceKey, state.pendingSince)) return std::nullopt;
    return state;
}

UserDefaultsAnalyticsScheduleStore::UserDefaultsAnalyticsScheduleStore(QString defaultsFile)
    : defaultsFile_(std::move(defaultsFile)) {}

QString UserDefaultsAnalyticsScheduleStore::key() {
    return QStringLiteral("com.tessaryn.morvane.analyticsSchedule");
}

AnalyticsScheduleState UserDefaultsAnalyticsScheduleStore::state() {
    const std::lock_guard guard(lock_);
    const QSettings defaults(defaultsFile_, QSettings::IniFormat);
    const QVariant stored = defaults.value(key());
    // A missing key gives an invalid variant, whose type differs too, so it also ends here.
    if (stored.typeId() != QMetaType::QByteArray) return {};
    return AnalyticsScheduleState::decode(stored.toByteArray()).value_or(AnalyticsScheduleState{});
}

void UserDefaultsAnalyticsScheduleStore::setState(const AnalyticsScheduleState& state) {
    const std::lock_guard guard(lock_);
    SettingsFile::change(defaultsFile_, [&state](QSettings& defaults) {
        // Removing the key loses nothing, since state() reads a missing key as this same value.
        if (state == AnalyticsScheduleState{}) {
            defaults.remove(key());
        } else {
            defaults.setValue(key(), AnalyticsScheduleState::encode(state));
        }
    });
}

AnalyticsScheduleState InMemoryAnalyticsScheduleStore::state() {
    const std::lock_guard guard(lock_);
    return value_;
}

void InMemoryAnalyticsScheduleStore::setState(const AnalyticsScheduleState& state) {
    const std::lock_guard guard(lock_);
    value_ = state;
}

}  // namespace mvcore
