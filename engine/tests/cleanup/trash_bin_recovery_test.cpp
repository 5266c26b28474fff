// Recovery of an Empty Trash cut off in the middle of an item: the run's plan
// is journalled as the run journals it, the Trash is left as a crash at one
// step of the removal leaves it (or as someone changed it afterwards), and
// the journal is opened again as the engine's next start opens it.
#include "cleanup/trash_bin_recovery.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/journal_format.h"
#include "cleanup/trash_bin_removal.h"
#include "cleanup/trash_test_support.h"
#include "platform/opens.h"

namespace mvengine {
namespace {

using trash_testing::exists_no_follow;
using trash_testing::TrashFixture;

std::optional<platform::ObjectIdentity> identity_of(const std::string& path) {
    auto status = platform::status_of_final_name(path);
    if (!status) return std::nullopt;
    return status->identity();
}

void rename_or_throw(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw std::runtime_error("rename failed: " + from);
}

// A home whose Trash an Empty Trash run was emptying when it was cut off.
class CutOffRun {
public:
    TrashFixture fixture;
    trash_bin::EmptyPlan plan;
    std::vector<trash_bin::Emptying> emptying;

    // Trashes `paths` as one cleanup, then journals an Empty Trash plan over
    // the own items exactly as a run journals it and cuts the run off there:
    // the journal is closed with the operation open.
    void cut_off_after_plan(const std::vector<std::string>& paths) {
        fixture.trash(paths);
        plan = trash_bin::plan_empty(fixture.listing());
        for (const trash_bin::EmptyItem& item : plan.items) {
            emptying.push_back(
                trash_bin::Emptying{trash_bin::emptying_name(), identity_of(fixture.info_of(item.name))});
        }
        cleanup::JournalSlot::Locked locked = fixture.slot->lock();
        auto opened = cleanup::ensure_open(locked, fixture.config);
        if (!opened) throw std::runtime_error("the journal did not open");
        journal::OperationSink sink(**opened, OperationKind::PermanentDelete, plan.plan_id);
        trash_bridge::DeleteJournal deletes(sink);
        if (!deletes.begin(plan.items, emptying)) throw std::runtime_error("the plan was not journalled");
        locked->journal.reset();
    }

    std::size_t index_of(std::string_view name) const {
        for (std::size_t index = 0; index < plan.items.size(); ++index) {
            if (plan.items[index].name == name) return index;
        }
        throw std::runtime_error("not planned: " + std::string(name));
    }
    // Where the item `name` lies while the run deletes it.
    std::string temporary_of(std::string_view name) const {
        return fixture.in_trash(emptying[index_of(name)].temporary_name);
    }
    // The run's first step for the item `name`: its temporary name.
    void rename_to_temporary(std::string_view name) {
        rename_or_throw(fixture.in_trash(name), temporary_of(name));
    }

    // The next start: the engine opens the journal afresh.
    JournalOpenReport restart() {
        fixture.slot = std::make_shared<cleanup::JournalSlot>();
        auto report = cleanup::open_journal(*fixture.slot, fixture.config);
        if (!report) throw std::runtime_error("the journal did not open");
        return *report;
    }

    journal::OperationRecord the_run() {
        cleanup::JournalSlot::Locked locked = fixture.slot->lock();
        auto operations = locked->journal->operations();
        if (!operations) throw std::runtime_error("the journal could not be read");
        for (journal::OperationRecord& operation : *operations) {
            if (operation.op == plan.plan_id) return std::move(operation);
        }
        throw std::runtime_error("the run is not in the journal");
    }

    std::vector<std::string> trash_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fixture.files())) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The crash came after the rename: the object under its temporary name is the
// one the user confirmed, a folder perhaps half emptied already. Its removal
// is finished, its record goes with it, and the journal says it was deleted.
TEST(CutOffEmptyTrashTest, TheConfirmedObjectUnderItsTemporaryNameIsDeletedWithItsRecord) {
    CutOffRun cut;
    TrashFixture& fixture = cut.fixture;
    const std::string report = fixture.exec.file("report.txt", "figures");
    fixture.exec.file("cache/a.bin", "aaaa");
    fixture.exec.file("cache/deeper/b.bin", "bbbb");
    const std::string precious = fixture.exec.file("precious.txt", "keep me");
    execute_testing::make_link(precious, fixture.exec.root + "/cache/deeper/to-precious");
    cut.cut_off_after_plan({report, fixture.exec.root + "/cache"});
    const std::string user = fixture.user_file("letter.txt");
    cut.rename_to_temporary("report.txt");
    cut.rename_to_temporary("cache");
    ASSERT_EQ(::unlink((cut.temporary_of("cache") + "/a.bin").c_str()), 0);

    const JournalOpenReport opened = cut.restart();
    EXPECT_EQ(cut.trash_names(), std::vector<std::string>{"letter.txt"});
    EXPECT_FALSE(exists_no_follow(fixture.info_of("report.txt")));
    EXPECT_FALSE(exists_no_follow(fixture.info_of("cache")));
    EXPECT_TRUE(exists_no_follow(fixture.info_of("letter.txt")));
    EXPECT_EQ(execute_testing::read_text(precious), "keep me");
    // The run is closed; its items have the outcome they lacked.
    ASSERT_EQ(opened.reconciled.size(), 1u);
    EXPECT_EQ(opened.reconciled[0].operationId, cut.plan.plan_id);
    EXPECT_TRUE(opened.reconciled[0].items.empty());
    const journal::OperationRecord run = cut.the_run();
    EXPECT_TRUE(run.reconciled);
    for (const journal::ItemRecord& item : run.items) {
        EXPECT_EQ(item.outcome, ItemOutcome(ItemOutcomeDeleted{})) << item.path;
        EXPECT_FALSE(item.state) << item.path;
    }
}

// The crash came after the rename, and then the object under the temporary
// name changed or was swapped for another. What is there now was not
// confirmed: it gets the listed name and the record back and is the user's.
TEST(CutOffEmptyTrashTest, AnythingElseUnderTheTemporaryNameGetsItsNameAndRecordBack) {
    struct Case {
        const char* what;
        std::function<void(const std::string& temporary, const std::string& aside)> change;
        bool folder = false;
    };
    const std::vector<Case> cases = {
        {"another file swapped in",
         [](const std::string& temporary, const std::string& aside) {
             rename_or_throw(temporary, aside);
             journal_testing::write_file(temporary, "swapped");
         }},
        {"the same file written to",
         [](const std::string& temporary, const std::string&) {
             trash_testing::append(temporary, " and more");
         }},
        {"a link swapped in",
         [](const std::string& temporary, const std::string& aside) {
             rename_or_throw(temporary, aside);
             execute_testing::make_link(aside, temporary);
         }},
        {"another folder swapped in",
         [](const std::string& temporary, const std::string& aside) {
             std::filesystem::rename(temporary, aside);
             std::filesystem::create_directories(temporary + "/inner");
             journal_testing::write_file(temporary + "/inner/x", "x");
         },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        CutOffRun cut;
        TrashFixture& fixture = cut.fixture;
        const std::string item = test.folder ? "box" : "item.txt";
        if (test.folder) {
            fixture.exec.file("box/inside.txt", "inside");
        } else {
            fixture.exec.file(item, "original");
        }
        cut.cut_off_after_plan({fixture.exec.root + "/" + item});
        const std::string record = journal_testing::read_file(fixture.info_of(item));
        cut.rename_to_temporary(item);
        const std::string aside = fixture.exec.root + "/aside";
        test.change(cut.temporary_of(item), aside);
        const std::optional<platform::ObjectIdentity> there = identity_of(cut.temporary_of(item));

        const JournalOpenReport opened = cut.restart();
        EXPECT_EQ(cut.trash_names(), std::vector<std::string>{item});
        EXPECT_EQ(identity_of(fixture.in_trash(item)), there);
        EXPECT_EQ(journal_testing::read_file(fixture.info_of(item)), record);
        if (exists_no_follow(aside)) {
            EXPECT_EQ(journal_testing::read_file(test.folder ? aside + "/inside.txt" : aside),
                      test.folder ? "inside" : "original");
        }
        ASSERT_EQ(opened.reconciled.size(), 1u);
        EXPECT_EQ(opened.reconciled[0].items,
                  (std::vector<ReconciledItem>{{cut.plan.items[0].item_id, ReconciledState::Replaced}}))
            << opened.reconciled[0].items.size();
        // What came back is not the object the system moved: the user's.
        EXPECT_FALSE(fixture.listing().entries.at(0).own);
    }
}

// When the listed name was taken meanwhile, what was under the temporary name
// takes the next free name, and its record moves with it.
TEST(CutOffEmptyTrashTest, WithTheListedNameTakenTheObjectTakesTheNextFreeNameWithItsRecord) {
    CutOffRun cut;
    TrashFixture& fixture = cut.fixture;
    cut.cut_off_after_plan({fixture.exec.file("item.txt", "original")});
    const std::string record = journal_testing::read_file(fixture.info_of("item.txt"));
    cut.rename_to_temporary("item.txt");
    const std::string aside = fixture.exec.root + "/aside";
    rename_or_throw(cut.temporary_of("item.txt"), aside);
    journal_testing::write_file(cut.temporary_of("item.txt"), "swapped");
    journal_testing::write_file(fixture.in_trash("item.txt"), "taken");

    cut.restart();
    EXPECT_EQ(cut.trash_names(), (std::vector<std::string>{"item.txt", "item.txt.2"}));
    EXPECT_EQ(journal_testing::read_file(fixture.in_trash("item.txt")), "taken");
    EXPECT_EQ(journal_testing::read_file(fixture.in_trash("item.txt.2")), "swapped");
    EXPECT_EQ(journal_testing::read_file(fixture.info_of("item.txt.2")), record);
    EXPECT_FALSE(exists_no_follow(fixture.info_of("item.txt")));
    EXPECT_EQ(journal_testing::read_file(aside), "original");
}

// The crash came after the object was deleted and before its record went:
// the record the run journalled goes. A record that is not that one (made
// afresh under the same name) is nobody's to remove but its maker's.
TEST(CutOffEmptyTrashTest, ARecordLeftWithoutItsItemGoesButNoOtherRecordDoes) {
    CutOffRun cut;
    TrashFixture& fixture = cut.fixture;
    cut.cut_off_after_plan({fixture.exec.file("deleted.txt", "d"), fixture.exec.file("remade.txt", "r")});
    ASSERT_EQ(::unlink(fixture.in_trash("deleted.txt").c_str()), 0);
    ASSERT_EQ(::unlink(fixture.in_trash("remade.txt").c_str()), 0);
    const std::string remade = fixture.info_of("remade.txt");
    const std::string contents = journal_testing::read_file(remade);
    ASSERT_EQ(::unlink(remade.c_str()), 0);
    journal_testing::write_file(remade, contents);

    const JournalOpenReport opened = cut.restart();
    EXPECT_FALSE(exists_no_follow(fixture.info_of("deleted.txt")));
    EXPECT_TRUE(exists_no_follow(remade));
    ASSERT_EQ(opened.reconciled.size(), 1u);
    EXPECT_EQ(opened.reconciled[0].items,
              (std::vector<ReconciledItem>{{cut.plan.items[0].item_id, ReconciledState::Missing},
                                           {cut.plan.items[1].item_id, ReconciledState::Missing}}));
}

// The crash came before the rename: nothing was touched, the item is still
// the system's own, and the next Empty Trash removes it with its record.
TEST(CutOffEmptyTrashTest, AnItemNeverRenamedStaysOwnForTheNextEmptyTrash) {
    CutOffRun cut;
    TrashFixture& fixture = cut.fixture;
    cut.cut_off_after_plan({fixture.exec.file("item.txt", "original")});

    const JournalOpenReport opened = cut.restart();
    ASSERT_EQ(opened.reconciled.size(), 1u);
    EXPECT_EQ(opened.reconciled[0].items,
              (std::vector<ReconciledItem>{{cut.plan.items[0].item_id, ReconciledState::InPlace}}));
    const trash_bin::EmptyPlan next = trash_bin::plan_empty(fixture.listing());
    ASSERT_EQ(next.items.size(), 1u);
    EXPECT_EQ(next.items[0].name, "item.txt");
}

// Hand-written plans of a permanent delete that recovery must not act on:
// an object outside the account's Trash folders, an identity without a birth
// time, a temporary name of another form. Each object stays where it is.
TEST(CutOffEmptyTrashTest, NothingUnprovenIsDeleted) {
    CutOffRun cut;
    TrashFixture& fixture = cut.fixture;
    const std::string outside = fixture.exec.folder("elsewhere");
    struct Case {
        const char* what;
        std::string folder;
        std::string temporary;
        bool withBirth;
    };
    const std::vector<Case> cases = {
        {"outside the Trash", outside, trash_bin::emptying_name(), true},
        {"without a birth time", fixture.files(), trash_bin::emptying_name(), false},
        {"a name of another form", fixture.files(), "Morvane-emptying-not-ours", true},
    };
    std::filesystem::create_directories(fixture.files());
    std::vector<journal::PlanRec> planned;
    std::vector<std::string> objects;
    for (const Case& test : cases) {
        const std::string object = test.folder + "/" + test.temporary;
        journal_testing::write_file(object, test.what);
        const auto status = trash_testing::statx_of(object);
        journal::EmptyingRec emptying{
            .name = test.temporary,
            .birth = test.withBirth ? journal::BirthTime{status.stx_btime.tv_sec, status.stx_btime.tv_nsec}
                                    : journal::BirthTime{},
            .folder = false,
            .record = std::nullopt};
        planned.push_back(journal::PlanRec{
            .item = "t" + std::to_string(planned.size()),
            .path_hex = journal::hex(test.folder + "/" + std::string(test.what)),
            .planned = journal::IdentRec{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                                         status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec, status.stx_size},
            .bytes = std::nullopt,
            .emptying = emptying});
        objects.push_back(object);
    }
    {
        cleanup::JournalSlot::Locked locked = fixture.slot->lock();
        auto opened = cleanup::ensure_open(locked, fixture.config);
        ASSERT_TRUE(opened.has_value());
        journal::OperationSink sink(**opened, OperationKind::PermanentDelete, "hand-written");
        ASSERT_TRUE(sink.begin_plan(planned).has_value());
        locked->journal.reset();
    }
    cut.restart();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].what);
        const std::string listed = cases[index].folder + "/" + cases[index].what;
        // Given its name back at most, never deleted.
        EXPECT_TRUE(exists_no_follow(objects[index]) || exists_no_follow(listed));
        EXPECT_EQ(exists_no_follow(objects[index]), index != 1);
    }
}

// How a run removes each item is journalled with the plan and reads back.
TEST(EmptyingRecordTest, ThePlanCarriesHowEachItemIsRemovedAndOlderPlansReadWithout) {
    const std::string name = trash_bin::emptying_name();
    EXPECT_TRUE(trash_bin::is_emptying_name(name));
    EXPECT_NE(name, trash_bin::emptying_name());
    for (const char* other : {"Morvane-emptying-", "Morvane-emptying-0123456789abcdef0123456789ABCDEF",
                              "Morvane-emptying-0123456789abcdef0123456789abcde", "letter.txt"}) {
        EXPECT_FALSE(trash_bin::is_emptying_name(other)) << other;
    }

    journal::PlanBody plan{"op", {}};
    plan.items.push_back(journal::PlanRec{
        .item = "t0",
        .path_hex = journal::hex("/t/files/a"),
        .planned = journal::IdentRec{1, 2, 3, 4, 5},
        .bytes = 4096,
        .emptying = journal::EmptyingRec{.name = name,
                                         .birth = {6, 7},
                                         .folder = true,
                                         .record = journal::DestIdentity{8, 9, journal::BirthTime{10, 11}}}});
    plan.items.push_back(journal::PlanRec{
        .item = "t1",
        .path_hex = journal::hex("/t/files/b"),
        .planned = journal::IdentRec{1, 3, 3, 4, 5},
        .bytes = std::nullopt,
        .emptying =
            journal::EmptyingRec{.name = name, .birth = {6, 8}, .folder = false, .record = std::nullopt}});
    const std::string line = journal::encode(journal::Rec{1, 1, 1, plan});
    EXPECT_NE(line.find(R"("emptying":{"name":")" + name +
                        R"(","birth":[6,7],"folder":true,"record":[8,9,10,11]})"),
              std::string::npos);
    auto scanned = journal::scan(line);
    ASSERT_TRUE(scanned.has_value());
    ASSERT_EQ(scanned->records.size(), 1u);
    EXPECT_EQ(scanned->records[0].body, journal::Body(plan));

    // A damaged description fails its line as any damaged field does.
    const std::string json = line.substr(17, line.size() - 18);
    std::string damaged = json;
    damaged.replace(damaged.find(R"("folder":true)"), 13, R"("folder":1)");
    const std::string damagedLine = journal::checksum(damaged) + "\t" + damaged + "\n";
    EXPECT_TRUE(journal::scan(damagedLine)->records.empty());
    EXPECT_EQ(journal::scan(damagedLine + line)->records.size(), 1u);
    EXPECT_EQ(journal::scan(damagedLine + line)->corrupt, 1u);
}

}  // namespace
}  // namespace mvengine
