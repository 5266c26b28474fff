/*
 * Checks typeConforms against a table of child and parent pairs, then against single cases that
 * the table can't express. The first test takes each pair upwards, to the top and in reverse. The
 * second covers longer chains, siblings, letter case, names outside the hierarchy and empty names.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "MVEngine/TypeHierarchy.h"

namespace mvengine {
namespace {

// Every type of the hierarchy with its parent: a type conforms to its
// parent and, through the chain, to the top.
struct TypeParent {
    std::string_view type;
    std::string_view parent;
};

// Rows link by name, not by position: com.apple.quicktime-movie leads to public.movie, then
// public.audiovisual-content, then public.data. The top, public.data, has no row of its own
// because it has no parent.
constexpr TypeParent typeParents[] = {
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
};

TEST(TypeHierarchyTest, EveryTypeConformsToItsParentAndTheTop) {
    for (const TypeParent& entry : typeParents) {
        EXPECT_TRUE(typeConforms(entry.type, entry.parent)) << entry.type;
        // For many rows this takes several steps: com.apple.disk-image-udif passes
        // public.disk-image and public.archive before it reaches the top.
        EXPECT_TRUE(typeConforms(entry.type, "public.data")) << entry.type;
        // Conformance runs upwards only, so the swapped pair must fail; a symmetric comparison
        // would pass the two checks above and be caught here.
        EXPECT_FALSE(typeConforms(entry.parent, entry.type)) << "a parent is not its child: " << entry.type;
    }
}

TEST(TypeHierarchyTest, ConformanceWalksParentsExactlyAndComparesFolded) {
    struct Case {
        std::string_view type;
        std::string_view kind;
        bool conforms;
    };
    // Letter case is ignored when a type is compared with the kind, but not when its parent is
    // looked up. So public.jpeg reaches PUBLIC.IMAGE and Public.JPEG equals public.jpeg, yet
    // Public.JPEG finds no parent and doesn't reach public.image. A name outside the hierarchy,
    // such as public.folder, conforms to itself but not to the top, and the empty name behaves the
    // same way.
    constexpr Case cases[] = {
        {"com.apple.quicktime-movie", "public.audiovisual-content", true},
        {"com.apple.quicktime-movie", "public.audio", false},
        {"public.mp3", "public.movie", false},
        {"com.apple.disk-image-udif", "public.archive", true},
        {"public.disk-image", "public.disk-image", true},
        {"public.zip-archive", "public.disk-image", false},
        {"com.apple.application-bundle", "public.executable", true},
        {"public.jpeg", "PUBLIC.IMAGE", true},
        {"Public.JPEG", "public.jpeg", true},
        {"Public.JPEG", "public.image", false},
        {"public.folder", "public.folder", true},
        {"public.folder", "public.data", false},
        {"", "public.data", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeConforms(c.type, c.kind), c.conforms) << c.type << " / " << c.kind;
}

}  // namespace
}  // namespace mvengine
