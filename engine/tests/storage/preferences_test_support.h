// Fixture helpers shared by the preferences tests: a temporary store folder
// with raw access to the stored files, the exact bytes of a new profile's
// document, remembered locations built from plain values, and one-byte
// signals to and from another process.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "MVEngine/Preferences.h"
#include "lifecycle/lifecycle_test_support.h"
#include "platform/platform_test_support.h"
#include "storage/persistence_test_support.h"

namespace mvengine::preferences_testing {

// The settings object of a new profile, exactly as written.
inline constexpr std::string_view newProfileSettings =
    R"({"app_language":null,"scan_mode":"startup_disk","theme":"light","setup_goals":[],)"
    R"("cleanup_level":"balanced","reminder":"monthly","background_scan_choice":"not_asked",)"
    R"("background_scan_interval_hours":2,"skipped_setup":false,"onboarding_completed":false,)"
    R"("stale_days":7,"roots":[],"exclusions":[],"scope_home":true,"scope_apps":true,)"
    R"("scope_library":true,"scope_external":false,"confirm_expanded":false,"last_scan_secs":null})";

// The whole document of a new profile at `revision`.
inline std::string newProfileDocument(std::uint64_t revision) {
    return R"({"schema_version":3,"revision":)" + std::to_string(revision) + R"(,"preferences":)" +
           std::string(newProfileSettings) + "}";
}

// Arrays nested `depth` levels deep, as a JSON value.
inline std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

inline RememberedLocation location(std::string path, bool directory = true, std::uint32_t createdNanos = 0) {
    return RememberedLocation{.path = std::move(path),
                              .device = 1,
                              .inode = 2,
                              .createdSeconds = 3,
                              .createdNanos = createdNanos,
                              .directory = directory};
}

// One byte through a pipe to or from another process, again after a signal
// cut the call short; a closed or failed pipe reads as 0.
inline char awaitByte(int fd) {
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    return byte;
}

inline void sendByte(int fd, char byte) {
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// A temporary folder holding the store's directory "store" (not created: the
// store creates it), with raw access to the files inside it.
class StoreFolder {
public:
    const platform::testing::TempDir& temp() const { return temp_; }
    std::string directory() const { return temp_ / "store"; }
    std::string path(std::string_view name) const { return directory() + "/" + std::string(name); }

    // The bytes of the stored document, or "<missing>".
    std::string document() const { return temp_.read("store/preferences.json"); }

    // Puts `bytes` in place as the engine would have: mode 0600, one link.
    void storeDocument(std::string_view bytes) const {
        ensureDirectory();
        temp_.file("store/preferences.json", bytes);
        if (::chmod(path("preferences.json").c_str(), 0600) != 0) throw std::runtime_error("chmod failed");
    }

    void ensureDirectory() const {
        struct ::stat status {};
        if (::lstat(directory().c_str(), &status) == 0) return;
        temp_.folder("store", 0700);
    }

    bool exists(std::string_view name) const {
        struct ::stat status {};
        return ::lstat(path(name).c_str(), &status) == 0;
    }

private:
    platform::testing::TempDir temp_;
};

}  // namespace mvengine::preferences_testing
