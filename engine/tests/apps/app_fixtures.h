// Application bundles built in temporary folders, and a view that trusts a
// chosen root (no root is trusted on Linux, where the system application
// folders do not exist).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "apps/app_fs.h"
#include "apps/plist_fixtures.h"
#include "platform/platform_test_support.h"

namespace mvengine::apps::testing {

using platform::testing::TempDir;

// Makes every folder of `relative` below `temp` that is missing.
inline void folders(const TempDir& temp, const std::string& relative) {
    std::string built;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        built = relative.substr(0, slash);
        if (::access((temp / built).c_str(), F_OK) != 0) temp.folder(built);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
}

// A bundle at `relative` whose Info.plist (binary, written by the library)
// holds `identifier`.
inline void bundle(const TempDir& temp, const std::string& relative, const std::string& identifier) {
    folders(temp, relative + "/Contents");
    temp.file(relative + "/Contents/Info.plist", library_binary(identifier_dict(identifier)));
}

// The live view, with `trusted` roots answered as trusted.
class TrustingFs final : public AppFs {
public:
    explicit TrustingFs(std::set<std::string> trusted) : trusted_(std::move(trusted)) {}
    Listing list_dir(const std::string& folder) override { return live_.list_dir(folder); }
    std::optional<std::string> bundle_id(const std::string& bundle) override { return live_.bundle_id(bundle); }
    std::optional<std::string> resolve_system_app(const std::string& path) override {
        return live_.resolve_system_app(path);
    }
    bool trusted_system_root(const std::string& root) override { return trusted_.contains(root); }
    std::optional<std::uint64_t> allocated_bytes(const std::string& path) override {
        return live_.allocated_bytes(path);
    }
    std::optional<FileIdentity> identity(const std::string& path) override { return live_.identity(path); }

private:
    SystemFs live_;
    std::set<std::string> trusted_;
};

}  // namespace mvengine::apps::testing
