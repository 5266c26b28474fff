/*
 * Maps the filter enumerators to their raw names and back, and builds from a raw name the legacy
 * key under which a label is looked up. The switches are the one source for both directions: the
 * reverse lookups compare the text with what rawValue returns, and key() puts a prefix before it.
 * The English table spells the same keys out in full, so renaming a case means changing that table
 * and CompiledCatalogDescriptor::legacyMessages() as well.
 */
#include "localization/catalog/LegacyMessages.h"

namespace mvlocalization {

namespace {

// Asks rawValue for the name of each listed case, so there is no second table to keep in step; a
// case left out of the array cannot be found by name. The match is exact: "diskImage" gives its
// case, while "diskimage" or an empty text gives nullopt.
template <class Cases, class Case = typename Cases::value_type>
std::optional<Case> caseWithRawValue(const Cases& cases, std::string_view text) {
    for (Case each : cases) {
        if (rawValue(each) == text) return each;
    }
    return std::nullopt;
}

QString latin1(std::string_view text) {
    // The length is passed because a string_view need not end in a NUL.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

std::string_view rawValue(LargeTextFileKind kind) noexcept {
    switch (kind) {
        case LargeTextFileKind::video: return "video";
        case LargeTextFileKind::archive: return "archive";
        case LargeTextFileKind::diskImage: return "diskImage";
        case LargeTextFileKind::virtualMachine: return "virtualMachine";
        case LargeTextFileKind::image: return "image";
        case LargeTextFileKind::audio: return "audio";
        case LargeTextFileKind::file: return "file";
    }
    // Reached only by a value outside the enumeration, such as a cast integer. Leaving out a
    // default label lets the compiler warn about a case that has no name.
    return "file";
}

std::string_view rawValue(LargeTextLocation location) noexcept {
    switch (location) {
        case LargeTextLocation::downloads: return "downloads";
        case LargeTextLocation::documents: return "documents";
        case LargeTextLocation::movies: return "movies";
        case LargeTextLocation::music: return "music";
        case LargeTextLocation::parallels: return "parallels";
        case LargeTextLocation::iCloudDrive: return "iCloudDrive";
    }
    return "downloads";
}

std::string_view rawValue(LargeTextMenu menu) noexcept {
    switch (menu) {
        case LargeTextMenu::allKinds: return "allKinds";
        case LargeTextMenu::other: return "other";
        case LargeTextMenu::allLocations: return "allLocations";
    }
    return "other";
}

std::optional<LargeTextFileKind> largeTextFileKindFromRawValue(std::string_view text) noexcept {
    return caseWithRawValue(allLargeTextFileKinds, text);
}

std::optional<LargeTextLocation> largeTextLocationFromRawValue(std::string_view text) noexcept {
    return caseWithRawValue(allLargeTextLocations, text);
}

std::optional<LargeTextMenu> largeTextMenuFromRawValue(std::string_view text) noexcept {
    return caseWithRawValue(allLargeTextMenus, text);
}

// The visitor has an overload for each alternative, so adding one to the variant without an
// overload fails to compile. A LargeLocation holding iCloudDrive gives "large.location." +
// "iCloudDrive".
QString Message::key() const {
    struct Keys {
        QString operator()(const LargeFileKind& each) const {
            return QStringLiteral("large.kind.") + latin1(rawValue(each.kind));
        }
        QString operator()(const LargeLocation& each) const {
            return QStringLiteral("large.location.") + latin1(rawValue(each.location));
        }
        QString operator()(const LargeMenu& each) const {
            return QStringLiteral("large.menu.") + latin1(rawValue(each.menu));
        }
    };
    return std::visit(Keys{}, value);
}

namespace EnglishCatalog {

// Covers the 7 + 6 + 3 cases under the same sixteen keys as
// CompiledCatalogDescriptor::legacyMessages().
const std::map<QString, QString>& values() {
    static const std::map<QString, QString> table = {
        {QStringLiteral("large.kind.video"), QStringLiteral("Video")},
        {QStringLiteral("large.kind.archive"), QStringLiteral("Archive")},
        {QStringLiteral("large.kind.diskImage"), QStringLiteral("Disk image")},
        {QStringLiteral("large.kind.virtualMachine"), QStringLiteral("Virtual machine")},
        {QStringLiteral("large.kind.image"), QStringLiteral("Image")},
        {QStringLiteral("large.kind.audio"), QStringLiteral("Audio")},
        {QStringLiteral("large.kind.file"), QStringLiteral("File")},
        {QStringLiteral("large.location.downloads"), QStringLiteral("Downloads")},
        {QStringLiteral("large.location.documents"), QStringLiteral("Documents")},
        {QStringLiteral("large.location.movies"), QStringLiteral("Movies")},
        {QStringLiteral("large.location.music"), QStringLiteral("Music")},
        {QStringLiteral("large.location.parallels"), QStringLiteral("Parallels")},
        {QStringLiteral("large.location.iCloudDrive"), QStringLiteral("iCloud Drive")},
        {QStringLiteral("large.menu.allKinds"), QStringLiteral("All kinds")},
        {QStringLiteral("large.menu.other"), QStringLiteral("Other")},
        {QStringLiteral("large.menu.allLocations"), QStringLiteral("All locations")},
    };
    return table;
}

}  // namespace EnglishCatalog

}  // namespace mvlocalization
