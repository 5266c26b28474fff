// Scoped paths and entries: nodes and the path index, the chain re-opened
// from the pinned root, opens of files, metadata descriptors and links, and
// the denied identities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scan/derived_scope_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;

// Writes a second file beside the first and renames it over the name, so the path leads to a
// different object even when the bytes are equal.
void replace_file(const TempDir& temp, const std::string& name, std::string_view contents) {
    temp.file(name + ".new", contents);
    if (::rename((temp / (name + ".new")).c_str(), (temp / name).c_str()) != 0) throw std::runtime_error("rename");
}

// Reads on from the descriptor's current offset. A failed read ends the loop just as the end of
// the file does, so it shows up as a shorter text in the caller's comparison.
std::string read_all(int fd) {
    std::string text;
    char chunk[256];
    ::ssize_t count;
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(count));
    return text;
}

// Each test gets a tree, a budget and a scope of its own, so the budget starts with just the
// pinned root's descriptor and counts can be compared as plain numbers.
class ScopedPaths : public ::testing::Test {
protected:
    void SetUp() override {
        temp.folder("root");
        temp.folder("root/a");
        temp.folder("root/a/b");
        temp.file("root/a/b/file", "contents");
        budget = ScopeBudget::create();
        scope = pinned_or_throw({temp / "root"}, budget);
    }

    // Resolves afresh on each call; the nodes come from the scope's index, so two calls for an
    // unchanged path share one node.
    ScopedEntry entry(std::string_view relative) { return found(scope->resolve(temp / std::string(relative), nullptr)); }

    TempDir temp;
    BudgetRef budget;
    PinnedScopeRef scope;
};

TEST_F(ScopedPaths, AFileIsReadThroughTheCheckedChain) {
    const ScopedEntry file = entry("root/a/b/file");
    EXPECT_EQ(*file.physical_path, temp / "root/a/b/file");
    EXPECT_EQ(*file.coordinate_path, *file.physical_path) << "no input spelling: both paths agree";
    EXPECT_EQ(file.kind, ScopedKind::File);
    EXPECT_EQ(file.path.lineage->name(), "file");

    auto read = file.path.open_read(nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read_all(read->fd()), "contents");
    // The bytes are read first and checked afterwards: the check covers the time of the reading,
    // and holds here because nothing has changed since the file was resolved.
    EXPECT_TRUE(read->validate(file.facts));

    // Bytes read from a file that changed afterwards are not trusted.
    temp.file("root/a/b/file", "other contents");
    // The descriptor is the one opened before the change; the file grew from 8 bytes to 14, which
    // no longer fits the facts recorded when it was resolved.
    auto validated = read->validate(file.facts);
    ASSERT_FALSE(validated);
    EXPECT_EQ(validated.error(), EngineError::StaleScan);
}

TEST_F(ScopedPaths, WhatChangedAfterItWasListedIsStale) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> change;
    };
    // The first two cases keep the size at 8 bytes ("contents" and "changed!"), so comparing sizes
    // alone would miss both.
    const std::vector<Case> cases = {
        {"file replaced by another of the same name",
         [](const TempDir& temp) { replace_file(temp, "root/a/b/file", "contents"); }},
        {"file rewritten", [](const TempDir& temp) { temp.file("root/a/b/file", "changed!"); }},
        {"file replaced by a link",
         [](const TempDir& temp) {
             ::unlink((temp / "root/a/b/file").c_str());
             // The target lies outside the pinned root, so following the link would leave the
             // scope.
             temp.link("/etc/hostname", "root/a/b/file");
         }},
        {"folder on the chain replaced by a link to an identical tree",
         [](const TempDir& temp) {
             ::rename((temp / "root/a").c_str(), (temp / "moved").c_str());
             // The files behind the link are the original objects with their original facts, so
             // only checking each folder on the chain can notice the change.
             temp.link(temp / "moved", "root/a");
         }},
        {"file removed", [](const TempDir& temp) { ::unlink((temp / "root/a/b/file").c_str()); }},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        // A tree for each case, because the changes destroy it and the next case needs an intact
        // one.
        TempDir fresh;
        fresh.folder("root");
        fresh.folder("root/a");
        fresh.folder("root/a/b");
        fresh.file("root/a/b/file", "contents");
        // A separate budget, so the fixture's own pinned root does not enter the count of
        // descriptors below.
        const BudgetRef own = ScopeBudget::create();
        auto pinned = pinned_or_throw({fresh / "root"}, own);
        // Resolved before the change is made; every operation below is asked through this older
        // entry.
        const ScopedEntry file = found(pinned->resolve(fresh / "root/a/b/file", nullptr));
        change.change(fresh);

        const std::size_t descriptors = open_descriptor_count();
        auto read = file.path.open_read(nullptr);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), EngineError::StaleScan);
        auto metadata = file.path.open_metadata(nullptr);
        ASSERT_FALSE(metadata);
        EXPECT_EQ(metadata.error(), EngineError::StaleScan);
        auto current = file.path.validate_current(nullptr);
        ASSERT_FALSE(current);
        EXPECT_EQ(current.error(), EngineError::StaleScan);
        // The three failed calls may have opened folders on their way to the refusal; none of
        // those may stay open, even while the results are still in scope.
        EXPECT_EQ(open_descriptor_count(), descriptors);
        EXPECT_EQ(own->value(Counter::Fds), 1u) << "only the pinned root stays open";
    }
}

// The tree is unchanged here, so it is the kind of the entry that is refused: the answer is
// InvalidQuery, not the StaleScan of a changed object.
TEST_F(ScopedPaths, OperationsRefuseTheWrongKind) {
    const ScopedEntry folder = entry("root/a");
    const ScopedEntry file = entry("root/a/b/file");
    const ScopedEntry root = entry("root");
    EXPECT_EQ(folder.path.open_read(nullptr).error(), EngineError::InvalidQuery);
    EXPECT_EQ(folder.path.open_metadata(nullptr).error(), EngineError::InvalidQuery);
    EXPECT_EQ(file.path.read_link(nullptr).error(), EngineError::InvalidQuery);
    EXPECT_EQ(file.path.directory_admission(nullptr).error(), EngineError::InvalidQuery);
    // The root has no parent inside the scope, so there is no folder to hand out.
    EXPECT_EQ(root.path.parent_fd(nullptr).error(), EngineError::InvalidQuery);
    EXPECT_TRUE(root.path.lineage->is_root());
    EXPECT_EQ(*root.physical_path, temp / "root");
}

TEST_F(ScopedPaths, LinksAreReadUpToAFullBuffer) {
    // One byte short of the 4,096 faked below: the longest target that still reads back whole.
    const std::string longTarget(4095, 'x');
    temp.link(longTarget, "root/long");
    temp.link("short", "root/short");
    const ScopedEntry shortLink = entry("root/short");
    const ScopedEntry longLink = entry("root/long");
    EXPECT_EQ(longLink.kind, ScopedKind::Symlink);
    auto target = longLink.path.read_link(nullptr);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, longTarget);

    // No Linux file system stores a 4,096-byte target; the seam reports one
    // as a system that does would.
    class FullBuffer final : public platform::FaultInjector {
    public:
        // Zero injects no error: the real call runs, and only what it returned is altered
        // afterwards.
        int before_call(const platform::CallSite&) override { return 0; }
        void after_read_link(const platform::CallSite&, std::span<char> buffer, std::size_t& length) override {
            std::memset(buffer.data(), 'y', buffer.size());
            // A length equal to the buffer's cannot be told from a target that was cut off,
            // because reading a link truncates silently. That is why the read must be refused
            // rather than return 4,096 bytes.
            length = buffer.size();
        }
    } fullBuffer;
    // Installed only now, so the long link above was read without interference.
    platform::ScopedFaultInjector installed(fullBuffer);
    auto cut = shortLink.path.read_link(nullptr);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), EngineError::StaleScan);
}

TEST_F(ScopedPaths, AnEmptyLinkTargetIsStale) {
    temp.link("t", "root/link");
    // Resolved before the injector is installed, so that only read_link meets the empty target.
    const ScopedEntry link = entry("root/link");
    class EmptyTarget final : public platform::FaultInjector {
    public:
        int before_call(const platform::CallSite&) override { return 0; }
        // A real link cannot easily be given an empty target, so the length is set to zero after
        // the call.
        void after_read_link(const platform::CallSite&, std::span<char>, std::size_t& length) override { length = 0; }
    } empty;
    platform::ScopedFaultInjector installed(empty);
    EXPECT_EQ(link.path.read_link(nullptr).error(), EngineError::StaleScan);
}

TEST_F(ScopedPaths, OneNodePerPathWhileItsFactsHold) {
    const ScopedEntry first = entry("root/a/b/file");
    // Counted while the first entry exists, so any node made for the second would show.
    const std::size_t nodes = budget->value(Counter::Nodes);
    const ScopedEntry second = entry("root/a/b/file");
    EXPECT_EQ(first.path.lineage, second.path.lineage);
    EXPECT_EQ(budget->value(Counter::Nodes), nodes);

    // Met again with other facts: the object changed between two walks.
    auto parentFd = first.path.parent_fd(nullptr);
    ASSERT_TRUE(parentFd);
    auto status = platform::metadata_at(parentFd->get(), "file");
    ASSERT_TRUE(status);
    // A size one byte off stands in for a file that changed between two walks. The indexed node is
    // neither overwritten nor doubled; the entry is refused.
    status->size += 1;
    const ScopedEntry folder = entry("root/a/b");
    auto again = scope->entry_with_index(scope->roots[0], folder.path, "file", *status, true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), EngineError::StaleScan);

    // An unindexed entry gets a node of its own.
    status->size -= 1;
    // The size is back to the true one, so the facts agree with the indexed node and only the last
    // argument, false, causes a separate node.
    auto unindexed = scope->entry_with_index(scope->roots[0], folder.path, "file", *status, false);
    ASSERT_TRUE(unindexed);
    EXPECT_NE(unindexed->path.lineage, first.path.lineage);

    // A name must be one plain component; these would name the folder itself, climb out of it or
    // skip a level, and the parent would no longer be the node's real parent.
    for (std::string_view bad : {"", ".", "..", "a/b"}) {
        auto refused = scope->entry_with_index(scope->roots[0], folder.path, bad, *status, true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), EngineError::InvalidQuery);
    }
}

// A path node is charged everything it keeps (its own structure, its path's
// bytes, its slot in the index) with its node unit, and gives all of it back
// when its last holder goes (an entry's physical path is one: it shares the
// node), or at once when the node unit is refused.
TEST_F(ScopedPaths, APathNodeIsChargedWhatItKeepsAndGivesItAllBack) {
    const ScopedEntry folder = entry("root/a/b");
    // The status of "file" is taken through its folder, without resolving it, so the index has no
    // node for it yet and the charges below are for new nodes.
    auto parentFd = folder.path.directory_fd(nullptr);
    ASSERT_TRUE(parentFd);
    auto status = platform::metadata_at(parentFd->get(), "file");
    ASSERT_TRUE(status);
    // Taken while the folder's descriptor and the nodes above "file" are already held, so later
    // differences belong to "file" alone.
    const std::uint64_t bytes = budget->value(Counter::RetainedBytes);
    const std::uint64_t nodes = budget->live_nodes(NodeKind::PathNode);

    std::uint64_t unindexedCharge = 0;
    // Declared outside the block so that it can outlive the entry it is copied from.
    SharedPath path;
    {
        auto unindexed = scope->entry_with_index(scope->roots[0], folder.path, "file", *status, false);
        ASSERT_TRUE(unindexed);
        unindexedCharge = budget->value(Counter::RetainedBytes) - bytes;
        // A lower bound: the node's structure and the bytes of its path are certain, and the
        // charge may hold more.
        EXPECT_GE(unindexedCharge, sizeof(Lineage) + unindexed->physical_path->size());
        EXPECT_EQ(budget->live_nodes(NodeKind::PathNode), nodes + 1);
        path = unindexed->physical_path;
    }
    EXPECT_EQ(*path, *folder.physical_path + "/file") << "the path outlives its entry";
    EXPECT_EQ(budget->value(Counter::RetainedBytes), bytes + unindexedCharge);
    EXPECT_EQ(budget->live_nodes(NodeKind::PathNode), nodes + 1);
    path.reset();
    EXPECT_EQ(budget->value(Counter::RetainedBytes), bytes) << "an unindexed node goes with its last entry";
    EXPECT_EQ(budget->live_nodes(NodeKind::PathNode), nodes);

    {
        // Every node unit taken: the node is refused and its bytes go back.
        std::vector<NodeLease> filler;
        // Filled with another kind of node, so the count of path nodes stays comparable while the
        // shared limit is reached.
        while (budget->value(Counter::Nodes) < maxScopeNodes)
            filler.push_back(budget->reserve_node(NodeKind::CensusMember).value());
        auto refused = scope->entry_with_index(scope->roots[0], folder.path, "file", *status, true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), EngineError::ResourceLimit);
        // The filler is still held here, so this also shows that its node units charge no bytes.
        // It is freed with the block, leaving room for the next node.
        EXPECT_EQ(budget->value(Counter::RetainedBytes), bytes);
        EXPECT_EQ(budget->live_nodes(NodeKind::PathNode), nodes);
    }

    {
        const ScopedEntry file = entry("root/a/b/file");
        // The same file as the unindexed node above, so the path's length is equal and the slot
        // accounts for the difference.
        EXPECT_GT(budget->value(Counter::RetainedBytes) - bytes, unindexedCharge)
            << "its slot in the index too";
        EXPECT_EQ(budget->live_nodes(NodeKind::PathNode), nodes + 1);
    }
    EXPECT_EQ(budget->live_nodes(NodeKind::PathNode), nodes + 1) << "the index keeps it for the scope's life";
}

// A copied entry keeps its node, so a field changed in the copy no longer agrees with what the
// node recorded.
TEST_F(ScopedPaths, AnEntryAssembledElsewhereFailsItsAnchorBinding) {
    const ScopedEntry file = entry("root/a/b/file");
    EXPECT_TRUE(file.validate_anchor_binding());

    ScopedEntry altered = file;
    altered.coordinate_path = std::make_shared<const std::string>(temp / "root/a/b/other");
    EXPECT_EQ(altered.validate_anchor_binding().error(), EngineError::InvalidQuery);

    // Copied again before each change, so exactly one field differs from the true entry.
    altered = file;
    altered.facts.size += 1;
    EXPECT_EQ(altered.validate_anchor_binding().error(), EngineError::InvalidQuery);

    altered = file;
    // Merely reading a file can move its access time, so binding to it would turn entries invalid
    // without any change to the file.
    altered.facts.accessed_secs += 100;
    EXPECT_TRUE(altered.validate_anchor_binding()) << "the access time takes no part";
}

TEST_F(ScopedPaths, AHardLinkOfADeniedFileIsDeniedToo) {
    // Linked before the file is resolved, because a new link changes the file's link count and
    // change time.
    scanner::testing::hard_link(temp / "root/a/b/file", temp / "root/a/twin");
    const ScopedEntry file = entry("root/a/b/file");
    auto denied = scope->identity_denied(file);
    ASSERT_TRUE(denied);
    EXPECT_FALSE(*denied);
    // Recorded through one name and asked for below through the other, which has not been resolved
    // before.
    ASSERT_TRUE(scope->record_denied(file));

    // The hard link's own node has other facts (its parent differs, its link
    // count is shared); only the identity decides.
    auto twin = scope->resolve(temp / "root/a/twin", nullptr);
    ASSERT_TRUE(twin);
    // A denied identity is an answer of the resolution, not an error, so the outer result still
    // holds a value.
    EXPECT_TRUE(std::holds_alternative<resolution::Excluded>(*twin)) << answer_of(twin);
}

TEST_F(ScopedPaths, APermissionDeniedDirectoryKeepsItsParentOpen) {
    const ScopedEntry folder = entry("root/a/b");
    platform::FaultRules rules;
    // Only opening "b" fails; "a" still opens. Taking the permission away on disk would not stop a
    // test that runs as root.
    rules.fail(platform::SystemCall::Open, EACCES, std::string("b"));
    platform::ScopedFaultInjector installed(rules);

    const std::uint64_t fdsBefore = budget->value(Counter::Fds);
    auto admitted = folder.path.directory_admission(nullptr);
    ASSERT_TRUE(admitted);
    // The refusal comes back as a successful admission that carries the open parent, so the caller
    // can still work from that folder.
    const auto* denied = std::get_if<admission::Denied>(&*admitted);
    ASSERT_NE(denied, nullptr);
    auto parentStatus = platform::metadata(denied->parent->parent.get());
    ASSERT_TRUE(parentStatus);
    // The descriptor kept is that of "a", the folder that holds "b", not one for "b" itself.
    EXPECT_EQ(parentStatus->identity(), entry("root/a").facts.identity);
    EXPECT_EQ(budget->value(Counter::Fds), fdsBefore + 1) << "the parent's slot, not the child's";

    // A plain descriptor has no way to express a denial, so the same refusal becomes an error
    // here.
    auto asDescriptor = folder.path.directory_fd(nullptr);
    ASSERT_FALSE(asDescriptor);
    EXPECT_EQ(asDescriptor.error(), EngineError::StaleScan);
}

TEST_F(ScopedPaths, DatalessObjectsAreNeverOpened) {
    const ScopedEntry file = entry("root/a/b/file");
    {
        platform::FaultRules rules;
        // The flag is on the folder above the file, so the open must stop before it reaches the
        // file.
        rules.add_flags("b", platform::flagDataless);
        platform::ScopedFaultInjector installed(rules);
        auto read = file.path.open_read(nullptr);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), EngineError::Unsupported) << "a dataless folder on the chain";
    }

    auto parentFd = file.path.parent_fd(nullptr);
    ASSERT_TRUE(parentFd);
    auto status = platform::metadata_at(parentFd->get(), "file");
    ASSERT_TRUE(status);
    // Set only in this copy of the status; the file on disk stays as it was.
    status->flags |= platform::flagDataless;
    // Unindexed, so these altered facts do not meet the node the index already keeps for the same
    // path.
    auto placeholder = scope->entry_with_index(scope->roots[0], entry("root/a/b").path, "file", *status, false);
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->facts.dataless);
    EXPECT_EQ(placeholder->path.open_read(nullptr).error(), EngineError::StaleScan);
    EXPECT_EQ(placeholder->path.validate_current(nullptr).error(), EngineError::StaleScan);
}

TEST_F(ScopedPaths, BlockCountsOutsideTheRangeAreRefused) {
    platform::Stat status;
    status.mode = platform::modeRegular;
    status.blocks = -1;
    EXPECT_EQ(ScopedFacts::from_status(status).error(), EngineError::StaleScan);
    // Blocks count 512 bytes: 2^55 times 2^9 is 2^64, one more than 64 unsigned bits can hold.
    status.blocks = std::int64_t{1} << 55;
    EXPECT_EQ(ScopedFacts::from_status(status).error(), EngineError::ByteOverflow);
    // The largest count that fits: it gives 2^64 - 512 bytes, and the multiplication below does
    // not wrap.
    status.blocks = (std::int64_t{1} << 55) - 1;
    auto facts = ScopedFacts::from_status(status);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->allocated, static_cast<std::uint64_t>(status.blocks) * 512);
}

TEST_F(ScopedPaths, AMetadataDescriptorBelongsOnlyToItsScope) {
    const ScopedEntry file = entry("root/a/b/file");
    auto descriptor = file.path.open_metadata(nullptr);
    ASSERT_TRUE(descriptor);
    // Without close-on-exec, a program started by this process would inherit the descriptor.
    auto cloexec = descriptor->descriptor().is_cloexec();
    ASSERT_TRUE(cloexec);
    EXPECT_TRUE(*cloexec);
    EXPECT_TRUE(descriptor->belongs_to(*scope, file.facts));
    EXPECT_TRUE(descriptor->validate_source(*scope, file.facts));

    ScopedFacts other = file.facts;
    // One altered field is enough: the descriptor is tied to the exact facts it was opened under,
    // and asking with others is an invalid query, not a stale file.
    other.size += 1;
    EXPECT_FALSE(descriptor->belongs_to(*scope, other));
    EXPECT_EQ(descriptor->validate_source(*scope, other).error(), EngineError::InvalidQuery);

    // Pinned on the same folder with the same budget, so only the scope itself differs.
    auto elsewhere = pinned_or_throw({temp / "root"}, budget);
    EXPECT_FALSE(descriptor->belongs_to(*elsewhere, file.facts));

    temp.file("root/a/b/file", "rewritten");
    // Scope and facts still match the descriptor; what fails now is comparing them with the file
    // as it has become.
    EXPECT_EQ(descriptor->validate_source(*scope, file.facts).error(), EngineError::StaleScan);
}

TEST_F(ScopedPaths, TheChainIsCheckedBeforeEveryStep) {
    const ScopedEntry file = entry("root/a/b/file");
    // Already true before the first call, so the refusal must come although the tree is intact and
    // the calls would otherwise succeed.
    const auto cancelled = std::make_shared<bool>(true);
    EXPECT_EQ(file.path.open_read(cancellable(cancelled)).error(), EngineError::Cancelled);
    EXPECT_EQ(file.path.validate_observation_current(cancellable(cancelled)).error(), EngineError::Cancelled);
    // Both calls were cancelled, and neither may keep a folder open; the one unit is the pinned
    // root's.
    EXPECT_EQ(budget->value(Counter::Fds), 1u);
}

}  // namespace
}  // namespace mvengine::derived_scope
