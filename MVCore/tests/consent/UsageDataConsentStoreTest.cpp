/*
 * Checks how a consent choice is kept as two JSON records, one under the consent key and one under
 * a withdrawal marker key, and how loading merges them. Both records can carry an epoch: a grant
 * takes one above those already stored, a withdrawal writes the marker and then the record, and a
 * grant must have the higher epoch to beat the marker. Some tests use a real INI file and read it
 * back raw, while others use a backing in memory that can refuse writes key by key. The strict
 * reading of the JSON form has a table of its own, and the simple store in memory is checked last.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConsentFakes.h"
#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using Stored = UserDefaultsUsageDataConsentStore::Stored;
using testing::at;
using testing::MemoryBacking;
using namespace std::chrono_literals;

const QString consentKey = UserDefaultsUsageDataConsentStore::key();
const QString markerKey = UserDefaultsUsageDataConsentStore::withdrawalKey();
// Serves twice: as an epoch that cannot be raised any further, and as a policy version the decoder
// must read without loss.
constexpr std::int64_t largestEpoch = std::numeric_limits<std::int64_t>::max();

UsageDataConsentRecord grantAt(Date date, std::optional<std::int64_t> policy = UsageDataPolicy::version) {
    return {.granted = true, .date = date, .policyVersion = policy};
}

UsageDataConsentRecord withdrawalAt(Date date) {
    return {.granted = false, .date = date, .policyVersion = UsageDataPolicy::version};
}

QByteArray encoded(const Stored& stored) {
    return Stored::encode(stored);
}

// Waits for the save to end before returning, so the caller sees storage in its final state and
// the referenced record outlives the operation.
UsageDataConsentSave saveNow(UsageDataConsentStore& store, const UsageDataConsentRecord& record) {
    return QCoro::waitFor(store.save(record));
}

// A store over a settings file in a temporary folder, read back raw through
// a settings object of the test's own.
class SettingsFileStoreTest : public ::testing::Test {
protected:
    QByteArray raw(const QString& key) const {
        const QSettings settings(file, QSettings::IniFormat);
        const QVariant value = settings.value(key);
        // An absent key is fine and gives an empty array. A value of another type is reported,
        // because toByteArray() could convert it and hide the difference.
        EXPECT_TRUE(!value.isValid() || value.typeId() == QMetaType::QByteArray) << key.toStdString();
        return value.toByteArray();
    }
    std::optional<Stored> stored(const QString& key) const { return Stored::decode(raw(key)); }
    QStringList keys() const { return QSettings(file, QSettings::IniFormat).allKeys(); }
    // Writes past the store to set up states it would not produce itself. sync() pushes the value
    // to the file, and status() then shows whether that worked.
    void put(const QString& key, const QVariant& value) const {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    // The whole file is compared, so a change under either key, or a key added beside them, is
    // noticed.
    QByteArray fileBytes() const {
        QFile contents(file);
        EXPECT_TRUE(contents.open(QIODevice::ReadOnly));
        return contents.readAll();
    }

    QTemporaryDir folder;
    // The order of declaration matters: this path comes from folder, and store below is built from
    // this path.
    QString file = folder.filePath(QStringLiteral("Morvane.conf"));
    UserDefaultsUsageDataConsentStore store{std::make_shared<SettingsConsentBacking>(file)};
};

// Follows the epochs through a life of the file. The first grant gets 1, the withdrawal keeps 1 in
// both records, and the next grant gets 1 + 1 = 2, which beats the marker's 1.
TEST_F(SettingsFileStoreTest, GrantsAndWithdrawalsOrderThemselvesByEpoch) {
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(store.load(), UsageDataConsentLoad(std::nullopt)) << "nothing stored";

    ASSERT_TRUE(saveNow(store, grantAt(at(750ms))).has_value());
    EXPECT_EQ(keys(), QStringList{consentKey}) << "a grant on empty storage writes the consent key only";
    // Compares exact bytes, which fixes the order of the members and the date in UTC. The 750 ms
    // of the saved date are gone, as the stored form holds whole seconds.
    EXPECT_EQ(raw(consentKey),
              QByteArray(R"({"granted":true,"date":"2025-01-05T10:20:30Z","epoch":1,"policyVersion":2})"));
    EXPECT_EQ(store.load(), UsageDataConsentLoad(grantAt(at())));

    ASSERT_TRUE(saveNow(store, withdrawalAt(at(1min))).has_value());
    // The withdrawal does not raise the epoch. Equal epochs are enough for it, since a tie goes to
    // the marker.
    const Stored withdrawn{.granted = false, .date = at(1min), .epoch = 1, .policyVersion = 2};
    EXPECT_EQ(stored(markerKey), withdrawn);
    EXPECT_EQ(stored(consentKey), withdrawn);
    EXPECT_EQ(store.load(), UsageDataConsentLoad(withdrawalAt(at(1min))));

    const QByteArray marker = raw(markerKey);
    ASSERT_TRUE(saveNow(store, grantAt(at(2min))).has_value());
    EXPECT_EQ(stored(consentKey), (Stored{.granted = true, .date = at(2min), .epoch = 2, .policyVersion = 2}));
    EXPECT_EQ(raw(markerKey), marker) << "a grant leaves a readable marker alone";
    EXPECT_EQ(store.load(), UsageDataConsentLoad(grantAt(at(2min))));

    // A tie goes to the marker: the record write of that withdrawal may not
    // have landed.
    put(consentKey, encoded({.granted = true, .date = at(3min), .epoch = 3, .policyVersion = 2}));
    put(markerKey, encoded({.granted = false, .date = at(4min), .epoch = 3, .policyVersion = 2}));
    EXPECT_EQ(store.load(), UsageDataConsentLoad(withdrawalAt(at(4min))));
}

// A marker that cannot be read makes the whole load fail, even beside a sound grant, because it
// might stand for a withdrawal. The next grant first rewrites it with the record's epoch 4 and
// then saves itself with 4 + 1 = 5, so the repaired marker stays below the grant.
TEST_F(SettingsFileStoreTest, AGrantRepairsAMarkerThatIsNotJson) {
    put(consentKey, encoded({.granted = true, .date = at(), .epoch = 4, .policyVersion = 2}));
    put(markerKey, QByteArray("not json"));
    EXPECT_EQ(store.load(), UsageDataConsentLoad(std::unexpected(UsageDataConsentStoreError::unreadable)));
    EXPECT_EQ(raw(markerKey), QByteArray("not json")) << "loading repairs nothing";

    ASSERT_TRUE(saveNow(store, grantAt(at(1min))).has_value());
    EXPECT_EQ(stored(markerKey), (Stored{.granted = false, .date = at(1min), .epoch = 4, .policyVersion = 2}));
    EXPECT_EQ(stored(consentKey), (Stored{.granted = true, .date = at(1min), .epoch = 5, .policyVersion = 2}));
    EXPECT_EQ(store.load(), UsageDataConsentLoad(grantAt(at(1min))));
}

// INI settings keep byte values apart from texts and numbers; only a byte
// value can hold a record.
TEST_F(SettingsFileStoreTest, ATextOrNumberUnderEitherKeyIsUnreadableAndTheNextGrantReplacesIt) {
    for (const QString& key : {consentKey, markerKey}) {
        for (const QVariant& value : {QVariant(QStringLiteral("granted")), QVariant(7)}) {
            const std::string name = key.toStdString() + " holding " + value.toString().toStdString();
            // Each of the four combinations starts from an empty file, so the bad value is the one
            // thing stored.
            QSettings(file, QSettings::IniFormat).clear();
            put(key, value);
            EXPECT_EQ(store.load(), UsageDataConsentLoad(std::unexpected(UsageDataConsentStoreError::unreadable)))
                << name;

            // The bad value must not block the user's next choice: the grant has to replace it,
            // whichever key it stands under.
            EXPECT_TRUE(saveNow(store, grantAt(at())).has_value()) << name;
            EXPECT_EQ(store.load(), UsageDataConsentLoad(grantAt(at()))) << name;
        }
    }
}

// A grant needs an epoch above the marker's, and nothing above the largest 64-bit value exists. It
// has to be refused before the first write; wrapping to a negative epoch would give a grant that
// loses to the marker.
TEST_F(SettingsFileStoreTest, AGrantOverTheLargestEpochFailsAndChangesNothing) {
    put(markerKey, encoded({.granted = false, .date = at(), .epoch = largestEpoch, .policyVersion = 2}));
    const QByteArray before = fileBytes();

    EXPECT_EQ(saveNow(store, grantAt(at(1min))),
              UsageDataConsentSave(std::unexpected(UsageDataConsentStoreError::notSaved)));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(store.load(), UsageDataConsentLoad(withdrawalAt(at())));
}

// Root may write anywhere, but no one can make a folder where a regular file
// stands: the flush fails however privileged the process.
TEST(SettingsConsentBackingTest, AFolderBlockedByARegularFileSavesNothing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // This regular file takes the name that the settings path below needs for its folder.
    QFile blocker(folder.filePath(QStringLiteral("Tessaryn")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto backing = std::make_shared<SettingsConsentBacking>(folder.filePath(QStringLiteral("Tessaryn/Morvane.conf")));

    // The failure has to show in the result of write() itself, since the store builds its notSaved
    // answer on it.
    EXPECT_FALSE(backing->write(QByteArray("{}"), consentKey));
    UserDefaultsUsageDataConsentStore store(backing);
    const auto notSaved = UsageDataConsentSave(std::unexpected(UsageDataConsentStoreError::notSaved));
    EXPECT_EQ(saveNow(store, grantAt(at())), notSaved);
    EXPECT_EQ(saveNow(store, withdrawalAt(at())), notSaved);
}

TEST(SettingsConsentBackingTest, AWriteReadsBackAsTheSameBytes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SettingsConsentBacking backing(folder.filePath(QStringLiteral("Morvane.conf")));
    EXPECT_EQ(backing.object(consentKey), std::nullopt);

    // The length is given because the text holds a zero byte, at which a constructor without a
    // length would stop: 17 bytes of JSON, a line feed, the zero and 4 letters make 23. Quotes,
    // line feed and zero are also what an INI file has to escape.
    const QByteArray bytes("{\"granted\":false}\n\0tail", 23);
    EXPECT_TRUE(backing.write(bytes, consentKey));
    const std::optional<QVariant> object = backing.object(consentKey);
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->typeId(), QMetaType::QByteArray);
    EXPECT_EQ(object->toByteArray(), bytes);
}

TEST(UserDefaultsConsentStoreTest, LoadMergesTheRecordWithTheMarker) {
    // The digit in these names is the epoch. Each record has its own minute, so the loaded date
    // tells which of the two was chosen.
    const Stored grant3{.granted = true, .date = at(1min), .epoch = 3, .policyVersion = 2};
    const Stored decline3{.granted = false, .date = at(2min), .epoch = 3, .policyVersion = 1};
    const Stored marker2{.granted = false, .date = at(3min), .epoch = 2, .policyVersion = 2};
    const Stored marker4{.granted = false, .date = at(4min), .epoch = 4, .policyVersion = 2};
    const Stored grantNoEpoch{.granted = true, .date = at(5min), .policyVersion = 2};
    const Stored markerNoEpoch{.granted = false, .date = at(6min), .policyVersion = 2};
    const Stored grantNoPolicy{.granted = true, .date = at(7min), .epoch = 1};
    struct Case {
        const char* name;
        std::optional<Stored> record;
        std::optional<Stored> marker;
        std::optional<UsageDataConsentRecord> loads;
    };
    // The marker can overrule a grant, never a record that is itself a decline: decline3 loads
    // with its own date and policy 1 although marker4 is newer. A grant of epoch 3 beats a marker
    // of 2 and loses to one of 4. Two records without epochs count as a tie, so the marker wins.
    const std::vector<Case> cases = {
        {"both empty", std::nullopt, std::nullopt, std::nullopt},
        {"record alone", grant3, std::nullopt, grantAt(at(1min))},
        {"marker alone", std::nullopt, marker2, withdrawalAt(at(3min))},
        {"a newer grant beats the marker", grant3, marker2, grantAt(at(1min))},
        {"an older grant loses", grant3, marker4, withdrawalAt(at(4min))},
        {"a record that is not granted stands", decline3, marker4,
         UsageDataConsentRecord{.granted = false, .date = at(2min), .policyVersion = 1}},
        {"without epochs the marker wins", grantNoEpoch, markerNoEpoch, withdrawalAt(at(6min))},
        {"no policy version", grantNoPolicy, std::nullopt, grantAt(at(7min), std::nullopt)},
    };
    for (const Case& test : cases) {
        auto backing = std::make_shared<MemoryBacking>();
        if (test.record) backing->values[consentKey] = encoded(*test.record);
        if (test.marker) backing->values[markerKey] = encoded(*test.marker);
        EXPECT_EQ(UserDefaultsUsageDataConsentStore(backing).load(), UsageDataConsentLoad(test.loads)) << test.name;
    }
}

// Counts attempts and not successes: a write that does not stick is tried once more, which makes
// two per key, and then the save gives up with notSaved.
TEST(UserDefaultsConsentStoreTest, WritesThatNeverStickAreTriedTwicePerKey) {
    auto backing = std::make_shared<MemoryBacking>();
    backing->failing = {consentKey, markerKey};
    UserDefaultsUsageDataConsentStore store(backing);
    const auto notSaved = UsageDataConsentSave(std::unexpected(UsageDataConsentStoreError::notSaved));

    EXPECT_EQ(saveNow(store, grantAt(at())), notSaved);
    EXPECT_EQ(backing->writes, (std::map<QString, int>{{consentKey, 2}})) << "a grant writes the consent key only";

    // Cleared so that the counts below belong to the withdrawal alone.
    backing->writes.clear();
    EXPECT_EQ(saveNow(store, withdrawalAt(at())), notSaved);
    // The consent key is tried even though both writes of the marker failed, so a withdrawal uses
    // each chance it has to land.
    EXPECT_EQ(backing->writes, (std::map<QString, int>{{consentKey, 2}, {markerKey, 2}}));
}

// The marker is written first, so a withdrawal whose record write fails
// still loads as withdrawn; a grant never writes past a marker it could not
// repair.
TEST(UserDefaultsConsentStoreTest, APartlyWrittenChangeNeverReadsAsConsent) {
    auto backing = std::make_shared<MemoryBacking>();
    UserDefaultsUsageDataConsentStore store(backing);
    ASSERT_TRUE(saveNow(store, grantAt(at())).has_value());

    // The marker lands with epoch 1 while the record still says granted with epoch 1. The tie goes
    // to the marker, so the load below gives the withdrawal although the save reported a failure.
    backing->failing = {consentKey};
    EXPECT_FALSE(saveNow(store, withdrawalAt(at(1min))).has_value());
    EXPECT_EQ(store.load(), UsageDataConsentLoad(withdrawalAt(at(1min))));

    // An unfinished JSON array, so the next grant has to repair the marker before it may write its
    // own record.
    backing->values[markerKey] = QByteArray("[");
    backing->failing = {markerKey};
    backing->writes.clear();
    EXPECT_FALSE(saveNow(store, grantAt(at(2min))).has_value());
    // The consent key is missing from the counts: after two failed repairs the grant stopped
    // without touching it.
    EXPECT_EQ(backing->writes, (std::map<QString, int>{{markerKey, 2}}));
}

TEST(UserDefaultsConsentStoreTest, ARecordWithoutAPolicyVersionIsStoredWithoutOne) {
    auto backing = std::make_shared<MemoryBacking>();
    UserDefaultsUsageDataConsentStore store(backing);
    ASSERT_TRUE(saveNow(store, grantAt(at(), std::nullopt)).has_value());
    // The member is left out altogether, not written as null or 0, and so loads as absent again.
    // The epoch is still assigned.
    EXPECT_EQ(backing->values[consentKey].toByteArray(),
              QByteArray(R"({"granted":true,"date":"2025-01-05T10:20:30Z","epoch":1})"));
    EXPECT_EQ(store.load(), UsageDataConsentLoad(grantAt(at(), std::nullopt)));
}

TEST(UserDefaultsConsentStoreTest, TheStoredFormIsReadStrictly) {
    struct Case {
        // An empty reads means that the whole text is refused; there is no partly read record.
        const char* json;
        std::optional<Stored> reads;
    };
    const Stored plain{.granted = true, .date = at(), .epoch = 1, .policyVersion = 2};
    // Member order and unknown members do not matter, and null counts as absent. Offsets are
    // converted: 11:50:30+01:30 and 05:20:30-05:00 are both 10:20:30Z. A date with a fraction,
    // without a zone, with a lower-case z or off the calendar is refused. Numbers must be whole
    // and fit 64 bits: 9223372036854775807 is read exactly, which a detour through a double would
    // not allow, and one more is refused instead of being rounded or wrapped.
    const std::vector<Case> cases = {
        {R"({"granted":true,"date":"2025-01-05T10:20:30Z","epoch":1,"policyVersion":2})", plain},
        {R"({"policyVersion":2,"epoch":1,"date":"2025-01-05T10:20:30Z","granted":true,"other":[1]})", plain},
        {R"({"granted":true,"date":"2025-01-05T11:50:30+01:30","epoch":1,"policyVersion":2})", plain},
        {R"({"granted":true,"date":"2025-01-05T05:20:30-05:00","epoch":1,"policyVersion":2})", plain},
        {R"({"granted":false,"date":"2025-01-05T10:20:30Z","epoch":null})",
         Stored{.granted = false, .date = at()}},
        {R"({"granted":true,"date":"2025-01-05T10:20:30Z","epoch":-3,"policyVersion":9223372036854775807})",
         Stored{.granted = true, .date = at(), .epoch = -3, .policyVersion = largestEpoch}},
        {R"({"granted":true,"date":"2025-01-05T10:20:30.500Z"})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30"})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30z"})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05 10:20:30Z"})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30+0100"})", std::nullopt},
        {R"({"granted":true,"date":"2025-02-30T10:20:30Z"})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T24:00:00Z"})", std::nullopt},
        {R"({"granted":true,"date":"5 January 2025"})", std::nullopt},
        {R"({"granted":"true","date":"2025-01-05T10:20:30Z"})", std::nullopt},
        {R"({"date":"2025-01-05T10:20:30Z"})", std::nullopt},
        {R"({"granted":true})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30Z","epoch":1.5})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30Z","epoch":"1"})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30Z","epoch":9223372036854775808})", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30Z","policyVersion":true})", std::nullopt},
        {R"([true])", std::nullopt},
        {"", std::nullopt},
        {R"({"granted":true,"date":"2025-01-05T10:20:30Z"} trailing)", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Stored::decode(QByteArray(test.json)), test.reads) << test.json;
    }
}

// Covers both ways to construct this store, empty and with a record. It shows no epochs or
// merging: a save replaces what was held, so a withdrawal and a later grant each load as given.
TEST(InMemoryConsentStoreTest, HoldsTheLatestRecordOfEitherKind) {
    InMemoryUsageDataConsentStore empty;
    EXPECT_EQ(empty.load(), UsageDataConsentLoad(std::nullopt));

    InMemoryUsageDataConsentStore store(grantAt(at()));
    EXPECT_EQ(store.load(), UsageDataConsentLoad(grantAt(at())));
    EXPECT_TRUE(saveNow(store, withdrawalAt(at(1min))).has_value());
    EXPECT_EQ(store.load(), UsageDataConsentLoad(withdrawalAt(at(1min))));
    EXPECT_TRUE(saveNow(store, grantAt(at(2min))).has_value());
    EXPECT_EQ(store.load(), UsageDataConsentLoad(grantAt(at(2min))));
}

}  // namespace
}  // namespace mvcore
