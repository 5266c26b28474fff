// Paths and opens of the platform layer: the strict path form, opens that
// never follow a link, identity re-checks that catch a swapped directory
// without leaking a descriptor, and the error kinds callers classify by.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"
#include "platform/opens.h"
#include "platform/whole_path_open.h"
#include "platform/directory.h"
#include "platform/process.h"
#include "platform/volume.h"
#include "platform/durable_files.h"
#include "platform/services.h"
#include "platform/storage_calls.h"

namespace mvengine::platform {
namespace {

using testing::open_descriptor_count;
using testing::TempDir;

// Reads the error without a check, so it may be used only on a result that has failed. That is why
// the loops below assert the failure first.
PlatformErrorKind kind_of(const auto& result) { return result.error().kind(); }

TEST(PlatformStrictPathTest, AcceptsOnlyAbsolutePathsOfPlainComponents) {
    struct Case {
        std::string path;
        bool strict;
    };
    // Only the exact components "." and ".." are refused; "..c" and "..." are ordinary names.
    // Empty components, which come from doubled or trailing slashes, are refused too, with "/"
    // itself as the exception. The last path holds a zero byte at which a system call would cut it
    // to "/a".
    const Case cases[] = {
        {"/", true},
        {"/a", true},
        {"/a/b", true},
        {"/a.b/..c/...", true},
        {"a/b", false},
        {"", false},
        {"/a//b", false},
        {"//a", false},
        {"/a/", false},
        {"/a/./b", false},
        {"/a/../b", false},
        {"/.", false},
        {"/..", false},
        {"/a/..", false},
        {std::string("/a\0b", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(strict_path(c.path), c.strict) << '"' << c.path << '"';
}

TEST(PlatformOpenTest, NonStrictPathsAreRefusedBeforeAnySystemCall) {
    // Without rules the injector lets calls through and counts them, which is what the two checks
    // after the loop rely on.
    FaultRules counter;
    ScopedFaultInjector installed(counter);
    for (const char* path : {"a/b", "/a//b", "/a/", "/a/./b", "/a/../b", "", "//tmp"}) {
        auto opened = open_directory(path);
        ASSERT_FALSE(opened) << path;
        EXPECT_EQ(kind_of(opened), PlatformErrorKind::InvalidInput) << path;
        // The kind alone could also come from an EINVAL of the system. The own condition shows
        // that the layer itself refused the path.
        EXPECT_EQ(opened.error().own_condition(), PlatformError::Condition::InvalidInput) << path;
    }
    EXPECT_EQ(counter.calls(SystemCall::Open), 0u);
    EXPECT_EQ(counter.calls(SystemCall::Status), 0u);
}

TEST(PlatformOpenTest, RootAndNestedFoldersOpenAsThemselves) {
    TempDir temp;
    temp.folder("a");
    temp.folder("a/b");

    auto root = open_directory("/");
    ASSERT_TRUE(root);
    // The identity behind the descriptor is compared with one looked up by name, so opening the
    // wrong folder would be noticed.
    EXPECT_EQ(metadata(root->get())->identity(), metadata_at(AT_FDCWD, "/")->identity());

    auto nested = open_directory(temp / "a/b");
    ASSERT_TRUE(nested) << describe(nested.error());
    EXPECT_EQ(metadata(nested->get())->identity(), metadata_at(temp.fd(), "a/b")->identity());
    // The descriptor must not be inherited by programs the process starts, so the close-on-exec
    // flag is checked too.
    EXPECT_TRUE((::fcntl(nested->get(), F_GETFD) & FD_CLOEXEC) != 0);
}

TEST(PlatformOpenTest, SymbolicLinkWhereADirectoryIsExpectedIsRefused) {
    TempDir temp;
    temp.folder("real");
    temp.folder("real/inner");
    temp.link("real", "link");
    // Taken before the refused opens and compared at the end. A walk that stops part-way must
    // close the folders it has already opened.
    const std::size_t before = open_descriptor_count();

    // The link leads to a real directory, yet the answer is the same as for something that is no
    // directory, since the link itself is what the name stands for.
    auto direct = open_directory_at(temp.fd(), "link", std::nullopt);
    ASSERT_FALSE(direct);
    EXPECT_EQ(kind_of(direct), PlatformErrorKind::NotADirectory);

    // A link in the middle of a whole path is refused as well.
    auto throughPath = open_directory(temp / "link/inner");
    ASSERT_FALSE(throughPath);
    EXPECT_EQ(kind_of(throughPath), PlatformErrorKind::NotADirectory);

    // A name of several components would let the system follow the link, so
    // it is no name at all.
    auto throughName = open_directory_at(temp.fd(), "link/inner", std::nullopt);
    ASSERT_FALSE(throughName);
    EXPECT_EQ(kind_of(throughName), PlatformErrorKind::InvalidInput);

    auto search = open_directory_search(temp / "link");
    ASSERT_FALSE(search);
    EXPECT_EQ(kind_of(search), PlatformErrorKind::NotADirectory);

    // The name at the end is not a link here; the refusal comes from the link above it, so this
    // open checks the folders on the way as well.
    auto file = open_read_nofollow_nonblock(temp / "link/inner");
    ASSERT_FALSE(file);
    EXPECT_EQ(kind_of(file), PlatformErrorKind::NotADirectory);

    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(PlatformOpenTest, NamesThatAreNotOneComponentAreRefused) {
    TempDir temp;
    temp.folder("d");
    for (const std::string& name : {std::string(""), std::string(".."), std::string("d/"),
                                   std::string("d\0x", 3)}) {
        auto opened = open_directory_at(temp.fd(), name, std::nullopt);
        ASSERT_FALSE(opened) << name;
        EXPECT_EQ(kind_of(opened), PlatformErrorKind::InvalidInput) << name;
    }
    // "." is the one special name that is allowed: it stands for the base folder itself and cannot
    // lead out of it.
    EXPECT_TRUE(open_directory_at(temp.fd(), ".", std::nullopt));
}

// Swaps the directory named `victim` for `impostor` just before the open of
// `victim`, as another process could between the status query and the open.
class SwapBeforeOpen final : public FaultInjector {
public:
    // The descriptor is borrowed: the class neither duplicates nor closes it, so the fixture must
    // outlive the injector.
    SwapBeforeOpen(int dirfd, std::string victim, std::string impostor)
        : dirfd_(dirfd), victim_(std::move(victim)), impostor_(std::move(impostor)) {}

    // Called by the layer before a system call. Returning 0 injects no error, so the open goes
    // ahead and meets the swapped folder.
    int before_call(const CallSite& site) override {
        // The flag limits the swap to the first open of the name. A second attempt would find no
        // impostor left and the renames would fail.
        if (site.call == SystemCall::Open && site.name == victim_ && !swapped_) {
            swapped_ = true;
            // The renames go straight to the system and do not pass through the layer, so they do
            // not call this hook again. When the test swaps a second time, "victim.moved" still
            // exists from the first; rename may replace it because it is an empty directory.
            EXPECT_EQ(::renameat(dirfd_, victim_.c_str(), dirfd_, "victim.moved"), 0);
            EXPECT_EQ(::renameat(dirfd_, impostor_.c_str(), dirfd_, victim_.c_str()), 0);
        }
        return 0;
    }
    bool swapped() const { return swapped_; }

private:
    int dirfd_;
    std::string victim_;
    std::string impostor_;
    bool swapped_ = false;
};

TEST(PlatformOpenTest, DirectorySwappedBetweenStatusAndOpenIsDetectedWithoutLeak) {
    TempDir temp;
    temp.folder("victim");
    temp.folder("impostor");
    const std::size_t before = open_descriptor_count();
    {
        SwapBeforeOpen swap(temp.fd(), "victim", "impostor");
        ScopedFaultInjector installed(swap);
        auto opened = open_directory_at(temp.fd(), "victim", std::nullopt);
        // Without this check the test could pass although the swap never took place and the open
        // was refused for some other reason.
        ASSERT_TRUE(swap.swapped());
        ASSERT_FALSE(opened);
        // Both folders are real directories, so the type cannot give the swap away. It is the
        // identity taken before the open that differs from the one found after it.
        EXPECT_EQ(kind_of(opened), PlatformErrorKind::InvalidData);
    }
    // The impostor had been opened by the time the mismatch was noticed, so that descriptor has to
    // be closed on the way out.
    EXPECT_EQ(open_descriptor_count(), before);

    // The same swap in the middle of a whole path.
    temp.folder("impostor");
    {
        // The earlier impostor now bears the name "victim", and the new one created above takes
        // its part in the second swap.
        SwapBeforeOpen swap(temp.fd(), "victim", "impostor");
        ScopedFaultInjector installed(swap);
        // The path's components are opened relative to their parents; the
        // swap happens in the fixture folder when "victim" is opened.
        auto opened = open_directory(temp / "victim");
        ASSERT_TRUE(swap.swapped());
        ASSERT_FALSE(opened);
        EXPECT_EQ(kind_of(opened), PlatformErrorKind::InvalidData);
    }
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(PlatformOpenTest, ExpectedIdentityMustMatchWhatIsOpened) {
    TempDir temp;
    temp.folder("one");
    temp.folder("two");
    const ObjectIdentity one = metadata_at(temp.fd(), "one")->identity();
    const std::size_t before = open_descriptor_count();

    // The opened descriptor lives in a temporary and is closed at the end of this statement, so it
    // does not upset the count at the end.
    EXPECT_TRUE(open_directory_at(temp.fd(), "one", one));
    auto wrong = open_directory_at(temp.fd(), "two", one);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(kind_of(wrong), PlatformErrorKind::InvalidData);
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(PlatformOpenTest, DatalessDirectoryIsNeverOpened) {
    TempDir temp;
    temp.folder("cloud");
    FaultRules faults;
    // The flag is simulated by name, so the test does not need a file system that can set it.
    faults.add_flags("cloud", flagDataless);
    ScopedFaultInjector installed(faults);

    auto opened = open_directory_at(temp.fd(), "cloud", std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(kind_of(opened), PlatformErrorKind::Unsupported);
    // The status query is enough for the refusal: it must come before an open, not after one.
    EXPECT_EQ(faults.calls(SystemCall::Open), 0u);
}

TEST(PlatformOpenTest, DuplicateDirectoryHasItsOwnReadPosition) {
    TempDir temp;
    temp.file("only");
    auto original = open_directory(temp.path());
    ASSERT_TRUE(original);
    auto stream = Directory::create(std::move(*original));
    ASSERT_TRUE(stream);
    // Two reads bring the stream to its end: the one file, then a result without an entry. value()
    // would throw if a read failed.
    ASSERT_TRUE(stream->next_entry().value().has_value());
    ASSERT_FALSE(stream->next_entry().value().has_value());

    // A plain dup shares the read position, so a stream on it would start at the end and list
    // nothing. The copy has to refer to the same directory with a position of its own.
    auto copy = dup_directory_fd(stream->fd());
    ASSERT_TRUE(copy) << describe(copy.error());
    EXPECT_EQ(metadata(copy->get())->identity(), metadata(stream->fd())->identity());
    auto second = Directory::create(std::move(*copy));
    ASSERT_TRUE(second);
    auto entry = second->next_entry();
    ASSERT_TRUE(entry && entry->has_value());
    EXPECT_EQ((*entry)->name, "only");
}

TEST(PlatformOpenTest, SearchOpenServesAsBaseButNeedsNoReadAccess) {
    TempDir temp;
    temp.folder("base");
    temp.file("base/inside", "x");
    auto base = open_directory_search(temp / "base");
    ASSERT_TRUE(base) << describe(base.error());
    // A descriptor opened for search is good enough as the base of a lookup by name.
    auto inside = metadata_at(base->get(), "inside");
    ASSERT_TRUE(inside);
    EXPECT_TRUE(inside->is_regular());
    // A search-only descriptor cannot be read as a stream.
    auto stream = Directory::create(std::move(*base));
    // Creating the stream succeeds because nothing is read at that point; the missing read access
    // shows in the first call for an entry.
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->next_entry());

    // "/" is a strict path and opens through open_directory, but this open refuses it as input.
    auto root = open_directory_search("/");
    ASSERT_FALSE(root);
    EXPECT_EQ(kind_of(root), PlatformErrorKind::InvalidInput);
}

TEST(PlatformOpenTest, FileOpensNeverFollowAFinalLink) {
    TempDir temp;
    temp.file("target", "data");
    temp.link("target", "link");
    auto viaLink = open_readonly_nofollow_at(temp.fd(), "link");
    ASSERT_FALSE(viaLink);
    // File opens report a final link as ELOOP, which has the kind Other. Directory opens answer
    // NotADirectory for the same situation, so callers cannot treat the two alike.
    EXPECT_EQ(viaLink.error().error_number(), ELOOP);
    // With O_CREAT a followed link would open its target for writing. The contents are compared
    // below to show that the target was not reached.
    auto created = open_private_at(temp.fd(), "link", O_WRONLY | O_CREAT, 0600);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().error_number(), ELOOP);
    EXPECT_EQ(temp.read("target"), "data");
    auto byPath = open_read_nofollow_nonblock(temp / "link");
    ASSERT_FALSE(byPath);
    EXPECT_EQ(byPath.error().error_number(), ELOOP);
    // The control: the same call opens the file when its own name is used.
    EXPECT_TRUE(open_read_nofollow_nonblock(temp / "target"));
}

TEST(PlatformOpenTest, MetadataDescriptorIsCheckedAgainstTheExpectedFile) {
    TempDir temp;
    temp.file("file", "contents");
    temp.file("other", "contents");
    temp.folder("folder");
    const ObjectIdentity file = metadata_at(temp.fd(), "file")->identity();
    const std::size_t before = open_descriptor_count();

    auto opened = open_metadata_at(temp.fd(), "file", file);
    ASSERT_TRUE(opened) << describe(opened.error());
    // The identity is read through the descriptor that was returned, not by name again.
    EXPECT_EQ(opened->metadata()->identity(), file);
    EXPECT_EQ(opened->is_cloexec(), true);

    // The two names fail for different reasons. "other" is a regular file with the wrong identity;
    // "folder" is given its true identity and is refused because it is no regular file.
    for (const char* name : {"other", "folder"}) {
        auto refused = open_metadata_at(temp.fd(), name, name == std::string("folder")
                                                             ? metadata_at(temp.fd(), "folder")->identity()
                                                             : file);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(kind_of(refused), PlatformErrorKind::InvalidData) << name;
    }
    opened = std::unexpected(PlatformError::invalid_data());  // closes the descriptor
    // Covers the refused opens as well as the one that succeeded: with the result overwritten
    // nothing may be left open.
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(PlatformOpenTest, ReadlinkTakesOneNameAndABoundedBuffer) {
    TempDir temp;
    temp.link("some/target", "link");
    char buffer[4096];
    auto length = readlink_at(temp.fd(), "link", buffer);
    ASSERT_TRUE(length);
    // The system does not terminate a link target, so the returned length is what bounds the
    // string.
    EXPECT_EQ(std::string(buffer, *length), "some/target");

    // One byte more than the buffer accepted above: 4096 is allowed and 4097 is not.
    std::vector<char> large(4097);
    const std::string longName(4097, 'n');
    struct Case {
        std::string name;
        std::span<char> buffer;
    };
    // The first five cases have a bad name with a good buffer. The last two have a good name with
    // a bad buffer, one empty and one too large.
    const Case refused[] = {
        {"..", buffer},         {".", buffer},   {"", buffer},
        {"a/link", buffer},     {longName, buffer},
        {"link", std::span<char>(buffer, 0)},    {"link", large},
    };
    for (const Case& c : refused) {
        auto result = readlink_at(temp.fd(), c.name, c.buffer);
        ASSERT_FALSE(result) << c.name.substr(0, 16) << " / " << c.buffer.size();
        EXPECT_EQ(kind_of(result), PlatformErrorKind::InvalidInput);
    }
}

TEST(PlatformOpenTest, WholePathStatusFollowsLeadingLinksOnly) {
    TempDir temp;
    temp.folder("real");
    temp.file("real/file", "x");
    // The target is an absolute path, so the link resolves the same way from wherever it is read.
    temp.link(temp / "real", "via");
    auto linked = path_metadata(temp / "via");
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->is_symlink()) << "a final link is not followed";
    auto through = path_metadata(temp / "via/file");
    ASSERT_TRUE(through);
    EXPECT_TRUE(through->is_regular()) << "leading links are";
    // This refusal and the next, for a zero byte in the path, are made as input errors, unlike the
    // missing path, which the system reports.
    EXPECT_EQ(kind_of(path_metadata("")), PlatformErrorKind::InvalidInput);
    EXPECT_EQ(kind_of(path_metadata(std::string("/a\0b", 4))), PlatformErrorKind::InvalidInput);
    EXPECT_EQ(kind_of(path_metadata(temp / "missing")), PlatformErrorKind::NotFound);

    auto canonical = canonical_path(temp / "via/file");
    ASSERT_TRUE(canonical);
    // Holds only if the path of the fixture folder is itself free of links, since the canonical
    // path resolves those too.
    EXPECT_EQ(*canonical, temp / "real/file");
    auto current = current_directory();
    ASSERT_TRUE(current);
    char expected[4096];
    ASSERT_NE(::getcwd(expected, sizeof expected), nullptr);
    EXPECT_EQ(*current, expected);
}

// The status of a whole relative path below a descriptor, found without
// following a link at any level: a leading link is refused, where a plain
// status query would go through it, and a final one answers for itself.
TEST(PlatformOpenTest, StatusBeneathFollowsNoLinkAtAnyLevel) {
    TempDir temp;
    temp.folder("a");
    temp.folder("a/b");
    temp.folder("a/b/c");
    // Both links have absolute targets inside the fixture. "via" will be used as a folder on the
    // way, "last" as the final name.
    temp.link(temp / "a/b", "a/via");
    temp.link(temp / "a/b/c", "a/b/last");
    auto deep = metadata_beneath(temp.fd(), "a/b/c");
    ASSERT_TRUE(deep) << describe(deep.error());
    EXPECT_EQ(deep->identity(), metadata_at(temp.fd(), "a/b/c")->identity());
    EXPECT_TRUE(deep->is_directory());
    // Shows that a/via/c does exist. The refusal of the same path below is therefore due to the
    // link and not to a missing folder.
    ASSERT_TRUE(metadata_at(temp.fd(), "a/via/c")) << "a plain query goes through the leading link";
    auto last = metadata_beneath(temp.fd(), "a/b/last");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->is_symlink());

    // The absolute path is refused because it would leave the base descriptor out of account, and
    // the empty one because it names nothing.
    const struct {
        const char* path;
        PlatformErrorKind kind;
    } refused[] = {
        {"a/via/c", PlatformErrorKind::Other},   // a leading link (ELOOP)
        {"a/missing/c", PlatformErrorKind::NotFound},
        {"", PlatformErrorKind::InvalidInput},
        {"/a/b", PlatformErrorKind::InvalidInput},
    };
    const std::size_t descriptors = open_descriptor_count();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        auto result = metadata_beneath(temp.fd(), c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(kind_of(result), c.kind);
        // The kind Other gathers many error numbers, so the number is needed to know that it was
        // the link that stopped the lookup.
        if (c.kind == PlatformErrorKind::Other) {
            EXPECT_EQ(result.error().error_number(), ELOOP);
        }
    }
    // Tested apart from the table, whose plain character pointers would end at the zero byte.
    EXPECT_EQ(kind_of(metadata_beneath(temp.fd(), std::string("a\0b", 3))), PlatformErrorKind::InvalidInput);
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// A file opened by its whole path in one call: a link anywhere on the way,
// or at the end, is refused where a plain open would go through the leading
// one, and the seam sees one open, not one per folder on the way.
TEST(PlatformOpenTest, OpenWithoutLinksOpensByTheWholePathInOneCall) {
    TempDir temp;
    temp.folder("a");
    temp.folder("a/b");
    temp.file("a/b/f", "contents");
    temp.link(temp / "a/b", "a/via");
    temp.link(temp / "a/b/f", "a/b/last");
    FaultRules counted;
    // The optional lets the result be created inside the block and outlive it. Only the one open
    // runs under the counter; the later calls do not.
    std::optional<PlatformResult<UniqueFd>> opened;
    {
        const ScopedFaultInjector installed(counted);
        opened.emplace(open_read_no_links(temp / "a/b/f"));
    }
    // Only this one kind skips the test. Another failure to open the plain path goes on to the
    // assertion and is reported.
    if (!*opened && kind_of(*opened) == PlatformErrorKind::Unsupported) {
        GTEST_SKIP() << "the kernel does not resolve a whole path without links";
    }
    ASSERT_TRUE(*opened) << describe(opened->error());
    // The path has two folders of the fixture on the way and still counts as a single open.
    EXPECT_EQ(counted.calls(SystemCall::Open), 1u);
    EXPECT_EQ(metadata(opened->value().get())->identity(), metadata_at(temp.fd(), "a/b/f")->identity());
    const int flags = ::fcntl(opened->value().get(), F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    // A non-blocking open does not wait when the path turns out to be a fifo without a writer.
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(opened->value().get(), F_GETFD) & FD_CLOEXEC, 0);

    // The last two never reach the system as paths: one is relative and the other holds a "."
    // component, and both break the strict path form.
    const struct {
        std::string path;
        PlatformErrorKind kind;
    } refused[] = {
        {temp / "a/via/f", PlatformErrorKind::Other},  // a leading link (ELOOP)
        {temp / "a/b/last", PlatformErrorKind::Other},  // a final link (ELOOP)
        {temp / "a/missing/f", PlatformErrorKind::NotFound},
        {"a/b/f", PlatformErrorKind::InvalidInput},
        {temp / "a/./b/f", PlatformErrorKind::InvalidInput},
    };
    // The descriptor opened above is still held and is part of this count, so the refused opens
    // must leave the number unchanged.
    const std::size_t descriptors = open_descriptor_count();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        auto result = open_read_no_links(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(kind_of(result), c.kind);
        if (c.kind == PlatformErrorKind::Other) {
            EXPECT_EQ(result.error().error_number(), ELOOP);
        }
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
    ASSERT_TRUE(open_read_nofollow_nonblock(temp / "a/b/f")) << "the walking open agrees on the plain path";
}

TEST(PlatformOpenTest, TheSeamCanReplaceALinkTargetThatWasRead) {
    TempDir temp;
    temp.link("short", "link");
    class Longer final : public FaultInjector {
    public:
        // Lets the real call run; the change is made afterwards, on what it returned.
        int before_call(const CallSite&) override { return 0; }
        // The hook receives the caller's buffer and a reference to the length, and both changes
        // reach the caller. Here "short" with length 5 becomes "L" with length 1; a new length has
        // to stay within the buffer.
        void after_read_link(const CallSite& site, std::span<char> buffer, std::size_t& length) override {
            if (site.name != "link") return;
            buffer[0] = 'L';
            length = 1;
        }
    } longer;
    ScopedFaultInjector installed(longer);
    char buffer[16];
    auto length = readlink_at(temp.fd(), "link", buffer);
    ASSERT_TRUE(length);
    EXPECT_EQ(std::string(buffer, *length), "L");
}

TEST(PlatformErrorTest, ErrorNumbersAndConditionsHaveTheirKinds) {
    struct Case {
        PlatformError error;
        PlatformErrorKind kind;
    };
    // EOPNOTSUPP and ENOTSUP are one number on Linux but may differ elsewhere, so both are listed.
    // Numbers without a kind of their own, such as EIO or ELOOP, fall under Other and keep their
    // number.
    const Case cases[] = {
        {PlatformError::from_errno(ENOENT), PlatformErrorKind::NotFound},
        {PlatformError::from_errno(EPERM), PlatformErrorKind::PermissionDenied},
        {PlatformError::from_errno(EACCES), PlatformErrorKind::PermissionDenied},
        {PlatformError::from_errno(ENOTDIR), PlatformErrorKind::NotADirectory},
        {PlatformError::from_errno(EINVAL), PlatformErrorKind::InvalidInput},
        {PlatformError::from_errno(ENOSYS), PlatformErrorKind::Unsupported},
        {PlatformError::from_errno(EOPNOTSUPP), PlatformErrorKind::Unsupported},
        {PlatformError::from_errno(ENOTSUP), PlatformErrorKind::Unsupported},
        {PlatformError::from_errno(EIO), PlatformErrorKind::Other},
        {PlatformError::from_errno(ELOOP), PlatformErrorKind::Other},
        {PlatformError::from_errno(EMFILE), PlatformErrorKind::Other},
        {PlatformError::invalid_input(), PlatformErrorKind::InvalidInput},
        {PlatformError::invalid_data(), PlatformErrorKind::InvalidData},
        {PlatformError::unsupported(), PlatformErrorKind::Unsupported},
        {PlatformError::not_a_directory(), PlatformErrorKind::NotADirectory},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.kind(), c.kind) << describe(c.error);

    // EMFILE is the limit of the process and ENFILE that of the system; both mean that no further
    // descriptor can be had.
    EXPECT_TRUE(PlatformError::from_errno(ENFILE).is_descriptor_exhaustion());
    EXPECT_TRUE(PlatformError::from_errno(EMFILE).is_descriptor_exhaustion());
    EXPECT_FALSE(PlatformError::from_errno(ENOENT).is_descriptor_exhaustion());
    // A lost error number still reads as a failure, never as success.
    EXPECT_EQ(PlatformError::from_errno(0).error_number(), EIO);
    // A condition of the layer is not an error number, and the other way round.
    EXPECT_FALSE(PlatformError::not_a_directory().error_number());
    // The two share the kind NotADirectory and are still unequal, so comparing errors is stricter
    // than comparing their kinds.
    EXPECT_NE(PlatformError::not_a_directory(), PlatformError::from_errno(ENOTDIR));
}

TEST(PlatformErrorTest, InjectedFaultsSurfaceWithTheirKinds) {
    TempDir temp;
    temp.folder("dir");
    temp.file("file", "x");
    temp.file("other", "y");
    // Opened once before a rule is installed, so the cases that need an open file are not
    // disturbed by their own faults.
    const int file = ::openat(temp.fd(), "file", O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    UniqueFd fileFd(file);

    struct Case {
        const char* label;
        SystemCall call;
        int errorNumber;
        // The operation is kept as a function because it must run later, after the fault for its
        // case has been installed.
        std::function<std::optional<PlatformError>()> run;
        PlatformErrorKind kind;
    };
    // Brings results of different value types to one form: no value for a success, otherwise the
    // error.
    auto errorOf = [](const auto& result) -> std::optional<PlatformError> {
        if (result) return std::nullopt;
        return result.error();
    };
    const Case cases[] = {
        {"fsync", SystemCall::Sync, EIO, [&] { return errorOf(full_sync(file)); }, PlatformErrorKind::Other},
        {"rename", SystemCall::Rename, EACCES,
         [&] { return errorOf(rename_noreplace_at(temp.fd(), "file", "renamed")); },
         PlatformErrorKind::PermissionDenied},
        {"unlink", SystemCall::Unlink, EPERM, [&] { return errorOf(discard_temp_at(temp.fd(), "other")); },
         PlatformErrorKind::PermissionDenied},
        {"open", SystemCall::Open, EACCES,
         [&] { return errorOf(open_directory_at(temp.fd(), "dir", std::nullopt)); },
         PlatformErrorKind::PermissionDenied},
        {"status", SystemCall::Status, ENOENT, [&] { return errorOf(metadata_at(temp.fd(), "file")); },
         PlatformErrorKind::NotFound},
        {"read directory", SystemCall::ReadDirectory, EOPNOTSUPP,
         [&]() -> std::optional<PlatformError> {
             // Opened with the plain system call, so the fault meets the reading of the entries
             // and not the open.
             auto stream = Directory::create(UniqueFd(::openat(temp.fd(), "dir", O_RDONLY | O_CLOEXEC)));
             return errorOf(stream->next_entry());
         },
         PlatformErrorKind::Unsupported},
        {"spawn", SystemCall::Spawn, EAGAIN,
         [&] {
             // The span handed to the spawn refers to this array, which lives until the call has
             // returned.
             const int fds[] = {file};
             return errorOf(spawn_with_descriptors("/bin/true", {}, fds));
         },
         PlatformErrorKind::Other},
        {"lock", SystemCall::Lock, EWOULDBLOCK, [&] { return errorOf(try_lock_exclusive(file)); },
         PlatformErrorKind::Other},
        {"mkdir", SystemCall::MakeDirectory, ENOSPC, [&] { return errorOf(mkdir_at(temp.fd(), "new", 0700)); },
         PlatformErrorKind::Other},
        {"account", SystemCall::AccountLookup, ENOENT, [&] { return errorOf(account_home()); },
         PlatformErrorKind::NotFound},
        {"volume", SystemCall::Volume, ENOSYS, [&] { return errorOf(volume_space(temp.path())); },
         PlatformErrorKind::Unsupported},
    };
    for (const Case& c : cases) {
        // Rules and installer are new in each round, so a fault set for one case cannot reach the
        // next.
        FaultRules faults;
        // No name is given, so the rule applies to whichever object the call is made on.
        faults.fail(c.call, c.errorNumber);
        ScopedFaultInjector installed(faults);
        const std::optional<PlatformError> error = c.run();
        ASSERT_TRUE(error.has_value()) << c.label;
        // The original number must survive next to the kind: EIO, EAGAIN, EWOULDBLOCK and ENOSPC
        // all have the kind Other here.
        EXPECT_EQ(error->error_number(), c.errorNumber) << c.label;
        EXPECT_EQ(error->kind(), c.kind) << c.label;
    }
    // Nothing was touched by the failed calls.
    EXPECT_EQ(temp.read("other"), "y");
    // The injected error takes the place of the system call, so the file was neither renamed nor,
    // in the check above, removed.
    EXPECT_EQ(temp.read("renamed"), "<missing>");
}

TEST(PlatformErrorTest, RulesCanTargetOneNameForALimitedNumberOfCalls) {
    TempDir temp;
    temp.file("a");
    temp.file("b");
    FaultRules faults;
    // The last argument limits the rule to one failure. The query for "b" does not use it up, the
    // first for "a" fails, and the second for "a" goes through.
    faults.fail(SystemCall::Status, EACCES, "a", 1);
    ScopedFaultInjector installed(faults);
    EXPECT_TRUE(metadata_at(temp.fd(), "b"));
    EXPECT_FALSE(metadata_at(temp.fd(), "a"));
    EXPECT_TRUE(metadata_at(temp.fd(), "a"));
    // The count covers the call the rule made fail as well as the two that passed, so it is 3 and
    // not 2.
    EXPECT_EQ(faults.calls(SystemCall::Status), 3u);
}

}  // namespace
}  // namespace mvengine::platform
