/*
 * Drives the preferences repository against a temporary store, running its coroutines to
 * completion with finish and then looking at both the returned value and the store. The store
 * counts its opens, can refuse some of them and hands out the saved document, so the tests can see
 * effects that the results alone would hide. Saves name the revision they were based on: an
 * untouched store reads as revision 0, an accepted save moves it on, and a save naming an older
 * revision gets Conflict. Two tests work without the temporary store: one on a hand-written
 * repository, the other on the production engine.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>

#include "MVCore/preferences/PreferencesRepository.h"
#include "PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::PersistenceError;
using testing::finish;
using testing::FinishingEngineCalls;
using testing::TemporaryStore;

TEST(PreferencesRepositoryTest, TwoFirstLoadsTogetherOpenTheStoreOnce) {
    TemporaryStore store;
    // A QCoro task starts running when it is called, not when it is awaited. Both loads are
    // therefore requested before the first one is finished below; awaiting them one after the
    // other would not test the overlap.
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> first = store.repository()->load();
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> second = store.repository()->load();
    const auto firstLoaded = finish(std::move(first));
    const auto secondLoaded = finish(std::move(second));
    ASSERT_TRUE(firstLoaded.has_value());
    ASSERT_TRUE(secondLoaded.has_value());
    EXPECT_EQ(*firstLoaded, *secondLoaded);
    // A repository that opened the store for each load would show 2 here.
    EXPECT_EQ(store.opens, 1);
}

TEST(PreferencesRepositoryTest, AFailedOpenIsTriedAgainByTheNextLoad) {
    FinishingEngineCalls calls;
    TemporaryStore store;
    // Just the first open is refused, so the second load can succeed. The counter includes the
    // refused attempt, which is why two opens are expected at the end: one failed, one good.
    store.refusedOpens = 1;
    const auto refused = finish(store.repository()->load());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), PreferencesError(PersistenceError::Unavailable));

    const auto loaded = finish(store.repository()->load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->revision, 0u);
    EXPECT_EQ(store.opens, 2);
}

TEST(PreferencesRepositoryTest, AStaleRevisionConflictsAndLeavesTheDocumentAsItWas) {
    FinishingEngineCalls calls;
    TemporaryStore store;
    mvengine::Preferences preferences;
    preferences.theme = "dark";
    // Revision 0 is the right base for a store that has never been saved to, and the accepted save
    // moves it to 1.
    const auto saved = finish(store.repository()->save(0, preferences));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->revision, 1u);
    // Raw bytes are kept instead of parsed preferences, so a refused save that merely rewrote the
    // document differently would also be noticed.
    const QByteArray before = store.documentBytes();

    preferences.theme = "system";
    // The base is 0 again although the store is now at 1. Nothing of the new theme may reach the
    // document.
    const auto stale = finish(store.repository()->save(0, preferences));
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error(), PreferencesError(PersistenceError::Conflict));
    EXPECT_EQ(store.documentBytes(), before);
}

// The Old Files filters share the document's revision: a filter save makes
// a preferences save based on the earlier read stale, and the other way
// round.
TEST(PreferencesRepositoryTest, OldFilesFiltersAndPreferencesShareOneRevision) {
    FinishingEngineCalls calls;
    TemporaryStore store;
    // Built on the store's own provider, so that filters and preferences work on one opened
    // storage and one document.
    RepositoryOldFilesSettingsStore oldFiles(store.provider());
    const auto read = finish(store.repository()->load());
    ASSERT_TRUE(read.has_value());

    mvengine::OldFilesSettings filters;
    filters.ageDays = 365;
    // This save uses up read->revision: from here on that number is stale for filters and
    // preferences alike.
    const auto filtersSaved = finish(oldFiles.save(read->revision, filters));
    ASSERT_TRUE(filtersSaved.has_value());
    EXPECT_EQ(filtersSaved->settings.ageDays, 365u);

    const auto stale = finish(store.repository()->save(read->revision, read->preferences));
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error(), PreferencesError(PersistenceError::Conflict));

    // Read before the refused filter save below, so that comparing revisions afterwards shows that
    // the refusal did not move the shared revision.
    const auto current = finish(store.repository()->load());
    ASSERT_TRUE(current.has_value());
    const auto staleFilters = finish(oldFiles.save(read->revision, filters));
    ASSERT_FALSE(staleFilters.has_value());
    EXPECT_EQ(staleFilters.error(), PreferencesError(PersistenceError::Conflict));
    const auto loadedFilters = finish(oldFiles.load());
    ASSERT_TRUE(loadedFilters.has_value());
    EXPECT_EQ(loadedFilters->revision, current->revision);
    EXPECT_EQ(store.opens, 1) << "both go through the one provider";
}

TEST(PreferencesRepositoryTest, TheLanguageIsMergedCaseForCase) {
    FinishingEngineCalls calls;
    TemporaryStore store;
    // Each call needs the current revision: 0 for the new store, then the one returned by the
    // French save. Passing 0 twice would end in a conflict before the clearing of the language is
    // tested.
    const auto french = finish(store.repository()->setAppLanguage(0, AppTextLanguage::fr));
    ASSERT_TRUE(french.has_value());
    EXPECT_EQ(store.stored().preferences.appLanguage, mvengine::SavedAppLanguage::Fr);
    // No language is a value of its own: it has to clear the stored choice, not leave Fr in place.
    const auto none = finish(store.repository()->setAppLanguage(french->revision, std::nullopt));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(store.stored().preferences.appLanguage, std::nullopt);
}

// A repository that keeps the protocol's default for saved-scope starts.
class MinimalRepository final : public LivePreferencesRepository {
public:
    // These overrides give fixed answers to make the class complete. beginScan is deliberately not
    // among them, so a call to it reaches the inherited version.
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> load() override { co_return mvengine::PreferencesSnapshot{}; }
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> save(std::uint64_t,
                                                                       mvengine::Preferences) override {
        co_return mvengine::PreferencesSnapshot{};
    }
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> setAppLanguage(
        std::uint64_t, std::optional<AppTextLanguage>) override {
        co_return mvengine::PreferencesSnapshot{};
    }
    QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> remember(QString, ChosenLocation) override {
        co_return std::unexpected(PreferencesError(PersistenceError::Unavailable));
    }
    QCoro::Task<mvengine::LocationValidity> revalidate(mvengine::RememberedLocation, ChosenLocation) override {
        co_return mvengine::LocationValidity::Unavailable;
    }
};

TEST(PreferencesRepositoryTest, ARepositoryWithoutSavedScopeSupportRefusesEveryScanStart) {
    MinimalRepository repository;
    const auto begun = finish(repository.beginScan(mvengine::Engine(), 3, QStringLiteral("session"), {}));
    ASSERT_FALSE(begun.has_value());
    // The refusal is a SavedScanError, where the other tests here expect a PersistenceError;
    // PreferencesError carries both kinds.
    EXPECT_EQ(begun.error(), PreferencesError(mvengine::SavedScanError::SessionRejected));
}

TEST(PreferencesRepositoryTest, TheProductionRepositoryOpensItsStoreInTheEnginesDomainLater) {
    const LiveEngine live = LiveEngine::production();
    EXPECT_TRUE(live.engine.recordsLastScan());
    const EnginePreferencesRepository first = live.preferencesRepository();
    const EnginePreferencesRepository second = live.preferencesRepository();
    // The lifecycle can be asked for before the storage is open, and it must hold a value before
    // it is dereferenced in the next check.
    ASSERT_TRUE(first.provider()->lifecycle().has_value());
    EXPECT_EQ(*first.provider()->lifecycle(), live.engine.lifecycleDomain());
    EXPECT_NE(first.provider(), second.provider()) << "each call makes a provider of its own";
    // Asks for storage that is already open. Neither provider has served a load or save yet, so an
    // error is the expected answer.
    const auto opened = finish(first.provider()->openedStorage());
    EXPECT_FALSE(opened.has_value()) << "nothing is opened before first use";
}

// The location functions never touch the provider: they work before any
// store exists, and a revalidation answers a verdict, never an error. A
// scan folder must be a folder; an exclusion may be a file.
TEST(PreferencesRepositoryTest, RememberedLocationsNeedNoStore) {
    FinishingEngineCalls calls;
    TemporaryStore store;
    const QString folder = store.folder(QStringLiteral("chosen"));
    const auto remembered = finish(store.repository()->remember(folder, ChosenLocation::scanFolder));
    ASSERT_TRUE(remembered.has_value());
    EXPECT_TRUE(remembered->directory);
    const mvengine::LocationValidity validity = finish(store.repository()->revalidate(*remembered, ChosenLocation::scanFolder));
    // Which of the two verdicts comes back depends on whether the file system can prove the
    // folder's identity. Any other verdict, such as Replaced, is a failure for a folder nobody
    // touched.
    EXPECT_TRUE(validity == mvengine::LocationValidity::UnchangedCandidate ||
                validity == mvengine::LocationValidity::RevalidationRequired);
    const QString file = store.file(QStringLiteral("notes.txt"));
    const auto excluded = finish(store.repository()->remember(file, ChosenLocation::exclusion));
    ASSERT_TRUE(excluded.has_value());
    EXPECT_FALSE(excluded->directory);
    // The same file was accepted as an exclusion just above, so the refusal comes from the
    // intended use and not from the path.
    EXPECT_EQ(finish(store.repository()->remember(file, ChosenLocation::scanFolder)),
              std::unexpected(PreferencesError(PersistenceError::LocationNotAFolder)));
    // A missing path is reported as unavailable for both uses; for a scan folder it must not turn
    // into LocationNotAFolder.
    for (const ChosenLocation chosen : {ChosenLocation::scanFolder, ChosenLocation::exclusion}) {
        const auto missing =
            finish(store.repository()->remember(store.path(QStringLiteral("absent")), chosen));
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error(), PreferencesError(PersistenceError::LocationUnavailable));
    }
    // Five remember calls and one revalidate have run by now, without a single open.
    EXPECT_EQ(store.opens, 0);
}

}  // namespace
}  // namespace mvcore
