// Content types by extension; see content_types.h.
#include "content_types.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace mvengine::metadata_helper {

namespace {

// Suggests a content type from a path's spelling alone, without touching the disk.
// content_type_for_name cuts the final name and its last extension out of the path as views, then
// walks the table in order and returns the first entry with a matching spelling, which
// equal_folded finds through lower. The table is constant, so calls share no changing state and
// need no order. The answer refers to a string literal and outlives the path. An entry with an
// empty list, such as "public.executable", takes part in the search but cannot match.
struct TypeExtensions {
    std::string_view type;
    std::initializer_list<std::string_view> extensions;
};

// Abstract types (movie, audio, image, archive, text, executable, data)
// have no extension of their own: a file is always one of the concrete
// types below, and the engine's kinds filter climbs from there.
const std::array<TypeExtensions, 33> typeExtensions{{
    {"public.mpeg-4", {"mp4", "mpeg4"}},
    {"public.avi", {"avi"}},
    {"org.matroska.mkv", {"mkv"}},
    {"com.apple.quicktime-movie", {"mov", "qt"}},
    {"com.apple.m4v-video", {"m4v"}},
    {"public.mp3", {"mp3"}},
    {"public.mpeg-4-audio", {"m4b", "m4p"}},
    {"com.apple.m4a-audio", {"m4a"}},
    {"com.microsoft.waveform-audio", {"wav", "wave"}},
    {"public.aiff-audio", {"aif", "aiff"}},
    {"com.apple.coreaudio-format", {"caf"}},
    {"public.jpeg", {"jpg", "jpeg", "jpe"}},
    {"public.png", {"png"}},
    {"public.heic", {"heic"}},
    {"public.tiff", {"tif", "tiff"}},
    {"com.compuserve.gif", {"gif"}},
    {"org.webmproject.webp", {"webp"}},
    {"com.apple.icns", {"icns"}},
    {"public.zip-archive", {"zip"}},
    {"public.tar-archive", {"tar"}},
    {"org.gnu.gnu-zip-archive", {"gz", "tgz"}},
    {"public.disk-image", {"img", "iso"}},
    {"com.apple.disk-image-udif", {"dmg"}},
    {"com.apple.installer-package-archive", {"pkg"}},
    {"public.plain-text", {"txt", "text"}},
    {"public.utf8-plain-text", {"utf8"}},
    {"public.json", {"json"}},
    {"public.xml", {"xml"}},
    {"public.source-code", {"c", "cc", "cpp", "cxx", "h", "hh", "hpp", "m", "mm", "rs", "swift", "go", "java"}},
    {"com.apple.application-bundle", {"app"}},
    {"com.apple.application", {}},
    {"public.executable", {}},
    {"com.adobe.pdf", {"pdf"}},
}};

// ASCII arithmetic instead of std::tolower keeps the answer independent of the locale; bytes of
// multi-byte UTF-8 characters pass unchanged.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes must be compared first: std::equal takes b's length from a and would read past a
// shorter b.
bool equal_folded(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string_view content_type_for_name(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Searched in the final name, so the dot of "/a.zip/readme" does not count. The last dot
    // decides: "site.tar.gz" gives "gz" and so "org.gnu.gnu-zip-archive".
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return unknownContentType;
    const std::string_view extension = name.substr(dot + 1);
    for (const TypeExtensions& entry : typeExtensions) {
        for (std::string_view known : entry.extensions) {
            if (equal_folded(extension, known)) return entry.type;
        }
    }
    return unknownContentType;
}

}  // namespace mvengine::metadata_helper
