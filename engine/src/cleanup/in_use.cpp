// The running-application gate; see in_use.h.
#include "cleanup/in_use.h"

#include <algorithm>
#include <array>

#include "common/path_fold.h"
#include "common/utf8.h"
#include "rules/rules.h"

namespace mvengine::in_use {

namespace {

// The Library folders whose entries are named after their owner.
constexpr std::array<std::string_view, 10> ownerFolders = {
    "Caches",      "Application Support",     "Containers", "Group Containers", "Logs",
    "Saved Application State", "Preferences", "HTTPStorages", "WebKit",          "Cookies",
};

constexpr std::string_view chromeOwner = "com.google.chrome";
constexpr std::string_view groupPrefix = "group.";
constexpr std::size_t teamIdentifierLength = 10;

std::string lower(std::string_view text) {
    std::optional<std::string> lowered = path_fold::lower_case(text);
    return lowered ? std::move(*lowered) : std::string(text);
}

bool strip_suffix(std::string& name, std::string_view suffix, std::size_t minimumLength) {
    if (name.size() < minimumLength || !name.ends_with(suffix)) return false;
    name.erase(name.size() - suffix.size());
    return true;
}

bool team_identifier(std::string_view text) {
    return text.size() == teamIdentifierLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// At least two parts separated by ".", none of them empty.
bool dotted_identifier(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    if (text.find("..") != std::string_view::npos) return false;
    return text.find('.') != std::string_view::npos;
}

std::size_t dots(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
}

// `longer` is a sub-identifier of `shorter`, which has at least two dots.
bool below(std::string_view shorter, std::string_view longer) {
    return dots(shorter) >= 2 && shorter.size() < longer.size() && longer.starts_with(shorter) &&
           longer[shorter.size()] == '.';
}

}  // namespace

std::optional<std::string> owning_bundle_id(std::string_view home, std::string_view path) {
    const std::optional<std::vector<std::string_view>> relative = rules::components_below(home, path);
    if (!relative) return std::nullopt;
    const std::vector<std::string_view>& parts = *relative;
    for (std::string_view part : parts) {
        if (!rules::plain_name(part) || !utf8::valid(part)) return std::nullopt;
    }
    if (parts.size() < 3 || parts[0] != "Library") return std::nullopt;
    if (std::find(ownerFolders.begin(), ownerFolders.end(), parts[1]) == ownerFolders.end()) return std::nullopt;
    if (parts[1] == "Caches" && parts.size() >= 4 && parts[2] == "Google" && parts[3] == "Chrome") {
        return std::string(chromeOwner);
    }

    std::string name = lower(parts[2]);
    if (!strip_suffix(name, ".savedstate", 11) && !strip_suffix(name, ".plist", 6)) {
        strip_suffix(name, ".binarycookies", 14);
    }
    if (parts[1] == "Group Containers") {
        if (name.starts_with(groupPrefix)) {
            name.erase(0, groupPrefix.size());
        } else if (const std::size_t dot = name.find('.');
                   dot != std::string::npos && team_identifier(std::string_view(name).substr(0, dot))) {
            name.erase(0, dot + 1);
        }
    }
    if (!dotted_identifier(name)) return std::nullopt;
    return name;
}

RunningAppGate::RunningAppGate(const std::vector<std::string>& bundleIds) {
    for (const std::string& id : bundleIds) running_.insert(lower(id));
}

std::optional<std::string> RunningAppGate::check(std::string_view home, std::string_view path) const {
    const std::optional<std::string> owner = owning_bundle_id(home, path);
    if (!owner) return std::nullopt;
    for (const std::string& running : running_) {
        if (running == *owner || below(running, *owner) || below(*owner, running)) return running;
    }
    return std::nullopt;
}

std::optional<ItemOutcomeInUse> RunningAppGate::outcome(std::string_view home, std::string_view path) const {
    if (check(home, path)) return ItemOutcomeInUse{};
    return std::nullopt;
}

}  // namespace mvengine::in_use
