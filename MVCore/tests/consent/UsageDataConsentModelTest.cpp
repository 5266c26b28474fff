/*
 * Drives the consent model through start-up, grants, withdrawals, retries and identifier resets,
 * and checks what reaches its collaborators and in which order. The fixture's scripted store can
 * hold a save back or make it fail, so a test can stop one operation halfway and start another.
 * Operations are coroutines: calling one changes the phase at once, while its save runs later from
 * the event loop and waits for an earlier save to end. An overtaken operation ends with false, and
 * the observed state follows the latest one. The last two tests use a real settings file and the
 * privacy page's address.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AsyncTestSupport.h"
#include "ConsentFakes.h"
#include "MVCore/consent/ConsentBacking.h"
#include "MVCore/consent/UsageDataConsentModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::drainEvents;
using testing::FakeInstallIDResetter;
using testing::Log;
using testing::makeLog;
using testing::RecordingDiagnostics;
using testing::RecordingEvidence;
using testing::RecordingSink;
using testing::ScriptedStore;
using Model = UsageDataConsentModel;
using Decisions = std::vector<ConsentEvidenceDecision>;

// The default date at() differs from the fixture's clock, which starts at at(5min), so a test can
// tell a loaded date from one the model took itself.
UsageDataConsentRecord record(bool granted, std::optional<std::int64_t> policy, Date date = at()) {
    return {.granted = granted, .date = date, .policyVersion = policy};
}

// The result of an operation that has ended.
bool resultOf(QCoro::Task<bool>& task) {
    // Readiness is checked first because waiting on an operation whose save is still held could
    // block the test for good; this way it fails with a message instead.
    EXPECT_TRUE(task.isReady()) << "the operation has not ended";
    if (!task.isReady()) return false;
    return QCoro::waitFor(task);
}

// A model over a scripted store, with recording collaborators that note the
// order of their calls in one log, and a clock the test sets.
class ConsentModelTest : public ::testing::Test {
protected:
    // Destroying the model before draining lets events it left behind run while the fakes they may
    // touch still exist.
    void TearDown() override {
        model.reset();
        drainEvents();
    }

    void build(UsageDataConsentLoad loaded = std::nullopt) {
        store = std::make_shared<ScriptedStore>(std::move(loaded), log);
        // The clock reads now at each call, so a test can move the time between two steps of an
        // operation.
        model = std::make_unique<Model>(store, gate, resetter, evidence, diagnostics, [this] { return now; });
        // Connected after construction, so changes counts from the end of start-up and misses
        // anything announced during it.
        QObject::connect(model.get(), &Model::changed, [this] { ++changes; });
    }

    // The order of these members matters: sink and diagnostics take log in their initialisers, and
    // gate takes sink.
    Log log = makeLog();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(log);
    std::shared_ptr<UsageDataGate> gate = std::make_shared<UsageDataGate>(sink);
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>(log);
    std::shared_ptr<RecordingEvidence> evidence = std::make_shared<RecordingEvidence>();
    std::shared_ptr<FakeInstallIDResetter> resetter = std::make_shared<FakeInstallIDResetter>();
    std::shared_ptr<ScriptedStore> store;
    std::unique_ptr<Model> model;
    Date now = at(5min);
    int changes = 0;
};

// A grant counts when its policy version is 2; with version 1 or none the model is off, undecided
// and asks again. A decline of policy 1 still counts as a decision and raises no new question. An
// unreadable store leaves the model off and undecided, and is told apart from an empty one by its
// own flag.
TEST_F(ConsentModelTest, StartUpAppliesOnlyAStoredGrantOfTheCurrentPolicy) {
    struct Case {
        const char* name;
        UsageDataConsentLoad loaded;
        bool isOn;
        bool hasDecided;
        std::optional<Date> lastChoice;
        bool needsReask;
        bool unreadable;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, false, false, std::nullopt, false, false},
        {"grant of policy 2", record(true, 2), true, true, at(), false, false},
        {"grant of policy 1", record(true, 1), false, false, std::nullopt, true, false},
        {"grant without a policy", record(true, std::nullopt), false, false, std::nullopt, true, false},
        {"decline of policy 1", record(false, 1), false, true, at(), false, false},
        {"unreadable", std::unexpected(UsageDataConsentStoreError::unreadable), false, false, std::nullopt, false,
         true},
    };
    for (const Case& test : cases) {
        // New fakes for each case keep recorded calls from adding up. The gate holds the sink, so
        // it has to be rebuilt together with it.
        sink = std::make_shared<RecordingSink>();
        gate = std::make_shared<UsageDataGate>(sink);
        diagnostics = std::make_shared<RecordingDiagnostics>();
        evidence = std::make_shared<RecordingEvidence>();
        build(test.loaded);

        EXPECT_EQ(model->isOn(), test.isOn) << test.name;
        EXPECT_EQ(model->hasDecided(), test.hasDecided) << test.name;
        EXPECT_EQ(model->lastChoice(), test.lastChoice) << test.name;
        EXPECT_EQ(model->needsReask(), test.needsReask) << test.name;
        EXPECT_EQ(model->storedValueUnreadable(), test.unreadable) << test.name;
        EXPECT_EQ(gate->isOpen(), test.isOn) << test.name;
        EXPECT_EQ(gate->agreedPolicyVersion(), test.isOn ? std::optional<std::int64_t>(2) : std::nullopt)
            << test.name;
        EXPECT_EQ(diagnostics->switches, std::vector<bool>{test.isOn}) << test.name;
        EXPECT_EQ(model->phase(), Model::Phase(Model::Idle{})) << test.name;
        EXPECT_FALSE(model->installIDWasReset()) << test.name;
        // Start-up reads and applies but writes nothing: no save, no evidence and, even when the
        // result is off, no discard through the gate's sink.
        EXPECT_TRUE(store->saves.empty()) << test.name;
        EXPECT_TRUE(evidence->decisions.empty()) << test.name;
        EXPECT_EQ(sink->discards(), 0) << test.name;
    }
}

TEST_F(ConsentModelTest, AGrantOvertakenBeforeItsStepSavesNothing) {
    build();
    // With holds set, a save that reaches the store stays pending until release() is called.
    store->holds = true;
    QCoro::Task<bool> granting = model->grant();
    // Both operations start before the event loop runs. When the grant's step gets its turn it is
    // no longer the latest operation, so it ends with false and never calls the store.
    QCoro::Task<bool> withdrawing = model->withdraw();
    EXPECT_EQ(model->phase(), Model::Phase(Model::Saving{}));
    drainEvents();

    ASSERT_EQ(store->saves.size(), 1u) << "only the withdrawal reaches the store";
    EXPECT_EQ(store->saves[0], record(false, 2, now));
    EXPECT_FALSE(resultOf(granting));

    store->release();
    drainEvents();
    EXPECT_TRUE(resultOf(withdrawing));
    EXPECT_EQ(model->phase(), Model::Phase(Model::SavedOff{}));
    EXPECT_FALSE(model->isOn());
    EXPECT_FALSE(gate->isOpen());
    EXPECT_TRUE(model->hasDecided());
    EXPECT_EQ(model->lastChoice(), now);
    // The overtaken grant leaves no evidence either; the withdrawal is the one decision on record.
    EXPECT_EQ(evidence->decisions, Decisions{ConsentEvidenceDecision::withdraw});
}

// The counterpart of the previous test. An overtaken grant is dropped, but an overtaken withdrawal
// is still written, and the later grant queues behind it.
TEST_F(ConsentModelTest, AnOvertakenWithdrawalIsStillSavedAndTheLaterGrantApplies) {
    build();
    store->holds = true;
    const Date withdrawnAt = now;
    QCoro::Task<bool> withdrawing = model->withdraw();
    QCoro::Task<bool> granting = model->grant();
    drainEvents();
    // The withdrawal's save is being held, so the grant has not reached the store yet.
    ASSERT_EQ(store->saves.size(), 1u);

    // The clock moves from 5 to 6 minutes while the first save is held. The withdrawal keeps the 5
    // minute date and the grant is saved with 6, which shows that a grant takes its date when its
    // step runs and not when grant() is called.
    now = at(6min);
    store->release();
    drainEvents();
    EXPECT_FALSE(resultOf(withdrawing)) << "saved, but no longer the latest operation";
    EXPECT_FALSE(model->hasDecided()) << "the overtaken withdrawal touches no observed member";
    EXPECT_EQ(model->phase(), Model::Phase(Model::Saving{}));
    ASSERT_EQ(store->saves.size(), 2u) << "the grant's step waited for the withdrawal's save";
    EXPECT_EQ(store->saves[0], record(false, 2, withdrawnAt));
    EXPECT_EQ(store->saves[1], record(true, 2, at(6min)));
    EXPECT_FALSE(granting.isReady());

    store->release();
    drainEvents();
    EXPECT_TRUE(resultOf(granting));
    EXPECT_EQ(model->phase(), Model::Phase(Model::SavedOn{}));
    EXPECT_TRUE(model->isOn());
    EXPECT_EQ(gate->agreedPolicyVersion(), 2);
    EXPECT_EQ(model->lastChoice(), at(6min));
    EXPECT_EQ(evidence->decisions, Decisions{ConsentEvidenceDecision::grant});
    // In order: off at start-up, off again at the withdrawal, on once the grant is saved.
    EXPECT_EQ(diagnostics->switches, (std::vector<bool>{false, false, true}));
}

TEST_F(ConsentModelTest, AFailedWithdrawalStillStopsCollectionAndRetryWithdrawsAgain) {
    build(record(true, 2));
    ASSERT_TRUE(gate->isOpen());
    // Drops what start-up logged, so the order checked below is that of the withdrawal alone.
    log->clear();
    store->failing = true;

    QCoro::Task<bool> withdrawing = model->withdraw();
    // Checked before the event loop has run, so withdraw() itself must close the gate and not
    // leave that to the save.
    EXPECT_FALSE(gate->isOpen()) << "closed before anything is saved";
    EXPECT_FALSE(model->isOn());
    EXPECT_FALSE(QCoro::waitFor(withdrawing));
    EXPECT_EQ(model->phase(), Model::Phase(Model::Failed{.wantedOn = false}));
    EXPECT_FALSE(gate->isOpen());
    EXPECT_EQ(sink->discards(), 1);
    // Counts are discarded and diagnostics switched off before the save is tried. That order is
    // what makes a failing store harmless to the withdrawal's effect.
    EXPECT_EQ(*log, (std::vector<std::string>{"discardPending", "diagnostics off", "save withdrawal"}));
    EXPECT_TRUE(evidence->decisions.empty());
    EXPECT_EQ(model->lastChoice(), at()) << "the stored choice's date stays";

    store->failing = false;
    EXPECT_TRUE(QCoro::waitFor(model->retry()));
    // The store notes failed attempts too: one from the failed withdrawal and one from the retry,
    // which repeats what the failed phase holds in wantedOn.
    EXPECT_EQ(store->saves.size(), 2u);
    EXPECT_EQ(store->saves.back(), record(false, 2, now));
    EXPECT_EQ(model->phase(), Model::Phase(Model::SavedOff{}));
    EXPECT_EQ(evidence->decisions, Decisions{ConsentEvidenceDecision::withdraw});
}

// A grant works the other way round from a withdrawal: gate, diagnostics and decision stay as they
// were until its save has succeeded. The outdated grant of policy 1 makes this visible, since the
// question must still be open after the failure.
TEST_F(ConsentModelTest, AFailedGrantChangesNothingAndRetryGrants) {
    build(record(true, 1));
    ASSERT_TRUE(model->needsReask());
    store->failing = true;

    EXPECT_FALSE(QCoro::waitFor(model->grant()));
    EXPECT_EQ(model->phase(), Model::Phase(Model::Failed{.wantedOn = true}));
    EXPECT_FALSE(model->isOn());
    EXPECT_FALSE(gate->isOpen());
    EXPECT_TRUE(model->needsReask());
    EXPECT_FALSE(model->hasDecided());
    EXPECT_TRUE(evidence->decisions.empty());
    // The single entry is from start-up; the failed grant adds none.
    EXPECT_EQ(diagnostics->switches, std::vector<bool>{false});

    store->failing = false;
    EXPECT_TRUE(QCoro::waitFor(model->retry()));
    EXPECT_EQ(model->phase(), Model::Phase(Model::SavedOn{}));
    EXPECT_TRUE(model->isOn());
    EXPECT_FALSE(model->needsReask());
    EXPECT_EQ(gate->agreedPolicyVersion(), 2);
    EXPECT_EQ(diagnostics->switches, (std::vector<bool>{false, true}));
    EXPECT_EQ(evidence->decisions, Decisions{ConsentEvidenceDecision::grant});
}

TEST_F(ConsentModelTest, RetryDoesNothingUnlessTheLatestSaveFailed) {
    build();
    EXPECT_FALSE(QCoro::waitFor(model->retry())) << "idle";

    store->holds = true;
    QCoro::Task<bool> granting = model->grant();
    drainEvents();
    // The grant's save is still held here, so this call can return only because retry() refuses at
    // once and does not wait its turn.
    EXPECT_FALSE(QCoro::waitFor(model->retry())) << "saving";
    store->release();
    EXPECT_TRUE(resultOf(granting));
    EXPECT_FALSE(QCoro::waitFor(model->retry())) << "saved on";

    store->holds = false;
    EXPECT_TRUE(QCoro::waitFor(model->setOn(false)));
    EXPECT_FALSE(QCoro::waitFor(model->retry())) << "saved off";
    // One save for the grant and one for the switch to off; the four refused retries added none.
    EXPECT_EQ(store->saves.size(), 2u);
}

TEST_F(ConsentModelTest, TheInstallIDIsResetOnlyWhileOnAndNotSaving) {
    build();
    EXPECT_FALSE(model->resetInstallID()) << "off";
    EXPECT_EQ(resetter->resets, 0);

    EXPECT_TRUE(QCoro::waitFor(model->setOn(true)));
    // Makes the resetter report failure. The notice follows its answer, not the mere attempt.
    resetter->answers = false;
    EXPECT_FALSE(model->resetInstallID()) << "the resetter did not replace it";
    EXPECT_FALSE(model->installIDWasReset());
    resetter->answers = true;
    EXPECT_TRUE(model->resetInstallID());
    EXPECT_TRUE(model->installIDWasReset());

    store->holds = true;
    // Granting again while already on is a full operation: it clears the notice, enters the saving
    // phase and writes a new record.
    QCoro::Task<bool> granting = model->grant();
    EXPECT_FALSE(model->installIDWasReset()) << "a new grant clears the notice";
    const int resets = resetter->resets;
    EXPECT_FALSE(model->resetInstallID()) << "saving";
    // An unchanged count shows that the refusal comes before the resetter is asked, not from its
    // answer.
    EXPECT_EQ(resetter->resets, resets);
    drainEvents();
    store->release();
    EXPECT_TRUE(resultOf(granting));

    // Allowed again once the save has ended, and it sets the notice anew so that the withdrawal
    // below has something to clear.
    EXPECT_TRUE(model->resetInstallID());
    QCoro::Task<bool> withdrawing = model->withdraw();
    EXPECT_FALSE(model->installIDWasReset()) << "a withdrawal clears the notice";
    drainEvents();
    store->release();
    EXPECT_TRUE(resultOf(withdrawing));
}

TEST_F(ConsentModelTest, ADiagnosticFailureIsReportedOnlyWhileOn) {
    build();
    model->reportDiagnosticFailure();
    EXPECT_TRUE(diagnostics->errors.empty());
    EXPECT_TRUE(QCoro::waitFor(model->grant()));
    model->reportDiagnosticFailure();
    // One entry, itself an empty list: the report made while off left nothing, the one made after
    // the grant came through.
    EXPECT_EQ(diagnostics->errors, std::vector<QStringList>{QStringList()});
}

// The signal is tied to a difference in state and not to a call. A grant over an existing grant
// still gives two, since the phase changes first and the date and phase later; a refused retry, a
// failed reset and a diagnostic report give none.
TEST_F(ConsentModelTest, ObserversHearOncePerOperationAndOnlyOfRealChanges) {
    build(record(true, 2));
    ASSERT_EQ(changes, 0);
    QCoro::Task<bool> granting = model->grant();
    EXPECT_EQ(changes, 1) << "the phase moved to saving";
    EXPECT_TRUE(QCoro::waitFor(granting));
    EXPECT_EQ(changes, 2) << "the new date and the phase, announced together";

    EXPECT_FALSE(QCoro::waitFor(model->retry()));
    resetter->answers = false;
    EXPECT_FALSE(model->resetInstallID());
    model->reportDiagnosticFailure();
    EXPECT_EQ(changes, 2);
}

TEST_F(ConsentModelTest, TheChoiceSurvivesARestartOverTheSettingsFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto backing = std::make_shared<SettingsConsentBacking>(folder.filePath(QStringLiteral("Morvane.conf")));
    // The quarter second shows the precision of the stored form: the date comes back as at(), with
    // the fraction dropped.
    now = at(250ms);
    {
        // The scope ends the first model before the second is built, so the choice can pass
        // between them only through the shared backing.
        Model first(std::make_shared<UserDefaultsUsageDataConsentStore>(backing), gate, resetter, evidence,
                    diagnostics, [this] { return now; });
        EXPECT_TRUE(QCoro::waitFor(first.grant()));
    }

    auto nextGate = std::make_shared<UsageDataGate>(std::make_shared<RecordingSink>());
    // Start-up has to work without a resetter, evidence or diagnostics. The gate is a new one, so
    // its policy version must come from what this model loaded.
    const Model next(std::make_shared<UserDefaultsUsageDataConsentStore>(backing), nextGate, nullptr, nullptr,
                     nullptr);
    EXPECT_TRUE(next.isOn());
    EXPECT_TRUE(next.hasDecided());
    EXPECT_EQ(nextGate->agreedPolicyVersion(), 2);
    EXPECT_EQ(next.lastChoice(), at()) << "the grant's date to the second";
    // The phase is not stored: after a restart it is idle, not saved on.
    EXPECT_EQ(next.phase(), Model::Phase(Model::Idle{}));
}

TEST(ConsentModelLinkTest, ThePrivacyPageIsOnTheMakersHost) {
    const QUrl& url = UsageDataConsentModel::learnMoreURL();
    EXPECT_EQ(url.toString(), QStringLiteral("https://tessaryn.com/privacy"));
    EXPECT_EQ(url.host(), QLatin1String(UsageDataConsentModel::makerWebHost));
    // Equal addresses mean that both calls return a reference to one object, so callers may keep
    // the reference.
    EXPECT_EQ(&url, &UsageDataConsentModel::learnMoreURL()) << "built once";
}

}  // namespace
}  // namespace mvcore
