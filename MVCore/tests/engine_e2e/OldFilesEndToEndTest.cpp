// The Old Files model on the real engine: its filters in a preferences
// document that another handle also writes, a damaged document that is
// shown as the defaults and left alone, and a search of a scanned folder
// through the store with the view model the screen renders of it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/old_files_treemap/OldFilesModel.h"
#include "MVCore/old_files_treemap/OldFilesViewModel.h"
#include "MVEngine/MVEngine.h"
#include "engine_e2e/EndToEndSupport.h"
#include "preferences/PreferencesTestSupport.h"
#include "view_models/RealEngineStore.h"

namespace mvcore {
namespace old_files_end_to_end_test {

using mvengine::LocalPreferencesStore;
using mvengine::PersistenceError;
using testing::finish;
using testing::writeFile;
using Outcome = OldFilesModel::ApplyOutcome;

// A model whose filters live in a preferences document in a temporary
// folder; it never searches.
struct FiltersOnDisk {
    // The order of these members matters. Each initializer uses the ones above it: the folder
    // gives the directory, the directory the handle, and the handle the model's store. Destruction
    // runs in reverse, so the folder is removed after everything that uses it.
    QTemporaryDir folder;
    std::string directory = folder.path().toStdString();
    LocalPreferencesStore handle = LocalPreferencesStore::init(directory).value();
    testing::FinishingEngineCalls calls;
    // The settings store is the real one on the document; the cache and the finder are mocks, so
    // these tests exercise the settings alone.
    OldFilesModel model{std::make_shared<EngineOldFilesSettingsStore>(handle),
                        std::make_shared<MockOldFilesResultCache>(),
                        std::make_shared<MockOldFilesFinder>(),
                        nullptr,
                        0.25,
                        [] { return std::chrono::system_clock::now(); },
                        std::make_shared<ManualScheduler>()};

    QString documentPath() const { return folder.path() + QStringLiteral("/preferences.json"); }
    // The destructor's body runs before the members are destroyed, so work still pending settles
    // while the model and its store exist.
    ~FiltersOnDisk() { testing::settle(); }
};

// Two handles on one document stand for two windows. A save carries the revision its writer last
// read, and it is refused when the filters have changed since.
TEST(OldFilesEndToEndTest, AnotherWriterInBetweenMakesTheNextApplyAConflictShowingItsFilters) {
    FiltersOnDisk disk;
    finish(disk.model.load());
    EXPECT_EQ(disk.model.filters(), OldFilesFilters::defaults());
    // The defaults count as a fallback even though nothing went wrong; the absence of a failure
    // and a notice is what sets a missing document apart from a damaged one.
    EXPECT_TRUE(disk.model.isFallback());
    EXPECT_EQ(disk.model.loadFailure(), std::nullopt);
    EXPECT_EQ(disk.model.loadNotice(), std::nullopt) << "nothing stored yet";

    OldFilesFilters mine = OldFilesFilters::defaults();
    mine.age.days = 365;
    ASSERT_EQ(finish(disk.model.apply(mine)), Outcome{Outcome::Saved{}});
    EXPECT_FALSE(disk.model.isFallback());
    // The revision the model holds after its own save, and the one its next apply will be based
    // on.
    const std::uint64_t savedAt = disk.model.revision();

    // Another window saves on the revision it read.
    const LocalPreferencesStore other = LocalPreferencesStore::init(disk.directory).value();
    mvengine::OldFilesSettings theirs = mvengine::defaultOldFilesSettings();
    theirs.ageDays = 90;
    theirs.roots = {"/srv/archive"};
    // The other handle reads the current revision right before saving, so its write is accepted
    // and the document moves past savedAt.
    ASSERT_TRUE(other.saveOldFilesSettings(other.loadOldFilesSettings()->revision, theirs).has_value());

    OldFilesFilters edit = mine;
    edit.age.days = 30;
    // The model still works from savedAt, so the save is refused and the other window's 90 days
    // and root are not overwritten.
    EXPECT_EQ(finish(disk.model.apply(edit)), Outcome{Outcome::NotSaved{PersistenceError::Conflict}});
    // After a conflict the model shows what is stored and drops the edit: 90 days, not 30.
    EXPECT_EQ(disk.model.filters(), OldFilesFilters::fromEngine(theirs));
    EXPECT_GT(disk.model.revision(), savedAt);
    EXPECT_EQ(
        disk.model.saveNotice(),
        QStringLiteral("Settings changed elsewhere - your edit was not saved, showing the saved values."));

    // The conflict also brought the model the new revision, so the very same edit goes through the
    // second time.
    EXPECT_EQ(finish(disk.model.apply(edit)), Outcome{Outcome::Saved{}}) << "on the revision just read";
    EXPECT_EQ(other.loadOldFilesSettings()->settings, edit.engineSettings());
}

// The filters share the preferences document with the time a completed scan
// writes: the first Apply after a scan is saved, the scan after it starts on
// the revision the save left, and only a change of the filters themselves
// by another writer refuses an edit.
TEST(OldFilesEndToEndTest, TheFirstApplyAfterAScanIsSavedAndAnotherWritersFiltersStillRefuseIt) {
    testing::RealEngineStore fixture;
    const QString root = fixture.fixtureFolder(QStringLiteral("scanned"), 64 * 1024);
    fixture.saveScope({root});
    LiveAppStore& store = *fixture.app;
    OldFilesModel& model = store.oldFiles();

    // The screen opens: the filters are read once.
    finish(store.loadOldFilesIfNeeded());
    // Taken before the scan, to show later that the scan moved the document on without the filters
    // being read again.
    const std::uint64_t loadedAt = model.revision();
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    // The scan's time is written after the scan itself has ended, so this waits until the
    // preferences are no longer busy; the other handle could otherwise read the document too
    // early.
    fixture.runWhile([&] { return store.sectionsSession().has_value() || store.preferences()->isBusy(); });
    // A separate handle, so the checks see what is in the document and not what the store holds in
    // memory.
    const LocalPreferencesStore other = fixture.folders.otherHandle();
    ASSERT_TRUE(other.load()->preferences.lastScanSecs.has_value()) << "the scan wrote its time";
    ASSERT_GT(other.load()->revision, loadedAt) << "so the document moved on under the filters";

    OldFilesFilters olderThan = model.filters();
    olderThan.age.days = 30;
    // Saved although the revision has grown since loadedAt: the scan changed its own time in the
    // document and left the filters as they were.
    EXPECT_EQ(finish(model.apply(olderThan)), Outcome{Outcome::Saved{}});
    EXPECT_EQ(model.saveNotice(), std::nullopt);
    EXPECT_EQ(model.filters(), olderThan);
    EXPECT_EQ(other.loadOldFilesSettings()->settings, olderThan.engineSettings());

    // The settings saw the filters' save: the next scan starts on the
    // revision it left, not refused as a conflict.
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value())
        << store.errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()))
        << store.errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(store.preferences()->snapshot().has_value());
    fixture.runWhile([&] { return store.sectionsSession().has_value() || store.preferences()->isBusy(); });

    // Another window changes the filters themselves.
    mvengine::OldFilesSettings theirs = *olderThan.engineSettings();
    theirs.ageDays = 90;
    ASSERT_TRUE(other.saveOldFilesSettings(other.loadOldFilesSettings()->revision, theirs).has_value());
    OldFilesFilters edit = olderThan;
    edit.age.days = 365;
    // This time the stored filters differ from those the model last saw, so the edit to 365 days
    // is refused, unlike the apply after the scan.
    EXPECT_EQ(finish(model.apply(edit)), Outcome{Outcome::NotSaved{PersistenceError::Conflict}});
    EXPECT_EQ(
        model.saveNotice(),
        QStringLiteral("Settings changed elsewhere - your edit was not saved, showing the saved values."));
    EXPECT_EQ(model.filters(), OldFilesFilters::fromEngine(theirs));
    // The refused apply wrote nothing: the document still holds the other window's 90 days.
    EXPECT_EQ(other.loadOldFilesSettings()->settings, theirs);
}

// Both a load and an apply are tried on the damaged document, and neither may change it, since its
// contents might still be recovered by hand.
TEST(OldFilesEndToEndTest, ADamagedDocumentShowsTheDefaultsAndIsLeftUntouched) {
    FiltersOnDisk disk;
    // Ends right after a key, before its value, so it cannot be parsed as JSON.
    const QByteArray damaged = QByteArrayLiteral("{\"schema_version\": 1, \"revision\": ");
    {
        // The block closes the file, so the bytes are written out before the model reads them.
        QFile file(disk.documentPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(damaged), damaged.size());
        // Owner-only, as the store keeps its files: anything else is refused
        // as unsafe before it is read.
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    finish(disk.model.load());
    EXPECT_EQ(disk.model.filters(), OldFilesFilters::defaults());
    // Reported as corrupted, while a document that does not exist yet gives the same defaults
    // without a failure.
    EXPECT_EQ(disk.model.loadReport(), mvengine::OldFilesLoadReport(mvengine::OldFilesLoadReportCorrupted{}));
    EXPECT_TRUE(disk.model.isFallback());
    EXPECT_EQ(
        disk.model.loadNotice(),
        QStringLiteral("Your saved Old Files settings could not be read, so the defaults are shown. The "
                       "file was left untouched."));

    OldFilesFilters edit = OldFilesFilters::defaults();
    edit.age.days = 30;
    EXPECT_EQ(finish(disk.model.apply(edit)), Outcome{Outcome::NotSaved{PersistenceError::Corrupt}});
    // Unlike after a conflict, there are no stored filters to show instead, so the model keeps the
    // edit in memory.
    EXPECT_EQ(disk.model.filters(), edit) << "held for this run only";
    EXPECT_EQ(
        disk.model.saveNotice(),
        QStringLiteral("Your Old Files settings could not be saved - the change applies only until Morvane "
                       "quits."));

    QFile file(disk.documentPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares every byte, so a rewrite with repaired or default contents would fail here.
    EXPECT_EQ(file.readAll(), damaged);
}

void setUsedAndModified(const QString& path, const QDateTime& at) {
    QFile file(path);
    // Opened for reading and writing because WriteOnly alone would truncate the file, and its size
    // is what the test depends on.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
    // Both times are set, so the file is equally old whether its last use or its last change is
    // counted.
    ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileAccessTime));
}

// Two files of the same age on either side of the minimum size show that the size decides between
// them; the result is then followed from the cache to the values the screen shows.
TEST(OldFilesEndToEndTest, AScannedFolderGivesItsLargeFileThatWasNotUsedForLong) {
    testing::RealEngineStore fixture;
    const QString root = fixture.folders.folder(QStringLiteral("archive"));
    const QString large = root + QStringLiteral("/large.bin");
    const QString small = root + QStringLiteral("/small.bin");
    writeFile(large, 25 * 1024 * 1024);
    writeFile(small, 10 * 1024 * 1024);
    const QDateTime twoYearsAgo = QDateTime::currentDateTimeUtc().addYears(-2);
    // Done after the files are written, since writing sets the modification time to the present.
    setUsedAndModified(large, twoYearsAgo);
    setUsedAndModified(small, twoYearsAgo);
    if (HasFatalFailure()) return;
    fixture.saveScope({root});

    LiveAppStore& store = *fixture.app;
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));

    store.searchOldFiles();
    // A search may wait in the queue before it runs, so both states are waited for; isRefreshing
    // alone could be false before the start.
    fixture.runWhile([&] { return store.oldFilesContext().searchQueued || store.oldFiles().isRefreshing(); },
                     4000);
    ASSERT_EQ(store.oldFiles().phase(), OldFilesModel::Phase(OldFilesModel::Phases::Idle{}));
    const std::optional<OldFilesCachedResult>& cached = store.oldFiles().cached();
    ASSERT_TRUE(cached.has_value());
    ASSERT_EQ(cached->result.rows.size(), 1u) << "the 10 MiB file is below the 20 MiB minimum";
    EXPECT_EQ(cached->result.rows.front().displayPath, large.toStdString());
    // Two years are 730 or 731 days; the lower bound of 700 leaves room for rounding.
    EXPECT_GE(cached->result.rows.front().ageDays, 700u);
    EXPECT_EQ(cached->result.health, OldFilesScanHealth::healthy());
    EXPECT_EQ(cached->scope, (OldFilesScanScope{OldFilesScanScope::Folders{{root}}}));
    // The cached result names the session it was found in, which must be the scan that just
    // completed.
    EXPECT_EQ(cached->sessionID, store.state().snapshot().value().sessionId);

    // What the screen renders of it, built as the screen builds it.
    const OldFilesViewModel view(store.oldFiles(), store.oldFilesContext(),
                                 store.tableSorts().sort(ResultTable::oldFiles), std::nullopt, store.home());
    EXPECT_EQ(view.phase, OldFilesPhase::results);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows.front().name, QStringLiteral("large.bin"));
    // The two must agree: a row has a source for its date exactly when the date is known. The
    // check holds for either case and does not require a known date.
    EXPECT_EQ(view.rows.front().dateSource.has_value(), view.rows.front().date != QStringLiteral("Unknown"));
    EXPECT_TRUE(view.canRefresh);
    EXPECT_TRUE(view.statusText.startsWith(QStringLiteral("Scanned "))) << view.statusText.toStdString();
    EXPECT_EQ(view.stateView, std::nullopt);
    // Banners as such are allowed here; what must not appear is one that asks the user to act.
    for (const OldFilesBanner& banner : view.banners) {
        // A complete, current search: no coverage or freshness banner.
        EXPECT_EQ(banner.action, std::nullopt) << banner.title.toStdString();
    }
    // One row found, so the badge is 1; the 10 MiB file does not count.
    EXPECT_EQ(OldFilesViewModel::badge(store.oldFiles(), store.oldFilesContext()), QStringLiteral("1"));
}

}  // namespace old_files_end_to_end_test
}  // namespace mvcore
