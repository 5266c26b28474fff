/*
 * Drives the access model and its provider through grants, losses and scans, with a fake probe for
 * the system's answer, a fake opener for the settings pane and a scheduler whose time moves by
 * hand. A test changes the probe's status and then advances the clock, refreshes or sends an
 * activation, since the model learns of a change by probing again. The remembered grant is kept
 * apart from the current status, and the two together decide whether a denial counts as a
 * revocation. Later tests use real settings files to check what is stored and when it is written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>
#include <tuple>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/foundation/FullDiskAccess.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using testing::drainEvents;

// The status is public and can be changed while a test runs; the model sees the new value at its
// next probe. Each read is counted, which lets the tests measure polling by calls rather than by
// elapsed time.
class FakeProbe final : public FullDiskAccessProbe {
public:
    explicit FakeProbe(FullDiskAccessStatus status) : status(status) {}
    FullDiskAccessStatus currentStatus() override {
        ++probes;
        return status;
    }
    FullDiskAccessStatus status;
    int probes = 0;
};

// Records the address before answering, so a refused opening is recorded too and a test can tell
// an attempt that failed from no attempt at all.
class FakeOpener final : public SystemSettingsOpener {
public:
    explicit FakeOpener(bool opens) : opens(opens) {}
    bool open(const QUrl& pane) override {
        opened.append(pane);
        return opens;
    }
    bool opens;
    QList<QUrl> opened;
};

// A model over a fake probe and opener, polling every 2 seconds of a manual
// clock, with activations sent through an object's name change.
class AccessModelTest : public ::testing::Test {
protected:
    // A cancelled poll wakes from the event loop to end its task.
    void TearDown() override {
        // The reset comes before the drain, so that whatever the ending model leaves to the event
        // loop runs while the fixture's clock, probe and center still exist. It does nothing in
        // tests that have already released the model.
        model.reset();
        drainEvents();
    }

    // A given storedMemory takes the place of the in-memory one, and then neither the remembered
    // flag nor the memory member has any bearing on the model.
    void build(FullDiskAccessStatus status, bool remembered = false, bool paneOpens = true,
               std::shared_ptr<FullDiskAccessMemory> storedMemory = nullptr) {
        probe = std::make_shared<FakeProbe>(status);
        opener = std::make_shared<FakeOpener>(paneOpens);
        memory = std::make_shared<InMemoryFullDiskAccessMemory>(remembered);
        model = std::make_unique<LiveAccessModel>(std::make_shared<LiveAccessProvider>(probe, opener),
                                                  &center, SIGNAL(objectNameChanged(QString)),
                                                  storedMemory ? storedMemory : memory, 2.0, clock);
        // Connected after construction, so the count covers later changes and not the first
        // probe's result.
        QObject::connect(model.get(), &LiveAccessModel::changed, [this] { ++changes; });
    }
    // Qt sends objectNameChanged only when the name differs, so each activation adds a letter: x,
    // then xx, then xxx.
    void activate() { center.setObjectName(center.objectName() + QLatin1Char('x')); }
    // Probes made since the model was built (which probes once).
    int polls() const { return probe->probes - 1; }

    // Declared before the model, as are the center and the fakes, so all of them outlive it if the
    // fixture is destroyed with the model still set.
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    QObject center;
    std::shared_ptr<FakeProbe> probe;
    std::shared_ptr<FakeOpener> opener;
    std::shared_ptr<InMemoryFullDiskAccessMemory> memory;
    std::unique_ptr<LiveAccessModel> model;
    int changes = 0;
};

TEST_F(AccessModelTest, WithoutAccessItPollsEveryTwoSecondsUntilGrantedThenStopsAndRemembers) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The test keeps a share of the settings object, so it can read the stored key without waiting
    // for the file to be written.
    auto settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
    build(FullDiskAccessStatus::Denied, false, true,
          std::make_shared<UserDefaultsFullDiskAccessMemory>(settings));
    EXPECT_FALSE(model->hasFullDiskAccess());
    EXPECT_FALSE(model->wasRevoked()) << "nothing was granted before";
    EXPECT_EQ(clock->pendingCount(), 1u);

    // 1.9 seconds is short of the interval and 0.1 more reaches it, giving the first poll. The
    // next 4 seconds hold two more, which makes 3.
    clock->advance(1.9);
    EXPECT_EQ(polls(), 0);
    clock->advance(0.1);
    EXPECT_EQ(polls(), 1);
    clock->advance(4);
    EXPECT_EQ(polls(), 3);
    EXPECT_EQ(changes, 0) << "refreshes that change nothing are silent";

    probe->status = FullDiskAccessStatus::Granted;
    clock->advance(2);
    EXPECT_EQ(polls(), 4);
    EXPECT_TRUE(model->hasFullDiskAccess());
    EXPECT_EQ(model->status(), FullDiskAccessStatus::Granted);
    EXPECT_FALSE(model->showsGuide());
    EXPECT_TRUE(settings->value("com.tessaryn.morvane.fullDiskAccessWasGranted").toBool());
    drainEvents();
    EXPECT_EQ(clock->pendingCount(), 0u) << "polling stopped";
    // Ten more intervals pass, so a count still at 4 shows that no poll was left behind.
    clock->advance(20);
    EXPECT_EQ(polls(), 4);
}

TEST_F(AccessModelTest, ARememberedGrantThatIsDeniedIsARevocationUntilAcknowledged) {
    build(FullDiskAccessStatus::Denied, true);
    EXPECT_TRUE(model->wasRevoked());
    // Acknowledging clears the stored grant as well as the flag, so the same loss is not taken for
    // a new revocation when a model is next built over this memory.
    model->acknowledgeRevoked();
    EXPECT_FALSE(model->wasRevoked());
    EXPECT_FALSE(memory->wasGranted());

    // Granted and then lost again while running.
    probe->status = FullDiskAccessStatus::Granted;
    // The clock stands still in this test, so the activation alone brings the new status in. This
    // grant is remembered afresh, and that is what makes the next denial a revocation, as the
    // acknowledgement above had cleared the earlier one.
    activate();
    EXPECT_TRUE(model->hasFullDiskAccess());
    EXPECT_EQ(clock->pendingCount(), 0u);
    probe->status = FullDiskAccessStatus::Denied;
    activate();
    EXPECT_TRUE(model->wasRevoked());
    EXPECT_EQ(clock->pendingCount(), 1u) << "access is missing again, so polling restarts";
}

TEST_F(AccessModelTest, AnUnknownStatusPollsCalmlyAndIsNeverARevocation) {
    // A grant is remembered here, as in the revocation test, so the status alone makes the
    // difference: an unknown answer is no proof that access was lost.
    build(FullDiskAccessStatus::Unknown, true, false);
    EXPECT_FALSE(model->hasFullDiskAccess());
    EXPECT_EQ(model->status(), FullDiskAccessStatus::Unknown);
    EXPECT_FALSE(model->wasRevoked());

    // Five activations and one refresh probe once each with the clock at rest, which gives 6. The
    // 10 seconds that follow add five polls of the single loop, which gives 11; a loop started by
    // each activation would add far more.
    for (int i = 0; i < 5; ++i) activate();
    model->refresh();
    EXPECT_EQ(polls(), 6);
    EXPECT_EQ(clock->pendingCount(), 1u) << "activations start no further polling";
    clock->advance(10);
    EXPECT_EQ(polls(), 11) << "one probe every two seconds";

    // No pane to open: the guide shows, nothing is awaited, no error.
    model->openSystemSettings();
    EXPECT_TRUE(model->showsGuide());
    EXPECT_FALSE(model->waitingForSystemSettings());
    // The address is recorded although the opener answered false, so the attempt was made before
    // the model gave up waiting.
    EXPECT_EQ(opener->opened, QList<QUrl>{LiveAccessProvider::settingsURL()});
    model->dismissGuide();
    EXPECT_FALSE(model->showsGuide());
}

TEST_F(AccessModelTest, OpeningTheSettingsAwaitsTheGrantOrReportsAnExistingOneAtOnce) {
    build(FullDiskAccessStatus::Denied);
    model->openSystemSettings();
    EXPECT_TRUE(model->waitingForSystemSettings());
    EXPECT_TRUE(model->showsGuide());
    probe->status = FullDiskAccessStatus::Granted;
    // The running poll finds the grant, which ends the wait and closes the guide without any call
    // from the user's side.
    clock->advance(2);
    EXPECT_FALSE(model->waitingForSystemSettings());
    EXPECT_FALSE(model->showsGuide());
    EXPECT_TRUE(model->hasFullDiskAccess());

    // Already granted: the pane still opens and the answer comes at once.
    model->openSystemSettings();
    // The count includes the opening made while access was denied, so the second one went to the
    // opener too.
    EXPECT_EQ(opener->opened.size(), 2);
    EXPECT_FALSE(model->waitingForSystemSettings());
    EXPECT_FALSE(model->showsGuide());
}

TEST_F(AccessModelTest, ReleasingTheModelEndsItsPolling) {
    build(FullDiskAccessStatus::Denied);
    model.reset();
    drainEvents();
    EXPECT_EQ(clock->pendingCount(), 0u);
    clock->advance(10);
    // The one probe is from construction; ten seconds would have added five polls if the loop had
    // outlived the model.
    EXPECT_EQ(probe->probes, 1);
}

// At exit the model goes with no later turn of the event loop: its poll's
// frame, which holds the scheduler, must go with it rather than wait for a
// wake that never comes.
TEST_F(AccessModelTest, ReleasingTheModelFreesItsPollWithoutTheEventLoop) {
    build(FullDiskAccessStatus::Denied);
    clock->advance(2);
    // One share is the fixture's own, so a count above 2 means at least two further holders. The 2
    // seconds before it take the poll through a wake and back to sleep, so the release below meets
    // a poll that has already run.
    ASSERT_GT(clock.use_count(), 2) << "the model and its sleeping poll hold the scheduler";
    model.reset();
    EXPECT_EQ(clock.use_count(), 1) << "only the test holds the scheduler";
    EXPECT_EQ(clock->pendingCount(), 0u);
}

// A refresh that sees the grant changes several properties; observers hear
// of it once, when all of them hold the new state.
TEST_F(AccessModelTest, ARefreshThatChangesSeveralPropertiesNotifiesOnceWhenAllAreSet) {
    build(FullDiskAccessStatus::Denied);
    model->openSystemSettings();
    ASSERT_TRUE(model->showsGuide());
    ASSERT_TRUE(model->waitingForSystemSettings());
    std::vector<std::tuple<bool, FullDiskAccessStatus, bool, bool>> seen;
    // The observer reads all four values while the signal is being sent. A signal sent between two
    // assignments would be recorded as a mixed state, such as access granted with the guide still
    // showing. It is connected after the settings were opened, so those changes are not in the
    // list.
    QObject::connect(model.get(), &LiveAccessModel::changed, [this, &seen] {
        seen.emplace_back(model->hasFullDiskAccess(), model->status(), model->waitingForSystemSettings(),
                          model->showsGuide());
    });
    probe->status = FullDiskAccessStatus::Granted;
    model->refresh();
    EXPECT_EQ(seen, (std::vector<std::tuple<bool, FullDiskAccessStatus, bool, bool>>{
                        {true, FullDiskAccessStatus::Granted, false, false}}));
}

// Fills in just the session and the issues, the parts these tests vary; the rest of the snapshot
// keeps its defaults.
mvengine::ScanSnapshot snapshotOf(const char* session, std::vector<mvengine::ScanIssue> issues) {
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = session;
    snapshot.issues = std::move(issues);
    return snapshot;
}

TEST_F(AccessModelTest, AScanWithoutAccessThatSkippedProtectedLocationsNeedsARescanOnceGranted) {
    using mvengine::IssueKind;
    build(FullDiskAccessStatus::Denied);
    model->beginScan("s1");
    EXPECT_EQ(model->scanStartedWithAccess(), FullDiskAccessStatus::Denied);

    // Only the denied issues count, summed over the roots: 2 for r1 and 1 for r2 make 3, and the 5
    // excluded ones are left out.
    const auto own = snapshotOf("s1", {{"r1", IssueKind::PermissionDenied, 2},
                                       {"r2", IssueKind::Excluded, 5},
                                       {"r2", IssueKind::PermissionDenied, 1}});
    model->observe(&own);
    EXPECT_EQ(model->skippedProtectedCount(), 3u);
    EXPECT_TRUE(model->isLimited());

    const auto other = snapshotOf("s2", {{"r1", IssueKind::PermissionDenied, 40}});
    model->observe(&other);
    EXPECT_EQ(model->skippedProtectedCount(), 3u) << "another session's snapshot is ignored";
    // Finishing is matched by session too, so the late end of another scan cannot mark the current
    // one as finished.
    model->finishScan("s2");
    EXPECT_FALSE(model->scanFinished());

    model->finishScan("s1");
    EXPECT_TRUE(model->scanFinished());
    EXPECT_FALSE(model->needsRescan()) << "access is still missing";
    // A rescan needs three things together: a scan limited by missing access, its end, and a grant
    // seen since. The first two hold by now, so this refresh supplies the last.
    probe->status = FullDiskAccessStatus::Granted;
    model->refresh();
    EXPECT_TRUE(model->needsRescan());

    // A new scan replaces the session, its counts and the access noted at its start. It begins
    // with access, so it is not limited.
    model->beginScan("s3");
    EXPECT_FALSE(model->isLimited());
    EXPECT_FALSE(model->needsRescan());
    EXPECT_EQ(model->scanStartedWithAccess(), FullDiskAccessStatus::Granted);

    // Counts that would overflow saturate.
    const auto huge = snapshotOf("s3", {{"r1", IssueKind::PermissionDenied, ~std::uint64_t{0}},
                                        {"r2", IssueKind::PermissionDenied, 7}});
    // Plain 64-bit addition of 7 to the largest value would wrap round to 6 and report almost
    // nothing skipped.
    model->observe(&huge);
    EXPECT_EQ(model->skippedProtectedCount(), ~std::uint64_t{0});
    // A null snapshot clears what was known of the scan: the count returns to zero and the access
    // noted at its start becomes empty.
    model->observe(nullptr);
    EXPECT_EQ(model->skippedProtectedCount(), 0u);
    EXPECT_EQ(model->scanStartedWithAccess(), std::nullopt);
}

TEST(LiveAccessProviderTest, APaneThatDoesNotOpenLeavesThePendingGrantAsItWas) {
    auto probe = std::make_shared<FakeProbe>(FullDiskAccessStatus::Denied);
    auto opener = std::make_shared<FakeOpener>(true);
    LiveAccessProvider provider(probe, opener);
    int granted = 0;
    auto first = provider.openFullDiskAccessSettings([&] { ++granted; });
    EXPECT_TRUE(provider.isAwaitingGrant());

    opener->opens = false;
    // A refused opening must neither register its own callback nor displace the one already
    // waiting. This callback fails the test if the refreshes below ever run it.
    provider.openFullDiskAccessSettings([] { ADD_FAILURE() << "never registered"; });
    EXPECT_TRUE(provider.isAwaitingGrant());

    probe->status = FullDiskAccessStatus::Granted;
    provider.refresh();
    // The status is still granted at this second refresh, so a callback kept after its first run
    // would be counted twice.
    provider.refresh();
    EXPECT_EQ(granted, 1) << "the callback runs once";
    EXPECT_FALSE(provider.isAwaitingGrant());

    opener->opens = true;
    // Access is taken away again and refreshed first, so that the next opening has a grant to wait
    // for.
    probe->status = FullDiskAccessStatus::Denied;
    provider.refresh();
    auto withdrawn = provider.openFullDiskAccessSettings([] { ADD_FAILURE() << "withdrawn"; });
    withdrawn->cancel();
    EXPECT_FALSE(provider.isAwaitingGrant());
    probe->status = FullDiskAccessStatus::Granted;
    provider.refresh();
    // Shows that the refresh did see the grant, so the cancelled callback stayed silent because it
    // was withdrawn and not because nothing had changed.
    EXPECT_TRUE(provider.hasFullDiskAccess());
}

TEST(LiveAccessProviderTest, OnLinuxThereIsNoPaneToOpen) {
    EXPECT_FALSE(WorkspaceSystemSettingsOpener().open(LiveAccessProvider::settingsURL()));
    EXPECT_FALSE(UnavailableSystemSettingsOpener().open(LiveAccessProvider::settingsURL()));
    // No opener is passed, so this also checks the one the provider takes by default.
    LiveAccessProvider provider(std::make_shared<FakeProbe>(FullDiskAccessStatus::Unknown));
    provider.openFullDiskAccessSettings([] { ADD_FAILURE() << "no pane, no grant to await"; });
    EXPECT_FALSE(provider.isAwaitingGrant());
    EXPECT_EQ(LiveAccessProvider::settingsURL().toString(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
}

// Outside an application sandbox the engine's probe answers granted: the
// model built over it as the application builds it (no provider of its own)
// starts with access, remembers it, shows no guide and polls nothing.
TEST(LiveAccessModelOverTheEngine, OutsideASandboxStartsGrantedAndPollsNothing) {
    // Flatpak places this file at the root of its sandbox and snap sets these variables. In either
    // case the answer granted, which the test expects, can no longer be assumed.
    if (QFileInfo::exists(QStringLiteral("/.flatpak-info")) || !qEnvironmentVariableIsEmpty("SNAP") ||
        !qEnvironmentVariableIsEmpty("SNAP_NAME")) {
        GTEST_SKIP() << "these tests run inside an application sandbox";
    }
    const auto clock = std::make_shared<ManualScheduler>();
    const auto memory = std::make_shared<InMemoryFullDiskAccessMemory>(false);
    QObject center;
    // The memory starts without a grant, so finding one below shows that construction alone stores
    // it, with no refresh or poll.
    LiveAccessModel model(nullptr, &center, SIGNAL(objectNameChanged(QString)), memory, 2.0, clock);
    EXPECT_TRUE(model.hasFullDiskAccess());
    EXPECT_EQ(model.status(), FullDiskAccessStatus::Granted);
    EXPECT_FALSE(model.wasRevoked());
    EXPECT_FALSE(model.showsGuide());
    EXPECT_TRUE(memory->wasGranted());
    EXPECT_EQ(clock->pendingCount(), 0u) << "nothing to wait for";
}

TEST(FullDiskAccessMemoryTest, UserDefaultsKeepTheGrantUnderItsKey) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("settings.ini");
    {
        // Leaving the block destroys the memory together with its settings object, and QSettings
        // writes pending changes when it is destroyed. What follows reads through new objects.
        UserDefaultsFullDiskAccessMemory memory(std::make_shared<QSettings>(file, QSettings::IniFormat));
        EXPECT_FALSE(memory.wasGranted());
        memory.setWasGranted(true);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(settings.value("com.tessaryn.morvane.fullDiskAccessWasGranted").toBool());
    EXPECT_TRUE(UserDefaultsFullDiskAccessMemory(std::make_shared<QSettings>(file, QSettings::IniFormat))
                    .wasGranted());
}

// The settings file as it stands: a rewrite replaces it through a temporary
// file, which gives it another inode.
ino_t inodeOf(const QString& file) {
    // Zero stands for a file that cannot be examined; the caller rules it out before comparing, as
    // two failures would otherwise look like an unchanged file.
    struct stat status {};
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_ino : 0;
}

// Each scan's start refreshes access and says again that it was granted.
// Only a change of the remembered value is written: a rewrite of the
// settings file makes a temporary file and a lock file beside it, which a
// scan of the home lists and then finds gone.
TEST_F(AccessModelTest, AScanStartWithAccessLeavesTheSettingsFileAsItIs) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("settings.ini");
    auto settings = std::make_shared<QSettings>(file, QSettings::IniFormat);
    // Building with access already stores the first grant, and the sync after it puts the file on
    // disk, so there is an inode to compare with.
    build(FullDiskAccessStatus::Granted, false, true, std::make_shared<UserDefaultsFullDiskAccessMemory>(settings));
    settings->sync();
    const ino_t written = inodeOf(file);
    ASSERT_NE(written, 0u);

    model->beginScan(QStringLiteral("first"));
    activate();
    model->beginScan(QStringLiteral("second"));
    // Forces out any write still pending after the two scan starts and the activation, so an equal
    // inode cannot merely mean that the write had not happened yet.
    settings->sync();
    drainEvents();
    EXPECT_EQ(inodeOf(file), written);
    // Hidden files are listed as well, so a leftover temporary or lock file would show up whatever
    // its name.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});

    // Changes the stored value from true to false, though nothing was revoked. It also proves the
    // method: a real write does give the file another inode.
    model->acknowledgeRevoked();
    settings->sync();
    EXPECT_NE(inodeOf(file), written) << "a change is written";
    EXPECT_FALSE(settings->value("com.tessaryn.morvane.fullDiskAccessWasGranted").toBool());
}

TEST(FullDiskAccessGuideTest, HoldsItsTexts) {
    EXPECT_EQ(FullDiskAccessGuide::title(), "Turn on Full Disk Access for Morvane");
    // An assertion that ends the test, because the next check reads the step at index 2.
    ASSERT_EQ(FullDiskAccessGuide::steps().size(), 3);
    EXPECT_EQ(FullDiskAccessGuide::steps()[2],
              "Come back to Morvane. It notices the change by itself and this window closes.");
    EXPECT_EQ(FullDiskAccessGuide::closeLabel(), "Close");
}

}  // namespace
}  // namespace mvcore
