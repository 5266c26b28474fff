/*
 * Writes a usage report in its one canonical byte form, reads such bytes back strictly, and wraps
 * them in a request. Encoding checks the values, writes the text and then passes its own output
 * through validation. Validation goes from cheap to costly: size, character range, JSON syntax,
 * set of keys, each member's type and vocabulary, value ranges, and last a comparison with the
 * report encoded again. Both directions share the same checks and the same writer, so a changed
 * rule applies to both. The recording transport uses this validation to sort the requests it
 * receives, with its counters and list guarded by a lock.
 */
#include "MVCore/consent/AnalyticsReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace mvcore {

namespace {

using Error = AnalyticsReportError;
using Kind = AnalyticsReportError::Kind;
using json = nlohmann::json;

// The fifteen keys in ascending byte order, which is the order of the
// canonical form.
constexpr std::string_view appVersionKey = "app_version";
constexpr std::string_view archKey = "arch";
constexpr std::string_view cleanupModePermanentKey = "cleanup_mode_permanent";
constexpr std::string_view cleanupModeTrashKey = "cleanup_mode_trash";
constexpr std::string_view cleanupsCompletedKey = "cleanups_completed";
constexpr std::string_view consentPolicyKey = "consent_policy";
constexpr std::string_view fullDiskAccessKey = "full_disk_access";
constexpr std::string_view installIDKey = "install_id";
constexpr std::string_view macosMajorKey = "macos_major";
constexpr std::string_view reclaimableFoundKey = "reclaimable_found";
constexpr std::string_view scansCompletedKey = "scans_completed";
constexpr std::string_view scansStartedKey = "scans_started";
constexpr std::string_view schemaKey = "schema";
constexpr std::string_view screensUsedKey = "screens_used";
constexpr std::string_view uiLanguageKey = "ui_language";

// A new report field needs its key here as well as a line in reportOf and one in encodeUnchecked;
// if one is left out, encode fails or the value is lost. The transparent comparison lets the set
// be searched without building a std::string.
const std::set<std::string, std::less<>>& fieldNames() {
    // Built once, on first use; a function-local static is thread-safe.
    static const std::set<std::string, std::less<>> names{
        std::string(appVersionKey),
        std::string(archKey),
        std::string(cleanupModePermanentKey),
        std::string(cleanupModeTrashKey),
        std::string(cleanupsCompletedKey),
        std::string(consentPolicyKey),
        std::string(fullDiskAccessKey),
        std::string(installIDKey),
        std::string(macosMajorKey),
        std::string(reclaimableFoundKey),
        std::string(scansCompletedKey),
        std::string(scansStartedKey),
        std::string(schemaKey),
        std::string(screensUsedKey),
        std::string(uiLanguageKey),
    };
    return names;
}

// Both ends of each range are admitted.
constexpr std::int64_t minConsentPolicy = 1;
constexpr std::int64_t maxConsentPolicy = 99;
constexpr std::int64_t minMacosMajor = 12;
constexpr std::int64_t maxMacosMajor = 30;
constexpr qsizetype installIDLength = 32;

// Three pieces of at most three digits and two dots make 3 * 3 + 2 = 11, as in "999.999.999".
constexpr qsizetype maxVersionBytes = 11;
constexpr qsizetype maxVersionPieceBytes = 3;

Error invalid(std::string_view key) {
    return Error::invalid(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
}

bool isLowerHex(char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f');
}

// The writer of the canonical form: no whitespace, no escaping (the checks
// admit only characters that need none).
class CanonicalWriter {
public:
    // The value must already be in JSON form, with text in quotes. Members appear in the order of
    // the calls, as nothing is sorted here, so the caller must go through the keys in ascending
    // order.
    void member(std::string_view key, const QByteArray& rawValue) {
        separate();
        quoted(key);
        bytes_ += ':';
        bytes_ += rawValue;
    }
    void text(std::string_view key, QStringView value) { member(key, quote(value.toUtf8())); }
    template <WithRawValues E>
    void raw(std::string_view key, E value) {
        member(key, quote(rawValue(value).latin1()));
    }
    void integer(std::string_view key, std::int64_t value) { member(key, QByteArray::number(value)); }
    void boolean(std::string_view key, bool value) { member(key, value ? "true" : "false"); }

    // Relies on at least one member having been written, since it is the first member that opens
    // the brace.
    QByteArray finish() { return bytes_ + '}'; }

    static QByteArray quote(const QByteArray& text) { return '"' + text + '"'; }

private:
    // The first member is preceded by the opening brace and later ones by a comma, so no comma
    // ever trails: {"a":1,"b":2}.
    void separate() {
        bytes_ += first_ ? '{' : ',';
        first_ = false;
    }
    void quoted(std::string_view key) {
        bytes_ += '"';
        bytes_.append(key.data(), static_cast<qsizetype>(key.size()));
        bytes_ += '"';
    }

    QByteArray bytes_;
    bool first_ = true;
};

// The pointer refers into the object and is valid only as long as the object lives unchanged. Null
// stands for a missing key, and the readers of single values accept it and answer none.
const json* member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> string(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

// A missing key, a value that is not text and an unknown name all end in the same error, which
// tells only the key.
template <WithRawValues E>
std::expected<E, Error> named(const json& object, std::string_view key) {
    if (const auto text = string(member(object, key))) {
        if (const auto value = fromRawValue<E>(*text)) return *value;
    }
    return std::unexpected(invalid(key));
}

std::expected<std::vector<AnalyticsScreen>, Error> screens(const json* value) {
    // The length is tested before any entry is read, so an overlong list costs no conversions. A
    // repeated screen passes here and is refused later by check.
    if (value == nullptr || !value->is_array() || value->size() > AnalyticsReportValidator::maxScreens) {
        return std::unexpected(invalid(screensUsedKey));
    }
    std::vector<AnalyticsScreen> result;
    for (const json& entry : *value) {
        const auto text = string(&entry);
        const auto screen = text ? fromRawValue<AnalyticsScreen>(*text) : std::nullopt;
        if (!screen) return std::unexpected(invalid(screensUsedKey));
        result.push_back(*screen);
    }
    return result;
}

// Steps 5 to 17 of reading a byte form: every member by type and
// vocabulary, in a fixed order so that the first offending key is named.
std::expected<AnalyticsReport, Error> reportOf(const json& object) {
    // An empty optional never equals a number, so a missing or non-integer schema fails here as
    // well. It is tested first because the other members have meaning only under this schema.
    if (AnalyticsReportValidator::integer(member(object, schemaKey)) != AnalyticsReport::schema) {
        return std::unexpected(invalid(schemaKey));
    }
    AnalyticsReport report;
    const auto fullDiskAccess = AnalyticsReportValidator::boolean(member(object, fullDiskAccessKey));
    if (!fullDiskAccess) return std::unexpected(invalid(fullDiskAccessKey));
    report.fullDiskAccess = *fullDiskAccess;
    auto screensUsed = screens(member(object, screensUsedKey));
    if (!screensUsed) return std::unexpected(screensUsed.error());
    report.screensUsed = std::move(*screensUsed);
    const auto installID = string(member(object, installIDKey));
    if (!installID) return std::unexpected(invalid(installIDKey));
    report.installID = *installID;
    // A policy or version that is not an integer fails the report checks.
    report.consentPolicy = AnalyticsReportValidator::integer(member(object, consentPolicyKey)).value_or(-1);
    const auto appVersion = string(member(object, appVersionKey));
    if (!appVersion) return std::unexpected(invalid(appVersionKey));
    report.appVersion = *appVersion;
    report.macosMajor = AnalyticsReportValidator::integer(member(object, macosMajorKey)).value_or(-1);

    const auto arch = named<AnalyticsArch>(object, archKey);
    if (!arch) return std::unexpected(arch.error());
    report.arch = *arch;
    const auto language = named<AnalyticsLanguage>(object, uiLanguageKey);
    if (!language) return std::unexpected(language.error());
    report.uiLanguage = *language;
    const auto started = named<AnalyticsCountBucket>(object, scansStartedKey);
    if (!started) return std::unexpected(started.error());
    report.scansStarted = *started;
    const auto completed = named<AnalyticsCountBucket>(object, scansCompletedKey);
    if (!completed) return std::unexpected(completed.error());
    report.scansCompleted = *completed;
    const auto reclaimable = named<AnalyticsReclaimableBucket>(object, reclaimableFoundKey);
    if (!reclaimable) return std::unexpected(reclaimable.error());
    report.reclaimableFound = *reclaimable;
    const auto cleanups = named<AnalyticsCountBucket>(object, cleanupsCompletedKey);
    if (!cleanups) return std::unexpected(cleanups.error());
    report.cleanupsCompleted = *cleanups;
    const auto trash = named<AnalyticsCountBucket>(object, cleanupModeTrashKey);
    if (!trash) return std::unexpected(trash.error());
    report.cleanupModeTrash = *trash;
    const auto permanent = named<AnalyticsCountBucket>(object, cleanupModePermanentKey);
    if (!permanent) return std::unexpected(permanent.error());
    report.cleanupModePermanent = *permanent;
    return report;
}

}  // namespace

// Accepts three groups of one to three digits, such as "1.12.3". "1.2" has too few pieces and
// "1..3" an empty one. Leading zeros are admitted, so "01.2.3" passes and keeps its spelling.
bool AnalyticsReportValidator::isVersion(QStringView text) {
    if (text.toUtf8().size() > maxVersionBytes) return false;
    const auto pieces = text.split(u'.');
    if (pieces.size() != 3) return false;
    return std::ranges::all_of(pieces, [](QStringView piece) {
        return !piece.isEmpty() && piece.size() <= maxVersionPieceBytes &&
               std::ranges::all_of(piece, [](QChar c) { return c >= u'0' && c <= u'9'; });
    });
}

// The tests run in a fixed order and stop at the first failure, so a report with several bad
// values names just one key. The enumerated members are not looked at.
std::expected<void, AnalyticsReportError> AnalyticsReportValidator::check(const AnalyticsReport& report) {
    const QByteArray installID = report.installID.toUtf8();
    if (installID.size() != installIDLength || !std::ranges::all_of(installID, isLowerHex)) {
        return std::unexpected(invalid(installIDKey));
    }
    if (report.consentPolicy < minConsentPolicy || report.consentPolicy > maxConsentPolicy) {
        return std::unexpected(invalid(consentPolicyKey));
    }
    if (report.macosMajor < minMacosMajor || report.macosMajor > maxMacosMajor) {
        return std::unexpected(invalid(macosMajorKey));
    }
    if (!isVersion(report.appVersion)) return std::unexpected(invalid(appVersionKey));
    // The set drops repeats, so a list naming one screen twice has 2 entries but 1 distinct value
    // and is refused. The order of the screens is free and is kept as given.
    const std::set<AnalyticsScreen> distinct(report.screensUsed.begin(), report.screensUsed.end());
    if (report.screensUsed.size() > maxScreens || distinct.size() != report.screensUsed.size()) {
        return std::unexpected(invalid(screensUsedKey));
    }
    return {};
}

// Writes whatever it is given without escaping, so the result counts as a report only after check
// has passed. The calls must follow ascending key order. Validation compares against this same
// function and so would not notice a misplaced line.
QByteArray AnalyticsReportValidator::encodeUnchecked(const AnalyticsReport& report) {
    CanonicalWriter writer;
    writer.text(appVersionKey, report.appVersion);
    writer.raw(archKey, report.arch);
    writer.raw(cleanupModePermanentKey, report.cleanupModePermanent);
    writer.raw(cleanupModeTrashKey, report.cleanupModeTrash);
    writer.raw(cleanupsCompletedKey, report.cleanupsCompleted);
    writer.integer(consentPolicyKey, report.consentPolicy);
    writer.boolean(fullDiskAccessKey, report.fullDiskAccess);
    writer.text(installIDKey, report.installID);
    writer.integer(macosMajorKey, report.macosMajor);
    writer.raw(reclaimableFoundKey, report.reclaimableFound);
    writer.raw(scansCompletedKey, report.scansCompleted);
    writer.raw(scansStartedKey, report.scansStarted);
    writer.integer(schemaKey, AnalyticsReport::schema);
    // The list is built by hand because its entries need quotes and commas of their own; without
    // screens it is written as [].
    QByteArray screens = "[";
    for (std::size_t i = 0; i < report.screensUsed.size(); ++i) {
        if (i > 0) screens += ',';
        screens += CanonicalWriter::quote(rawValue(report.screensUsed[i]).latin1());
    }
    writer.member(screensUsedKey, screens + ']');
    writer.raw(uiLanguageKey, report.uiLanguage);
    return writer.finish();
}

std::expected<QByteArray, AnalyticsReportError> AnalyticsReportValidator::encode(
    const AnalyticsReport& report) {
    // The check must come before the writing: a quote or backslash in a text value would break the
    // unescaped form.
    if (const auto checked = check(report); !checked) return std::unexpected(checked.error());
    QByteArray bytes = encodeUnchecked(report);
    // Reading the output back also applies the size limit and the test for plain ASCII, which
    // check does not make.
    if (const auto read = validate(bytes); !read) return std::unexpected(read.error());
    return bytes;
}

std::expected<AnalyticsReport, AnalyticsReportError> AnalyticsReportValidator::validate(
    const QByteArray& bytes) {
    // The size is tested before anything looks at the content, so an oversized body is never
    // scanned or parsed.
    if (bytes.size() > maxBytes) return std::unexpected(Error::of(Kind::tooLarge));
    // char may be signed, in which case bytes from 128 up would be negative and the comparison
    // would miss them without the cast.
    if (std::ranges::any_of(bytes, [](char byte) { return static_cast<unsigned char>(byte) >= 128; })) {
        return std::unexpected(Error::of(Kind::notASCII));
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests.
    const json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::unexpected(Error::of(Kind::malformed));

    const auto& names = fieldNames();
    // Keys in a parsed object are unique, so an equal count together with only known names means
    // exactly the expected set. A key written twice in the text is merged by the parser and is
    // caught by the byte comparison at the end.
    if (parsed.size() != names.size() ||
        !std::ranges::all_of(parsed.items(), [&](const auto& item) { return names.contains(item.key()); })) {
        return std::unexpected(Error::of(Kind::fieldSet));
    }
    auto report = reportOf(parsed);
    if (!report) return report;
    if (const auto checked = check(*report); !checked) return std::unexpected(checked.error());
    // Refuses every other spelling of the same report: whitespace, another key order, escapes or a
    // repeated key. For example, a consent policy of 2.0 is read as 2 and written again as "2", so
    // the bytes differ.
    if (encodeUnchecked(*report) != bytes) return std::unexpected(Error::of(Kind::notCanonical));
    return report;
}

std::optional<std::int64_t> AnalyticsReportValidator::integer(const nlohmann::json* value) {
    if (value == nullptr) return std::nullopt;
    // The library counts unsigned numbers as integers too, and its parser stores non-negative ones
    // as unsigned. This branch is thus left with the negative ones when the value was parsed, and
    // 2 goes to the branch below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        // A value above the signed maximum would change in the cast, so it is treated as no
        // integer.
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // The range test also keeps the conversion below defined.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return std::nullopt;
        // The conversion cuts off the fraction, and converting back shows whether there was one:
        // 12.0 gives 12, while 12.5 becomes 12.0, differs and yields none.
        const auto whole = static_cast<std::int64_t>(number);
        if (static_cast<double>(whole) != number) return std::nullopt;
        return whole;
    }
    return std::nullopt;
}

// Only a JSON true or false counts; the number 1 and the text "true" give none.
std::optional<bool> AnalyticsReportValidator::boolean(const nlohmann::json* value) {
    if (value == nullptr || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// The body is taken over as it is, without validation, so the caller should pass the bytes that
// encode returned. Inside the initializer, body means the parameter and not the member.
AnalyticsRequest::AnalyticsRequest(QByteArray body)
    : method(QStringLiteral("POST")),
      headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
              {QStringLiteral("User-Agent"), QString::fromLatin1(userAgent)}},
      sendsCookies(false),
      body(std::move(body)) {}

std::expected<void, AnalyticsSendError> RecordingAnalyticsTransport::send(const AnalyticsRequest& request,
                                                                          std::stop_token stop) {
    {
        // Counted before any outcome is known, so a held send can be seen from another thread
        // while it still waits. The lock is released at once; keeping it would block the counters
        // for the whole hold.
        const std::lock_guard guard(lock_);
        ++started_;
    }
    if (hold) {
        // Held until the flush is cancelled; a later change of `hold` does
        // not end the wait.
        constexpr auto holdStep = std::chrono::milliseconds(5);
        while (!stop.stop_requested()) std::this_thread::sleep_for(holdStep);
        const std::lock_guard guard(lock_);
        ++cancelled_;
        return std::unexpected(AnalyticsSendError::cancelled);
    }
    // Such a send shows only in the started count; its body is neither validated nor kept.
    if (fail) return std::unexpected(Failure);
    // Validation works on the request alone and runs before the lock is taken, so threads reading
    // the counters do not wait for it.
    const bool valid = AnalyticsReportValidator::validate(request.body).has_value();
    const std::lock_guard guard(lock_);
    if (valid) {
        requests_.push_back(request);
    } else {
        // An invalid body is counted, yet the caller is still told that the send succeeded, so
        // only this counter reveals it.
        ++rejected_;
    }
    return {};
}

// Returns a copy made under the lock, so later sends do not change what the caller holds.
std::vector<AnalyticsRequest> RecordingAnalyticsTransport::requests() const {
    const std::lock_guard guard(lock_);
    return requests_;
}

// Includes sends that were held, failed or rejected, so it can exceed the number of kept requests.
int RecordingAnalyticsTransport::started() const {
    const std::lock_guard guard(lock_);
    return started_;
}

// Rises only when a held send ends through its stop request; a stop request on a send that is not
// held has no effect here.
int RecordingAnalyticsTransport::cancelled() const {
    const std::lock_guard guard(lock_);
    return cancelled_;
}

int RecordingAnalyticsTransport::rejected() const {
    const std::lock_guard guard(lock_);
    return rejected_;
}

}  // namespace mvcore
