#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/foundation/PathText.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::PersistenceError;
using testing::finish;
using testing::FinishingEngineCalls;
using testing::TemporaryStore;

// Answers every choice with `answer`, recording the requests; `whileOpen`
// runs while the panel is open.
class RecordingPicker final : public FolderPicking {
public:
    std::vector<FolderPickerRequest> requests;
    FolderPickerOutcome answer = FolderPickerCancelled{};
    std::function<void()> whileOpen;

    QCoro::Task<FolderPickerOutcome> pick(FolderPickerRequest request) override {
        requests.push_back(request);
        if (whileOpen) whileOpen();
        co_return FolderPickerOutcome(answer);  // a copy: co_return moves from lvalues
    }
};

struct PickerFixture {
    FinishingEngineCalls calls;
    TemporaryStore store;
    LivePreferencesController controller{store.repository()};
    std::shared_ptr<RecordingPicker> picker = std::make_shared<RecordingPicker>();

    PickerFixture() { finish(controller.reload()); }

    std::expected<LivePreferencesController::PickerCapture, PersistenceError> capture() {
        return finish(controller.captureOriginalPicker(store.domain()));
    }
    std::vector<std::string> storedRoots() const {
        std::vector<std::string> paths;
        for (const auto& root : store.stored().preferences.roots) paths.push_back(root.path);
        return paths;
    }
    static std::string canonical(const QString& path) { return QFileInfo(path).canonicalFilePath().toStdString(); }
};

TEST(PreferencesPickerTest, NoCaptureAndNoPanelWhileAScanRunsOrSettingsLoad) {
    PickerFixture fixture;
    fixture.controller.setScanActive(true);
    EXPECT_EQ(fixture.capture().error(), PersistenceError::Unavailable);
    EXPECT_EQ(finish(fixture.controller.chooseScanFolders(fixture.picker)), FolderPickerOutcome(FolderPickerCancelled{}));
    fixture.controller.setScanActive(false);

    QCoro::Task<> loading = fixture.controller.reload();
    ASSERT_TRUE(std::holds_alternative<PreferencesLoading>(fixture.controller.phase()));
    QCoro::Task<std::expected<LivePreferencesController::PickerCapture, PersistenceError>> capture =
        fixture.controller.captureOriginalPicker(fixture.store.domain());
    QCoro::Task<FolderPickerOutcome> choice = fixture.controller.chooseExclusions(fixture.picker);
    EXPECT_EQ(finish(std::move(capture)).error(), PersistenceError::Unavailable);
    EXPECT_EQ(finish(std::move(choice)), FolderPickerOutcome(FolderPickerCancelled{}));
    finish(std::move(loading));
    EXPECT_TRUE(fixture.picker->requests.empty());
}

TEST(PreferencesPickerTest, ACaptureNeedsTheEngineBackedRepository) {
    FinishingEngineCalls calls;
    TemporaryStore store;
    // Loads without the engine, saves through it.
    struct Loaded final : LivePreferencesRepository {
        std::shared_ptr<LivePreferencesRepository> inner;
        QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> load() override {
            co_return mvengine::PreferencesSnapshot{};
        }
        QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> save(std::uint64_t r,
                                                                           mvengine::Preferences p) override {
            return inner->save(r, std::move(p));
        }
        QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> setAppLanguage(
            std::uint64_t r, std::optional<AppTextLanguage> l) override {
            return inner->setAppLanguage(r, l);
        }
        QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> remember(QString p,
                                                                              ChosenLocation c) override {
            return inner->remember(std::move(p), c);
        }
        QCoro::Task<mvengine::LocationValidity> revalidate(mvengine::RememberedLocation l,
                                                           ChosenLocation kept) override {
            return inner->revalidate(std::move(l), kept);
        }
    };
    auto other = std::make_shared<Loaded>();
    other->inner = store.repository();
    LivePreferencesController notEngineBacked(other);
    finish(notEngineBacked.reload());
    ASSERT_TRUE(notEngineBacked.canEdit());
    EXPECT_EQ(finish(notEngineBacked.captureOriginalPicker(store.domain())).error(), PersistenceError::Unavailable);
    EXPECT_EQ(store.opens, 0);
}

TEST(PreferencesPickerTest, AnAdmittedChoiceIsCommittedAndPublishedOnce) {
    PickerFixture fixture;
    const QString a = fixture.store.folder(QStringLiteral("a"));
    const QString link = fixture.store.path(QStringLiteral("a-link"));
    ASSERT_TRUE(QFile::link(a, link));
    const auto capture = fixture.capture();
    ASSERT_TRUE(capture.has_value());
    EXPECT_TRUE(fixture.controller.acceptsOriginalPicker(*capture));

    const auto receipt = finish(fixture.controller.commitOriginalPicker(*capture, {a, link}));
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesSaving{}));
    ASSERT_TRUE(fixture.controller.publishOriginalPicker(*receipt).has_value());
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
    EXPECT_EQ(fixture.controller.snapshot(), receipt->saved);
    EXPECT_EQ(fixture.storedRoots(), std::vector<std::string>{PickerFixture::canonical(a)}) << "one root for both";
    EXPECT_EQ(fixture.store.stored().preferences.scanMode, "custom_folders");

    EXPECT_EQ(fixture.controller.publishOriginalPicker(*receipt).error(), PersistenceError::Conflict);
    const std::uint64_t epoch = fixture.controller.pickerEpoch();
    fixture.controller.rejectOriginalPicker(*receipt);
    EXPECT_EQ(fixture.controller.pickerEpoch(), epoch) << "a stale receipt changes nothing";
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
}

// Any edit while the panel is open, even one that changes nothing, makes
// the capture stale.
TEST(PreferencesPickerTest, AnEditWhileThePanelIsOpenRefusesTheCommit) {
    PickerFixture fixture;
    const QString a = fixture.store.folder(QStringLiteral("a"));
    const auto capture = fixture.capture();
    ASSERT_TRUE(capture.has_value());
    fixture.picker->answer = FolderPickerChosen{{a}};
    fixture.picker->whileOpen = [&fixture] { finish(fixture.controller.setTheme(ThemePreference::light)); };

    const FolderPickerOutcome outcome = finish(fixture.picker->pick(FolderPickerRequest(FolderPickerPurpose::scanFolders, {})));
    ASSERT_TRUE(std::holds_alternative<FolderPickerChosen>(outcome));
    EXPECT_FALSE(fixture.controller.acceptsOriginalPicker(*capture));
    const std::uint64_t revision = fixture.controller.snapshot()->revision;
    EXPECT_EQ(finish(fixture.controller.commitOriginalPicker(*capture, {a})).error(), PersistenceError::Conflict);
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
    EXPECT_EQ(fixture.store.stored().revision, revision);
    EXPECT_TRUE(fixture.storedRoots().empty());
}

TEST(PreferencesPickerTest, AGenerationChangeDuringTheTransactionFailsConflictAfterTheWrite) {
    PickerFixture fixture;
    const QString a = fixture.store.folder(QStringLiteral("a"));
    const auto capture = fixture.capture();
    ASSERT_TRUE(capture.has_value());
    fixture.calls.afterCall = [&fixture] {
        const auto drain = fixture.store.domain().beginDrain();
        ASSERT_TRUE(drain.has_value());
        ASSERT_TRUE(fixture.store.domain().resumeAdmission(*drain).has_value());
    };

    const auto receipt = finish(fixture.controller.commitOriginalPicker(*capture, {a}));
    fixture.calls.afterCall = nullptr;
    ASSERT_FALSE(receipt.has_value());
    EXPECT_EQ(receipt.error(), PersistenceError::Conflict);
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesFailed{PreferencesFailure::conflict}));
    EXPECT_TRUE(fixture.controller.snapshot().has_value()) << "a picker failure keeps the snapshot";
    EXPECT_EQ(fixture.storedRoots(), std::vector<std::string>{PickerFixture::canonical(a)});
    EXPECT_EQ(message(PreferencesFailure::conflict),
              QStringLiteral("Settings changed elsewhere. Reload before making another change."));
}

// The transaction refuses a file as a scan folder before it writes: the
// choice is refused, and the settings stay ready as they were.
TEST(PreferencesPickerTest, ACommittedFileIsRefusedAndLeavesTheRoots) {
    PickerFixture fixture;
    const QString file = fixture.store.file(QStringLiteral("notes.txt"));
    const auto capture = fixture.capture();
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(finish(fixture.controller.commitOriginalPicker(*capture, {file})),
              std::unexpected(PersistenceError::LocationNotAFolder));
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
    EXPECT_TRUE(fixture.controller.snapshot().has_value());
    EXPECT_EQ(fixture.controller.locationRefusal(), FolderPickerPolicy::notAFolderMessage());
    EXPECT_EQ(fixture.store.documentBytes(), QByteArrayLiteral("<missing>"));
}

TEST(PreferencesPickerTest, ChosenScanFoldersAreFilteredAndRemembered) {
    PickerFixture fixture;
    const QString a = fixture.store.folder(QStringLiteral("a"));
    fixture.picker->answer = FolderPickerChosen{{a, QString(), a}};
    const FolderPickerOutcome outcome = finish(fixture.controller.chooseScanFolders(fixture.picker));
    EXPECT_EQ(outcome, FolderPickerOutcome(FolderPickerChosen{{a}}));
    ASSERT_EQ(fixture.picker->requests.size(), 1u);
    EXPECT_EQ(fixture.picker->requests[0], FolderPickerRequest(FolderPickerPurpose::scanFolders, {}));
    EXPECT_EQ(fixture.storedRoots(), std::vector<std::string>{PickerFixture::canonical(a)});
}

// The roads by which a choice reaches the settings: the exclusions and the
// scan folders as the document stands when the panel closes, and the scan
// folders admitted by a capture made before it opened. `meanwhile` runs
// while the panel is open.
struct Road {
    const char* name;
    std::function<void(PickerFixture&, const QString&, const std::function<void()>&, PersistenceError)> choose;
    bool scanFolder = true;
};

std::vector<Road> choiceRoads() {
    return {
        {"an exclusion",
         [](PickerFixture& fixture, const QString& chosen, const std::function<void()>& meanwhile,
            PersistenceError) {
             fixture.picker->answer = FolderPickerChosen{{chosen}};
             fixture.picker->whileOpen = meanwhile;
             EXPECT_EQ(finish(fixture.controller.chooseExclusions(fixture.picker)),
                       FolderPickerOutcome(FolderPickerChosen{{chosen}}));
         },
         false},
        {"a scan folder",
         [](PickerFixture& fixture, const QString& chosen, const std::function<void()>& meanwhile,
            PersistenceError) {
             fixture.picker->answer = FolderPickerChosen{{chosen}};
             fixture.picker->whileOpen = meanwhile;
             EXPECT_EQ(finish(fixture.controller.chooseScanFolders(fixture.picker)),
                       FolderPickerOutcome(FolderPickerChosen{{chosen}}));
         }},
        {"an admitted scan folder",
         [](PickerFixture& fixture, const QString& chosen, const std::function<void()>& meanwhile,
            PersistenceError refused) {
             const auto capture = fixture.capture();
             ASSERT_TRUE(capture.has_value());
             if (meanwhile) meanwhile();
             EXPECT_EQ(finish(fixture.controller.commitOriginalPicker(*capture, {chosen})),
                       std::unexpected(refused));
         }},
    };
}

// Which roads refuse a choice: every one, those of scan folders alone (an
// exclusion keeping what it names), or the exclusion's alone.
enum class Refusing : std::uint8_t { everyRoad, scanFolderRoads, exclusionRoad };

// Runs a choice as it comes, or in a setting the test makes around it.
using AroundChoice = std::function<void(const std::function<void()>& choose)>;

// A choice the engine refuses for itself is refused alone, whichever road it
// took: nothing is saved, the controller stays ready with the snapshot it
// had and says why, and the next choice is saved as usual and clears the
// reason. `prepare` makes the folder to choose; `meanwhile` changes it while
// the panel is open; `around`, when given, runs each choice.
void expectRefusedAloneOnEveryRoad(const std::function<QString(PickerFixture&)>& prepare,
                                   const std::function<void(const QString&)>& meanwhile,
                                   const QString& reason, PersistenceError refused,
                                   Refusing refusing = Refusing::everyRoad,
                                   const AroundChoice& around = nullptr) {
    for (const Road& road : choiceRoads()) {
        if (refusing == Refusing::scanFolderRoads && !road.scanFolder) continue;
        if (refusing == Refusing::exclusionRoad && road.scanFolder) continue;
        SCOPED_TRACE(road.name);
        PickerFixture fixture;
        const QString chosen = prepare(fixture);
        const QString kept = fixture.store.folder(QStringLiteral("kept"));
        finish(fixture.controller.addExclusions({kept}));
        ASSERT_TRUE(fixture.controller.snapshot().has_value());
        const mvengine::PreferencesSnapshot before = *fixture.controller.snapshot();
        const QByteArray stored = fixture.store.documentBytes();

        const auto choose = [&] {
            road.choose(fixture, chosen,
                        meanwhile ? std::function<void()>([&] { meanwhile(chosen); }) : nullptr, refused);
        };
        if (around) {
            around(choose);
        } else {
            choose();
        }
        EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
        EXPECT_EQ(fixture.controller.snapshot(), std::optional(before));
        EXPECT_TRUE(fixture.controller.canEdit());
        EXPECT_EQ(fixture.controller.locationRefusal(), reason);
        EXPECT_EQ(fixture.store.documentBytes(), stored);

        const QString next = fixture.store.folder(QStringLiteral("next"));
        const std::optional<mvengine::PreferencesSnapshot> saved = finish(fixture.controller.addExclusions({next}));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->preferences.exclusions.size(), 2u);
        EXPECT_EQ(fixture.controller.locationRefusal(), std::nullopt);
    }
}

// A chosen folder whose name is not UTF-8 reaches the engine by its very
// bytes, never as a name that reads alike: beside it lies a folder named
// with the replacement characters its name is shown with. The engine keeps
// only UTF-8 paths in its settings and refuses the path as invalid.
TEST(PreferencesPickerTest, AChosenNameThatIsNotUtf8IsRefusedAloneOnEveryRoad) {
    expectRefusedAloneOnEveryRoad(
        [](PickerFixture& fixture) {
            const QString chosen = fixture.store.folderInBytes(QStringLiteral("p"), "\xff\xfe" "Bad");
            struct stat made {};
            EXPECT_EQ(::stat(PathText::toBytes(chosen).c_str(), &made), 0);
            fixture.store.folder(QStringLiteral("p/\uFFFD\uFFFDBad"));
            return chosen;
        },
        nullptr, QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion"),
        PersistenceError::Invalid);
}

// A folder removed while the panel was open, or whose parent stopped being
// a folder, is the choice's own fault: the settings, their snapshot and
// whatever depends on them stay, and the user reads why.
TEST(PreferencesPickerTest, AChosenFolderGoneBeforeItIsKeptIsRefusedAloneOnEveryRoad) {
    const QString reason = QStringLiteral("This folder is no longer there or can no longer be read. Choose it again.");
    const auto inPicker = [](PickerFixture& fixture) { return fixture.store.folder(QStringLiteral("Picker/Gone")); };
    expectRefusedAloneOnEveryRoad(
        inPicker, [](const QString& chosen) { ASSERT_TRUE(QDir(chosen).removeRecursively()); }, reason,
        PersistenceError::LocationUnavailable);
    expectRefusedAloneOnEveryRoad(
        inPicker,
        [](const QString& chosen) {
            const QString parent = QFileInfo(chosen).path();
            ASSERT_TRUE(QDir(parent).removeRecursively());
            QFile file(parent);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        },
        reason, PersistenceError::LocationUnavailable);
}

// The same choice made as an exclusion is kept, as what the path holds by
// the time it is confirmed.
void expectKeptAsAnExclusion(const std::function<QString(PickerFixture&)>& prepare,
                             const std::function<void(const QString&)>& meanwhile, bool directory,
                             const AroundChoice& around = nullptr) {
    SCOPED_TRACE("an exclusion");
    PickerFixture fixture;
    const QString chosen = prepare(fixture);
    fixture.picker->answer = FolderPickerChosen{{chosen}};
    if (meanwhile) fixture.picker->whileOpen = [&] { meanwhile(chosen); };
    const auto choose = [&] { finish(fixture.controller.chooseExclusions(fixture.picker)); };
    if (around) {
        around(choose);
    } else {
        choose();
    }
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
    EXPECT_EQ(fixture.controller.locationRefusal(), std::nullopt);
    const std::vector<mvengine::RememberedLocation> kept = fixture.store.stored().preferences.exclusions;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().path, PickerFixture::canonical(chosen));
    EXPECT_EQ(kept.front().directory, directory);
}

// A path whose links lead round in a loop, chosen as it is or put in place
// of the chosen folder while the panel is open, cannot be resolved: the
// choice alone is refused, on every road.
TEST(PreferencesPickerTest, AChosenLinkLoopIsRefusedAloneOnEveryRoad) {
    const QString reason = QStringLiteral(
        "This path can't be followed: its links lead in a loop or it is too long. Choose another.");
    const auto loopAt = [](const QString& chosen) {
        ASSERT_TRUE(QFile::link(chosen + QStringLiteral("-other"), chosen));
        ASSERT_TRUE(QFile::link(chosen, chosen + QStringLiteral("-other")));
    };
    expectRefusedAloneOnEveryRoad(
        [&](PickerFixture& fixture) {
            const QString chosen = fixture.store.path(QStringLiteral("Loop"));
            loopAt(chosen);
            return chosen;
        },
        nullptr, reason, PersistenceError::LocationUnresolvable);
    expectRefusedAloneOnEveryRoad(
        [](PickerFixture& fixture) { return fixture.store.folder(QStringLiteral("Picker/Looped")); },
        [&](const QString& chosen) {
            ASSERT_TRUE(QDir(chosen).removeRecursively());
            loopAt(chosen);
        },
        reason, PersistenceError::LocationUnresolvable);
}

// A folder replaced by a plain file while the panel is open is no scan
// folder, and the user reads that, not a reason about its name; chosen as
// an exclusion, the file is kept.
TEST(PreferencesPickerTest, AChosenFolderThatBecameAFileIsRefusedAsAScanFolderAndKeptAsAnExclusion) {
    const auto inPicker = [](PickerFixture& fixture) {
        return fixture.store.folder(QStringLiteral("Picker/Gone"));
    };
    const auto toAFile = [](const QString& chosen) {
        ASSERT_TRUE(QDir(chosen).removeRecursively());
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("x"), 1);
    };
    expectRefusedAloneOnEveryRoad(inPicker, toAFile,
                                  QStringLiteral("This is no longer a folder. Choose a folder to scan."),
                                  PersistenceError::LocationNotAFolder, Refusing::scanFolderRoads);
    expectKeptAsAnExclusion(inPicker, toAFile, false);
}

// A named pipe or a socket, chosen as it is or put in place of the chosen
// folder while the panel is open, is refused alone for what it is, never
// for its name: as an exclusion because only folders and files can be
// excluded, as a scan folder because it is no folder.
TEST(PreferencesPickerTest, AChosenPipeOrSocketIsRefusedAloneForWhatItIs) {
    const QString neither =
        QStringLiteral("This is neither a folder nor a file. Only folders and files can be excluded.");
    const QString notAFolder = QStringLiteral("This is no longer a folder. Choose a folder to scan.");
    const auto pipeAt = [](const QString& path) { ASSERT_TRUE(testing::makePipe(path)); };
    const auto socketAt = [](const QString& path) { ASSERT_TRUE(testing::makeSocket(path)); };
    for (const auto& [what, makeAt] : {std::pair{"a pipe", std::function<void(const QString&)>(pipeAt)},
                                       std::pair{"a socket", std::function<void(const QString&)>(socketAt)}}) {
        SCOPED_TRACE(what);
        const auto madeBefore = [&](PickerFixture& fixture) {
            const QString chosen = fixture.store.path(QStringLiteral("Special"));
            makeAt(chosen);
            return chosen;
        };
        const auto inPicker = [](PickerFixture& fixture) {
            return fixture.store.folder(QStringLiteral("Picker/Replaced"));
        };
        const auto replaced = [&](const QString& chosen) {
            ASSERT_TRUE(QDir(chosen).removeRecursively());
            makeAt(chosen);
        };
        expectRefusedAloneOnEveryRoad(madeBefore, nullptr, neither, PersistenceError::LocationNotAFolderOrFile,
                                      Refusing::exclusionRoad);
        expectRefusedAloneOnEveryRoad(inPicker, replaced, neither, PersistenceError::LocationNotAFolderOrFile,
                                      Refusing::exclusionRoad);
        expectRefusedAloneOnEveryRoad(madeBefore, nullptr, notAFolder, PersistenceError::LocationNotAFolder,
                                      Refusing::scanFolderRoads);
        expectRefusedAloneOnEveryRoad(inPicker, replaced, notAFolder, PersistenceError::LocationNotAFolder,
                                      Refusing::scanFolderRoads);
    }
}

// A folder this account cannot open and list, closed before the panel opens
// or while it is open, could never be scanned: as a scan folder it is
// refused alone with a reason that says so; as an exclusion it is harmless
// and kept. Root opens every folder, so each choice is made without that
// power.
TEST(PreferencesPickerTest, AChosenFolderThatCannotBeReadIsRefusedAsAScanFolderAndKeptAsAnExclusion) {
    const QString reason =
        QStringLiteral("Morvane can't read this folder. Choose another, or change its permissions.");
    const AroundChoice asAnOrdinaryUser = [](const std::function<void()>& choose) {
        const testing::WithoutPermissionOverride withoutOverride;
        ASSERT_TRUE(withoutOverride.holds());
        choose();
    };
    const auto close = [](const QString& chosen) {
        ASSERT_TRUE(QFile::setPermissions(chosen, QFileDevice::Permissions{}));
    };
    const auto closedBefore = [&](PickerFixture& fixture) {
        const QString chosen = fixture.store.folder(QStringLiteral("Closed"));
        close(chosen);
        return chosen;
    };
    const auto openWhenMade = [](PickerFixture& fixture) {
        return fixture.store.folder(QStringLiteral("Closing"));
    };
    expectRefusedAloneOnEveryRoad(closedBefore, nullptr, reason, PersistenceError::LocationUnreadable,
                                  Refusing::scanFolderRoads, asAnOrdinaryUser);
    expectRefusedAloneOnEveryRoad(openWhenMade, close, reason, PersistenceError::LocationUnreadable,
                                  Refusing::scanFolderRoads, asAnOrdinaryUser);
    expectKeptAsAnExclusion(closedBefore, nullptr, true, asAnOrdinaryUser);
    expectKeptAsAnExclusion(openWhenMade, close, true, asAnOrdinaryUser);
}

// The existing exclusions are offered dimmed; a choice only inside one of
// them is no choice.
TEST(PreferencesPickerTest, AnExclusionChoiceOnlyInsideAnExistingExclusionIsCancelledUnsaved) {
    PickerFixture fixture;
    const QString cache = fixture.store.folder(QStringLiteral("cache"));
    const QString inner = fixture.store.folder(QStringLiteral("cache/inner"));
    finish(fixture.controller.addExclusions({cache}));
    const QByteArray before = fixture.store.documentBytes();
    const QString stored = QString::fromStdString(PickerFixture::canonical(cache));

    fixture.picker->answer = FolderPickerChosen{{stored + QStringLiteral("/inner"), stored}};
    const FolderPickerOutcome outcome = finish(fixture.controller.chooseExclusions(fixture.picker));
    EXPECT_EQ(outcome, FolderPickerOutcome(FolderPickerCancelled{}));
    ASSERT_EQ(fixture.picker->requests.size(), 1u);
    EXPECT_EQ(fixture.picker->requests[0], FolderPickerRequest(FolderPickerPurpose::exclusions, {stored}));
    EXPECT_EQ(fixture.store.documentBytes(), before);
    (void)inner;
}

}  // namespace
}  // namespace mvcore
