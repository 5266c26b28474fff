/*
 * Pins the JSON form of an analytics report from both directions: encoding a filled struct must
 * give exact bytes, and reading bytes back must accept only that same canonical form. The error
 * cases start from one valid report, or from its hand-written JSON, and spoil it in a chosen way,
 * so the expected error can be tied to that change. The remaining tests cover the strict integer
 * and boolean readers, the request built around a body, and the transports that take such a
 * request, including a held send that is cancelled from another thread.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <stop_token>
#include <thread>
#include <vector>

#include "MVCore/consent/AnalyticsReport.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using Kind = AnalyticsReportError::Kind;

// Returns a fresh value on each call, so a test can spoil its copy without touching the others.
// The fields mirror validBytes one for one: change a value here and the literal below must change
// with it, or the round-trip test fails.
AnalyticsReport validReport() {
    return {
        .installID = QStringLiteral("0123456789abcdef0123456789abcdef"),
        .consentPolicy = 2,
        .appVersion = QStringLiteral("1.4.10"),
        .macosMajor = 12,
        .arch = AnalyticsArch::x86_64,
        .uiLanguage = AnalyticsLanguage::de,
        .fullDiskAccess = true,
        .scansStarted = AnalyticsCountBucket::twoToFive,
        .scansCompleted = AnalyticsCountBucket::one,
        .reclaimableFound = AnalyticsReclaimableBucket::from10to50gb,
        .cleanupsCompleted = AnalyticsCountBucket::sixToTwenty,
        .cleanupModeTrash = AnalyticsCountBucket::twoToFive,
        .cleanupModePermanent = AnalyticsCountBucket::zero,
        .screensUsed = {AnalyticsScreen::apps, AnalyticsScreen::overview, AnalyticsScreen::settings},
    };
}

// Written out by hand: the canonical form is fixed byte for byte.
const QByteArray validBytes =
    R"({"app_version":"1.4.10","arch":"x86_64","cleanup_mode_permanent":"0","cleanup_mode_trash":"2-5",)"
    R"("cleanups_completed":"6-20","consent_policy":2,"full_disk_access":true,)"
    R"("install_id":"0123456789abcdef0123456789abcdef","macos_major":12,"reclaimable_found":"10-50gb",)"
    R"("scans_completed":"1","scans_started":"2-5","schema":1,"screens_used":["apps","overview","settings"],)"
    R"("ui_language":"de"})";

// Takes the bytes by value, so the shared constant stays intact. QByteArray::replace changes every
// occurrence and leaves the bytes alone when the pattern is not found; a case with a stale pattern
// would therefore still hold a valid report and stop at the ASSERT_FALSE in the loop instead of
// passing unnoticed.
QByteArray replaced(QByteArray bytes, const char* before, const char* after) {
    return bytes.replace(before, after);
}

TEST(AnalyticsReportTest, AValidReportEncodesToItsCanonicalBytesAndReadsBack) {
    const auto bytes = AnalyticsReportValidator::encode(validReport());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, validBytes);
    // An expected equals a plain value only when it holds one, so this single comparison covers
    // both the success of the read and the content of every compared field.
    EXPECT_EQ(AnalyticsReportValidator::validate(*bytes), validReport());
}

TEST(AnalyticsReportTest, ReportWithoutScreensEncodesAnEmptyList) {
    AnalyticsReport report = validReport();
    report.screensUsed.clear();
    const auto bytes = AnalyticsReportValidator::encode(report);
    ASSERT_TRUE(bytes.has_value());
    // The comma in the pattern shows that the key stays in its place with an empty list. Leaving
    // the key out would not do, since a missing key is refused as a wrong field set.
    EXPECT_TRUE(bytes->contains(R"("screens_used":[],)"));
    EXPECT_EQ(AnalyticsReportValidator::validate(*bytes), report);
}

TEST(AnalyticsReportTest, ReadingAByteForm) {
    struct Case {
        const char* name;
        QByteArray bytes;
        AnalyticsReportError error;
    };
    // The error carries the key as well as the kind, so a case passes only if the right field is
    // blamed.
    const auto invalid = [](const char* key) {
        return AnalyticsReportError::invalid(QString::fromLatin1(key));
    };
    const auto of = AnalyticsReportError::of;
    QByteArray padded = validBytes;
    // The spaces go in right after the opening brace, where JSON allows whitespace, so size is the
    // first thing wrong with the text. validBytes is 382 bytes long; to reach the 1,025 of the
    // case name, 643 spaces are inserted.
    padded.insert(1, QByteArray(AnalyticsReportValidator::maxBytes + 1 - validBytes.size(), ' '));
    QByteArray nonASCII = validBytes;
    // The two bytes are the UTF-8 form of one accented letter. The text is still well-formed UTF-8
    // and JSON, so it is refused for leaving ASCII and not for a broken encoding.
    nonASCII.replace("\"de\"", "\"d\xc3\xa9\"");
    const Case cases[] = {
        {"1,025 bytes of valid JSON", padded, of(Kind::tooLarge)},
        {"a byte of 128 or more before any parsing", QByteArray("{\x80"), of(Kind::notASCII)},
        {"a non-ASCII language", nonASCII, of(Kind::notASCII)},
        {"not JSON", QByteArray("{\"schema\":1"), of(Kind::malformed)},
        {"not an object", QByteArray("[1,2]"), of(Kind::malformed)},
        {"a missing key", replaced(validBytes, R"("schema":1,)", ""), of(Kind::fieldSet)},
        {"an extra key", replaced(validBytes, R"("schema":1,)", R"("schema":1,"sent":1,)"),
         of(Kind::fieldSet)},
        {"schema 2", replaced(validBytes, R"("schema":1)", R"("schema":2)"), invalid("schema")},
        {"schema as text", replaced(validBytes, R"("schema":1)", R"("schema":"1")"), invalid("schema")},
        {"full disk access as a number",
         replaced(validBytes, "\"full_disk_access\":true", "\"full_disk_access\":1"),
         invalid("full_disk_access")},
        {"consent policy as text", replaced(validBytes, R"("consent_policy":2)", R"("consent_policy":"2")"),
         invalid("consent_policy")},
        {"consent policy 1.5", replaced(validBytes, R"("consent_policy":2)", R"("consent_policy":1.5)"),
         invalid("consent_policy")},
        {"consent policy true", replaced(validBytes, R"("consent_policy":2)", R"("consent_policy":true)"),
         invalid("consent_policy")},
        {"consent policy 100", replaced(validBytes, R"("consent_policy":2)", R"("consent_policy":100)"),
         invalid("consent_policy")},
        {"macOS major 31", replaced(validBytes, R"("macos_major":12)", R"("macos_major":31)"),
         invalid("macos_major")},
        {"an upper-case install id",
         replaced(validBytes, "0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF"),
         invalid("install_id")},
        {"an install id of 31 digits",
         replaced(validBytes, "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcde"),
         invalid("install_id")},
        {"a screen twice", replaced(validBytes, R"(["apps","overview","settings"])", R"(["apps","apps"])"),
         invalid("screens_used")},
        {"an uncounted screen", replaced(validBytes, R"("apps","overview")", R"("oldFiles")"),
         invalid("screens_used")},
        {"an unknown architecture", replaced(validBytes, "x86_64", "riscv64"), invalid("arch")},
        {"an unknown language", replaced(validBytes, R"("ui_language":"de")", R"("ui_language":"pt")"),
         invalid("ui_language")},
        {"an unknown bucket", replaced(validBytes, R"("scans_started":"2-5")", R"("scans_started":"3")"),
         invalid("scans_started")},
        {"a bad version", replaced(validBytes, "1.4.10", "1.4"), invalid("app_version")},
        {"the version as a number", replaced(validBytes, R"("1.4.10")", "1.4"), invalid("app_version")},
        {"an added space", replaced(validBytes, R"("schema":1)", R"("schema": 1)"), of(Kind::notCanonical)},
        {"keys reordered",
         replaced(validBytes, R"("app_version":"1.4.10","arch":"x86_64")",
                  R"("arch":"x86_64","app_version":"1.4.10")"),
         of(Kind::notCanonical)},
        {"an escaped character", replaced(validBytes, R"("ui_language":"de")", R"("ui_language":"\u0064e")"),
         of(Kind::notCanonical)},
        {"an integral float", replaced(validBytes, R"("schema":1)", R"("schema":1.0)"),
         of(Kind::notCanonical)},
    };
    for (const auto& c : cases) {
        const auto result = AnalyticsReportValidator::validate(c.bytes);
        // This has to be an ASSERT: calling error() on a result that holds a report is undefined,
        // so the test must stop here if a case is accepted.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name << ": got kind " << static_cast<int>(result.error().kind)
                                           << " " << result.error().field.toStdString();
    }
    // Confirms that the padded text is exactly one byte over the limit. If validBytes ever outgrew
    // the limit, the padding could no longer give this size and the check would fail.
    EXPECT_EQ(padded.size(), AnalyticsReportValidator::maxBytes + 1);
}

// The same rules apply on the way out as on the way in: a report that reading would refuse must
// not be encoded. Two cases put a quote into a text field, which would end the JSON string early
// if it were written as it stands.
TEST(AnalyticsReportTest, EncodingChecksTheReportBeforeAnyByteIsWritten) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*spoil)(AnalyticsReport&);
        const char* field;
    };
    const Case cases[] = {
        {"macOS major 31", [](AnalyticsReport& r) { r.macosMajor = 31; }, "macos_major"},
        {"macOS major 11", [](AnalyticsReport& r) { r.macosMajor = 11; }, "macos_major"},
        {"policy 0", [](AnalyticsReport& r) { r.consentPolicy = 0; }, "consent_policy"},
        {"a quote in the id", [](AnalyticsReport& r) { r.installID[3] = u'"'; }, "install_id"},
        {"a version with a quote", [](AnalyticsReport& r) { r.appVersion = QStringLiteral("1.4.\""); },
         "app_version"},
        {"a screen twice", [](AnalyticsReport& r) { r.screensUsed.push_back(AnalyticsScreen::apps); },
         "screens_used"},
        {"thirteen screens", [](AnalyticsReport& r) { r.screensUsed.assign(13, AnalyticsScreen::dev); },
         "screens_used"},
    };
    for (const auto& c : cases) {
        // Each case starts from a new valid report, so one spoiled field cannot leak into the next
        // case.
        AnalyticsReport report = validReport();
        c.spoil(report);
        const auto bytes = AnalyticsReportValidator::encode(report);
        ASSERT_FALSE(bytes.has_value()) << c.name;
        EXPECT_EQ(bytes.error(), AnalyticsReportError::invalid(QString::fromLatin1(c.field))) << c.name;
        // Calling check directly must give the same error as encode, so a caller can test a report
        // without encoding it.
        EXPECT_EQ(AnalyticsReportValidator::check(report).error(), bytes.error()) << c.name;
    }
}

TEST(AnalyticsReportTest, IntegersAndBooleansAreReadStrictly) {
    using nlohmann::json;
    // Each value probes one boundary. 1.0 is stored as a float but has an integral value and is
    // accepted, while 1.5 is not. 1e300 is integral too, yet fits no built-in integer, so it must
    // give nullopt and not an overflowing conversion. A boolean is not read as 1, nor 1 as true,
    // and a null pointer gives nullopt.
    const json one = 1, oneFloat = 1.0, half = 1.5, yes = true, text = "1", negative = -4, huge = 1e300;
    EXPECT_EQ(AnalyticsReportValidator::integer(&one), 1);
    EXPECT_EQ(AnalyticsReportValidator::integer(&oneFloat), 1);
    EXPECT_EQ(AnalyticsReportValidator::integer(&negative), -4);
    EXPECT_EQ(AnalyticsReportValidator::integer(&half), std::nullopt);
    EXPECT_EQ(AnalyticsReportValidator::integer(&yes), std::nullopt);
    EXPECT_EQ(AnalyticsReportValidator::integer(&text), std::nullopt);
    EXPECT_EQ(AnalyticsReportValidator::integer(&huge), std::nullopt);
    EXPECT_EQ(AnalyticsReportValidator::integer(nullptr), std::nullopt);
    EXPECT_EQ(AnalyticsReportValidator::boolean(&yes), true);
    EXPECT_EQ(AnalyticsReportValidator::boolean(&one), std::nullopt);
    EXPECT_EQ(AnalyticsReportValidator::boolean(nullptr), std::nullopt);
}

TEST(AnalyticsReportTest, ARequestPostsJSONWithoutCookies) {
    const AnalyticsRequest request(validBytes);
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ(request.headers.value(QStringLiteral("User-Agent")), QStringLiteral("Morvane-Analytics/1"));
    // Counting the headers means that an additional one, whatever its name, fails the test.
    EXPECT_EQ(request.headers.size(), 2);
    EXPECT_FALSE(request.sendsCookies);
    EXPECT_EQ(request.body, validBytes);
}

TEST(AnalyticsReportTest, TheProductionTransportHasNowhereToSend) {
    NoEndpointAnalyticsTransport transport;
    EXPECT_FALSE(transport.isEnabled());
    // Success here does not mean that anything was delivered. A caller that needs to know whether
    // sending makes sense has to ask isEnabled.
    EXPECT_TRUE(transport.send(AnalyticsRequest(validBytes), {}).has_value());
}

TEST(AnalyticsReportTest, TheRecordingTransportKeepsValidReportsAndCountsTheRest) {
    RecordingAnalyticsTransport transport;
    EXPECT_TRUE(transport.isEnabled());
    EXPECT_TRUE(transport.send(AnalyticsRequest(validBytes), {}).has_value());
    // An empty object lacks the required keys, so it is counted as rejected and not stored, while
    // the sender still sees success.
    EXPECT_TRUE(transport.send(AnalyticsRequest("{}"), {}).has_value()) << "a rejected body is not a failure";
    EXPECT_EQ(transport.requests(), std::vector<AnalyticsRequest>{AnalyticsRequest(validBytes)});
    EXPECT_EQ(transport.started(), 2);
    EXPECT_EQ(transport.rejected(), 1);

    // With fail set, even a valid body gives an error. The send still counts as started, going
    // from 2 to 3, but the stored list stays at one request.
    transport.fail = true;
    EXPECT_EQ(transport.send(AnalyticsRequest(validBytes), {}),
              std::unexpected(RecordingAnalyticsTransport::Failure));
    EXPECT_EQ(transport.started(), 3);
    EXPECT_EQ(transport.requests().size(), 1u);
}

TEST(AnalyticsReportTest, AHeldSendEndsOnlyWhenTheFlushIsCancelled) {
    RecordingAnalyticsTransport transport;
    transport.hold = true;
    std::stop_source stop;
    std::expected<void, AnalyticsSendError> result;
    // The stop request may come before or after the thread enters send; both orders must end in
    // cancelled. The result starts out as success, so the check below proves that send really
    // returned the error.
    std::thread sender([&] { result = transport.send(AnalyticsRequest(validBytes), stop.get_token()); });
    stop.request_stop();
    // Joining first makes the write to result visible here and ends the sender before the counters
    // are read.
    sender.join();
    EXPECT_EQ(result, std::unexpected(AnalyticsSendError::cancelled));
    EXPECT_EQ(transport.started(), 1);
    EXPECT_EQ(transport.cancelled(), 1);
    EXPECT_TRUE(transport.requests().empty());
}

}  // namespace
}  // namespace mvcore
