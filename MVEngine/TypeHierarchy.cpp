/*
 * Decides whether one type identifier equals another or descends from it, using a built-in table.
 * typeConforms starts at the given type and climbs one parent at a time through parentOf,
 * comparing each stop with the wanted kind by equalFolded. The table is constant, so calls share
 * no mutable state.
 */
#include "MVEngine/TypeHierarchy.h"

#include <algorithm>
#include <array>
#include <optional>

namespace mvengine {

namespace {

struct Parent {
    std::string_view type;
    std::string_view parent;
};

// Each type with its one parent; "public.data" is the top.
constexpr std::array<Parent, 39> typeParents{{
    {"public.mpeg-4", "public.movie"},
    {"public.avi", "public.movie"},
    {"org.matroska.mkv", "public.movie"},
    {"com.apple.quicktime-movie", "public.movie"},
    {"com.apple.m4v-video", "public.movie"},
    {"public.mp3", "public.audio"},
    {"public.mpeg-4-audio", "public.audio"},
    {"com.apple.m4a-audio", "public.audio"},
    {"com.microsoft.waveform-audio", "public.audio"},
    {"public.aiff-audio", "public.audio"},
    {"com.apple.coreaudio-format", "public.audio"},
    {"public.movie", "public.audiovisual-content"},
    {"public.audio", "public.audiovisual-content"},
    {"public.jpeg", "public.image"},
    {"public.png", "public.image"},
    {"public.heic", "public.image"},
    {"public.tiff", "public.image"},
    {"com.compuserve.gif", "public.image"},
    {"org.webmproject.webp", "public.image"},
    {"com.apple.icns", "public.image"},
    {"public.zip-archive", "public.archive"},
    {"public.tar-archive", "public.archive"},
    {"org.gnu.gnu-zip-archive", "public.archive"},
    {"public.disk-image", "public.archive"},
    {"com.apple.installer-package-archive", "public.archive"},
    {"com.apple.disk-image-udif", "public.disk-image"},
    {"public.plain-text", "public.text"},
    {"public.utf8-plain-text", "public.text"},
    {"public.json", "public.text"},
    {"public.xml", "public.text"},
    {"public.source-code", "public.text"},
    {"com.apple.application-bundle", "com.apple.application"},
    {"com.apple.application", "public.executable"},
    {"public.audiovisual-content", "public.data"},
    {"public.image", "public.data"},
    {"public.archive", "public.data"},
    {"public.text", "public.data"},
    {"public.executable", "public.data"},
    {"com.adobe.pdf", "public.data"},
}};

// An empty result means the type has no row: it is the top, or an identifier the table does not
// list. The comparison is exact, case included. The returned view points at a string literal and
// stays valid for the whole run.
std::optional<std::string_view> parentOf(std::string_view type) noexcept {
    for (const Parent& entry : typeParents) {
        if (entry.type == type) return entry.parent;
    }
    return std::nullopt;
}

// Folds ASCII letters only, whatever the locale: 'M' becomes 'm', while bytes of non-ASCII
// characters pass unchanged.
char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalFolded(std::string_view a, std::string_view b) noexcept {
    // Sizes are compared first because this form of std::equal reads as many characters from b as
    // a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The hierarchy is at most four levels deep; the bound only guards against
// a table edited into a cycle.
constexpr int maxConformanceSteps = 16;

}  // namespace

bool typeConforms(std::string_view type, std::string_view kind) noexcept {
    std::string_view current = type;
    for (int step = 0; step < maxConformanceSteps; ++step) {
        // Tested before the parent lookup, so a type conforms to itself even without a row. From
        // "public.mpeg-4" to "public.audiovisual-content" the stops are public.mpeg-4,
        // public.movie and public.audiovisual-content, and the third matches.
        if (equalFolded(current, kind)) return true;
        const std::optional<std::string_view> parent = parentOf(current);
        if (!parent) return false;
        current = *parent;
    }
    // Reached only after 16 stops with neither a match nor an end to the chain.
    return false;
}

}  // namespace mvengine
