// Scanning a home leaves the access times of its files as they were: on a
// memory file system mounted to record every read, a scan, the duplicate
// search (which reads the contents of files that share a size), the
// developer listing (which reads tags inside build folders) and the Old Files
// search leave every file's access time unchanged, so the default Old Files
// rule, which judges by the later of the access and modification times,
// still finds the old files afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_object/engine_object_test_support.h"
#include "engine_object/lib.h"
#include "mount_namespace_test_support.h"
#include "platform/platform_test_support.h"
#include "rules/rules_test_support.h"

namespace mvengine {
namespace {

using mount_namespace::ChildChecks;
using mount_namespace::NamespaceReport;
using mount_namespace::run_in_private_mount_namespace;

// Above the Old Files default minimum of 20 MiB.
constexpr std::size_t largeBytes = 21u << 20;
constexpr std::int64_t day = 86'400;

// Bytes that differ from `seed` to `seed`, never all one value.
std::string patterned(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + static_cast<char>((index * 13) % 97));
    }
    return bytes;
}

// The home to scan, mounted as its own memory file system.
class RecordingHome {
public:
    explicit RecordingHome(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    std::string at(const std::string& relative) const { return path_ + "/" + relative; }

    void write(const std::string& relative, const std::string& contents) const {
        const std::string path = at(relative);
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            const std::string folder = at(relative.substr(0, slash));
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
                throw std::runtime_error("mkdir failed: " + folder);
            }
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("create failed: " + path);
        std::size_t written = 0;
        while (written < contents.size()) {
            const ::ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
            if (count <= 0) {
                ::close(fd);
                throw std::runtime_error("write failed: " + path);
            }
            written += static_cast<std::size_t>(count);
        }
        ::close(fd);
    }
    void set_times(const std::string& relative, std::int64_t accessed, std::int64_t modified) const {
        const struct timespec times[2] = {{static_cast<time_t>(accessed), 0},
                                          {static_cast<time_t>(modified), 0}};
        if (::utimensat(AT_FDCWD, at(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            throw std::runtime_error("utimensat failed: " + relative);
        }
    }

    // The access time of every regular file below the home, by path. Taking
    // it reads folders but no file.
    std::map<std::string, struct timespec> access_times() const {
        static thread_local std::map<std::string, struct timespec>* collected = nullptr;
        std::map<std::string, struct timespec> times;
        collected = &times;
        const int walked = ::nftw(
            path_.c_str(),
            [](const char* path, const struct stat* status, int type, struct FTW*) {
                if (type == FTW_F && S_ISREG(status->st_mode)) (*collected)[path] = status->st_atim;
                return 0;
            },
            32, FTW_PHYS);
        collected = nullptr;
        if (walked != 0) throw std::runtime_error("cannot walk " + path_);
        return times;
    }

private:
    std::string path_;
};

void scan_to_end(Engine& engine, const std::string& root) {
    const RootHandle granted = engine.authorizeRoot(root).value();
    engine.beginSession(ScanRequest{.sessionId = "s1", .rootIds = {granted.id}, .exclusions = {}}).value();
    for (int polls = 0; polls < 100'000; ++polls) {
        if (engine.pollScan("s1").value().terminal) return;
    }
    throw std::runtime_error("the scan did not end");
}

// The Old Files search as a new profile asks it.
LargeOldQuery old_files_default_query() {
    const OldFilesSettings defaults;
    LargeOldQuery query;
    query.minBytes = defaults.minBytes;
    query.maxBytes = defaults.maxBytes;
    query.minAgeDays = defaults.ageDays;
    query.dateRule = defaults.dateRule;
    query.exclusions = defaults.exclusions;
    query.maxResults = 100;
    return query;
}

TEST(AccessTimesTest, AScanAndItsSearchesLeaveEveryAccessTimeAndOldFilesStillFindsTheOldOnes) {
    platform::testing::TempDir temp;
    temp.folder("home");
    const RecordingHome home(temp / "home");
    const NamespaceReport report = run_in_private_mount_namespace([&] {
        if (::mount("morvane-test", home.path().c_str(), "tmpfs", MS_STRICTATIME, "size=160m,mode=0755") !=
            0) {
            return NamespaceReport::skipped(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
        }
        ChildChecks checks;
        const std::int64_t now = std::time(nullptr);
        const std::int64_t old = now - 400 * day;

        // The mount records every read: a plain read moves the time.
        home.write(".probe", "probe");
        home.set_times(".probe", old, old);
        checks.expect(platform::testing::read_text(home.at(".probe")) == "probe", "the probe was not read");
        checks.expect(home.access_times().at(home.at(".probe")).tv_sec != old,
                      "a plain read left the access time: the mount does not record reads");
        ::unlink(home.at(".probe").c_str());

        // Two equal large files and one of their size that differs only at
        // its end (both read whole to tell), a large file changed lately, a
        // pair of equal smaller files, and a build folder with its tag.
        const std::string content = patterned(largeBytes, 'a');
        std::string nearly = content;
        nearly.back() = static_cast<char>(nearly.back() + 1);
        home.write("Papers/report.bin", content);
        home.write("Backup/report copy.bin", content);
        home.write("Movies/clip.bin", nearly);
        home.write("Downloads/fresh.bin", patterned(largeBytes + 8192, 'f'));
        home.write("Music/a.mp3", patterned(2u << 20, 'm'));
        home.write("Music/b.mp3", patterned(2u << 20, 'm'));
        home.write("Notes/small.txt", "small");
        home.write("Projects/app/Cargo.toml", "[package]\n");
        home.write("Projects/app/target/CACHEDIR.TAG", std::string(rules::testing::cacheTag) + "\n");
        home.write("Projects/app/target/debug/app", patterned(300'000, 'o'));
        for (const char* relative :
             {"Papers/report.bin", "Backup/report copy.bin", "Movies/clip.bin", "Music/a.mp3", "Music/b.mp3",
              "Notes/small.txt", "Projects/app/Cargo.toml", "Projects/app/target/CACHEDIR.TAG",
              "Projects/app/target/debug/app"}) {
            home.set_times(relative, old, old);
        }
        home.set_times("Downloads/fresh.bin", old, now - 3600);
        const std::map<std::string, struct timespec> before = home.access_times();

        Engine engine;
        engine.impl()->cleanup->home = home.path();
        engine.impl()->metadata_helper = MORVANE_METADATA_PROGRAM;
        // No deadline or helper time-out passes however slowly the search
        // goes on a busy machine.
        engine.impl()->operation_clock = engine_object_testing::standing_operation_clock();
        scan_to_end(engine, home.path());

        const auto duplicates = engine.findDuplicates("s1", DuplicatesQuery{.minBytes = 1, .maxGroups = 10});
        if (!checks.expect(duplicates.has_value(), "the duplicate search failed")) return checks.report();
        // Each group's names, and the groups, in byte order.
        std::vector<std::vector<std::string>> groups;
        std::string shownGroups;
        for (const DuplicateSet& group : duplicates->groups) {
            std::vector<std::string> names;
            shownGroups += "\n  group:";
            for (const DuplicateCopyRow& copy : group.copies) {
                for (const std::string& name : copy.displayPaths) {
                    names.push_back(name);
                    shownGroups += " " + name;
                }
            }
            std::sort(names.begin(), names.end());
            groups.push_back(std::move(names));
        }
        std::sort(groups.begin(), groups.end());
        checks.expect(groups ==
                          std::vector<std::vector<std::string>>{
                              {home.at("Backup/report copy.bin"), home.at("Papers/report.bin")},
                              {home.at("Music/a.mp3"), home.at("Music/b.mp3")}},
                      "not the two groups of equal files:" + shownGroups);
        const auto developer = engine.findDeveloperFiles("s1");
        if (checks.expect(developer.has_value(), "the developer listing failed")) {
            checks.expect(developer->matched == 1, "the build folder was not listed");
        }
        const auto found = engine.findLargeOld("s1", old_files_default_query());
        if (checks.expect(found.has_value(), "the Old Files search failed")) {
            std::vector<std::string> paths;
            for (const LargeOldRow& row : found->items) paths.push_back(row.displayPath);
            std::sort(paths.begin(), paths.end());
            std::string shown;
            for (const std::string& path : paths) shown += "\n  " + path;
            checks.expect(
                paths == std::vector<std::string>{home.at("Backup/report copy.bin"),
                                                  home.at("Movies/clip.bin"), home.at("Papers/report.bin")},
                "the Old Files default rule did not find exactly the three old large files:" + shown);
            checks.expect(found->complete, "the Old Files search was not complete");
        }

        // Every file of the home is still there with its access time; the
        // engine's own files, if any, came later and are not compared.
        const std::map<std::string, struct timespec> after = home.access_times();
        for (const auto& [path, accessed] : before) {
            const auto now_seen = after.find(path);
            if (!checks.expect(now_seen != after.end(), path + " is gone")) continue;
            checks.expect(
                now_seen->second.tv_sec == accessed.tv_sec && now_seen->second.tv_nsec == accessed.tv_nsec,
                path + ": the access time moved");
        }
        return checks.report();
    });
    if (report.status == NamespaceReport::Status::Skipped) GTEST_SKIP() << report.message;
    EXPECT_EQ(report.status, NamespaceReport::Status::Passed) << report.message;
}

}  // namespace
}  // namespace mvengine
