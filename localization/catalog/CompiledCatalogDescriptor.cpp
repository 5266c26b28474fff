/*
 * Turns the generated character arrays into standard containers, each held in a function-local
 * static that the first call fills and later calls return by reference. Position ties the arrays
 * together: entry i of the argument names belongs to entry i of the keys, and a language's digest
 * sits at the numeric value of its enumerator. ValidatedCatalog checks a catalog file against
 * these tables, and Catalog renders the legacy labels from the last one.
 */
#include "localization/catalog/CompiledCatalogDescriptor.h"

#include "localization/catalog/CompiledCatalogTables.h"

namespace mvlocalization::CompiledCatalogDescriptor {

const std::vector<std::string>& keys() {
    static const std::vector<std::string> table(std::begin(detail::compiledKeyTexts),
                                                std::end(detail::compiledKeyTexts));
    return table;
}

const std::vector<std::vector<std::string>>& arguments() {
    static const std::vector<std::vector<std::string>> table = [] {
        std::vector<std::vector<std::string>> names;
        names.reserve(catalogKeyCount);
        for (const char* name : detail::compiledArgumentNames) {
            // An empty name means the message takes no argument, so it becomes an empty list. A
            // list holding one empty string would let a segment that names the argument "" be
            // accepted.
            names.push_back(*name == '\0' ? std::vector<std::string>{} : std::vector<std::string>{name});
        }
        return names;
    }();
    return table;
}

const std::map<AppTextLanguage, std::string>& hashes() {
    static const std::map<AppTextLanguage, std::string> table = [] {
        std::map<AppTextLanguage, std::string> digests;
        for (AppTextLanguage language : allAppTextLanguages) {
            // The enumerator's value is the index, so the digests must follow the order of
            // AppTextLanguage; otherwise a language is paired with another's digest and its file
            // is refused.
            digests.emplace(language, detail::compiledCatalogDigests[static_cast<std::size_t>(language)]);
        }
        return digests;
    }();
    return table;
}

const std::string& sourceVersion() {
    static const std::string version(detail::compiledSourceVersion);
    return version;
}

const std::map<QString, CatalogText>& legacyMessages() {
    // The keys must be spelled as Message::key() builds them, since Catalog::resolve() looks
    // labels up by that string.
    static const std::map<QString, CatalogText> table = {
        {QStringLiteral("large.kind.video"), CatalogText(CatalogKey::k_file_kind_video)},
        {QStringLiteral("large.kind.archive"), CatalogText(CatalogKey::k_file_kind_archive)},
        {QStringLiteral("large.kind.diskImage"), CatalogText(CatalogKey::k_file_kind_disk_image)},
        {QStringLiteral("large.kind.virtualMachine"), CatalogText(CatalogKey::k_file_kind_virtual_machine)},
        {QStringLiteral("large.kind.image"), CatalogText(CatalogKey::k_text_image_1aa4cb0bcca7)},
        {QStringLiteral("large.kind.audio"), CatalogText(CatalogKey::k_text_audio_bc1b88907d3b)},
        {QStringLiteral("large.kind.file"), CatalogText(CatalogKey::k_text_file_50009ce1da4d)},
        {QStringLiteral("large.location.downloads"), CatalogText(CatalogKey::k_location_downloads)},
        {QStringLiteral("large.location.documents"), CatalogText(CatalogKey::k_location_documents)},
        {QStringLiteral("large.location.movies"), CatalogText(CatalogKey::k_location_movies)},
        {QStringLiteral("large.location.music"), CatalogText(CatalogKey::k_location_music)},
        {QStringLiteral("large.location.parallels"), CatalogText(CatalogKey::k_location_parallels)},
        {QStringLiteral("large.location.iCloudDrive"), CatalogText(CatalogKey::k_location_icloud_drive)},
        {QStringLiteral("large.menu.allKinds"), CatalogText(CatalogKey::k_large_filter_all_kinds)},
        {QStringLiteral("large.menu.other"), CatalogText(CatalogKey::k_file_kind_other)},
        {QStringLiteral("large.menu.allLocations"), CatalogText(CatalogKey::k_large_filter_all_locations)},
    };
    return table;
}

}  // namespace mvlocalization::CompiledCatalogDescriptor
