// The consent layer's stores share the user's settings file with the window
// frame, the launch appearance and each other. QSettings rewrites the whole
// file from what it read on every write, so a part it could not read would
// vanish with the next write of any store; these tests damage the file by
// hand and check that every store's write leaves it byte for byte.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/consent/AnalyticsInstallID.h"
#include "MVCore/consent/AnalyticsSchedule.h"
#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/consent/ConsentEvidence.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using Stored = UserDefaultsUsageDataConsentStore::Stored;

const QString consentKey = UserDefaultsUsageDataConsentStore::key();
const QString storedID = QStringLiteral("00112233445566778899aabbccddeeff");
const QString evidenceID = QStringLiteral("6f1c2b0e-3d4a-4b5c-8d6e-7f8091a2b3c4");

Date at(std::chrono::seconds extra = 0s) {
    using namespace std::chrono;
    return Date(sys_days{2025y / January / 5} + 10h + extra);
}

class FixedRandomSource final : public AnalyticsRandomSource {
public:
    std::expected<QByteArray, AnalyticsRandomFailure> randomBytes(std::size_t) override {
        return QByteArray::fromHex(storedID.toLatin1());
    }
};

// Parts of a settings file that QSettings cannot carry through a rewrite.
// Each text starts with the general section, where the stores keep their keys.
struct Damage {
    const char* name;
    QByteArray text;
};

const QByteArray generalSection = "[General]\n";

const std::vector<Damage>& damages() {
    static const std::vector<Damage> all = {
        {"a line without a key",
         generalSection + "NSWindow%20Frame%20main=0 0 900 600\nframe of the window\n"},
        {"a line in a later section", generalSection + "appearance=dark\n\n[Window]\nwidth=900\nleft over\n"},
        {"a section header left open", generalSection + "appearance=dark\n\n[Window\nwidth=900\n"},
        {"a value that does not decode", generalSection + "appearance=dark\nframe=@Variant(junk)\n"},
        {"bytes that are not UTF-8", generalSection + "appearance=dark\nname=caf\xe9\n"},
    };
    return all;
}

bool refused(const UsageDataConsentSave& saved) {
    return !saved && saved.error() == UsageDataConsentStoreError::notSaved;
}

// A write of one of the stores on the file named, and the line its key
// holds beforehand (a removal of a key that is not there writes nothing).
struct Writer {
    const char* name;
    QByteArray present;
    std::function<void(const QString& file)> write;
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"consent grant", "",
         [](const QString& file) {
             SettingsConsentBacking backing(file);
             EXPECT_TRUE(refused(UserDefaultsUsageDataConsentStore::saveThrough(
                 backing, {.granted = true, .date = at(), .policyVersion = UsageDataPolicy::version})))
                 << "a refused write is reported";
         }},
        {"consent withdrawal", "",
         [](const QString& file) {
             SettingsConsentBacking backing(file);
             EXPECT_TRUE(refused(UserDefaultsUsageDataConsentStore::saveThrough(
                 backing, {.granted = false, .date = at(), .policyVersion = UsageDataPolicy::version})));
         }},
        {"new install identifier", "",
         [](const QString& file) {
             UserDefaultsInstallIDStore installIDs(file, std::make_shared<FixedRandomSource>());
             EXPECT_EQ(installIDs.currentOrCreate(), std::nullopt)
                 << "an identifier that is not kept is not given";
         }},
        {"install identifier not valid", "com.tessaryn.morvane.analyticsInstallID=NOT-AN-ID\n",
         [](const QString& file) {
             EXPECT_EQ(UserDefaultsInstallIDStore(file, std::make_shared<FixedRandomSource>()).current(),
                       std::nullopt);
         }},
        {"install identifier removed",
         "com.tessaryn.morvane.analyticsInstallID=" + storedID.toLatin1() + "\n",
         [](const QString& file) {
             UserDefaultsInstallIDStore(file, std::make_shared<FixedRandomSource>()).remove();
         }},
        {"schedule stored", "",
         [](const QString& file) {
             UserDefaultsAnalyticsScheduleStore(file).setState({.nextEligible = at(), .attempts = 2});
         }},
        {"schedule emptied", "com.tessaryn.morvane.analyticsSchedule=@ByteArray(not json)\n",
         [](const QString& file) { UserDefaultsAnalyticsScheduleStore(file).setState({}); }},
        {"evidence identifier", "",
         [](const QString& file) { UserDefaultsConsentIDStore(file).save(evidenceID); }},
    };
    return all;
}

// The damaged text with the writer's own line first in the general section.
QByteArray fixture(const Damage& damage, const Writer& writer) {
    return generalSection + writer.present + damage.text.mid(generalSection.size());
}

class DamagedSettingsFileTest : public ::testing::Test {
protected:
    void put(const QByteArray& bytes) const {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    // As text, so that a failure shows it readably.
    std::string bytes() const {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll().toStdString();
    }

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Morvane.ini"));
};

TEST_F(DamagedSettingsFileTest, NoStoreWriteDropsWhatTheFileCouldNotRead) {
    ASSERT_TRUE(folder.isValid());
    for (const Damage& damage : damages()) {
        for (const Writer& writer : writers()) {
            SCOPED_TRACE(std::string(writer.name) + " on " + damage.name);
            const QByteArray text = fixture(damage, writer);
            put(text);
            writer.write(file);
            EXPECT_EQ(bytes(), text.toStdString());
        }
    }
}

// The application keeps one settings object on the file for its whole run;
// QSettings then answers every new object from what it read at launch and
// never reports the damage again while the file is unchanged.
TEST_F(DamagedSettingsFileTest, ASettingsObjectHeldOpenDoesNotHideTheDamage) {
    for (const Damage& damage : damages()) {
        for (const Writer& writer : writers()) {
            SCOPED_TRACE(std::string(writer.name) + " on " + damage.name);
            const QByteArray text = fixture(damage, writer);
            put(text);
            const QSettings application(file, QSettings::IniFormat);
            (void)application.allKeys();
            writer.write(file);
            EXPECT_EQ(bytes(), text.toStdString());
        }
    }
}

TEST_F(DamagedSettingsFileTest, AConsentValueThatCannotBeReadStillReadsAsUndecided) {
    struct Case {
        const char* name;
        QByteArray text;
        UsageDataConsentLoad loaded;
    };
    const QByteArray grant = Stored::encode({.granted = true, .date = at(), .epoch = 1, .policyVersion = 2});
    const std::vector<Case> cases = {
        {"a consent line without its separator",
         generalSection + "com.tessaryn.morvane.usageDataConsent @ByteArray(" + grant + ")\n", std::nullopt},
        {"a consent value that does not decode",
         generalSection + "com.tessaryn.morvane.usageDataConsent=@Variant(junk)\n",
         std::unexpected(UsageDataConsentStoreError::unreadable)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        put(test.text);
        UserDefaultsUsageDataConsentStore store(std::make_shared<SettingsConsentBacking>(file));
        EXPECT_EQ(store.load(), test.loaded);
        EXPECT_TRUE(refused(UserDefaultsUsageDataConsentStore::saveThrough(
            *store.backing(), {.granted = true, .date = at(1min), .policyVersion = 2})));
        EXPECT_EQ(store.load(), test.loaded) << "still undecided";
        EXPECT_EQ(bytes(), test.text.toStdString());
    }
}

// Whatever QSettings itself wrote reads whole, so the stores write beside it
// as before and keep its values.
TEST_F(DamagedSettingsFileTest, AFileQSettingsWroteIsWrittenAndKeepsItsValues) {
    const std::vector<std::pair<QString, QVariant>> others = {
        {QStringLiteral("NSWindow Frame main"), QStringLiteral("0 0 900 600 0 0 1920 1080 ")},
        {QStringLiteral("appearance"), QStringLiteral("dark; \"quoted\", \\ and \xc3\xa9")},
        {QStringLiteral("fullDiskAccessGranted"), true},
        {QStringLiteral("Window/geometry"), QRect(1, 2, 3, 4)},
        {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b,c")}},
        {QStringLiteral("bytes"), QByteArray("\0\x01\xff", 3)},
    };
    {
        QSettings settings(file, QSettings::IniFormat);
        for (const auto& [key, value] : others) settings.setValue(key, value);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    EXPECT_TRUE(SettingsFile::readsWhole(file));
    // Values as the file gives them back (a flag comes back as text).
    std::vector<QVariant> before;
    {
        const QSettings settings(file, QSettings::IniFormat);
        for (const auto& [key, value] : others) before.push_back(settings.value(key));
    }

    UserDefaultsUsageDataConsentStore consent(std::make_shared<SettingsConsentBacking>(file));
    EXPECT_TRUE(UserDefaultsUsageDataConsentStore::saveThrough(
                    *consent.backing(), {.granted = true, .date = at(), .policyVersion = 2})
                    .has_value());
    UserDefaultsInstallIDStore installIDs(file, std::make_shared<FixedRandomSource>());
    EXPECT_EQ(installIDs.currentOrCreate(), storedID);
    UserDefaultsAnalyticsScheduleStore schedule(file);
    schedule.setState({.nextEligible = at(), .attempts = 1});
    EXPECT_EQ(schedule.state(), (AnalyticsScheduleState{.nextEligible = at(), .attempts = 1}));
    UserDefaultsConsentIDStore evidence(file);
    evidence.save(evidenceID);
    EXPECT_EQ(evidence.load(), evidenceID);

    EXPECT_EQ(consent.load(), UsageDataConsentLoad(
                                  UsageDataConsentRecord{.granted = true, .date = at(), .policyVersion = 2}));
    const QSettings settings(file, QSettings::IniFormat);
    for (std::size_t index = 0; index < others.size(); ++index) {
        EXPECT_EQ(settings.value(others[index].first), before[index]) << others[index].first.toStdString();
    }
}

TEST_F(DamagedSettingsFileTest, AMissingFileReadsWholeAndAnUnreadableOneDoesNot) {
    EXPECT_TRUE(SettingsFile::readsWhole(file));
    EXPECT_FALSE(SettingsFile::readsWhole(folder.path())) << "a folder is no settings file";
    put("[General]\r\nappearance=dark\r\n; a note\r\n");
    EXPECT_TRUE(SettingsFile::readsWhole(file));
}

}  // namespace
}  // namespace mvcore
