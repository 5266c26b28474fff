// The plan table on its own: the admission of a confirmed plan (the claim
// wants the very token, the rollback puts the plan back), what a claimed
// plan refuses, eviction; and the plans of path-free selections offered in
// generations (large and old files, duplicates with their keepers).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/cleanup_table.h"
#include "cleanup/execute_test_support.h"

namespace mvengine::cleanup {
namespace {

using execute_testing::ExecutorFixture;

// A plan's session that always stands and completed long ago.
class StandingSessions final : public SessionAccess {
public:
    // Neither answer is ever an error, so a refusal in a test that passes these sessions comes
    // from the plan's own state and not from its session.
    EngineResult<bool> cancelled(const std::string&) const override { return false; }
    EngineResult<std::optional<std::int64_t>> completed_at(const std::string&) const override {
        return std::optional<std::int64_t>(0);
    }
};

// The data holds no items, which is enough for tests of the table alone. It is filled through a
// mutable pointer and handed out as const, so a stored plan cannot be altered through the result.
std::shared_ptr<const StoredPlanData> empty_plan_data() {
    auto data = std::make_shared<StoredPlanData>();
    data->sessionId = "s1";
    data->operationId = "op";
    return data;
}

class PlanTableTest : public ::testing::Test {
protected:
    // Held by shared pointer because prepare_admission takes the pointer itself, while store_plan,
    // confirm, release and the others take a reference to the table.
    std::shared_ptr<Plans> plans = std::make_shared<Plans>();

    // A fatal ASSERT in a helper leaves just the helper, so after a failed store the test body
    // runs on, and a later at() on that id throws.
    void store(const std::string& planId) { ASSERT_TRUE(store_plan(*plans, planId, empty_plan_data()).has_value()); }
    // Writes the confirmed state straight into the table, past confirm() and its session checks.
    // Each call allocates its own string, so two calls with the same text give two distinct token
    // objects. The plan must be stored first, as at() throws on an unknown id.
    void confirm_with(const std::string& planId, const std::string& token) {
        plans->plans.at(planId).state = StateConfirmed{std::make_shared<const std::string>(token)};
    }
    bool holds(const std::string& planId) const { return plans->plans.contains(planId); }
    template <class S>
    bool in_state(const std::string& planId) const {
        return std::holds_alternative<S>(plans->plans.at(planId).state);
    }
};

// Admission has two steps: prepare_admission checks the plan and the token's text, and claim()
// looks at the table again, since the plan may have changed in between.
TEST_F(PlanTableTest, TheClaimWantsTheVeryTokenTheAdmissionSaw) {
    store("p");
    confirm_with("p", "t");
    EXPECT_EQ(prepare_admission(plans, "p", "other").error(), EngineError::NotConfirmed);
    EXPECT_EQ(prepare_admission(plans, "unknown", "t").error(), EngineError::InvalidPlan);

    auto admission = prepare_admission(plans, "p", "t").value();
    // Confirmed again with equal text: a new token all the same.
    confirm_with("p", "t");
    // The text is still "t", so a claim that compared text would succeed here. It fails because
    // the token object seen at preparation has been replaced.
    EXPECT_EQ(admission.claim().error(), EngineError::NotConfirmed);

    auto fresh = prepare_admission(plans, "p", "t").value();
    ASSERT_TRUE(fresh.claim().has_value());
    EXPECT_TRUE(in_state<StateClaimed>("p"));
    // The first claim has moved the plan out of the confirmed state, so the same admission cannot
    // claim it twice.
    EXPECT_EQ(fresh.claim().error(), EngineError::NotConfirmed);
    // The rollback brings back the confirmed state with a token whose text is still "t", so the
    // next line can prepare and claim anew.
    fresh.restore();
    EXPECT_TRUE(in_state<StateConfirmed>("p"));
    EXPECT_TRUE(prepare_admission(plans, "p", "t").value().claim().has_value());
}

TEST_F(PlanTableTest, AdmissionOnlyTriesTheTable) {
    store("p");
    confirm_with("p", "t");
    // This admission has to be prepared before the lock is taken, because with the table locked
    // the preparation itself answers Busy.
    auto admission = prepare_admission(plans, "p", "t").value();
    // The test's own thread holds the table's lock from here to the end of the test. An admission
    // that waited for the lock would hang, so Busy shows that both steps give up at once.
    auto guard = plans->mutex.lock();
    EXPECT_EQ(prepare_admission(plans, "p", "t").error(), EngineError::Busy);
    EXPECT_EQ(admission.claim().error(), EngineError::Busy);
}

TEST_F(PlanTableTest, AClaimedPlanIsNeitherConfirmedReleasedNorEvicted) {
    store("claimed");
    confirm_with("claimed", "t");
    // The admission is a temporary that is gone after this statement, yet the plan counts as
    // claimed in the checks below. The rollback therefore depends on an explicit restore() and not
    // on the admission's destruction.
    ASSERT_TRUE(prepare_admission(plans, "claimed", "t").value().claim().has_value());

    const StandingSessions sessions;
    EXPECT_EQ(confirm(*plans, CleanupConfig::production(), sessions, "claimed").error(), EngineError::InvalidPlan);
    EXPECT_EQ(revalidate(*plans, sessions, "claimed").error(), EngineError::InvalidPlan);
    EXPECT_EQ(release(*plans, "claimed").error(), EngineError::Busy);
    // Cancelling is accepted for a claimed plan, but it just raises the stop flag. The plan keeps
    // its place in the table, as the checks after the loop show.
    EXPECT_TRUE(cancel(*plans, "claimed").has_value());
    EXPECT_TRUE(plans->plans.at("claimed").stop->load());
    // Releasing an id the table does not hold counts as success, so a caller may release without
    // knowing whether the plan is still there.
    EXPECT_TRUE(release(*plans, "never stored").has_value());

    // "claimed" and plan-0 to plan-14 fill sixteen places, so plan-15 needs one freed. The claimed
    // plan is the oldest but is passed over, and plan-0 goes instead.
    for (int index = 0; index < 16; ++index) store("plan-" + std::to_string(index));
    EXPECT_TRUE(holds("claimed"));
    EXPECT_FALSE(holds("plan-0"));
    EXPECT_TRUE(holds("plan-15"));
}

TEST_F(PlanTableTest, ATableOfRunningPlansRefusesANewOne) {
    for (int index = 0; index < 16; ++index) {
        const std::string planId = "plan-" + std::to_string(index);
        store(planId);
        // The state is set right after each store, so no plan in the table can be evicted by the
        // time the next one arrives. Even indexes become spent and odd ones claimed, eight of
        // each, which shows that both kinds hold on to their places.
        plans->plans.at(planId).state = index % 2 == 0 ? State(StateSpent{}) : State(StateClaimed{});
    }
    EXPECT_EQ(store_plan(*plans, "one more", empty_plan_data()).error(), EngineError::ResourceLimit);
}

TEST_F(PlanTableTest, ARollbackLeavesAPlanGoneThatItsRunDroppedForGood) {
    store("p");
    confirm_with("p", "t");
    auto admission = prepare_admission(plans, "p", "t").value();
    ASSERT_TRUE(admission.claim().has_value());
    // The flag is reached through the table's entry, so it has to be set before the erase. The
    // admission is still alive and must not bring the plan back in restore().
    plans->plans.at("p").dropped->store(true);
    plans->plans.erase("p");
    admission.restore();
    EXPECT_FALSE(holds("p"));
}

// --- Plans of selected files ---------------------------------------------------------

std::string selection_id(int index) {
    // Pads with zeros on the left, so 7 becomes a row of zeros ending in 7. The subtraction is
    // unsigned, so the digits must not outnumber selectionIdLength.
    std::string id = std::to_string(index);
    return std::string(selectionIdLength - id.size(), '0') + id;
}

class SelectedPlanTest : public ::testing::Test {
protected:
    ExecutorFixture fixture;
    Plans plans;
    OfferedSelections offered;
    // One budget serves every offer of a test, so what an earlier generation still holds counts
    // against the next one.
    derived_scope::BudgetRef budget = derived_scope::ScopeBudget::create();

    scanner::CleanupScope scope() const { return scanner::CleanupScope{.roots = {fixture.root}, .exclusions = {}}; }

    // Takes the identity from the file as it is on disk at this moment, so the file must exist
    // already. Changes made afterwards show up as a difference from this record.
    SelectedFile file(const std::string& path, SelectionSource source,
                      std::optional<std::string> group = std::nullopt) const {
        const plan::PlanEntry now = execute_testing::entry_for(path, fixture.root);
        SelectedFile selected{.source = source,
                              .path = path,
                              .duplicate = std::nullopt,
                              .identity = plan::FileIdentity{.device = now.device,
                                                             .inode = now.inode,
                                                             .mtimeSeconds = now.mtimeSeconds,
                                                             .mtimeNanoseconds = now.mtimeNanoseconds,
                                                             .size = now.size},
                              .allocatedBytes = now.allocatedBytes};
        // Without a group the membership stays empty, as for large and old files. With one, the
        // file is listed under its own single path.
        if (group) selected.duplicate = DuplicateMembership{*group, {path}};
        return selected;
    }

    // Ids that cannot be planned come back in the plan's rejected list, while a request that is
    // refused as a whole comes back as an error. The tests check both ways.
    EngineResult<CleanupPlan> prepare(const std::vector<std::string>& ids, SelectionSource source,
                                      const std::vector<std::string>& keepers = {}) {
        return prepare_selected(plans, fixture.home.home(), "s1", scope(), ids, source, keepers, offered);
    }

    // Three copies of one content in group "g".
    void offer_duplicates() {
        std::vector<std::pair<std::string, SelectedFile>> files;
        for (int index = 0; index < 3; ++index) {
            const std::string path = fixture.file("copy-" + std::to_string(index), "same");
            files.emplace_back(selection_id(index), file(path, SelectionSource::Duplicates, "g"));
        }
        ASSERT_TRUE(remember_offered(offered, SelectionSource::Duplicates, std::move(files), budget).has_value());
    }
};

TEST_F(SelectedPlanTest, LargeOldSelectionsArePlannedFromTheLatestGenerationOnly) {
    const std::string big = fixture.file("big.iso", std::string(8192, 'x'));
    const std::string old = fixture.file("old.log", "old");
    ASSERT_TRUE(remember_offered(offered, SelectionSource::LargeOld,
                                 {{selection_id(1), file(big, SelectionSource::LargeOld)},
                                  {selection_id(2), file(old, SelectionSource::LargeOld)}},
                                 budget)
                    .has_value());

    // Id 3 was not offered. It is rejected by itself and the two known ids are still planned.
    const CleanupPlan plan = prepare({selection_id(1), selection_id(2), selection_id(3)}, SelectionSource::LargeOld).value();
    EXPECT_EQ(plan.itemIds, (std::vector<std::string>{selection_id(1), selection_id(2)}));
    EXPECT_EQ(plan.rejected, (std::vector<RejectedItem>{{selection_id(3), PlanRejection::UnknownItem}}));
    const StoredPlan& stored = plans.plans.at(plan.id);
    for (const StoredItem& item : stored.data->items) {
        EXPECT_EQ(std::get<AuthoritySelected>(item.authority).source, SelectionSource::LargeOld);
        EXPECT_EQ(item.entry.rule_ids, std::vector<std::string>{std::string(largeOldSelectionKey)});
    }
    // The other source's generation does not hold these ids.
    EXPECT_EQ(prepare({selection_id(1)}, SelectionSource::Duplicates).value().rejected,
              (std::vector<RejectedItem>{{selection_id(1), PlanRejection::UnknownItem}}));

    // A touched file reads as changed, a removed one as gone.
    execute_testing::set_mtime(big, 1'600'000'000);
    ASSERT_EQ(::unlink(old.c_str()), 0);
    // The stored identities are compared with the disk. The new mtime is enough to make id 1
    // changed, and the unlinked file of id 2 is gone.
    EXPECT_EQ(changed_items(*stored.data), (std::vector<RejectedItem>{{selection_id(1), PlanRejection::ChangedSinceScan},
                                                                      {selection_id(2), PlanRejection::Gone}}));

    // A newer search's generation replaces the old one and its ids.
    const std::string fresh = fixture.file("fresh.bin", "fresh");
    ASSERT_TRUE(remember_offered(offered, SelectionSource::LargeOld,
                                 {{selection_id(7), file(fresh, SelectionSource::LargeOld)}}, budget)
                    .has_value());
    // old.log no longer exists, yet the answer is UnknownItem and not Gone: the id is looked up in
    // the current generation before the file matters.
    EXPECT_EQ(prepare({selection_id(2)}, SelectionSource::LargeOld).value().rejected,
              (std::vector<RejectedItem>{{selection_id(2), PlanRejection::UnknownItem}}));
}

TEST_F(SelectedPlanTest, DuplicateCopiesNeedOneKeeperThatStays) {
    offer_duplicates();
    const std::string keeper = selection_id(0);
    struct Case {
        std::vector<std::string> selected;
        std::vector<std::string> keepers;
        std::vector<RejectedItem> rejected;
        std::size_t planned;
    };
    // Copies 1 and 2 may both go while copy 0 stays. No keeper at all and two different keepers
    // are both KeeperMissing, but the same keeper named twice counts once. When the keeper is
    // itself selected, nothing in the request is planned and both ids are Covered.
    const std::vector<Case> cases = {
        {{selection_id(1), selection_id(2)}, {keeper}, {}, 2},
        {{selection_id(1)}, {}, {{selection_id(1), PlanRejection::KeeperMissing}}, 0},
        {{selection_id(1)}, {keeper, selection_id(2)}, {{selection_id(1), PlanRejection::KeeperMissing}}, 0},
        {{selection_id(1)}, {keeper, keeper}, {}, 1},
        {{keeper, selection_id(1)},
         {keeper},
         {{keeper, PlanRejection::Covered}, {selection_id(1), PlanRejection::Covered}},
         0},
    };
    for (const Case& test : cases) {
        const CleanupPlan plan = prepare(test.selected, SelectionSource::Duplicates, test.keepers).value();
        EXPECT_EQ(plan.rejected, test.rejected);
        EXPECT_EQ(plan.itemIds.size(), test.planned);
        if (test.planned == 0) continue;
        for (const StoredItem& item : plans.plans.at(plan.id).data->items) {
            const auto& copy = std::get<AuthorityDuplicateCopy>(item.authority);
            ASSERT_NE(copy.keeper, nullptr);
            EXPECT_TRUE(copy.keeper->intact());
            EXPECT_EQ(copy.keeper->paths, std::vector<std::string>{fixture.root + "/copy-0"});
        }
    }
    // An unknown keeper fails the whole request, unlike an unknown selected id, which is merely
    // listed as rejected.
    EXPECT_EQ(prepare({selection_id(1)}, SelectionSource::Duplicates, {selection_id(9)}).error(),
              EngineError::InvalidPlan);
}

TEST_F(SelectedPlanTest, AGenerationIsRefusedWholeForABadIdOrOneTheCurrentGenerationHolds) {
    const std::string path = fixture.file("a.bin", "a");
    EXPECT_EQ(remember_offered(offered, SelectionSource::LargeOld,
                               {{std::string(31, 'a'), file(path, SelectionSource::LargeOld)}}, budget)
                  .error(),
              EngineError::InvalidQuery);
    // The two entries share an id and a path and differ just in their source, which is enough to
    // refuse the generation.
    EXPECT_EQ(remember_offered(offered, SelectionSource::LargeOld,
                               {{selection_id(1), file(path, SelectionSource::LargeOld)},
                                {selection_id(1), file(path, SelectionSource::Duplicates)}},
                               budget)
                  .error(),
              EngineError::InvalidQuery);
    // An id repeated with an identical file is accepted and kept once, which is why the generation
    // counts one file below.
    ASSERT_TRUE(remember_offered(offered, SelectionSource::LargeOld,
                                 {{selection_id(1), file(path, SelectionSource::LargeOld)},
                                  {selection_id(1), file(path, SelectionSource::LargeOld)}},
                                 budget)
                    .has_value());
    // The id is still held by the current generation, so offering it again is refused even for the
    // same file. Each new generation needs ids the current one does not hold.
    EXPECT_EQ(remember_offered(offered, SelectionSource::LargeOld,
                               {{selection_id(1), file(path, SelectionSource::LargeOld)}}, budget)
                  .error(),
              EngineError::InvalidQuery);
    EXPECT_EQ(offered.largeOld->files.size(), 1u);

    // The generation's memory stays charged until a new one replaces it.
    const std::uint64_t charged = budget->value(derived_scope::Counter::RetainedBytes);
    EXPECT_GT(charged, 0u);
    // Reserves all that is left: charged plus the maximum less charged is exactly the maximum. The
    // next offer fails although it would replace the old generation, because its memory is charged
    // while the old one is still held.
    auto held = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes - charged).value();
    EXPECT_EQ(remember_offered(offered, SelectionSource::LargeOld,
                               {{selection_id(2), file(path, SelectionSource::LargeOld)}}, budget)
                  .error(),
              EngineError::ResourceLimit);
    // Gives the room back, so that the refusal below comes from the lock and not from the budget.
    held.release();
    {
        auto guard = offered.mutex.lock();
        EXPECT_EQ(remember_offered(offered, SelectionSource::Duplicates, {}, budget).error(), EngineError::Busy);
    }
}

}  // namespace
}  // namespace mvengine::cleanup
