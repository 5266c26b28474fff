// The labels of the large-files filters by their legacy keys: file kinds,
// locations and the filter menu's entries. `Message` names one; its `key()`
// is the legacy key under which a loaded catalog keeps the rendered label.
// `EnglishCatalog::values()` is the built-in English table of those labels.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>

namespace mvlocalization {

enum class LargeTextFileKind : std::uint8_t { video, archive, diskImage, virtualMachine, image, audio, file };
enum class LargeTextLocation : std::uint8_t { downloads, documents, movies, music, parallels, iCloudDrive };
enum class LargeTextMenu : std::uint8_t { allKinds, other, allLocations };

inline constexpr std::array<LargeTextFileKind, 7> allLargeTextFileKinds = {
    LargeTextFileKind::video,     LargeTextFileKind::archive,
    LargeTextFileKind::diskImage, LargeTextFileKind::virtualMachine,
    LargeTextFileKind::image,     LargeTextFileKind::audio,
    LargeTextFileKind::file};
inline constexpr std::array<LargeTextLocation, 6> allLargeTextLocations = {
    LargeTextLocation::downloads, LargeTextLocation::documents, LargeTextLocation::movies,
    LargeTextLocation::music,     LargeTextLocation::parallels, LargeTextLocation::iCloudDrive};
inline constexpr std::array<LargeTextMenu, 3> allLargeTextMenus = {
    LargeTextMenu::allKinds, LargeTextMenu::other, LargeTextMenu::allLocations};

// The raw value is the case name; construction takes exactly those names,
// case-sensitive.
std::string_view rawValue(LargeTextFileKind kind) noexcept;
std::string_view rawValue(LargeTextLocation location) noexcept;
std::string_view rawValue(LargeTextMenu menu) noexcept;
std::optional<LargeTextFileKind> largeTextFileKindFromRawValue(std::string_view rawValue) noexcept;
std::optional<LargeTextLocation> largeTextLocationFromRawValue(std::string_view rawValue) noexcept;
std::optional<LargeTextMenu> largeTextMenuFromRawValue(std::string_view rawValue) noexcept;

struct Message {
    struct LargeFileKind {
        LargeTextFileKind kind;
        bool operator==(const LargeFileKind&) const = default;
    };
    struct LargeLocation {
        LargeTextLocation location;
        bool operator==(const LargeLocation&) const = default;
    };
    struct LargeMenu {
        LargeTextMenu menu;
        bool operator==(const LargeMenu&) const = default;
    };

    static Message largeFileKind(LargeTextFileKind kind) { return Message{LargeFileKind{kind}}; }
    static Message largeLocation(LargeTextLocation location) { return Message{LargeLocation{location}}; }
    static Message largeMenu(LargeTextMenu menu) { return Message{LargeMenu{menu}}; }

    // "large.kind.", "large.location." or "large.menu." and the raw value.
    QString key() const;

    std::variant<LargeFileKind, LargeLocation, LargeMenu> value;

    bool operator==(const Message&) const = default;
};

namespace EnglishCatalog {
// Legacy key to English label, sixteen entries, built once.
const std::map<QString, QString>& values();
}  // namespace EnglishCatalog

}  // namespace mvlocalization
