// The vocabulary of the large files screen's filters: the kind and the
// well-known location of a file, the filter choices and their stored
// indices, the menus' options and the filter state the model keeps.
//
// Paths, the home folder and type identifiers are `std::string`, as the
// engine's rows carry them; titles are `QString`.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvcore {

// What a large file is, for the kind filter.
enum class LargeFileKind : std::uint8_t {
    video,
    archive,
    diskImage,
    virtualMachine,
    image,
    audio,
    file,
};

inline constexpr std::array<LargeFileKind, 7> allLargeFileKinds{
    LargeFileKind::video, LargeFileKind::archive, LargeFileKind::diskImage, LargeFileKind::virtualMachine,
    LargeFileKind::image, LargeFileKind::audio,   LargeFileKind::file,
};

QString englishTitle(LargeFileKind kind);

// The kind of the file at `path` whose type identifier is `uti` (absent
// when the metadata helper had none). A virtual machine is told by its name
// or its place, whatever its type says; otherwise the type decides, first by
// what it conforms to in the type hierarchy, then by its text.
LargeFileKind classifyFileKind(const std::optional<std::string>& uti, std::string_view path);

// A well-known place a large file lies in, for the location filter.
enum class LargeLocationID : std::uint8_t {
    downloads,
    documents,
    movies,
    music,
    parallels,
    iCloudDrive,
};

inline constexpr std::array<LargeLocationID, 6> allLargeLocations{
    LargeLocationID::downloads, LargeLocationID::documents, LargeLocationID::movies,
    LargeLocationID::music,     LargeLocationID::parallels, LargeLocationID::iCloudDrive,
};

QString englishTitle(LargeLocationID location);

// The place of `path` for the account whose home folder is `home`, or none.
// Plain, case-sensitive tests on the path as given; the home's "Videos"
// folder counts as its "Movies".
std::optional<LargeLocationID> classifyLocation(std::string_view path, std::string_view home);

// A choice of the kind menu. Its raw value is also its stored index.
class LargeKindFilterID {
public:
    static constexpr LargeKindFilterID invalid() { return LargeKindFilterID(-1); }
    static constexpr LargeKindFilterID all() { return LargeKindFilterID(0); }
    static constexpr LargeKindFilterID video() { return LargeKindFilterID(1); }
    static constexpr LargeKindFilterID archive() { return LargeKindFilterID(2); }
    static constexpr LargeKindFilterID diskImage() { return LargeKindFilterID(3); }
    static constexpr LargeKindFilterID virtualMachine() { return LargeKindFilterID(4); }
    static constexpr LargeKindFilterID other() { return LargeKindFilterID(5); }

    // The choices the menu offers, in its order; `invalid` is never offered.
    static constexpr std::array<LargeKindFilterID, 6> selectable() {
        return {all(), video(), archive(), diskImage(), virtualMachine(), other()};
    }

    // −1 to 5; anything else is no choice.
    static std::optional<LargeKindFilterID> fromRawValue(int rawValue);
    // A negative index reads as `invalid`, one past the end as `other`.
    static LargeKindFilterID fromLegacyIndex(int index);

    constexpr int rawValue() const { return raw_; }
    constexpr int legacyIndex() const { return raw_; }
    // The one kind of `video` to `virtualMachine`; none for the others.
    std::optional<LargeFileKind> fileKind() const;
    QString englishTitle() const;
    // Whether a file of `kind` passes this choice: `all` admits every kind,
    // `other` the kinds without a choice of their own, `invalid` none.
    bool includes(LargeFileKind kind) const;

    bool operator==(const LargeKindFilterID&) const = default;

private:
    constexpr explicit LargeKindFilterID(int raw) : raw_(static_cast<std::int8_t>(raw)) {}
    std::int8_t raw_;
};

// A choice of the location menu: every location, one place, or none.
class LargeLocationFilterID {
public:
    static constexpr LargeLocationFilterID all() { return LargeLocationFilterID(0); }
    static constexpr LargeLocationFilterID invalid() { return LargeLocationFilterID(-1); }
    static constexpr LargeLocationFilterID location(LargeLocationID place) {
        return LargeLocationFilterID(static_cast<int>(place) + 1);
    }

    // `all`, then each place in its order: seven choices.
    static constexpr std::array<LargeLocationFilterID, 7> selectable() {
        return {all(),
                location(LargeLocationID::downloads),
                location(LargeLocationID::documents),
                location(LargeLocationID::movies),
                location(LargeLocationID::music),
                location(LargeLocationID::parallels),
                location(LargeLocationID::iCloudDrive)};
    }

    // A negative index reads as `invalid`; an index past the end as the
    // last place.
    static LargeLocationFilterID fromLegacyIndex(int index);

    // −1 for `invalid`, 0 for `all`, 1 to 6 for the places in their order.
    constexpr int legacyIndex() const { return index_; }
    // The place of a `location` choice; none for `all` and `invalid`.
    std::optional<LargeLocationID> location() const;
    QString englishTitle() const;

    bool operator==(const LargeLocationFilterID&) const = default;

private:
    constexpr explicit LargeLocationFilterID(int index) : index_(static_cast<std::int8_t>(index)) {}
    std::int8_t index_;
};

// One entry of a filter menu.
template <class ID>
struct LargeFilterOption {
    ID id;
    QString title{};
    bool operator==(const LargeFilterOption&) const = default;
};

// The titles the menus show for kinds and places; the live screen uses the
// English ones.
struct LiveLargePresentation {
    std::function<QString(LargeFileKind)> kindTitle = [](LargeFileKind kind) { return englishTitle(kind); };
    std::function<QString(LargeLocationID)> locationTitle = [](LargeLocationID location) {
        return englishTitle(location);
    };

    static LiveLargePresentation english() { return {}; }

    // One option per selectable choice, in the menus' order. "All kinds",
    // "Other" and "All locations" are fixed titles.
    std::vector<LargeFilterOption<LargeKindFilterID>> kindOptions() const;
    std::vector<LargeFilterOption<LargeLocationFilterID>> locationOptions() const;
};

// The screen's four filter choices, each an index: into `sizes`, the stored
// index of a kind choice, into `modifieds`, the stored index of a location
// choice.
struct LiveLargeFilters {
    static constexpr int defaultSize = 2;

    int size = defaultSize;
    int kind = 0;
    int modified = 0;
    int location = 0;

    static const std::array<QString, 5> sizes;
    // The least allocated bytes a row of each size choice has.
    static constexpr std::array<std::uint64_t, 5> minBytes{50'000'000, 100'000'000, 500'000'000,
                                                           1'000'000'000, 5'000'000'000};
    static const std::array<QString, 4> modifieds;
    // The least age in days of a row of each choice; 0 means no age test.
    static constexpr std::array<std::uint32_t, 4> modifiedDays{0, 182, 365, 730};
    // The English titles of the selectable kind and location choices.
    static const std::array<QString, 6> kinds;
    static const std::array<QString, 7> locations;

    // The choices differ from the initial ones.
    bool isActive() const;
    LargeKindFilterID kindID() const { return LargeKindFilterID::fromLegacyIndex(kind); }
    void setKindID(LargeKindFilterID id) { kind = id.rawValue(); }
    LargeLocationFilterID locationID() const { return LargeLocationFilterID::fromLegacyIndex(location); }
    void setLocationID(LargeLocationFilterID id) { location = id.legacyIndex(); }
    // The English title of the place of `path`, or none. (Named apart from
    // the `location` index it would otherwise hide.)
    static std::optional<QString> locationOf(std::string_view path, std::string_view home);

    bool operator==(const LiveLargeFilters&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::LargeKindFilterID> {
    std::size_t operator()(const mvcore::LargeKindFilterID& id) const noexcept {
        return std::hash<int>{}(id.rawValue());
    }
};

template <>
struct std::hash<mvcore::LargeLocationFilterID> {
    std::size_t operator()(const mvcore::LargeLocationFilterID& id) const noexcept {
        return std::hash<int>{}(id.legacyIndex());
    }
};
