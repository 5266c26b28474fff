// Crash records as the next start reads them, and the debug identifier the
// service reads from an ELF build id.
#include "diagnostics/client/CrashRecord.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <string>
#include <vector>

#include "CrashClientTestSupport.h"
#include "diagnostics/client/CrashClient.h"

namespace tessaryn_diagnostics {
namespace {

using namespace tessaryn_diagnostics::testing;

TEST(CrashRecordDebugIdentifier, IsTheFirstSixteenBytesWithTheFirstThreeFieldsSwapped) {
    std::vector<std::uint8_t> twenty;
    for (std::uint8_t byte = 1; byte <= 20; ++byte) twenty.push_back(byte);
    EXPECT_EQ(client::debugIdentifier(twenty), "04030201-0605-0807-090a-0b0c0d0e0f10");
    const std::vector<std::uint8_t> eight = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(client::debugIdentifier(eight), "efbeadde-0201-0403-0000-000000000000");
}

// A record as the handler writes it, for a fault at 0x5581 in the program.
QByteArray completeRecord() {
    return QByteArrayLiteral(
        "morvane-crash-record 1\n"
        "signal 7\n"
        "time 1765828860 250000000\n"
        "thread 4242\n"
        "frame 0x5581\n"
        "frame 0x55ff\n"
        "tag consent_epoch 6F9619FF-8B86-4011-B42D-00C04FC964FF\n"
        "image 0x5000 0x2000 0x0 0102030405060708090a0b0c0d0e0f1011121314 /opt/morvane/bin/Morvane\n"
        "image 0x7000 0x100 0x0 - /lib/x86_64-linux-gnu/libc.so.6\n"
        "end\n");
}

TEST(CrashRecordEvent, ACompleteRecordIsOneFatalEventOfItsSignalThreadFramesImagesTimeAndTags) {
    const std::optional<client::Event> event = client::eventFromRecord(completeRecord());
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->level, client::Level::fatal);
    EXPECT_EQ(event->timestamp, diagnosticTime(1'765'828'860.25));
    EXPECT_EQ(event->tags, (std::map<std::string, std::string>{{"consent_epoch", epoch}}));
    ASSERT_TRUE(event->exceptions && event->exceptions->size() == 1U);
    EXPECT_EQ(event->exceptions->front().type, "SIGBUS");
    EXPECT_EQ(event->exceptions->front().mechanism->handled, false);
    const std::vector<client::Thread> threads{
        {.threadId = 4242,
         .crashed = true,
         .current = true,
         .stacktrace = client::StackTrace{
             .frames = {{.instructionAddress = "0x5581"}, {.instructionAddress = "0x55ff"}}}}};
    EXPECT_EQ(event->threads, threads);
    const std::vector<client::DebugImage> images{{.type = "elf",
                                                  .debugId = "04030201-0605-0807-090a-0b0c0d0e0f10",
                                                  .codeFile = "/opt/morvane/bin/Morvane",
                                                  .imageAddress = "0x5000",
                                                  .imageVmAddress = "0x0",
                                                  .imageSize = 0x2000},
                                                 {.type = "elf",
                                                  .debugId = std::nullopt,
                                                  .codeFile = "/lib/x86_64-linux-gnu/libc.so.6",
                                                  .imageAddress = "0x7000",
                                                  .imageVmAddress = "0x0",
                                                  .imageSize = 0x100}};
    EXPECT_EQ(event->debugImages, images);
}

TEST(CrashRecordEvent, ARecordCutShortMalformedOrFollowedByAnythingIsNoEvent) {
    const QByteArray complete = completeRecord();
    const struct {
        const char* name;
        QByteArray record;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut before its end line", complete.first(complete.size() - 4)},
        {"cut inside a line", complete.first(complete.indexOf("frame 0x55ff") + 8)},
        {"the end line without its LF", complete.chopped(1)},
        {"followed by a byte", complete + "x"},
        {"another header", QByteArray(complete).replace("record 1", "record 2")},
        {"a frame that is no address", QByteArray(complete).replace("frame 0x55ff", "frame main+12")},
        {"a time past its second", QByteArray(complete).replace("250000000", "1000000000")},
        {"an image without its path", QByteArray(complete).replace(" /lib/x86_64-linux-gnu/libc.so.6", "")},
        {"a build id of odd length", QByteArray(complete).replace("1314 ", "131 ")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(client::eventFromRecord(c.record).has_value()) << c.name;
    }
    QByteArray tooManyFrames = complete;
    QByteArray frames;
    for (int i = 0; i < 129; ++i) frames += "frame 0x1\n";
    tooManyFrames.replace("frame 0x5581\nframe 0x55ff\n", frames);
    EXPECT_FALSE(client::eventFromRecord(tooManyFrames).has_value());
}

TEST(CrashRecordEvent, AStartRemovesEveryRecordAndCapturesOnlyTheComplete) {
    QTemporaryDir home;
    const QString cache = home.path() + QStringLiteral("/cache");
    ASSERT_TRUE(QDir().mkpath(cache));
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile file(cache + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(QStringLiteral("a.crashrecord"), completeRecord());
    put(QStringLiteral("b.crashrecord"), completeRecord().chopped(4));
    put(QStringLiteral("c.crashrecord"), QByteArray());
    put(QStringLiteral("kept.txt"), completeRecord());

    std::mutex mutex;
    std::vector<client::Event> events;
    client::CrashClient client(std::make_shared<ManualCrashClientClock>());
    ASSERT_TRUE(client.start([&](client::CrashClientSettings& settings) {
        moduleSettings(settings, std::make_shared<RecordingSession>(), cache.toStdString(),
                       [&](client::Event event) -> std::optional<client::Event> {
                           const std::lock_guard lock(mutex);
                           events.push_back(std::move(event));
                           return std::nullopt;
                       });
    }));
    client.close();

    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events.front().level, client::Level::fatal);
    EXPECT_EQ(QDir(cache).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
}

}  // namespace
}  // namespace tessaryn_diagnostics
