// The engine object: what every constructor gives, how copies and engines on
// one lifecycle domain share (or keep apart) their state, the account home,
// and the session lookup.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "MVEngine/MVEngine.h"
#include "engine_object/lib.h"
#include "engine_object/sessions.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/mutation_lifecycle.h"
#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"

namespace mvengine {
namespace {

TEST(EngineObjectTest, EveryPublicConstructorCanScanAndMutate) {
    // One engine from each way of constructing it: default, with last-scan recording and on a
    // given domain.
    const Engine engines[] = {Engine(), Engine::withLastScanRecording(), Engine::withLifecycle(LifecycleDomain())};
    for (const Engine& engine : engines) {
        EXPECT_EQ(engine.capabilities(), (Capabilities{.scan = true, .trash = true, .permanentDelete = true}));
    }
}

TEST(EngineObjectTest, FixtureConstructorsAlwaysFailWithUnsupported) {
    const LifecycleDomain domain;
    // An empty, an existing absolute and a relative path get the same answer, so the refusal does
    // not depend on the anchor.
    for (const char* anchor : {"", "/tmp", "relative/anchor"}) {
        EXPECT_EQ(Engine::openHistoryTestFixture(anchor).error(), EngineError::Unsupported);
        EXPECT_EQ(Engine::openHistoryTestFixtureWithLifecycle(anchor, domain).error(), EngineError::Unsupported);
        EXPECT_EQ(Engine::openStartupTestFixture(anchor).error(), EngineError::Unsupported);
    }
}

TEST(EngineObjectTest, SharesLifecycleIsIdentityOfTheDomain) {
    const Engine engine;
    // An engine constructed without a domain still has one of its own.
    EXPECT_TRUE(engine.sharesLifecycle(engine.lifecycleDomain()));

    const LifecycleDomain given;
    const Engine onGiven = Engine::withLifecycle(given);
    EXPECT_TRUE(onGiven.sharesLifecycle(given));
    EXPECT_TRUE(onGiven.lifecycleDomain() == given);

    // A fresh domain is in the same idle state as the engine's, yet it is not shared: identity
    // counts, not equal content.
    EXPECT_FALSE(engine.sharesLifecycle(LifecycleDomain()));
    EXPECT_FALSE(engine.sharesLifecycle(onGiven.lifecycleDomain()));
    EXPECT_FALSE(onGiven.sharesLifecycle(engine.lifecycleDomain()));
}

TEST(EngineObjectTest, CopiesShareOneInstance) {
    const Engine engine = Engine::withLastScanRecording();
    const Engine copy = engine;  // NOLINT(performance-unnecessary-copy-initialization)
    // The copy holds the same Impl pointer, so a change made through one is seen through the
    // other.
    EXPECT_EQ(copy.impl(), engine.impl());
    EXPECT_TRUE(copy.sharesLifecycle(engine.lifecycleDomain()));
}

TEST(EngineObjectTest, LastScanRecordingIsFixedAtConstruction) {
    EXPECT_FALSE(Engine().recordsLastScan());
    EXPECT_TRUE(Engine::withLastScanRecording().recordsLastScan());
    // Being given a domain does not turn recording on.
    EXPECT_FALSE(Engine::withLifecycle(LifecycleDomain()).recordsLastScan());
}

TEST(EngineObjectTest, HistoryRetentionLimitIsOneHundred) {
    EXPECT_EQ(Engine().historyRetentionLimit(), 100u);
}

TEST(EngineObjectTest, EngineIsUsableThroughItsProtocol) {
    const Engine engine;
    // The call goes through a const reference to the interface, so the protocol's methods have to
    // be callable without the concrete type.
    const EngineProtocol& protocol = engine;
    EXPECT_TRUE(protocol.capabilities().scan);
}

TEST(EngineObjectTest, EnginesOnOneDomainShareTheMutationStateButNotTheirIdentity) {
    const LifecycleDomain domain;
    const Engine first = Engine::withLifecycle(domain);
    const Engine second = Engine::withLifecycle(domain);
    const Engine alone;

    // These compare pointers, so they hold only if both engines use the very state object of the
    // domain, not an equal one.
    EXPECT_EQ(first.impl()->mutation, domain.impl()->mutation);
    EXPECT_EQ(second.impl()->mutation, domain.impl()->mutation);
    // An engine on its own domain follows the same rule, and the next line shows that its state is
    // apart from the given domain's.
    EXPECT_EQ(alone.impl()->mutation, alone.lifecycleDomain().impl()->mutation);
    EXPECT_NE(alone.impl()->mutation, domain.impl()->mutation);

    // The token tells apart engines that share a domain. A copy keeps it, because it is the same
    // engine.
    EXPECT_NE(first.impl()->engine_token, second.impl()->engine_token);
    const Engine clone = first;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(clone.impl()->engine_token, first.impl()->engine_token);

    // Each engine has tables of its own.
    EXPECT_NE(first.impl()->sessions, second.impl()->sessions);
    EXPECT_NE(first.impl()->root_grants, second.impl()->root_grants);
    // With a flag for each engine, a walk in one does not mark the other as busy.
    EXPECT_NE(first.impl()->walker_busy, second.impl()->walker_busy);
    EXPECT_NE(first.impl()->last_scan, second.impl()->last_scan);
}

// Quitting waits for quiescence, so an idle engine must report it.
TEST(EngineObjectTest, MutationReadinessIsQuiescentExactlyWhenNothingHoldsTheDomain) {
    // The two inputs are varied one at a time, so each is shown to deny quiescence without the
    // other.
    struct Case {
        const char* name;
        bool runHoldsSlot;
        bool permitHeld;
        bool quiescent;
    };
    const Case cases[] = {
        {"idle", false, false, true},
        {"a run holds the slot", true, false, false},
        {"a plan operation holds the permit", false, true, false},
    };
    for (const Case& c : cases) {
        const LifecycleDomain domain;
        const Engine engine = Engine::withLifecycle(domain);
        {
            // The state is written under its mutex, and the braces release the lock before any
            // readiness call is made.
            auto guard = domain.impl()->mutation->mutex.lock();
            // Left unset in the other cases, which stands for no run in the slot.
            if (c.runHoldsSlot) domain.impl()->mutation->activeOperation = "run";
            domain.impl()->mutation->idleHeld = c.permitHeld;
        }
        const MutationReadiness readiness = engine.mutationReadiness();
        EXPECT_EQ(readiness.mutationQuiescent, c.quiescent) << c.name;
        // A held slot or permit must not be reported as pending durability, which is a separate
        // answer.
        EXPECT_FALSE(readiness.durabilityPending) << c.name;
        // The other engine of the domain sees the same state.
        EXPECT_EQ(Engine::withLifecycle(domain).mutationReadiness(), readiness) << c.name;
    }
}

TEST(EngineObjectTest, StartsWithEmptyTablesAndAnIdleLastScanState) {
    // Both kinds are checked because recording may differ only in its flag: tables, tickets and
    // runs start out the same.
    for (const Engine& engine : {Engine(), Engine::withLastScanRecording()}) {
        const Engine::Impl& impl = *engine.impl();
        EXPECT_TRUE(impl.sessions->sessions.empty());
        EXPECT_TRUE(impl.root_grants->grants.empty());
        EXPECT_FALSE(impl.walker_busy->load());
        EXPECT_TRUE(impl.duplicate_runs->runs.empty());
        EXPECT_TRUE(impl.claims_runs->runs.empty());
        EXPECT_EQ(impl.apps_run->run, nullptr);
        EXPECT_EQ(impl.developer_run->run, nullptr);
        EXPECT_FALSE(impl.last_scan->untrusted.load());
        EXPECT_EQ(impl.last_scan->ticketCounter.load(), 0u);
        EXPECT_EQ(impl.last_scan->admittedTicket, 0u);
        EXPECT_EQ(impl.last_scan->recording, engine.recordsLastScan());
    }
}

TEST(EngineObjectTest, AnUnknownSessionOrAFailedSessionTableIsInvalidSession) {
    const Engine engine;
    EXPECT_EQ(engine.impl()->session("never-begun").error(), EngineError::InvalidSession);

    // A null session is enough here, as the lookup goes by key and the test never uses the session
    // it gets.
    engine.impl()->sessions->sessions.emplace("begun", nullptr);
    EXPECT_TRUE(engine.impl()->session("begun").has_value());
    // Keys are compared exactly, including case.
    EXPECT_EQ(engine.impl()->session("Begun").error(), EngineError::InvalidSession);
    // After this the session that was found above is refused. A failed table answers the same
    // error as an unknown id, so callers have one case to handle.
    engine.impl()->sessions->mutex.mark_failed();
    EXPECT_EQ(engine.impl()->session("begun").error(), EngineError::InvalidSession);
}

TEST(EngineObjectTest, AccountHomeComesFromTheAccountDatabaseUnlessOverridden) {
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    // getpwuid may reuse its storage on the next lookup, and the engine makes lookups below, so
    // the name is copied now.
    const std::string databaseHome = entry->pw_dir;

    const Engine engine;
    {
        // HOME points elsewhere only within these braces. An engine that trusted the environment
        // would answer this path.
        const platform::testing::ScopedEnvironment elsewhere("HOME", "/nonexistent/elsewhere");
        auto home = engine.impl()->account_home();
        EXPECT_EQ(home.value(), databaseHome);
    }
    {
        platform::FaultRules rules;
        // A failed lookup becomes Unsupported. It does not fall back to HOME or to an answer from
        // an earlier call on the same engine.
        rules.fail(platform::SystemCall::AccountLookup, EIO);
        platform::ScopedFaultInjector installed(rules);
        EXPECT_EQ(engine.impl()->account_home().error(), EngineError::Unsupported);
    }

    Engine::Impl overridden(LifecycleDomain(), false);
    // The configuration is already present after construction, so only its home is set. The path
    // need not exist, because it is answered as given.
    overridden.cleanup->home = "/srv/fixture-home";
    EXPECT_EQ(overridden.account_home().value(), "/srv/fixture-home");
}

}  // namespace
}  // namespace mvengine
