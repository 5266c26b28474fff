// A scan in a process that may open few files: with the read-ahead workers
// reading ahead, the walk still enters every folder and the scan answers
// what it answers without a limit. Each limit is met in a fresh copy of the
// test program, whose read-ahead starts under it, and which already holds
// some descriptors of its own, as the application does.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fresh_process_test_support.h"
#include "platform/directory.h"
#include "platform/folder_read_ahead.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "scan/scanner_test_support.h"

namespace mvengine::scanner {
namespace {

using testing::TempDir;

// 4 × 4 × 4 folders below the root, each holding a chain of 13 folders
// with two empty folders beside every link (2,580 folders in all), and a
// file in every fifth: the walk goes 17 levels deep, so that what the
// read-ahead holds for each folder the walk is in counts, yet the walk alone
// fits in the smallest of the limits.
void build_folder_heavy_tree(const TempDir& temp) {
    int made = 0;
    for (int a = 0; a < 4; ++a) {
        const std::string top = "a" + std::to_string(a);
        temp.folder(top);
        for (int b = 0; b < 4; ++b) {
            const std::string second = top + "/b" + std::to_string(b);
            temp.folder(second);
            for (int c = 0; c < 4; ++c) {
                std::string link = second + "/c" + std::to_string(c);
                temp.folder(link);
                for (int depth = 0; depth < 13; ++depth) {
                    for (int side = 0; side < 2; ++side) temp.folder(link + "/s" + std::to_string(side));
                    link += "/k" + std::to_string(depth);
                    temp.folder(link);
                    if (++made % 5 == 0) temp.file(link + "/x", std::string(static_cast<std::size_t>(made), 'x'));
                }
            }
        }
    }
}

// What a scan found, as one line: the figures that must not change with
// the limit.
std::string summary_of(const ScanSnapshot& snapshot, bool completed) {
    std::ostringstream line;
    line << "completed=" << completed << " coverage=" << static_cast<int>(snapshot.coverage)
         << " files=" << snapshot.fileCount << " examined=" << snapshot.examinedItems
         << " bytes=" << snapshot.allocatedBytes.value_or(0) << " issues=" << snapshot.issues.size();
    return line.str();
}

std::string scan_summary(const std::string& root) {
    Scanner scanner = testing::make_scanner({root});
    testing::run_to_end(scanner);
    return summary_of(scanner.snapshot(), scanner.completed());
}

constexpr std::string_view rolePrefix = "descriptor-limit:";

// The copy's part: lowers its limit (soft and hard, so that nothing may
// raise it again) to `limit`, holds `held` descriptors, scans `root` with
// the read-ahead asked for however busy the machine is, and prints what it
// found. Ends the process.
[[noreturn]] void scan_under_limit(std::size_t limit, std::size_t held, const std::string& root) {
    const ::rlimit lowered{.rlim_cur = limit, .rlim_max = limit};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) ::_exit(3);
    std::vector<int> holding;
    while (holding.size() < held) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(4);
        holding.push_back(fd);
    }
    platform::internal::read_ahead_regardless_of_load(true);
    Scanner scanner = testing::make_scanner({root});
    const std::atomic<bool> cancel{false};
    std::size_t mostHeld = 0;
    while (!scanner.finished()) {
        scanner.advance(cancel);
        mostHeld = std::max(mostHeld, platform::internal::read_ahead_held_descriptors());
    }
    const std::string summary = summary_of(scanner.snapshot(), scanner.completed());
    std::printf("%s\nheld at most: %zu\n", summary.c_str(), mostHeld);
    std::fflush(stdout);
    ::_exit(2);
}

TEST(ScannerDescriptorLimitTest, AFolderHeavyScanIsWholeUnderALowDescriptorLimit) {
    if (const std::optional<std::string> role = fresh_process::role();
        role && std::string_view(*role).starts_with(rolePrefix)) {
        // "descriptor-limit:<limit>:<held>:<root>"
        std::string_view rest = std::string_view(*role).substr(rolePrefix.size());
        std::size_t numbers[2] = {};
        for (std::size_t& number : numbers) {
            const std::size_t colon = rest.find(':');
            std::from_chars(rest.data(), rest.data() + colon, number);
            rest.remove_prefix(colon + 1);
        }
        scan_under_limit(numbers[0], numbers[1], std::string(rest));
    }
    TempDir temp;
    build_folder_heavy_tree(temp);
    const std::string unlimited = scan_summary(temp.path());
    ASSERT_NE(unlimited.find("completed=1"), std::string::npos) << unlimited;

    struct Limit {
        std::size_t limit;
        std::size_t held;
    };
    for (const Limit limit : {Limit{64, 16}, Limit{256, 48}, Limit{1024, 48}}) {
        SCOPED_TRACE(::testing::Message() << "a limit of " << limit.limit << " with " << limit.held << " held");
        TempDir report;
        const std::string output = report / "report";
        const int code = fresh_process::run(std::string(rolePrefix) + std::to_string(limit.limit) + ":" +
                                                std::to_string(limit.held) + ":" + temp.path(),
                                            output);
        ASSERT_EQ(code, 2) << "3: the limit not set, 4: the descriptors not held";
        // The summary among the lines of the copy's own report.
        const std::string printed = fresh_process::detail::text_of(output);
        const std::size_t at = printed.find("completed=");
        ASSERT_NE(at, std::string::npos) << printed;
        EXPECT_EQ(printed.substr(at, printed.find('\n', at) - at), unlimited);
        // The read-ahead kept to its share of the limit, the walk's own
        // folders among them, as far as the steps saw.
        constexpr std::string_view held = "held at most: ";
        const std::size_t heldAt = printed.find(held);
        ASSERT_NE(heldAt, std::string::npos) << printed;
        EXPECT_LE(std::stoul(printed.substr(heldAt + held.size())), limit.limit / 2);
    }
}

// An open that finds the descriptor table full while the read-ahead holds
// folders open for the walk (listings read ahead of a walk that has not come
// to them yet) has the read-ahead let go of them at once, and is made
// again: it succeeds, and the read-ahead holds nothing but the walk's own
// folder.
TEST(ScannerDescriptorLimitTest, AnOpenThatMeetsAFullTableHasTheReadAheadLetGoOfWhatItHolds) {
    if (fresh_process::handed_to_a_fresh_copy()) return;
    const ::rlimit lowered{.rlim_cur = 512, .rlim_max = 512};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    platform::internal::read_ahead_regardless_of_load(true);
    TempDir temp;
    temp.folder("top");
    for (int i = 0; i < 60; ++i) temp.folder("top/s" + std::to_string(i));
    {
        std::optional<platform::Directory> top(testing::walked_stream(temp.fd(), nullptr, "top"));
        ASSERT_TRUE(top->next_entry());  // lists "top" and asks for its subfolders
        platform::internal::read_ahead_settle();
        const std::size_t held = platform::internal::read_ahead_held_descriptors();
        ASSERT_GT(held, 30u) << "the workers kept the folders they read";

        std::vector<platform::UniqueFd> filling;
        while (true) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            filling.emplace_back(fd);
        }
        ASSERT_EQ(errno, EMFILE);
        auto opened = platform::open_directory(temp.path());
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : platform::describe(opened.error()));
        EXPECT_EQ(platform::internal::read_ahead_held_descriptors(), 1u) << "the walk's own folder only";
    }
    EXPECT_EQ(platform::internal::read_ahead_settle(), 0u);
    EXPECT_EQ(platform::internal::read_ahead_held_descriptors(), 0u);
}

// The read-ahead raises a soft limit on open files towards its hard limit
// at the first walk, so that its share of the limit is whole; a hard limit
// as low as the soft one is left as it is.
TEST(ScannerDescriptorLimitTest, TheSoftLimitIsRaisedAsFarAsTheHardLimitAllows) {
    if (fresh_process::handed_to_a_fresh_copy()) return;
    ::rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 8192) GTEST_SKIP() << "a hard limit below 8,192";
    const ::rlimit lowered{.rlim_cur = 256, .rlim_max = 8192};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    platform::internal::read_ahead_regardless_of_load(true);
    TempDir temp;
    temp.folder("top");
    temp.folder("top/sub");
    {
        std::optional<platform::Directory> top(testing::walked_stream(temp.fd(), nullptr, "top"));
        ASSERT_TRUE(top->next_entry());  // starts the workers
    }
    platform::internal::read_ahead_settle();
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, 4096u);
    EXPECT_EQ(limit.rlim_max, 8192u);

    // Already at its hard limit, a soft limit stays.
    ASSERT_TRUE(platform::raise_descriptor_limit(4096));
    const ::rlimit held{.rlim_cur = 300, .rlim_max = 300};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &held), 0);
    ASSERT_TRUE(platform::raise_descriptor_limit(4096));
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, 300u);
}

}  // namespace
}  // namespace mvengine::scanner
