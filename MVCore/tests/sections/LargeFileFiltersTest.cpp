/*
 * Checks how a large file is given a kind and a place, and how the filter choices built on them
 * are stored and shown. Kinds and places come from tables of paths and types. Choices are kept as
 * small integers in LiveLargeFilters and turned into ids when read: negative numbers mean an
 * invalid choice, 0 means no restriction, and numbers past the end mean the last choice. The final
 * test covers the option lists, where a presentation may replace the titles of single kinds and
 * places but not those of the collective choices.
 */
#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "MVCore/sections/LargeFileFilters.h"
#include "MVCore/sections/LiveLargeModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace large_file_filters_test {

using Kind = LargeFileKind;
using Place = LargeLocationID;

// The rows follow the order of precedence, so a row often matches a later rule as well and shows
// that the earlier one wins. A zip type on Disk.VMDK, for example, still gives a virtual machine.
TEST(LargeFileFiltersTest, AFileKindComesFromItsNameThenWhatItsTypeIsThenItsTypeText) {
    struct Case {
        std::optional<std::string> uti;
        std::string path;
        Kind kind;
    };
    // Letter case counts differently by rule: Disk.VMDK matches in capitals, but org.example.Video
    // stays a file while org.example.video-stream is a video. Parallels counts as a folder above
    // the file, not as the file's own name, and v.vmdk counts for nothing as a folder. A missing
    // type means a plain file only if the name rule has not matched first, as it does for Windows
    // 11.pvm.
    const std::vector<Case> cases{
        // A virtual machine by its name or place, whatever its type says.
        {"public.zip-archive", "/home/a/vms/Disk.VMDK", Kind::virtualMachine},
        {std::nullopt, "/home/a/Windows 11.pvm", Kind::virtualMachine},
        {"public.movie", "/home/a/Downloads/Parallels/clip", Kind::virtualMachine},
        // Only the last component's last extension counts.
        {"public.data", "/home/a/disk.vmdk.zip", Kind::file},
        {"public.zip-archive", "/home/a/disk.vmdk.zip", Kind::archive},
        {"public.data", "/home/a/v.vmdk/disk", Kind::file},
        {"public.data", "/home/a/Parallels", Kind::file},
        // No type: a file, whatever the name suggests.
        {std::nullopt, "/home/a/movie.mp4", Kind::file},
        // What the type is: the types the metadata helper answers.
        {"public.mpeg-4", "/home/a/x.mp4", Kind::video},
        {"com.apple.quicktime-movie", "/home/a/x.mov", Kind::video},
        {"org.matroska.mkv", "/home/a/x.mkv", Kind::video},
        {"public.jpeg", "/home/a/x.jpg", Kind::image},
        {"public.mp3", "/home/a/x.mp3", Kind::audio},
        {"public.mpeg-4-audio", "/home/a/x.m4b", Kind::audio},
        {"public.disk-image", "/home/a/x.iso", Kind::diskImage},
        {"com.apple.disk-image-udif", "/home/a/x.dmg", Kind::diskImage},
        {"public.zip-archive", "/home/a/x.zip", Kind::archive},
        {"org.gnu.gnu-zip-archive", "/home/a/x.tgz", Kind::archive},
        {"public.plain-text", "/home/a/x.txt", Kind::file},
        // Types the hierarchy does not know: their text decides.
        {"org.example.video-stream", "/home/a/x", Kind::video},
        {"public.movie.raw", "/home/a/x", Kind::video},
        {"org.example.disk-image-raw", "/home/a/x", Kind::diskImage},
        {"org.example.archive", "/home/a/x", Kind::archive},
        {"org.example.7zip", "/home/a/x", Kind::archive},
        {"public.image.raw", "/home/a/x", Kind::image},
        {"public.audio.raw", "/home/a/x", Kind::audio},
        {"org.example.Video", "/home/a/x", Kind::file},
        // The walk to a parent is exact: another letter case has none.
        {"Public.MPEG-4", "/home/a/x.mp4", Kind::file},
    };
    for (const Case& c : cases) {
        // The message names the type and path, because the table runs in one loop and a bare
        // mismatch would not tell which row failed.
        EXPECT_EQ(classifyFileKind(c.uti, c.path), c.kind) << c.uti.value_or("(none)") << " " << c.path;
    }
}

TEST(LargeFileFiltersTest, APlaceIsAFolderOfTheHomeOrAKnownPathPart) {
    struct Case {
        std::string path;
        std::optional<Place> place;
        std::optional<QString> title;
    };
    const std::string home = "/home/a";
    // Videos and Movies lead to the same place, and Parallels wins over the Downloads folder
    // around it. The last five rows are near misses: a home that merely starts with the same
    // letters, a folder name that does so, the folder itself with nothing below it, another letter
    // case, and the home's path further down in a longer one.
    const std::vector<Case> cases{
        {"/home/a/Music/x.mp3", Place::music, QStringLiteral("Music")},
        {"/home/a/Videos/x.mkv", Place::movies, QStringLiteral("Movies")},
        {"/home/a/Movies/x.mov", Place::movies, QStringLiteral("Movies")},
        {"/home/a/Downloads/x.iso", Place::downloads, QStringLiteral("Downloads")},
        {"/home/a/Documents/deep/x.pdf", Place::documents, QStringLiteral("Documents")},
        {"/home/a/Downloads/Parallels/vm.hdd", Place::parallels, QStringLiteral("Parallels")},
        {"/home/a/Library/Mobile Documents/com~apple~CloudDocs/x", Place::iCloudDrive,
         QStringLiteral("iCloud Drive")},
        {"/home/ab/Music/x.mp3", std::nullopt, std::nullopt},
        {"/home/a/Musicals/x", std::nullopt, std::nullopt},
        {"/home/a/Music", std::nullopt, std::nullopt},
        {"/home/a/music/x.mp3", std::nullopt, std::nullopt},
        {"/srv/home/a/Music/x.mp3", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyLocation(c.path, home), c.place) << c.path;
        // locationOf must agree with classifyLocation row by row: a title where there is a place,
        // and none where there is not.
        EXPECT_EQ(LiveLargeFilters::locationOf(c.path, home), c.title) << c.path;
    }
}

TEST(LargeFileFiltersTest, KindChoicesReadTheirStoredIndexAndAdmitTheirKinds) {
    struct Index {
        int stored;
        LargeKindFilterID id;
    };
    // Reading a stored index accepts any of these numbers. Below 0 it gives the invalid choice; 5
    // is the last choice, so 6 and 9 fall back to it.
    for (const Index& c : {Index{-3, LargeKindFilterID::invalid()}, Index{-1, LargeKindFilterID::invalid()},
                           Index{0, LargeKindFilterID::all()}, Index{4, LargeKindFilterID::virtualMachine()},
                           Index{5, LargeKindFilterID::other()}, Index{6, LargeKindFilterID::other()},
                           Index{9, LargeKindFilterID::other()}}) {
        EXPECT_EQ(LargeKindFilterID::fromLegacyIndex(c.stored), c.id) << c.stored;
    }
    // Unlike the stored index, a raw value is taken strictly. -1 is the invalid choice's own
    // value, but -2 and 6 give nothing instead of the nearest choice.
    EXPECT_EQ(LargeKindFilterID::fromRawValue(-1), LargeKindFilterID::invalid());
    EXPECT_EQ(LargeKindFilterID::fromRawValue(5), LargeKindFilterID::other());
    EXPECT_EQ(LargeKindFilterID::fromRawValue(6), std::nullopt);
    EXPECT_EQ(LargeKindFilterID::fromRawValue(-2), std::nullopt);

    // Which kinds each choice admits, over every kind in its order.
    struct Admits {
        LargeKindFilterID id;
        std::vector<Kind> kinds;
    };
    // The invalid choice admits nothing, which sets it apart from the choice of all kinds. Other
    // gathers the kinds that have no choice of their own: image, audio and file.
    const std::vector<Admits> admits{
        {LargeKindFilterID::invalid(), {}},
        {LargeKindFilterID::all(),
         {Kind::video, Kind::archive, Kind::diskImage, Kind::virtualMachine, Kind::image, Kind::audio,
          Kind::file}},
        {LargeKindFilterID::video(), {Kind::video}},
        {LargeKindFilterID::diskImage(), {Kind::diskImage}},
        {LargeKindFilterID::other(), {Kind::image, Kind::audio, Kind::file}},
    };
    for (const Admits& c : admits) {
        std::vector<Kind> admitted;
        // The kinds are collected in the order of allLargeFileKinds and compared as a vector, so
        // the expected lists above must keep that order too.
        for (const Kind kind : allLargeFileKinds) {
            if (c.id.includes(kind)) admitted.push_back(kind);
        }
        EXPECT_EQ(admitted, c.kinds) << c.id.rawValue();
    }
    EXPECT_EQ(LargeKindFilterID::invalid().englishTitle(), QStringLiteral("All kinds"));
    // Code that has to tell the two apart must compare ids. The title is the same, yet one admits
    // every kind and the other none.
    EXPECT_NE(LargeKindFilterID::invalid(), LargeKindFilterID::all()) << "one title, two choices";
    const auto selectable = LargeKindFilterID::selectable();
    // A set drops equal entries, so a size of 6 means six distinct choices. It also exercises the
    // hash of the id.
    EXPECT_EQ(std::unordered_set<LargeKindFilterID>(selectable.begin(), selectable.end()).size(), 6u);
}

TEST(LargeFileFiltersTest, LocationChoicesReadTheirStoredIndex) {
    struct Index {
        int stored;
        LargeLocationFilterID id;
    };
    // The same reading as for kinds, with 6 as the last index: 40 gives iCloud Drive, and -4 gives
    // the invalid choice.
    for (const Index& c :
         {Index{-4, LargeLocationFilterID::invalid()}, Index{0, LargeLocationFilterID::all()},
          Index{1, LargeLocationFilterID::location(Place::downloads)},
          Index{6, LargeLocationFilterID::location(Place::iCloudDrive)},
          Index{40, LargeLocationFilterID::location(Place::iCloudDrive)}}) {
        EXPECT_EQ(LargeLocationFilterID::fromLegacyIndex(c.stored), c.id) << c.stored;
    }
    const auto selectable = LargeLocationFilterID::selectable();
    for (std::size_t index = 0; index < selectable.size(); ++index) {
        // A choice's position in the list is the number stored for it. Reordering the list without
        // regard to this would change what an already stored number selects.
        EXPECT_EQ(selectable[index].legacyIndex(), static_cast<int>(index));
    }
    EXPECT_EQ(LargeLocationFilterID::invalid().englishTitle(), QStringLiteral("All locations"));
    EXPECT_EQ(LargeLocationFilterID::location(Place::iCloudDrive).location(), Place::iCloudDrive);
    // The choice of all locations names no single place, so callers must expect an empty result.
    EXPECT_EQ(LargeLocationFilterID::all().location(), std::nullopt);
    EXPECT_EQ(std::unordered_set<LargeLocationFilterID>(selectable.begin(), selectable.end()).size(), 7u);
}

TEST(LargeFileFiltersTest, TheFilterStateStoresChoicesAsIndices) {
    // A default state restricts neither kind nor location; both read as the choice at index 0.
    LiveLargeFilters filters;
    EXPECT_FALSE(filters.isActive());
    EXPECT_EQ(filters.kindID(), LargeKindFilterID::all());
    EXPECT_EQ(filters.locationID(), LargeLocationFilterID::all());

    filters.setLocationID(LargeLocationFilterID::invalid());
    filters.setKindID(LargeKindFilterID::invalid());
    // The invalid choice is stored as -1 and not as 0, so it survives being written and read back
    // instead of turning into the choice of everything.
    EXPECT_EQ(filters.location, -1);
    EXPECT_EQ(filters.kind, -1);
    filters.setLocationID(LargeLocationFilterID::location(Place::music));
    filters.setKindID(LargeKindFilterID::other());
    // Music is fourth after the entry for all locations, and Other is fifth after the one for all
    // kinds, hence 4 and 5.
    EXPECT_EQ(filters.location, 4);
    EXPECT_EQ(filters.kind, 5);

    // The field is public and can be set without setKindID. An index past the end stays in it as
    // it is and is brought into range only on reading.
    filters.kind = 9;
    EXPECT_EQ(filters.kindID(), LargeKindFilterID::other());

    // Any one index away from the initial ones makes the filters active.
    for (const LiveLargeFilters changed :
         {LiveLargeFilters{.size = 0}, LiveLargeFilters{.kind = 1}, LiveLargeFilters{.modified = 3},
          LiveLargeFilters{.location = -1}}) {
        EXPECT_TRUE(changed.isActive());
    }

    // The first size shows every row the section's query found.
    EXPECT_EQ(LiveLargeFilters::minBytes[0], largeOldSectionQuery().minBytes);
    EXPECT_EQ(LiveLargeFilters::kinds.front(), QStringLiteral("All kinds"));
    EXPECT_EQ(LiveLargeFilters::kinds.back(), QStringLiteral("Other"));
    EXPECT_EQ(LiveLargeFilters::locations.back(), QStringLiteral("iCloud Drive"));
}

TEST(LargeFileFiltersTest, OptionsTakeThePresentationsTitlesButKeepTheFixedOnes) {
    const auto englishKinds = LiveLargePresentation::english().kindOptions();
    const auto englishLocations = LiveLargePresentation::english().locationOptions();
    // The sizes are asserted because a list that is too short would make the indexing further down
    // undefined.
    ASSERT_EQ(englishKinds.size(), 6u);
    ASSERT_EQ(englishLocations.size(), 7u);
    std::vector<QString> kindTitles;
    for (const auto& option : englishKinds) kindTitles.push_back(option.title);
    EXPECT_EQ(kindTitles,
              std::vector<QString>(LiveLargeFilters::kinds.begin(), LiveLargeFilters::kinds.end()));
    // Position 4 is also the index stored for Music, so option lists and stored numbers share one
    // order.
    EXPECT_EQ(englishLocations[4].id, LargeLocationFilterID::location(Place::music));

    LiveLargePresentation shouting;
    // Capitals make it visible which titles went through the presentation's functions and which
    // were left alone.
    shouting.kindTitle = [](Kind kind) { return englishTitle(kind).toUpper(); };
    shouting.locationTitle = [](Place place) { return englishTitle(place).toUpper(); };
    const auto kinds = shouting.kindOptions();
    const auto locations = shouting.locationOptions();
    // The first and last kind options cover no single kind, so there is no one Kind to hand to
    // kindTitle and their titles stay fixed.
    EXPECT_EQ(kinds.front().title, QStringLiteral("All kinds"));
    EXPECT_EQ(kinds.back().title, QStringLiteral("Other"));
    // Compares id and title together, so a replaced title must still belong to the right choice.
    EXPECT_EQ(kinds[1],
              (LargeFilterOption<LargeKindFilterID>{LargeKindFilterID::video(), QStringLiteral("VIDEO")}));
    EXPECT_EQ(locations.front().title, QStringLiteral("All locations"));
    // Locations have no collective entry at the end. The last one is a real place, so its title is
    // replaced, and only the first stays fixed.
    EXPECT_EQ(locations.back().title, QStringLiteral("ICLOUD DRIVE"));
}

}  // namespace large_file_filters_test
}  // namespace mvcore
