// The before-send filter and rebuild over the crash client's events, and the
// event the application's own error report becomes.
#include "diagnostics/consented/ConsentedDiagnostics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DiagnosticsTestSupport.h"

namespace tessaryn_diagnostics {
namespace {

using namespace tessaryn_diagnostics::testing;
using client::DebugImage;
using client::Event;
using client::Frame;
using client::StackTrace;

// The register is there to be lost: a rebuilt stack keeps its frames but no registers.
StackTrace stackOf(std::size_t frames) {
    return StackTrace{.frames = std::vector<Frame>(frames, Frame{.instructionAddress = "0x1a2b"}),
                      .registers = {{"rip", "0x7fff5fbff8a0"}}};
}

// Meets the conditions for being kept. The code file is a full path, of which the rebuild keeps
// only the last part.
DebugImage ownImage() {
    return DebugImage{.type = "elf",
                      .debugId = ownDebugId,
                      .codeFile = "/opt/morvane/bin/Morvane",
                      .imageAddress = "0x5600",
                      .imageVmAddress = "0x0",
                      .imageSize = 4096};
}

// An event as the client hands it to the filter: tagged with the epoch and
// stamped after its start.
Event taggedEvent() {
    // The texts marked PLANTED, the foreign environment and the mechanism's type stand for content
    // that must not survive the rebuild. The epoch tag, time and release are acceptable as they
    // are, so that a test can spoil just one of them.
    Event event{.level = client::Level::fatal};
    event.timestamp = diagnosticTime(afterSince);
    event.releaseName = "morvane@1.0.0+1";
    event.environment = "somewhere";
    event.tags = {{"consent_epoch", epoch}, {"user_tag", "PLANTED-tag"}};
    event.message = client::Message{.formatted = "PLANTED-message"};
    event.exceptions = {{.value = "PLANTED-value",
                         .type = "PLANTED-type",
                         .stacktrace = stackOf(1),
                         .mechanism = client::Mechanism{.type = "signalhandler", .handled = false}}};
    event.threads = {{.threadId = 7, .crashed = true, .current = true, .stacktrace = stackOf(1)}};
    event.debugImages = {ownImage()};
    return event;
}

// Runs the epoch check and the rebuild together; tests that call safeEvent directly leave out the
// check and see the rebuild alone.
std::optional<Event> filter(const Event& event) {
    return ConsentedDiagnostics::beforeSend(event, epoch, since, configuration());
}

TEST(ConsentedDiagnosticsTest, TheFilterLetsThroughOnlyEventsOfTheCurrentEpoch) {
    using Change = std::function<void(Event&)>;
    struct Case {
        const char* name;
        Change change;
        bool kept;
    };
    // The tag must equal the current epoch, and a missing tag or time is a refusal. Times are
    // compared with the start of the second in which the epoch began: 0.4 s earlier is still in
    // that second and passes, while 1,765,828,799.9 lies in the second before and is dropped.
    const std::vector<Case> cases = {
        {"the tagged event", [](Event&) {}, true},
        {"no tags", [](Event& e) { e.tags.reset(); }, false},
        {"empty tags", [](Event& e) { e.tags->clear(); }, false},
        {"no epoch tag", [](Event& e) { e.tags->erase("consent_epoch"); }, false},
        {"an earlier epoch's tag",
         [](Event& e) { (*e.tags)["consent_epoch"] = "2C1A4F62-0E1B-4D5A-9C3E-7B8D6F5A4E3D"; }, false},
        {"no timestamp", [](Event& e) { e.timestamp.reset(); }, false},
        {"0.4 s before the start, in its second",
         [](Event& e) { e.timestamp = since - std::chrono::duration<double>(0.4); }, true},
        {"in the second before the start", [](Event& e) { e.timestamp = diagnosticTime(1'765'828'799.9); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event = taggedEvent();
        c.change(event);
        EXPECT_EQ(filter(event).has_value(), c.kept);
    }
}

TEST(ConsentedDiagnosticsTest, TheRebuildKeepsOnlyFixedTextsAddressesAndOwnImages) {
    const Event incoming = taggedEvent();
    const auto safe = filter(incoming);
    ASSERT_TRUE(safe);

    // Built from nothing and compared whole, so a member that slips through the rebuild fails the
    // test even if no line here names it.
    Event expected{.level = client::Level::fatal};
    // A new event draws its own identifier, so the incoming one has to be copied for the
    // comparison to hold.
    expected.eventId = incoming.eventId;
    expected.timestamp = incoming.timestamp;
    expected.releaseName = "morvane@1.0.0+1";
    expected.environment = "production";
    expected.tags = {{"consent_epoch", epoch}};
    expected.message = client::Message{.formatted = "Morvane application error (private details omitted)"};
    const StackTrace stack{.frames = {Frame{.instructionAddress = "0x1a2b"}}};
    // The handled flag is kept, but the mechanism's type is replaced by a fixed word, as the other
    // texts are.
    expected.exceptions = {{.value = "Private details omitted",
                            .type = "MorvaneError",
                            .stacktrace = stack,
                            .mechanism = client::Mechanism{.type = "generic", .handled = false}}};
    expected.threads = {{.threadId = 7, .crashed = true, .current = true, .stacktrace = stack}};
    // The type, identifier, addresses and size pass unchanged; only the path is cut to the file
    // name.
    DebugImage image = ownImage();
    image.codeFile = "Morvane";
    expected.debugImages = {image};
    EXPECT_EQ(*safe, expected);
}

TEST(ConsentedDiagnosticsTest, AbsentMembersStayAbsentAndMissingTextsAreStillReplaced) {
    Event incoming = taggedEvent();
    // One exception with nothing set: it gains the fixed texts and a generic mechanism without a
    // handled flag, but no stack trace.
    incoming.exceptions = std::vector<client::Exception>(1);
    incoming.threads.reset();
    incoming.debugImages.reset();
    incoming.releaseName.reset();
    const Event safe = ConsentedDiagnostics::safeEvent(incoming, epoch, configuration());
    ASSERT_TRUE(safe.exceptions);
    ASSERT_EQ(safe.exceptions->size(), 1u);
    EXPECT_EQ(safe.exceptions->front(),
              (client::Exception{.value = "Private details omitted",
                                 .type = "MorvaneError",
                                 .mechanism = client::Mechanism{.type = "generic"}}));
    EXPECT_FALSE(safe.threads);
    EXPECT_FALSE(safe.debugImages);
    EXPECT_EQ(safe.releaseName, "morvane@1.0.0+1");

    // A missing list must stay missing, not turn into an empty one.
    incoming.exceptions.reset();
    EXPECT_FALSE(ConsentedDiagnostics::safeEvent(incoming, epoch, configuration()).exceptions);
}

TEST(ConsentedDiagnosticsTest, ExceptionsThreadsAndFramesAreCut) {
    Event incoming = taggedEvent();
    client::Exception exception = incoming.exceptions->front();
    exception.stacktrace = stackOf(200);
    client::Thread thread = incoming.threads->front();
    thread.stacktrace = stackOf(200);
    // Above the limits: 10 exceptions are cut to 8, 40 threads to 32 and 200 frames to 128, while
    // 300 images pass uncut. The last kept entries are examined below, which shows that the frame
    // limit holds beyond the first.
    incoming.exceptions = std::vector<client::Exception>(10, exception);
    incoming.threads = std::vector<client::Thread>(40, thread);
    incoming.debugImages = std::vector<DebugImage>(300, ownImage());

    const Event safe = ConsentedDiagnostics::safeEvent(incoming, epoch, configuration());
    ASSERT_EQ(safe.exceptions->size(), 8u);
    ASSERT_EQ(safe.threads->size(), 32u);
    EXPECT_EQ(safe.exceptions->back().stacktrace->frames.size(), 128u);
    EXPECT_EQ(safe.threads->back().stacktrace->frames.size(), 128u);
    EXPECT_TRUE(safe.threads->back().stacktrace->registers.empty());
    EXPECT_EQ(safe.debugImages->size(), 300u);
}

TEST(ConsentedDiagnosticsTest, AFrameWithAnythingButAddressesBecomesEmpty) {
    // A 64-bit address has at most 16 hexadecimal digits, so 17 is the smallest count that is too
    // long.
    const std::string seventeen = "0x" + std::string(17, 'f');
    struct Case {
        const char* name;
        Frame frame;
        Frame rebuilt;
    };
    // One bad address empties the whole frame: with main as symbol address, the valid instruction
    // address and the in-app mark go too. The line break case catches a pattern match that
    // tolerates a final newline. A frame without addresses has nothing to reject and keeps its
    // mark.
    const std::vector<Case> cases = {
        {"an instruction address alone", {.instructionAddress = "0x1a2b"}, {.instructionAddress = "0x1a2b"}},
        {"three addresses and in-app",
         {.instructionAddress = "0xA",
          .imageAddress = "0xb",
          .symbolAddress = "0xFFFFFFFFFFFFFFFF",
          .inApp = true},
         {.instructionAddress = "0xA",
          .imageAddress = "0xb",
          .symbolAddress = "0xFFFFFFFFFFFFFFFF",
          .inApp = true}},
        {"a function name as symbol address",
         {.instructionAddress = "0x1a2b", .symbolAddress = "main", .inApp = true},
         {}},
        {"seventeen digits", {.instructionAddress = seventeen}, {}},
        {"an address with a line break", {.instructionAddress = "0x1a2b\n"}, {}},
        {"no address", {.inApp = false}, {.inApp = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event incoming = taggedEvent();
        // Two equal frames show that a bad one is emptied in place rather than removed, so the
        // count and the positions of the frames stay.
        incoming.exceptions->front().stacktrace = StackTrace{.frames = {c.frame, c.frame}};
        const Event safe = ConsentedDiagnostics::safeEvent(incoming, epoch, configuration());
        EXPECT_EQ(safe.exceptions->front().stacktrace->frames, (std::vector<Frame>{c.rebuilt, c.rebuilt}));
    }
}

TEST(ConsentedDiagnosticsTest, OnlyImagesOfOwnBinariesWithAUUIDAreKept) {
    // Changes one property of an image that would be kept, so the verdict rests on that property.
    const auto with = [](std::function<void(DebugImage&)> change) {
        DebugImage image = ownImage();
        change(image);
        return image;
    };
    struct Case {
        const char* name;
        DebugImage image;
        std::optional<std::string> codeFile;
    };
    const std::vector<Case> cases = {
        {"the executable by full path", ownImage(), "Morvane"},
        {"a system library", with([](DebugImage& i) { i.codeFile = "/usr/lib/x86_64-linux-gnu/libc.so.6"; }),
         std::nullopt},
        {"no code file", with([](DebugImage& i) { i.codeFile.reset(); }), std::nullopt},
        {"no debug identifier", with([](DebugImage& i) { i.debugId.reset(); }), std::nullopt},
        {"a debug identifier that is no UUID", with([](DebugImage& i) { i.debugId = "not-a-uuid"; }),
         std::nullopt},
        {"a lower-case UUID", with([](DebugImage& i) { i.debugId = "9b2c4e1a-77d0-4f5b-a8c3-2e6d1f0b9a47"; }),
         "Morvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event incoming = taggedEvent();
        incoming.debugImages = {c.image};
        const Event safe = ConsentedDiagnostics::safeEvent(incoming, epoch, configuration());
        // With its only image dropped, the list is present and empty, unlike a list that was
        // absent from the start.
        ASSERT_TRUE(safe.debugImages);
        ASSERT_EQ(safe.debugImages->size(), c.codeFile ? 1u : 0u);
        if (!c.codeFile) continue;
        EXPECT_EQ(safe.debugImages->front().codeFile, c.codeFile);
        EXPECT_EQ(safe.debugImages->front().type, "elf");
        // The identifier keeps its spelling, so a lower-case one is not turned into capitals.
        EXPECT_EQ(safe.debugImages->front().debugId, c.image.debugId);
    }
}

TEST(ConsentedDiagnosticsTest, AReleaseNameSurvivesOnlyUnderTheConfiguredProduct) {
    // Another version of the configured product is kept. Another product, a space, or a name that
    // is too long (8 characters and 121 digits make 129) is replaced by the configured release.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"morvane@2.0.0+7", "morvane@2.0.0+7"},
        {"other@1", "morvane@1.0.0+1"},
        {"morvane@2.0.0 +7", "morvane@1.0.0+1"},
        {"morvane@" + std::string(121, '1'), "morvane@1.0.0+1"},
    };
    for (const auto& [release, expected] : cases) {
        SCOPED_TRACE(release);
        Event incoming = taggedEvent();
        incoming.releaseName = release;
        EXPECT_EQ(ConsentedDiagnostics::safeEvent(incoming, epoch, configuration()).releaseName, expected);
    }
}

QStringList validAddresses(int count) {
    QStringList addresses;
    // Counts up from 0x1000 in lower-case hexadecimal, so an address tells its position: index 127
    // is 0x107f.
    for (int i = 0; i < count; ++i) addresses.append(QStringLiteral("0x%1").arg(0x1000 + i, 0, 16));
    return addresses;
}

TEST(ConsentedDiagnosticsTest, AnErrorReportCarriesAtMost128InstructionAddresses) {
    const Event event = ConsentedDiagnostics::errorEvent(validAddresses(130), configuration());
    EXPECT_EQ(event.level, client::Level::error);
    // Time and tags are left to the client, which has to set them before the filter runs; the
    // mechanism, also absent here, is added by the rebuild.
    EXPECT_FALSE(event.timestamp);
    EXPECT_FALSE(event.tags);
    ASSERT_TRUE(event.exceptions);
    ASSERT_EQ(event.exceptions->size(), 1u);
    const client::Exception& exception = event.exceptions->front();
    EXPECT_EQ(exception.type, "MorvaneError");
    EXPECT_EQ(exception.value, "Private details omitted");
    EXPECT_FALSE(exception.mechanism);
    ASSERT_TRUE(exception.stacktrace);
    ASSERT_EQ(exception.stacktrace->frames.size(), 128u);
    EXPECT_EQ(exception.stacktrace->frames.front(), Frame{.instructionAddress = "0x1000"});
    EXPECT_EQ(exception.stacktrace->frames.back(), Frame{.instructionAddress = "0x107f"});
    EXPECT_TRUE(exception.stacktrace->registers.empty());

    // Without addresses there is no stack trace at all, rather than one with no frames.
    EXPECT_FALSE(ConsentedDiagnostics::errorEvent({}, configuration()).exceptions->front().stacktrace);

    QStringList mixed = {QStringLiteral("main"), QStringLiteral("0x"), QStringLiteral(" 0x10"),
                         QStringLiteral("0x%1").arg(QString(17, QLatin1Char('a')))};
    mixed += validAddresses(130);
    // The limit applies to the entries given, before the unusable ones are skipped: of the first
    // 128, four are unusable, so 124 frames remain and the last is 0x1000 + 123 = 0x107b.
    const Event skipped = ConsentedDiagnostics::errorEvent(mixed, configuration());
    const auto& frames = skipped.exceptions->front().stacktrace->frames;
    ASSERT_EQ(frames.size(), 124u);
    EXPECT_EQ(frames.front(), Frame{.instructionAddress = "0x1000"});
    EXPECT_EQ(frames.back(), Frame{.instructionAddress = "0x107b"});

    // The one valid address is entry 131, beyond the 128 that are looked at, so no frame is left
    // and the stack trace is absent.
    const QStringList invalid(130, QStringLiteral("frame"));
    EXPECT_FALSE(ConsentedDiagnostics::errorEvent(invalid + validAddresses(1), configuration())
                     .exceptions->front()
                     .stacktrace);
}

TEST(ConsentedDiagnosticsTest, AnErrorReportPassesTheFilterOnceTheClientTagsAndStampsIt) {
    Event event = ConsentedDiagnostics::errorEvent(validAddresses(3), configuration());
    // Takes the client's part between the report and the filter; without the tag or the time the
    // event would be dropped.
    event.tags = {{"consent_epoch", epoch}};
    event.timestamp = diagnosticTime(afterSince);
    const auto safe = filter(event);
    ASSERT_TRUE(safe);
    EXPECT_EQ(safe->exceptions->front().mechanism, (client::Mechanism{.type = "generic"}));
    EXPECT_EQ(safe->exceptions->front().stacktrace->frames.size(), 3u);
}

TEST(ConsentedDiagnosticsTest, FreshEventsHaveDistinctIdentifiersOf32HexadecimalDigits) {
    // The identifier is drawn when an event is created, with no further call; its 32 digits are 16
    // bytes.
    const Event first;
    const Event second;
    EXPECT_NE(first.eventId, second.eventId);
    EXPECT_EQ(first.eventId.size(), 32u);
    EXPECT_EQ(first.eventId.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace tessaryn_diagnostics
