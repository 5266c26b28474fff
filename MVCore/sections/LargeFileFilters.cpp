/*
 * Sorts large files into kinds and places and supplies the filter choices and titles built on
 * them. A file's kind comes from its path first and its type identifier second, while its place
 * comes from the path and the home folder alone. The filter identifiers turn stored numbers into
 * choices, map a choice back to a kind or place, and decide which kinds a choice lets through. The
 * menus and the static title arrays both walk the same selectable choices, so their order follows
 * those lists.
 */
#include "MVCore/sections/LargeFileFilters.h"

#include <algorithm>

#include "MVEngine/TypeHierarchy.h"

namespace mvcore {

namespace {

// Bundles and disk files of virtual machines, by their name's extension.
constexpr std::array<std::string_view, 7> virtualMachineExtensions{"pvm",   "vmwarevm", "vmdk", "vdi",
                                                                   "qcow2", "hdd",      "utm"};

// The families a type can belong to, tried in this order: a disk image is
// also an archive, and its own family wins.
struct LargeKindFamily {
    std::string_view type;
    LargeFileKind kind;
};
constexpr std::array<LargeKindFamily, 5> largeKindFamilies{{
    {"public.movie", LargeFileKind::video},
    {"public.disk-image", LargeFileKind::diskImage},
    {"public.archive", LargeFileKind::archive},
    {"public.image", LargeFileKind::image},
    {"public.audio", LargeFileKind::audio},
}};

// The folders of the home that are places of their own. "Videos" is where
// this system keeps what the "Movies" folder holds elsewhere.
struct LargeHomeFolder {
    // Matched with exact case as the whole first component below the home.
    std::string_view name;
    LargeLocationID location;
};
constexpr std::array<LargeHomeFolder, 5> largeHomeFolders{{
    {"Downloads", LargeLocationID::downloads},
    {"Documents", LargeLocationID::documents},
    {"Movies", LargeLocationID::movies},
    {"Videos", LargeLocationID::movies},
    {"Music", LargeLocationID::music},
}};

// The text after the last dot of the last path component, its ASCII
// letters in lower case (never the locale's); empty without a dot.
std::string lowerExtensionOf(std::string_view path) {
    // The name is cut out before the dot is looked for, so a dot in a folder does not count:
    // "/a.b/file" gives an empty extension. A path ending in a slash has an empty name and gives
    // one too.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // A name ending in a dot gives an empty string, and a name that starts with its only dot, such
    // as ".utm", gives "utm".
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

// The type's text alone, for types the hierarchy does not know.
LargeFileKind kindFromTypeText(std::string_view type) {
    // The tests run from top to bottom and the first hit wins, so their order matters: a text
    // holding both "disk-image" and "archive" is a disk image, and one holding both "video" and
    // "archive" is a video. The comparison is case-sensitive.
    if (type.starts_with("public.movie")) return LargeFileKind::video;
    if (type.find("video") != std::string_view::npos) return LargeFileKind::video;
    if (type.find("disk-image") != std::string_view::npos) return LargeFileKind::diskImage;
    if (type.find("archive") != std::string_view::npos) return LargeFileKind::archive;
    // Matches anywhere in the text, so "gzip" counts as well.
    if (type.find("zip") != std::string_view::npos) return LargeFileKind::archive;
    if (type.starts_with("public.image")) return LargeFileKind::image;
    if (type.starts_with("public.audio")) return LargeFileKind::audio;
    return LargeFileKind::file;
}

QString allKindsTitle() {
    return QStringLiteral("All kinds");
}
QString otherKindsTitle() {
    return QStringLiteral("Other");
}
QString allLocationsTitle() {
    return QStringLiteral("All locations");
}

}  // namespace

QString englishTitle(LargeFileKind kind) {
    switch (kind) {
        case LargeFileKind::video: return QStringLiteral("Video");
        case LargeFileKind::archive: return QStringLiteral("Archive");
        case LargeFileKind::diskImage: return QStringLiteral("Disk image");
        case LargeFileKind::virtualMachine: return QStringLiteral("Virtual machine");
        case LargeFileKind::image: return QStringLiteral("Image");
        case LargeFileKind::audio: return QStringLiteral("Audio");
        case LargeFileKind::file: return QStringLiteral("File");
    }
    // Reached only by a value that matches no enumerator, for instance one cast from an integer.
    return QStringLiteral("File");
}

// The path outranks the type: a virtual machine's extension or folder settles the kind even when
// the type says archive or disk image. "/vm/Disk.VMDK" is a virtual machine whatever `uti` holds.
LargeFileKind classifyFileKind(const std::optional<std::string>& uti, std::string_view path) {
    const std::string extension = lowerExtensionOf(path);
    if (std::find(virtualMachineExtensions.begin(), virtualMachineExtensions.end(), extension) !=
        virtualMachineExtensions.end())
        return LargeFileKind::virtualMachine;
    // The closing slash demands something below the folder, so a path that ends in "/Parallels"
    // does not match.
    if (path.find("/Parallels/") != std::string_view::npos) return LargeFileKind::virtualMachine;
    // Without a type the name is not examined further: "film.mp4" with no type is a plain file.
    if (!uti) return LargeFileKind::file;
    // What the type is, before what its name says: "public.mpeg-4" names no
    // video in its text, yet it is one.
    for (const LargeKindFamily& family : largeKindFamilies) {
        if (mvengine::typeConforms(*uti, family.type)) return family.kind;
    }
    // Reached when the type conforms to none of the families, which includes types the hierarchy
    // cannot place.
    return kindFromTypeText(*uti);
}

QString englishTitle(LargeLocationID location) {
    switch (location) {
        case LargeLocationID::downloads: return QStringLiteral("Downloads");
        case LargeLocationID::documents: return QStringLiteral("Documents");
        case LargeLocationID::movies: return QStringLiteral("Movies");
        case LargeLocationID::music: return QStringLiteral("Music");
        case LargeLocationID::parallels: return QStringLiteral("Parallels");
        case LargeLocationID::iCloudDrive: return QStringLiteral("iCloud Drive");
    }
    return QStringLiteral("Downloads");
}

// The two marker folders are looked for anywhere in the path and before the home folders, so
// "/home/u/Documents/Parallels/x" belongs to Parallels, not Documents. A path that fits nothing
// has no place.
std::optional<LargeLocationID> classifyLocation(std::string_view path, std::string_view home) {
    if (path.find("/Parallels/") != std::string_view::npos) return LargeLocationID::parallels;
    if (path.find("/Library/Mobile Documents/") != std::string_view::npos)
        return LargeLocationID::iCloudDrive;
    for (const LargeHomeFolder& folder : largeHomeFolders) {
        std::string prefix(home);
        // With the home "/home/u" this gives "/home/u/Downloads/". The closing slash keeps a
        // sibling such as "/home/u/Downloads2/x" out. The home is expected without a slash at its
        // end, since another would double the separator and the prefix would miss ordinary paths.
        prefix.append("/").append(folder.name).append("/");
        if (path.starts_with(prefix)) return folder.location;
    }
    return std::nullopt;
}

// --- kind choices ---

std::optional<LargeKindFilterID> LargeKindFilterID::fromRawValue(int rawValue) {
    // Both ends of the range are accepted, so the raw value of `invalid()` comes back as that
    // choice and not as an empty result. A choice added beyond `other()` would be refused here
    // until the bound moves.
    if (rawValue < invalid().rawValue() || rawValue > other().rawValue()) return std::nullopt;
    return LargeKindFilterID(rawValue);
}

LargeKindFilterID LargeKindFilterID::fromLegacyIndex(int index) {
    if (index < 0) return invalid();
    // Unlike `fromRawValue`, which refuses a number that is too large, this one clamps it:
    // anything beyond the last choice becomes `other()`.
    return LargeKindFilterID(std::min(index, other().rawValue()));
}

// Empty for the choices that stand for no single kind; `includes` and the titles handle those
// themselves.
std::optional<LargeFileKind> LargeKindFilterID::fileKind() const {
    if (*this == video()) return LargeFileKind::video;
    if (*this == archive()) return LargeFileKind::archive;
    if (*this == diskImage()) return LargeFileKind::diskImage;
    if (*this == virtualMachine()) return LargeFileKind::virtualMachine;
    return std::nullopt;
}

QString LargeKindFilterID::englishTitle() const {
    // The qualification is needed because the member of the same name hides the free function.
    if (const std::optional<LargeFileKind> kind = fileKind()) return mvcore::englishTitle(*kind);
    return *this == other() ? otherKindsTitle() : allKindsTitle();
}

bool LargeKindFilterID::includes(LargeFileKind kind) const {
    if (*this == invalid()) return false;
    if (*this == all()) return true;
    // Gathers the kinds that have no choice of their own. A new file kind must be added here or
    // given its own choice in `fileKind`, or it would show only under `all()`.
    if (*this == other())
        return kind == LargeFileKind::image || kind == LargeFileKind::audio || kind == LargeFileKind::file;
    return fileKind() == kind;
}

// --- location choices ---

LargeLocationFilterID LargeLocationFilterID::fromLegacyIndex(int index) {
    if (index < 0) return invalid();
    // The cast to int comes before the subtraction, so both arguments of `std::min` have the same
    // type. With seven selectable choices the highest index is 6, and an index of 10 becomes 6.
    return LargeLocationFilterID(std::min(index, static_cast<int>(selectable().size()) - 1));
}

std::optional<LargeLocationID> LargeLocationFilterID::location() const {
    if (index_ <= 0) return std::nullopt;
    // Index 0 stands for all locations, so the places are shifted by one: index 1 reads element 0.
    // The order of `allLargeLocations` therefore fixes what each index means.
    return allLargeLocations[static_cast<std::size_t>(index_ - 1)];
}

QString LargeLocationFilterID::englishTitle() const {
    if (const std::optional<LargeLocationID> place = location()) return mvcore::englishTitle(*place);
    return allLocationsTitle();
}

// --- menus ---

std::vector<LargeFilterOption<LargeKindFilterID>> LiveLargePresentation::kindOptions() const {
    std::vector<LargeFilterOption<LargeKindFilterID>> options;
    for (const LargeKindFilterID id : LargeKindFilterID::selectable()) {
        QString title;
        if (const std::optional<LargeFileKind> kind = id.fileKind()) {
            // Single kinds take their title from the presentation's `kindTitle`, while the two
            // collective choices use the fixed English texts.
            title = kindTitle(*kind);
        } else {
            title = id == LargeKindFilterID::other() ? otherKindsTitle() : allKindsTitle();
        }
        options.push_back({id, std::move(title)});
    }
    return options;
}

std::vector<LargeFilterOption<LargeLocationFilterID>> LiveLargePresentation::locationOptions() const {
    std::vector<LargeFilterOption<LargeLocationFilterID>> options;
    for (const LargeLocationFilterID id : LargeLocationFilterID::selectable()) {
        const std::optional<LargeLocationID> place = id.location();
        options.push_back({id, place ? locationTitle(*place) : allLocationsTitle()});
    }
    return options;
}

// --- filter state ---

namespace {

// `count` is deduced from the choices, so an array initialised from this must be declared with
// exactly as many entries as there are selectable choices, or it does not compile.
template <class ID, std::size_t count>
std::array<QString, count> largeChoiceTitles(const std::array<ID, count>& choices) {
    std::array<QString, count> titles;
    for (std::size_t index = 0; index < count; ++index) titles[index] = choices[index].englishTitle();
    return titles;
}

}  // namespace

const std::array<QString, 5> LiveLargeFilters::sizes{
    QStringLiteral("50 MB or larger"), QStringLiteral("100 MB or larger"), QStringLiteral("500 MB or larger"),
    QStringLiteral("1 GB or larger"), QStringLiteral("5 GB or larger")};

const std::array<QString, 4> LiveLargeFilters::modifieds{
    QStringLiteral("Any time"), QStringLiteral("Older than 6 months"), QStringLiteral("Older than 1 year"),
    QStringLiteral("Older than 2 years")};

const std::array<QString, 6> LiveLargeFilters::kinds = largeChoiceTitles(LargeKindFilterID::selectable());

const std::array<QString, 7> LiveLargeFilters::locations =
    largeChoiceTitles(LargeLocationFilterID::selectable());

bool LiveLargeFilters::isActive() const {
    // Measured against a default-constructed value, so changing a field's default also changes
    // what counts as active.
    return *this != LiveLargeFilters{};
}

std::optional<QString> LiveLargeFilters::locationOf(std::string_view path, std::string_view home) {
    const std::optional<LargeLocationID> place = classifyLocation(path, home);
    if (!place) return std::nullopt;
    // The same title function fills the single places in `locations`, so the text returned here
    // equals the matching entry there.
    return englishTitle(*place);
}

}  // namespace mvcore
