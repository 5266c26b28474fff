/*
 * Checks how an install identifier and a sending schedule are kept, both in a settings file and in
 * memory. The file-backed cases reach the same INI file through QSettings objects of their own, so
 * they can plant bad values behind a store's back and see what it left there. Identifiers are made
 * from a scripted random source, which gives predictable bytes or fails on demand.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/consent/AnalyticsInstallID.h"
#include "MVCore/consent/AnalyticsSchedule.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;

// Gives the bytes it is told to, or fails.
class ScriptedRandomSource final : public AnalyticsRandomSource {
public:
    // A failure wins over scripted bytes, and scripted bytes are returned whatever count was asked
    // for, which is how a source that gives too few is played. Otherwise byte i is 0xa0 + i: a
    // request for 16 runs from a0 to af, the hex text of scriptedID. Failed calls are counted too.
    std::expected<QByteArray, AnalyticsRandomFailure> randomBytes(std::size_t count) override {
        ++calls;
        if (failing) return std::unexpected(AnalyticsRandomFailure{5});
        if (bytes) return *bytes;
        QByteArray made;
        for (std::size_t i = 0; i < count; ++i) made.append(static_cast<char>(0xa0 + i));
        return made;
    }
    bool failing = false;
    std::optional<QByteArray> bytes;  // else 0xa0, 0xa1, …
    int calls = 0;
};

// The identifier the default script makes.
const QString scriptedID = QStringLiteral("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

class SettingsFileTest : public ::testing::Test {
protected:
    // Opens the file anew on each call, so the answer comes from the settings and not from a store
    // under test.
    QVariant raw(const QString& key) const { return QSettings(file, QSettings::IniFormat).value(key); }
    void store(const QString& key, const QVariant& value) {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }

    // The folder must be declared before the path, because members are initialised in that order
    // and the path is built from it. The folder is removed with the fixture, so each test starts
    // with no settings file.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Morvane.ini"));
};

TEST(InstallIDHex, EncodesEachByteAsTwoLowerCaseDigits) {
    EXPECT_EQ(InstallIDHex::encode(QByteArray::fromHex("00ff0a7b")), QStringLiteral("00ff0a7b"));
    EXPECT_TRUE(InstallIDHex::isValid(scriptedID));
    // The variants are upper case, 31 digits, 33 digits, a "g" in the last place and an empty
    // text. The "g" replaces a digit, which keeps the length at 32, so only the check of the
    // characters can refuse it.
    for (const QString& text : {scriptedID.toUpper(), scriptedID.left(31), scriptedID + QLatin1Char('0'),
                                scriptedID.left(31) + QLatin1Char('g'), QString()}) {
        EXPECT_FALSE(InstallIDHex::isValid(text)) << text.toStdString();
    }
}

TEST(SystemRandomSource, GivesTheBytesAskedFor) {
    SystemRandomSource random;
    const auto first = random.randomBytes(16);
    const auto second = random.randomBytes(16);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 16);
    // Two independent draws of 128 bits being equal is too unlikely to matter, so equality would
    // mean that the source repeats itself.
    EXPECT_NE(*first, *second);
}

using InstallIDStoreTest = SettingsFileTest;

TEST_F(InstallIDStoreTest, AStoredValueThatIsNotAnIdentifierIsRemovedOnRead) {
    const QString key = UserDefaultsInstallIDStore::key();
    // The third value has the right characters but is a byte array, so the stored type counts as
    // well as the text.
    const std::vector<QVariant> invalid = {QVariant(scriptedID.toUpper()), QVariant(scriptedID.left(31)),
                                           QVariant(scriptedID.toLatin1())};
    for (const QVariant& value : invalid) {
        auto random = std::make_shared<ScriptedRandomSource>();
        // These bytes differ from scriptedID, so the identifier made below cannot be mistaken for
        // the one that was planted.
        random->bytes = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        UserDefaultsInstallIDStore installIDs(file, random);
        // The value is planted after the store was built, so current has to look at the settings
        // at the time of the call.
        store(key, value);

        EXPECT_EQ(installIDs.current(), std::nullopt) << value.toString().toStdString();
        // The bad value is already gone after current alone, before currentOrCreate has had a
        // chance to overwrite it.
        EXPECT_FALSE(raw(key).isValid()) << value.toString().toStdString();
        EXPECT_EQ(installIDs.currentOrCreate(), QStringLiteral("00112233445566778899aabbccddeeff"));
        EXPECT_EQ(raw(key).typeId(), QMetaType::QString);
        EXPECT_EQ(raw(key).toString(), QStringLiteral("00112233445566778899aabbccddeeff"));
        installIDs.remove();
        EXPECT_FALSE(raw(key).isValid());
    }
}

TEST_F(InstallIDStoreTest, AValidIdentifierIsKept) {
    auto random = std::make_shared<ScriptedRandomSource>();
    UserDefaultsInstallIDStore installIDs(file, random);
    store(UserDefaultsInstallIDStore::key(), scriptedID);
    EXPECT_EQ(installIDs.current(), scriptedID);
    EXPECT_EQ(installIDs.currentOrCreate(), scriptedID);
    // Finding a valid identifier must not use up any random bytes.
    EXPECT_EQ(random->calls, 0);
}

TEST_F(InstallIDStoreTest, NoIdentifierWithoutSixteenRandomBytes) {
    struct Case {
        const char* name;
        bool failing;
        std::optional<QByteArray> bytes;
    };
    // A source that fails and one that gives 15 bytes must end alike: no identifier is returned
    // and none is stored, not even a shorter one. Both kinds of store get the same source.
    for (const Case& test : {Case{"failing source", true, std::nullopt},
                             Case{"fifteen bytes", false, QByteArray(15, 'x')}}) {
        auto random = std::make_shared<ScriptedRandomSource>();
        random->failing = test.failing;
        random->bytes = test.bytes;
        UserDefaultsInstallIDStore stored(file, random);
        EXPECT_EQ(stored.currentOrCreate(), std::nullopt) << test.name;
        EXPECT_FALSE(raw(UserDefaultsInstallIDStore::key()).isValid()) << test.name;
        InMemoryInstallIDStore inMemory(random);
        EXPECT_EQ(inMemory.currentOrCreate(), std::nullopt) << test.name;
        EXPECT_EQ(inMemory.current(), std::nullopt) << test.name;
    }
}

TEST_F(InstallIDStoreTest, AnIdentifierTheFileDoesNotKeepIsNotGiven) {
    // A settings file inside a folder that cannot exist: nothing is kept.
    QTemporaryDir blocker;
    // The settings path treats this ordinary file as a folder, so nothing can be created below it.
    // The random source works here, which leaves the failed write as the reason for getting no
    // identifier.
    QFile plain(blocker.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    UserDefaultsInstallIDStore installIDs(blocker.filePath(QStringLiteral("plain/Morvane.ini")),
                                          std::make_shared<ScriptedRandomSource>());
    EXPECT_EQ(installIDs.currentOrCreate(), std::nullopt);
}

TEST(InMemoryInstallIDStore, KeepsItsIdentifierUntilRemoved) {
    InMemoryInstallIDStore installIDs(std::make_shared<ScriptedRandomSource>());
    EXPECT_EQ(installIDs.current(), std::nullopt);
    EXPECT_EQ(installIDs.currentOrCreate(), scriptedID);
    EXPECT_EQ(installIDs.current(), scriptedID);
    installIDs.remove();
    EXPECT_EQ(installIDs.current(), std::nullopt);
}

TEST(AnalyticsScheduleState, ReadsWhatItWritesAndRefusesAnythingElse) {
    // The extra 1.5 seconds give the date a fractional part, so a form that kept whole seconds
    // only would fail the round trip.
    const Date date = Date(std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}) + 1500ms;
    const AnalyticsScheduleState full{.nextEligible = date, .pendingSince = date - 1h, .attempts = 4};
    EXPECT_EQ(AnalyticsScheduleState::decode(AnalyticsScheduleState::encode(full)), full);
    EXPECT_EQ(AnalyticsScheduleState::decode(AnalyticsScheduleState::encode({})), AnalyticsScheduleState{});
    // Reading is looser than writing: the keys may come in another order, and null counts as
    // absent. Times are seconds since the epoch, so 1.5 becomes 1500 ms.
    EXPECT_EQ(AnalyticsScheduleState::decode(R"({"pendingSince":null,"nextEligible":1.5,"attempts":2})"),
              (AnalyticsScheduleState{.nextEligible = Date(1500ms), .attempts = 2}));

    // The first entry shows that attempts is required. The others give it the wrong type or a
    // fraction, or give a time that is text or too large to represent; the last three are not a
    // JSON object at all.
    for (const char* bytes : {R"({"nextEligible":10})", R"({"attempts":"2"})", R"({"attempts":2.5})",
                              R"({"attempts":1,"nextEligible":"soon"})", R"({"attempts":1,"pendingSince":1e300})",
                              R"([1])", "not json", ""}) {
        EXPECT_EQ(AnalyticsScheduleState::decode(QByteArray(bytes)), std::nullopt) << bytes;
    }
}

using ScheduleStoreTest = SettingsFileTest;

TEST_F(ScheduleStoreTest, AnUnreadableValueReadsAsEmptyAndIsLeftAlone) {
    const QString key = UserDefaultsAnalyticsScheduleStore::key();
    UserDefaultsAnalyticsScheduleStore schedule(file);
    EXPECT_EQ(schedule.state(), AnalyticsScheduleState{});

    // The first value is good JSON stored as text instead of bytes, the second is bytes that do
    // not parse. Both read as an empty state but stay in the file, unlike a bad install
    // identifier, which is removed on read.
    for (const QVariant& value : {QVariant(QStringLiteral(R"({"attempts":1})")), QVariant(QByteArray("{]"))}) {
        store(key, value);
        EXPECT_EQ(schedule.state(), AnalyticsScheduleState{});
        EXPECT_EQ(raw(key), value);
    }

    const AnalyticsScheduleState state{.nextEligible = Date(100s), .attempts = 1};
    schedule.setState(state);
    EXPECT_EQ(raw(key).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(schedule.state(), state);
    // Setting an empty state removes the key, so the file holds no entry for a schedule with
    // nothing in it.
    schedule.setState({});
    EXPECT_FALSE(raw(key).isValid());
}

TEST(InMemoryAnalyticsScheduleStore, StartsEmpty) {
    InMemoryAnalyticsScheduleStore schedule;
    EXPECT_EQ(schedule.state(), AnalyticsScheduleState{});
    schedule.setState({.attempts = 2});
    EXPECT_EQ(schedule.state().attempts, 2);
}

}  // namespace
}  // namespace mvcore
