// The usage report: one flat object of fifteen members carrying only the
// install identifier, the environment values and coarse buckets of the
// counters; its one canonical byte form; the validator that checks a report
// before it may leave the machine and re-reads any byte form; the request
// that carries it; and the transports. The recorder builds reports, the
// sender validates and sends them. The production transport has no endpoint,
// so no report ever leaves the machine.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "MVCore/consent/AnalyticsEvents.h"

namespace mvcore {

struct AnalyticsReport {
    QString installID;
    std::int64_t consentPolicy = 0;
    QString appVersion;
    std::int64_t macosMajor = 0;  // the major version of the running system
    AnalyticsArch arch{};
    AnalyticsLanguage uiLanguage{};
    bool fullDiskAccess = false;
    AnalyticsCountBucket scansStarted{};
    AnalyticsCountBucket scansCompleted{};
    AnalyticsReclaimableBucket reclaimableFound{};
    AnalyticsCountBucket cleanupsCompleted{};
    AnalyticsCountBucket cleanupModeTrash{};
    AnalyticsCountBucket cleanupModePermanent{};
    std::vector<AnalyticsScreen> screensUsed;

    static constexpr std::int64_t schema = 1;

    bool operator==(const AnalyticsReport&) const = default;
};

struct AnalyticsReportError {
    enum class Kind : std::uint8_t { invalid, tooLarge, notASCII, malformed, fieldSet, notCanonical };

    Kind kind{};
    QString field;  // the JSON key of the offending member; only for `invalid`

    static AnalyticsReportError invalid(QString field) { return {Kind::invalid, std::move(field)}; }
    static AnalyticsReportError of(Kind kind) { return {kind, {}}; }

    bool operator==(const AnalyticsReportError&) const = default;
};

// Pure functions; any thread.
class AnalyticsReportValidator {
public:
    static constexpr qsizetype maxBytes = 1024;
    static constexpr std::size_t maxScreens = 12;

    // The canonical bytes, produced only after the report passed its checks,
    // and then read back and compared; the first failure otherwise.
    static std::expected<QByteArray, AnalyticsReportError> encode(const AnalyticsReport& report);
    // The report the bytes hold, only when they are its canonical form.
    static std::expected<AnalyticsReport, AnalyticsReportError> validate(const QByteArray& bytes);
    // Three dot-separated pieces of one to three ASCII digits, at most 11
    // bytes in all; leading zeros allowed.
    static bool isVersion(QStringView text);

    // The steps of `encode`, for the sender, which runs them in the same
    // order.
    static std::expected<void, AnalyticsReportError> check(const AnalyticsReport& report);
    static QByteArray encodeUnchecked(const AnalyticsReport& report);
    // A JSON integer, or a number whose value is integral (1.0 reads as 1);
    // never a boolean.
    static std::optional<std::int64_t> integer(const nlohmann::json* value);
    // Only a JSON boolean.
    static std::optional<bool> boolean(const nlohmann::json* value);
};

struct AnalyticsRequest {
    static constexpr char userAgent[] = "Morvane-Analytics/1";

    // A POST of JSON with the report's canonical bytes as its body.
    explicit AnalyticsRequest(QByteArray body);

    QString method;
    QMap<QString, QString> headers;
    bool sendsCookies = false;  // a transport must not attach cookies
    QByteArray body;

    bool operator==(const AnalyticsRequest&) const = default;
};

enum class AnalyticsSendError : std::uint8_t {
    failed,     // not delivered; the report stays pending
    cancelled,  // the flush was cancelled while the send was outstanding
};

// Where reports would go. Callable from any thread.
class AnalyticsTransport {
public:
    virtual ~AnalyticsTransport() = default;
    // False: there is nowhere to send.
    virtual bool isEnabled() const = 0;
    // Blocks on the flush's worker thread until the report was delivered,
    // the send failed or `stop` was requested.
    virtual std::expected<void, AnalyticsSendError> send(const AnalyticsRequest& request,
                                                         std::stop_token stop) = 0;
};

// The production transport: there is no endpoint, so nothing is ever sent.
class NoEndpointAnalyticsTransport final : public AnalyticsTransport {
public:
    bool isEnabled() const override { return false; }
    std::expected<void, AnalyticsSendError> send(const AnalyticsRequest&, std::stop_token) override {
        return {};
    }
};

// Stands in for a real endpoint: records what it is given and can be told to
// fail or to hold until cancelled. The three switches are set by the owner
// before use; the counts and the list are read under the lock.
class RecordingAnalyticsTransport final : public AnalyticsTransport {
public:
    static constexpr AnalyticsSendError Failure = AnalyticsSendError::failed;

    bool enabled = true;
    bool fail = false;
    bool hold = false;

    bool isEnabled() const override { return enabled; }
    std::expected<void, AnalyticsSendError> send(const AnalyticsRequest& request,
                                                 std::stop_token stop) override;

    std::vector<AnalyticsRequest> requests() const;
    int started() const;
    int cancelled() const;
    int rejected() const;

private:
    mutable std::mutex lock_;
    std::vector<AnalyticsRequest> requests_;
    int started_ = 0;
    int cancelled_ = 0;
    int rejected_ = 0;
};

}  // namespace mvcore
