// Fixture helpers for the cleaning rules' and plan building's tests: a
// temporary folder holding an account home, in which a test builds folders,
// files, links and hard links by home-relative path and sets modification
// times exactly.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/platform_test_support.h"

namespace mvengine::rules::testing {

// The first line of a cache-directory tag, 43 bytes.
inline constexpr std::string_view cacheTag = "Signature: 8a477f597d28d172789f06886806bc55";

class HomeFixture {
public:
    HomeFixture() : home_(temp_ / "home") { temp_.folder("home"); }

    // The temporary folder that holds the home (a scan root in plan tests).
    const std::string& top() const { return temp_.path(); }
    const std::string& home() const { return home_; }
    // The absolute path of `relative` below the home.
    std::string at(std::string_view relative) const { return home_ + "/" + std::string(relative); }

    std::string folder(std::string_view relative) const {
        const std::string path = at(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    std::string file(std::string_view relative, std::string_view contents = "") const {
        const std::string path = at(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("create failed: " + path);
        if (!contents.empty() &&
            ::write(fd, contents.data(), contents.size()) != static_cast<::ssize_t>(contents.size())) {
            ::close(fd);
            throw std::runtime_error("write failed: " + path);
        }
        ::close(fd);
        return path;
    }
    std::string link(std::string_view target, std::string_view relative) const {
        const std::string path = at(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (::symlink(std::string(target).c_str(), path.c_str()) != 0)
            throw std::runtime_error("symlink failed: " + path);
        return path;
    }
    std::string hard_link(std::string_view existing, std::string_view relative) const {
        const std::string path = at(relative);
        if (::link(at(existing).c_str(), path.c_str()) != 0) throw std::runtime_error("link failed: " + path);
        return path;
    }
    // Sets the modification time of `relative` itself (a link is not followed).
    void set_mtime(std::string_view relative, std::int64_t seconds, std::int64_t nanoseconds = 0) const {
        const std::string path = at(relative);
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            throw std::runtime_error("utimensat failed: " + path);
        }
    }
    void remove(std::string_view relative) const { std::filesystem::remove_all(at(relative)); }

private:
    platform::testing::TempDir temp_;
    std::string home_;
};

}  // namespace mvengine::rules::testing
