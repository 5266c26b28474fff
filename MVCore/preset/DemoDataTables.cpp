// The hand-written tables of the demo data set. Sizes are decimal megabytes;
// dates are the texts the screens show, read into points in time by the
// records' own constructors.
#include "MVCore/preset/DemoData.h"

namespace mvcore::preset {

namespace {

// Builds one row of the cleanup table. The two flags stand last and default to false, so a row
// that needs the second one has to spell out the first as well. Of these values the registry takes
// over the name, path, size, application and isProtected; the file count, date, effect text and
// off stay with the row.
CleanupItem cleanupItem(const char* name, const char* path, ByteSize size, const char* app, std::int64_t files,
                        const char* modified, const char* effect, bool isProtected = false, bool off = false) {
    // The Mail row is the one that sets off, and its effect text tells the user that it is not
    // selected by default. The flag and the sentence are not linked in code, so they have to
    // change together.
    return CleanupItem{.name = name,
                       .path = path,
                       .size = size,
                       .app = app,
                       .files = files,
                       .modified = modified,
                       .effect = effect,
                       .isProtected = isProtected,
                       .off = off};
}

// The name is the path's last component.
LargeFile largeFile(const char* path, ByteSize size, const char* kind, const char* icon, const char* modified,
                    std::int64_t mts, const char* opened, std::int64_t ots, const char* loc, bool cloud = false) {
    // Cutting the name out of the path means the two cannot drift apart: "~/Music/Logic/Album
    // Demo.logicx" gives "Album Demo.logicx". A path ending in a slash would give an empty name,
    // so the rows are written without one.
    const QString fullPath = QString::fromUtf8(path);
    // mts and ots repeat the days of modified and opened as one number made of year, month and
    // day: 14 Mar 2024 is 20240314. Comparing two such numbers compares the dates. Neither form is
    // derived from the other here, so editing a date text means editing its number too.
    return LargeFile{.name = fullPath.section(u'/', -1),
                     .path = fullPath,
                     .size = size,
                     .kind = kind,
                     .icon = icon,
                     .modified = modified,
                     .mts = mts,
                     .opened = opened,
                     .ots = ots,
                     .loc = loc,
                     .cloud = cloud};
}

// The first copy of every group is the one to keep.
DuplicateGroup duplicateGroupOf(const char* id, const char* name, const char* kind, const char* icon, ByteSize size,
                                std::initializer_list<std::array<const char*, 3>> copies) {
    // The group has one size and the copies bring none of their own, because copies of the same
    // file are equally large. The registry later gives this size to each copy's path.
    DuplicateGroup group{.id = id, .name = name, .kind = kind, .icon = icon, .size = size};
    // Each inner array is read in the order path, modified, created. All three are plain strings,
    // so swapping the two dates in a row would still compile and quietly change what the row says.
    for (const auto& [path, modified, created] : copies) {
        // The test for an empty list is made before the copy is added, so it is true for the first
        // copy and false for those after it. In g2 the copy in Documents gets true, the ones on
        // the Desktop and in Downloads get false. Reordering the copies of a row therefore changes
        // which one is kept.
        group.copies.push_back(DuplicateCopy::make(path, modified, created, group.copies.empty()));
    }
    // A group written without copies would come out with nothing to keep, and it would add nothing
    // to the registry either, since entries are made from the copies and not from the group.
    return group;
}

// A row without a hand-written list leaves rawRelated at nullopt, and the constructor of the data
// set then works out four default items from the row's name, bundleID and size. That makes these
// three arguments more than display values: a changed name or bundleID also changes the paths that
// are registered.
InstalledApp installedApp(const char* id, const char* name, const char* bundleID, const char* version, ByteSize size,
                          const char* lastUsed, std::int64_t lts, bool running, ChartColor color, const char* letter,
                          std::optional<std::vector<RelatedItem>> rawRelated = std::nullopt) {
    // lts is to lastUsed what mts is to a file's modified text, for example 20260803 for "3 Aug
    // 2026", and has to be edited along with it. related is left out here because its sizes cannot
    // be settled before the other sections are registered.
    return InstalledApp{.id = id,
                        .name = name,
                        .bundleID = bundleID,
                        .version = version,
                        .size = size,
                        .lastUsed = lastUsed,
                        .lts = lts,
                        .running = running,
                        .color = color,
                        .letter = letter,
                        .rawRelated = std::move(rawRelated)};
}

// The size is passed in and not added up from the children, and nothing compares the two. A change
// to one node therefore has to be carried by hand through the folders above it, or be taken out of
// a sibling such as the node of remaining files.
TreeNode folder(const char* name, ByteSize size, std::vector<TreeNode> children) {
    return TreeNode{.name = name, .size = size, .children = std::move(children)};
}

// A folder whose contents the tree does not list.
TreeNode leaf(const char* name, ByteSize size) {
    // The children are left at the member's default. That differs in the source from calling
    // folder with an empty list, which sets the member and is used for folders that can be opened
    // but show nothing.
    return TreeNode{.name = name, .size = size};
}

// Application bundles and the photo library are built with this helper as well. On macOS they are
// directories on disk, but the tree treats them as single files without children.
TreeNode file(const char* name, ByteSize size) {
    return TreeNode{.name = name, .size = size, .file = true};
}

// Makes the node that brings a folder up to its stated size by holding whatever the named children
// leave over. In Downloads, 18900 less 3100, 2800, 1400 and 940 leaves 10660 MB. When a named
// child is added, its size is taken out of this node and the parent stays as it is.
TreeNode otherFiles(const char* name, ByteSize size) {
    return TreeNode{.name = name, .size = size, .other = true};
}

// Takes the node by value and hands the changed copy back, so it can wrap the result of the other
// helpers in the middle of a nested list. A note the node already had is replaced.
TreeNode withNote(TreeNode node, const char* note) {
    node.note = QString::fromUtf8(note);
    return node;
}

// Covers the usual history line, which has a size and no reason. A skipped item is the other way
// round, with a reason and no size, and calls HistoryLine::make directly.
HistoryLine line(const char* name, ByteSize size) {
    return HistoryLine::make({.name = name, .size = size});
}

}  // namespace

// The paths double as keys that other tables repeat. Four of the five application caches lie at
// the path of an installed application's caches item, and as this section is registered first, its
// name and size win there. Two more links lead to rawFailures, which lists one of those caches and
// one of the log folders. A path changed here alone breaks these links without an error.
const std::vector<CleanupCategory>& DemoData::rawCleanup() {
    // Relative texts such as "Today at 14:03" stand beside full dates. The day the demo takes as
    // today is 25 Sep 2026, as the large file table shows by pairing "Today" with 20260925, so a
    // full date in a new row should not lie after it.
    static const std::vector<CleanupCategory> table{
        CleanupCategory{
            .id = "appcache",
            .name = "Application caches",
            .icon = "deployed_code",
            .desc = "Temporary data apps keep so they open and load faster. Apps rebuild it when needed.",
            .items =
                {
                    cleanupItem("Spotify cache", "~/Library/Caches/com.spotify.client", 1840_MB, "Spotify", 4812,
                                "Today at 13:48",
                                "Spotify downloads artwork and streamed songs again as you play them."),
                    cleanupItem("Camera Raw cache", "~/Library/Caches/Adobe Camera Raw 2", 1024_MB,
                                "Adobe Photoshop 2025", 1366, "22 Sep 2026",
                                "Photoshop creates previews of raw photos again the next time you open them."),
                    cleanupItem("Slack cache", "~/Library/Caches/com.tinyspeck.slackmacgap", 612_MB, "Slack", 2907,
                                "Today at 14:01",
                                "Slack loads images and files from its servers again when you open a conversation."),
                    cleanupItem("Microsoft Teams cache", "~/Library/Caches/com.microsoft.teams2", 512_MB,
                                "Microsoft Teams", 1204, "24 Sep 2026",
                                "Teams reloads chat media. You may need to sign in again."),
                    cleanupItem("Figma cache", "~/Library/Caches/com.figma.Desktop", 438_MB, "Figma", 3118,
                                "23 Sep 2026",
                                "Figma downloads fonts and thumbnails again. Your design files are stored online "
                                "and are not affected."),
                },
        },
        CleanupCategory{
            .id = "browser",
            .name = "Browser caches",
            .icon = "language",
            .desc = "Copies of web pages and images. Sites load a little slower the first time after removal.",
            .items =
                {
                    cleanupItem("Google Chrome cache", "~/Library/Caches/Google/Chrome/Default/Cache", 1206_MB,
                                "Google Chrome", 9420, "Today at 14:03",
                                "Chrome downloads page content again. Bookmarks, passwords and history are kept."),
                    cleanupItem("Firefox cache", "~/Library/Caches/Firefox/Profiles/k3v9x2a1.default-release/cache2",
                                522_MB, "Firefox", 5871, "19 Sep 2026",
                                "Firefox downloads page content again. Bookmarks, passwords and history are kept."),
                    cleanupItem("Safari cache", "~/Library/Caches/com.apple.Safari", 384_MB, "Safari", 2033,
                                "Today at 12:10",
                                "Safari downloads page content again. Bookmarks, passwords and history are kept.",
                                /*isProtected=*/true),
                },
        },
        CleanupCategory{
            .id = "logs",
            .name = "Logs and crash reports",
            .icon = "receipt_long",
            .desc = "Records apps write for troubleshooting. Apps don’t need them to run.",
            .items =
                {
                    cleanupItem("Adobe logs", "~/Library/Logs/Adobe", 214_MB, "Adobe apps", 688, "Yesterday",
                                "Adobe apps start new logs. Support may ask for them only while you have an open "
                                "support request."),
                    cleanupItem("IntelliJ IDEA logs", "~/Library/Logs/JetBrains/IntelliJIdea2025.2", 142_MB,
                                "IntelliJ IDEA", 97, "16 Sep 2026",
                                "IntelliJ IDEA starts new logs. Projects and settings are not affected."),
                    cleanupItem("Crash reports", "~/Library/Logs/DiagnosticReports", 96_MB, "Various apps", 212,
                                "21 Sep 2026",
                                "Reports of past app crashes are removed. They are only needed if you plan to send "
                                "them to a developer."),
                    cleanupItem("Zoom logs", "~/Library/Logs/zoom.us", 88_MB, "Zoom Workplace", 154, "Yesterday",
                                "Zoom starts new logs. Meetings and recordings are not affected."),
                },
        },
        CleanupCategory{
            .id = "mail",
            .name = "Mail downloads",
            .icon = "mail",
            .desc = "Copies of attachments you opened from Mail.",
            .items =
                {
                    cleanupItem("Mail attachment copies",
                                "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads", 326_MB, "Mail", 418,
                                "20 Sep 2026",
                                "Originals stay in your messages and Mail downloads them again when you open them. "
                                "Not selected by default because you may have edited some of these copies.",
                                /*isProtected=*/true, /*off=*/true),
                },
        },
    };
    // The sizes are chosen to fit rawTree. The application caches add up to 4426 MB and the
    // browser caches to 2112 MB; with the two package caches kept in the same folder, 1600 and 890
    // MB, that makes 9028 MB of the 9400 MB in the home folder's Caches. The log rows take 540 MB
    // of the 600 MB in Logs. A much larger row would need the tree changed as well.
    return table;
}

// Rows stand from the largest to the smallest, 38600 MB down to 940 MB. Building the data set does
// not sort them, and largePaths copies their order, so a new row has to be put in the place its
// size calls for.
const std::vector<LargeFile>& DemoData::rawLarge() {
    // loc is written by hand and not cut from the path. Ten rows name the folder directly below
    // the home folder, so a file in a subfolder of Movies still says "Movies". The row stored
    // under Mobile Documents says "iCloud Drive" instead, and it is also the one with cloud set.
    static const std::vector<LargeFile> table{
        largeFile("~/Parallels/Windows 11.pvm", 38600_MB, "Virtual machine", "computer", "21 Sep 2026", 20260921,
                  "Today", 20260925, "Parallels"),
        largeFile("~/Movies/Iceland_trip_4K_master.mov", 18400_MB, "Video", "movie", "14 Mar 2024", 20240314,
                  "2 Apr 2024", 20240402, "Movies"),
        largeFile("~/Documents/Backups/iPhone-photos-2022.zip", 9600_MB, "Archive", "folder_zip", "2 Jan 2023",
                  20230102, "2 Jan 2023", 20230102, "Documents"),
        largeFile("~/Library/Mobile Documents/com~apple~CloudDocs/Archive/Wedding_film_2019.mp4", 7200_MB, "Video",
                  "movie", "8 Sep 2019", 20190908, "12 Jun 2021", 20210612, "iCloud Drive", /*cloud=*/true),
        largeFile("~/Music/Logic/Album Demo.logicx", 6300_MB, "Logic project", "music_note", "30 Jun 2025", 20250630,
                  "30 Jun 2025", 20250630, "Music"),
        largeFile("~/Movies/Screen Recordings/Design review 2025-06-12.mov", 4200_MB, "Video", "movie", "12 Jun 2025",
                  20250612, "13 Jun 2025", 20250613, "Movies"),
        largeFile("~/Downloads/Xcode_16.2.xip", 3100_MB, "Archive", "folder_zip", "8 Jan 2025", 20250108,
                  "8 Jan 2025", 20250108, "Downloads"),
        largeFile("~/Downloads/ubuntu-24.04.1-desktop-arm64.iso", 2800_MB, "Disk image", "album", "19 Oct 2024",
                  20241019, "19 Oct 2024", 20241019, "Downloads"),
        largeFile("~/Downloads/Figma-agency-assets.zip", 1400_MB, "Archive", "folder_zip", "7 May 2025", 20250507,
                  "7 May 2025", 20250507, "Downloads"),
        largeFile("~/Documents/Clients/Northwind/Brand_assets_final.psd", 1100_MB, "Photoshop image", "image",
                  "22 Aug 2026", 20260822, "22 Aug 2026", 20260822, "Documents"),
        largeFile("~/Downloads/Zoom_recording_2024-11-03.mp4", 940_MB, "Video", "movie", "3 Nov 2024", 20241103,
                  "Never", 0, "Downloads"),
    };
    // Six of these files stand in rawTree too, under the same names and with the same sizes, so
    // such a row is edited in both places. The last row pairs the text "Never" with an ots of 0,
    // which sorts it before every real date when the numbers are compared.
    return table;
}

// The identifiers g1 to g5 are what DemoData::duplicateGroup looks up. It stops at the first
// match, so a repeated identifier would hide the later group.
const std::vector<DuplicateGroup>& DemoData::rawDuplicates() {
    // The copies of a group share one modification date, and their creation dates do not go back
    // in time from one copy to the next: in g2 they run 29 Sep, 3 Oct, 6 Oct 2025. The copy to
    // keep, which is the first, is thus also the oldest or level with the oldest. New groups
    // should keep to this order.
    static const std::vector<DuplicateGroup> table{
        duplicateGroupOf("g1", "Figma-agency-assets.zip", "Archive", "folder_zip", 1400_MB,
                         {
                             {"~/Documents/Clients/Northwind/Figma-agency-assets.zip", "7 May 2025", "7 May 2025"},
                             {"~/Downloads/Figma-agency-assets.zip", "7 May 2025", "7 May 2025"},
                         }),
        duplicateGroupOf("g2", "Q3 Review.key", "Keynote presentation", "slideshow", 486_MB,
                         {
                             {"~/Documents/Work/Q3 Review.key", "2 Oct 2025", "29 Sep 2025"},
                             {"~/Desktop/Q3 Review.key", "2 Oct 2025", "3 Oct 2025"},
                             {"~/Downloads/Q3 Review.key", "2 Oct 2025", "6 Oct 2025"},
                         }),
        duplicateGroupOf("g3", "Onboarding video.mp4", "Video", "movie", 702_MB,
                         {
                             {"~/Movies/Onboarding video.mp4", "11 Feb 2025", "11 Feb 2025"},
                             {"~/Desktop/Old Desktop/Onboarding video.mp4", "11 Feb 2025", "18 Mar 2025"},
                         }),
        duplicateGroupOf("g4", "sample-dataset.csv", "CSV document", "table", 214_MB,
                         {
                             {"~/Projects/analytics/data/sample-dataset.csv", "4 Jul 2026", "4 Jul 2026"},
                             {"~/Downloads/sample-dataset.csv", "4 Jul 2026", "4 Jul 2026"},
                         }),
        duplicateGroupOf("g5", "Brand guidelines 2025.pdf", "PDF document", "picture_as_pdf", 38_MB,
                         {
                             {"~/Documents/Clients/Northwind/Brand guidelines 2025.pdf", "14 Jan 2025", "14 Jan 2025"},
                             {"~/Downloads/Brand guidelines 2025.pdf", "14 Jan 2025", "20 Jan 2025"},
                         }),
    };
    // Two copies are tied to other tables. The g2 copy in Downloads is a key in rawFailures, with
    // a reason that speaks of "the copy you kept", so it has to stay behind the first place in its
    // group. The g1 copy in Downloads is also a large file. That table is registered first and
    // decides the entry, so both tables need the same 1400 MB, or the group and the registry would
    // show different sizes.
    return table;
}

// None of the applications named here has a row in rawApps, and the reasons depend on that where
// they say an application is no longer installed. Adding one of them to rawApps means removing its
// rows here. One application may own several rows, since each row stands for a single path.
const std::vector<Leftover>& DemoData::rawLeftovers() {
    // sure and reason have to tell the same story. The six rows with sure set to true state that
    // the application is no longer installed. The last two rows have it set to false, and their
    // reasons say that only the folder name matches.
    static const std::vector<Leftover> table{
        Leftover{.name = "Sketch data",
                 .app = "Sketch",
                 .path = "~/Library/Application Support/com.bohemiancoding.sketch3",
                 .size = 1180_MB,
                 .sure = true,
                 .modified = "4 Jun 2026",
                 .reason = "The identifier com.bohemiancoding.sketch3 belongs to Sketch, which is no longer "
                           "installed.",
                 .contents = {"Plugins · 212 MB", "Libraries cache · 846 MB", "Templates · 121 MB",
                              "Recent documents list · 1 KB"}},
        Leftover{.name = "Sketch preferences",
                 .app = "Sketch",
                 .path = "~/Library/Preferences/com.bohemiancoding.sketch3.plist",
                 .size = 0.048_MB,
                 .sure = true,
                 .modified = "4 Jun 2026",
                 .reason = "Preference file with the Sketch identifier. Sketch is no longer installed.",
                 .contents = {"1 preference file · 48 KB"}},
        Leftover{.name = "Docker Desktop container",
                 .app = "Docker Desktop",
                 .path = "~/Library/Containers/com.docker.docker",
                 .size = 4620_MB,
                 .sure = true,
                 .modified = "17 May 2026",
                 .reason = "The identifier com.docker.docker belongs to Docker Desktop, which is no longer "
                           "installed. Contains the virtual disk with images and volumes you created.",
                 .contents = {"Virtual disk Docker.raw · 4.51 GB", "Logs · 96 MB", "Settings · 14 MB"}},
        Leftover{.name = "Docker shared data",
                 .app = "Docker Desktop",
                 .path = "~/Library/Group Containers/group.com.docker",
                 .size = 214_MB,
                 .sure = true,
                 .modified = "17 May 2026",
                 .reason = "Shared data folder with the Docker Desktop identifier. Docker Desktop is no longer "
                           "installed.",
                 .contents = {"Extensions · 188 MB", "Settings · 26 MB"}},
        Leftover{.name = "Skype data",
                 .app = "Skype",
                 .path = "~/Library/Application Support/Skype",
                 .size = 312_MB,
                 .sure = true,
                 .modified = "2 May 2025",
                 .reason = "Skype is no longer installed. The folder contains its local chat history and media "
                           "cache.",
                 .contents = {"Local chat history · 204 MB", "Media cache · 108 MB"}},
        Leftover{.name = "Dropbox update agent",
                 .app = "Dropbox",
                 .path = "~/Library/LaunchAgents/com.dropbox.DropboxMacUpdate.agent.plist",
                 .size = 0.004_MB,
                 .sure = true,
                 .modified = "12 Mar 2026",
                 .reason = "Tries to start the Dropbox updater at login, but Dropbox is no longer installed.",
                 .contents = {"1 launch agent file · 4 KB"}},
        Leftover{.name = "Hype folder",
                 .app = "Hype",
                 .path = "~/Library/Application Support/Hype",
                 .size = 84_MB,
                 .sure = false,
                 .modified = "9 Nov 2024",
                 .reason = "Only the folder name matches. No app identifier was found, so another app may use this "
                           "folder.",
                 .contents = {"Documents · 61 MB", "Unknown files · 23 MB"}},
        Leftover{.name = "Kaleidoscope cache",
                 .app = "Kaleidoscope",
                 .path = "~/Library/Caches/Kaleidoscope",
                 .size = 22_MB,
                 .sure = false,
                 .modified = "1 Feb 2026",
                 .reason = "Only the folder name matches. Kaleidoscope may be installed outside the Applications "
                           "folder.",
                 .contents = {"Cache files · 22 MB"}},
    };
    // contents holds plain texts that no code here adds up, so they are matched to size by hand.
    // The container row lists 4.51 GB, 96 MB and 14 MB, which is 4620 MB; the shared data row
    // below it lists 188 and 26 MB, which is 214 MB. Single small files use fractions of a
    // megabyte: 0.048_MB is the 48 KB named in the text of that row.
    return table;
}

// The effect belongs to the category here, while in the cleanup table each item has its own. One
// sentence must therefore hold for all items of a category, and an item whose removal has a
// different consequence needs a category of its own.
const std::vector<DevCategory>& DemoData::rawDev() {
    // The second text of an item depends on the category: a project folder for build products, a
    // device model for device support, a tool's name for package caches. It can look like a path,
    // yet the location to reclaim is the third argument. For "pocketbook-web" the second is the
    // project and the third its node_modules folder, and mixing them up would put the whole
    // project in the registry.
    static const std::vector<DevCategory> table{
        DevCategory{
            .id = "derived",
            .name = "Xcode DerivedData",
            .icon = "construction",
            .desc = "Build products and indexes Xcode creates for each project.",
            .effect = "Xcode rebuilds these on the next build. The first build and indexing take longer.",
            .items =
                {
                    DevItem::make("Aurora", "~/Projects/aurora-ios",
                                  "~/Library/Developer/Xcode/DerivedData/Aurora-fkqzhxbwlmcdnq", 6200_MB,
                                  "23 Sep 2026", false, std::nullopt),
                    DevItem::make("Pocketbook", "~/Projects/pocketbook-ios",
                                  "~/Library/Developer/Xcode/DerivedData/Pocketbook-bxsdqwmhzkeyvr", 3400_MB,
                                  "2 Sep 2026", false, std::nullopt),
                    DevItem::make("WeatherKitDemo", "~/Projects/playground/WeatherKitDemo",
                                  "~/Library/Developer/Xcode/DerivedData/WeatherKitDemo-akgnrpqwjvyxuo", 1800_MB,
                                  "9 Jan 2026", false, std::nullopt),
                },
        },
        DevCategory{
            .id = "devicesupport",
            .name = "iOS device support",
            .icon = "smartphone",
            .desc = "Debug symbols Xcode copies from connected devices.",
            .effect = "Xcode copies the symbols again the next time you connect a device with this iOS version.",
            .items =
                {
                    DevItem::make("iOS 17.5 (21F79)", "iPhone 14 Pro",
                                  "~/Library/Developer/Xcode/iOS DeviceSupport/iPhone15,2 17.5 (21F79)", 4100_MB,
                                  "28 Jun 2024", false, std::nullopt),
                    DevItem::make("iOS 18.6 (22G86)", "iPhone 15",
                                  "~/Library/Developer/Xcode/iOS DeviceSupport/iPhone16,1 18.6 (22G86)", 4300_MB,
                                  "12 Sep 2026", true, QStringLiteral("Matches a device you connected recently")),
                },
        },
        DevCategory{
            .id = "sim",
            .name = "Unavailable simulators",
            .icon = "devices",
            .desc = "Simulators for iOS versions no longer installed in Xcode.",
            .effect = "These simulators can’t start without their runtime. Apps and data inside them are removed.",
            .items =
                {
                    DevItem::make("14 unavailable simulators", "iOS 16.4, 17.0",
                                  "~/Library/Developer/CoreSimulator/Devices", 7000_MB, "30 Apr 2026", false,
                                  std::nullopt),
                },
        },
        DevCategory{
            .id = "pkg",
            .name = "Package manager caches",
            .icon = "inventory_2",
            .desc = "Downloaded packages kept for faster installs.",
            .effect = "Packages are downloaded again the next time a project needs them.",
            .items =
                {
                    DevItem::make("Gradle caches", "Gradle", "~/.gradle/caches", 3200_MB, "18 Sep 2026", false,
                                  std::nullopt),
                    DevItem::make("npm cache", "npm", "~/.npm/_cacache", 2300_MB, "22 Sep 2026", false, std::nullopt),
                    DevItem::make("Homebrew downloads", "Homebrew", "~/Library/Caches/Homebrew", 1600_MB,
                                  "20 Sep 2026", false, std::nullopt),
                    DevItem::make("CocoaPods cache", "CocoaPods", "~/Library/Caches/CocoaPods", 890_MB, "2 Sep 2026",
                                  false, std::nullopt),
                },
        },
        DevCategory{
            .id = "node",
            .name = "node_modules folders",
            .icon = "folder_data",
            .desc = "Installed JavaScript dependencies inside projects.",
            .effect = "Run npm install (or your package manager) in the project to restore them. Source files are "
                      "not touched.",
            .items =
                {
                    DevItem::make("pocketbook-web", "~/Projects/pocketbook-web",
                                  "~/Projects/pocketbook-web/node_modules", 1200_MB, "22 Sep 2026", true,
                                  QStringLiteral("Project changed 3 days ago")),
                    DevItem::make("analytics-dashboard", "~/Projects/analytics/dashboard",
                                  "~/Projects/analytics/dashboard/node_modules", 912_MB, "4 Jul 2026", true,
                                  std::nullopt),
                    DevItem::make("portfolio-2023", "~/Projects/portfolio-2023",
                                  "~/Projects/portfolio-2023/node_modules", 684_MB, "14 Nov 2023", true, std::nullopt),
                },
        },
        DevCategory{
            .id = "build",
            .name = "Build artifacts",
            .icon = "build",
            .desc = "Compiled output in project build folders.",
            .effect = "Rebuilt the next time you compile the project.",
            .items =
                {
                    DevItem::make("rust-tools", "~/Projects/rust-tools", "~/Projects/rust-tools/target", 2700_MB,
                                  "11 Aug 2026", true, std::nullopt),
                    DevItem::make("pocketbook-android", "~/Projects/pocketbook-android",
                                  "~/Projects/pocketbook-android/app/build", 1100_MB, "2 Sep 2026", true,
                                  std::nullopt),
                },
        },
    };
    // The first two categories make up the tree's Xcode folder: 6200, 3400 and 1800 MB of build
    // products and 4100 and 4300 MB of device support come to 19800 MB. The simulators are the
    // whole 7000 MB of CoreSimulator. Project items are parts of larger folders, such as 2700 of
    // the 3900 MB in rust-tools. Both items with a note have the flag before it set; four others
    // have the flag and no note. "Project changed 3 days ago" is fixed text that fits 22 Sep
    // against a today of 25 Sep.
    return table;
}

// Rows stand in alphabetical order of the shown name, and the constructor keeps that order. The
// identifier is a separate short key, such as "fcp", that DemoData::app compares exactly, so a
// name can change without touching the lookups.
const std::vector<InstalledApp>& DemoData::rawApps() {
    // Two rows bring a list of their own, "blender" and "slack", to add a saved state or HTTP
    // storage item and notes that the defaults lack. Such a list replaces the defaults completely,
    // so it has to name the application itself again, with the size of its row: 1640 and 548 MB.
    // The 612 MB of caches in the second list agree with the cleanup table; if they differed, the
    // registered cleanup size would still be the one shown.
    static const std::vector<InstalledApp> table{
        installedApp("photoshop", "Adobe Photoshop 2025", "com.adobe.Photoshop", "26.9", 4800_MB, "Yesterday",
                     20260924, false, ChartColor::c1, "Ps"),
        installedApp(
            "blender", "Blender", "org.blenderfoundation.blender", "4.2.3", 1640_MB, "11 Feb 2025", 20250211, false,
            ChartColor::c4, "B",
            std::vector<RelatedItem>{
                {.kind = "Application", .path = "/Applications/Blender.app", .size = 1640_MB},
                {.kind = "Application Support",
                 .path = "~/Library/Application Support/Blender",
                 .size = 820_MB,
                 .note = QStringLiteral("Add-ons, preferences and startup files")},
                {.kind = "Caches", .path = "~/Library/Caches/org.blenderfoundation.blender", .size = 146_MB},
                {.kind = "Saved state",
                 .path = "~/Library/Saved Application State/org.blenderfoundation.blender.savedState",
                 .size = 2.1_MB},
                {.kind = "Preferences",
                 .path = "~/Library/Preferences/org.blenderfoundation.blender.plist",
                 .size = 0.012_MB},
            }),
        installedApp("davinci", "DaVinci Resolve", "com.blackmagic-design.DaVinciResolve", "19.1", 3420_MB,
                     "3 Aug 2026", 20260803, false, ChartColor::c7, "Dr"),
        installedApp("figma", "Figma", "com.figma.Desktop", "125.8", 486_MB, "Today", 20260925, false, ChartColor::c3,
                     "F"),
        installedApp("fcp", "Final Cut Pro", "com.apple.FinalCut", "11.1", 5900_MB, "14 Mar 2024", 20240314, false,
                     ChartColor::c7, "Fc"),
        installedApp("teams", "Microsoft Teams", "com.microsoft.teams2", "25227", 1200_MB, "24 Sep 2026", 20260924,
                     false, ChartColor::c3, "T"),
        installedApp("notion", "Notion", "notion.id", "4.12", 402_MB, "Today", 20260925, false, ChartColor::c7, "N"),
        installedApp(
            "slack", "Slack", "com.tinyspeck.slackmacgap", "4.46", 548_MB, "Open now", 20260926, true, ChartColor::c5,
            "S",
            std::vector<RelatedItem>{
                {.kind = "Application", .path = "/Applications/Slack.app", .size = 548_MB},
                {.kind = "Application Support",
                 .path = "~/Library/Application Support/Slack",
                 .size = 386_MB,
                 .note = QStringLiteral("Local message cache and workspace data")},
                {.kind = "Caches", .path = "~/Library/Caches/com.tinyspeck.slackmacgap", .size = 612_MB},
                {.kind = "HTTP storage", .path = "~/Library/HTTPStorages/com.tinyspeck.slackmacgap", .size = 18_MB},
                {.kind = "Preferences",
                 .path = "~/Library/Preferences/com.tinyspeck.slackmacgap.plist",
                 .size = 0.004_MB},
            }),
        installedApp("spotify", "Spotify", "com.spotify.client", "1.2.70", 412_MB, "Today", 20260925, false,
                     ChartColor::c6, "Sp"),
        installedApp("xcode", "Xcode", "com.apple.dt.Xcode", "16.4", 12600_MB, "23 Sep 2026", 20260923, false,
                     ChartColor::c1, "X"),
        installedApp("zoom", "Zoom Workplace", "us.zoom.xos", "6.5", 312_MB, "Yesterday", 20260924, false,
                     ChartColor::c2, "Z"),
    };
    // The running application says "Open now" and has an lts of 20260926, one above the 20260925
    // of "Today", so it compares as the most recently used. The six largest applications reappear
    // in the tree's Applications folder with the same sizes, from 12600 down to 1200 MB. The other
    // five have no node of their own there.
    return table;
}

// Children stand largest first, a node of the remaining files last; every
// folder is exactly the sum of its children.
const TreeNode& DemoData::rawTree() {
    // The top level is 273400 MB for Users, 62400 for Applications, 25800 for private, 14800 for
    // System and 9600 for Library, together 386000 MB. The same total is written as the used space
    // in the DemoData constructor and divided up again in rawCategories, so a change that reaches
    // the root has to be made in all three. Nodes with protectedPart or system set are written out
    // as TreeNode values, because no helper sets those flags.
    static const TreeNode tree = folder(
        "Macintosh HD", 386000_MB,
        {
            folder("Users", 273400_MB,
                   {
                       folder("demo", 273400_MB,
                              {
                                  folder("Movies", 64200_MB,
                                         {
                                             leaf("Final Cut Libraries", 28600_MB),
                                             file("Iceland_trip_4K_master.mov", 18400_MB),
                                             leaf("Screen Recordings", 9800_MB),
                                             otherFiles("Other files", 7400_MB),
                                         }),
                                  folder("Library", 52400_MB,
                                         {
                                             folder("Developer", 26800_MB,
                                                    {
                                                        leaf("Xcode", 19800_MB),
                                                        leaf("CoreSimulator", 7000_MB),
                                                    }),
                                             leaf("Application Support", 9600_MB),
                                             leaf("Caches", 9400_MB),
                                             TreeNode{.name = "Containers", .size = 5600_MB, .protectedPart = true},
                                             leaf("Logs", 600_MB),
                                             otherFiles("Other files", 400_MB),
                                         }),
                                  folder("Documents", 48700_MB,
                                         {
                                             leaf("Clients", 17400_MB),
                                             leaf("Backups", 14200_MB),
                                             leaf("Work", 9800_MB),
                                             otherFiles("Other files", 7300_MB),
                                         }),
                                  folder("Parallels", 38600_MB,
                                         {
                                             file("Windows 11.pvm", 38600_MB),
                                         }),
                                  folder("Pictures", 26400_MB,
                                         {
                                             file("Photos Library.photoslibrary", 25100_MB),
                                             otherFiles("Other files", 1300_MB),
                                         }),
                                  folder("Downloads", 18900_MB,
                                         {
                                             file("Xcode_16.2.xip", 3100_MB),
                                             file("ubuntu-24.04.1-desktop-arm64.iso", 2800_MB),
                                             file("Figma-agency-assets.zip", 1400_MB),
                                             file("Zoom_recording_2024-11-03.mp4", 940_MB),
                                             otherFiles("Other files", 10660_MB),
                                         }),
                                  folder("Projects", 11800_MB,
                                         {
                                             leaf("rust-tools", 3900_MB),
                                             leaf("pocketbook-web", 2400_MB),
                                             leaf("pocketbook-android", 2200_MB),
                                             leaf("analytics", 1900_MB),
                                             leaf("portfolio-2023", 900_MB),
                                             otherFiles("Other files", 500_MB),
                                         }),
                                  folder("Music", 6400_MB,
                                         {
                                             leaf("Logic", 6300_MB),
                                             otherFiles("Other files", 100_MB),
                                         }),
                                  withNote(otherFiles("Other files", 6000_MB),
                                           "Desktop, hidden folders (.npm, .gradle) and loose files."),
                              }),
                   }),
            folder("Applications", 62400_MB,
                   {
                       file("Xcode.app", 12600_MB),
                       file("Final Cut Pro.app", 5900_MB),
                       // Folders of an application suite: opened, they list nothing.
                       folder("Adobe Photoshop 2025", 4800_MB, {}),
                       folder("DaVinci Resolve", 3420_MB, {}),
                       file("Blender.app", 1640_MB),
                       file("Microsoft Teams.app", 1200_MB),
                       otherFiles("Other apps", 32840_MB),
                   }),
            TreeNode{.name = "private",
                     .size = 25800_MB,
                     .children = std::vector<TreeNode>{folder(
                         "var", 25800_MB,
                         {
                             withNote(leaf("vm", 19200_MB), "Swap and sleep image managed by macOS."),
                             withNote(leaf("folders", 4100_MB), "Temporary items managed by macOS."),
                             leaf("db", 2500_MB),
                         })},
                     .system = true},
            TreeNode{.name = "System",
                     .size = 14800_MB,
                     .system = true,
                     .note = QStringLiteral("The macOS system volume. It is read-only and protected by macOS.")},
            folder("Library", 9600_MB,
                   {
                       leaf("Application Support", 5200_MB),
                       leaf("Caches", 2100_MB),
                       otherFiles("Other files", 2300_MB),
                   }),
        });
    // Two kinds of node do not follow the usual pattern. The application folders built with an
    // empty list have a size with nothing beneath it, so the rule about sums does not apply to
    // them. The system flag does not decide whether contents are listed: private has it and lists
    // its folders, while System has it and carries just a note.
    return tree;
}

// These rows divide the same 386000 MB as the tree, by kind instead of by folder, and must add up
// to it. Several come straight from tree nodes: photos and video is Movies plus Pictures, 64200 +
// 26400; documents is Documents plus Downloads, 48700 + 18900; macOS is private, System and the
// top-level Library, 25800 + 14800 + 9600 = 50200 MB.
const std::vector<DiskCategory>& DemoData::rawCategories() {
    // Rows stand largest first, and each of the eight has a colour that no other row uses. The
    // colours do not follow the row order, so moving a row means moving its colour with it.
    static const std::vector<DiskCategory> table{
        {.name = "Photos & video", .size = 90600_MB, .color = ChartColor::c2},
        {.name = "Documents", .size = 67600_MB, .color = ChartColor::c3},
        {.name = "Applications", .size = 62400_MB, .color = ChartColor::c1},
        {.name = "macOS & system data", .size = 50200_MB, .color = ChartColor::c8},
        {.name = "Developer", .size = 42100_MB, .color = ChartColor::c5},
        {.name = "Virtual machines", .size = 38600_MB, .color = ChartColor::c4},
        {.name = "App data & caches", .size = 28100_MB, .color = ChartColor::c7},
        {.name = "Music", .size = 6400_MB, .color = ChartColor::c6},
    };
    // The Developer row and the row of application data share the rest of the home folder: its
    // Library with 52400 MB, Projects with 11800 and the loose files with 6000 make 70200 MB,
    // which is 42100 + 28100. Shifting an amount from one of the two to the other leaves the total
    // intact.
    return table;
}

// The first stage measures the whole disk and so has no module. The other five stand in the order
// in which the constructor registers their sections. Module::apps has no stage of its own: the one
// labelled "Apps and leftovers" carries Module::leftovers, so code that looks for a stage by
// module has to expect none for the applications.
const std::vector<ScanStage>& DemoData::rawStages() {
    // The paths are samples, three for each stage, and need not be registry keys. "~/Downloads" is
    // a folder that no section lists as an item, and the first cleanup path lies one level below
    // the registered cache folder. Looking one of them up in the registry may therefore find
    // nothing.
    static const std::vector<ScanStage> table{
        {.id = "usage",
         .label = "Measuring disk usage",
         .module = std::nullopt,
         .paths = {"/Applications/Xcode.app/Contents/Developer", "~/Movies/Final Cut Libraries/Iceland.fcpbundle",
                   "~/Pictures/Photos Library.photoslibrary/originals"}},
        {.id = "cleanup",
         .label = "Caches and logs",
         .module = Module::cleanup,
         .paths = {"~/Library/Caches/com.spotify.client/Data", "~/Library/Caches/Google/Chrome/Default/Cache/Cache_Data",
                   "~/Library/Logs/DiagnosticReports"}},
        {.id = "large",
         .label = "Large and old files",
         .module = Module::large,
         .paths = {"~/Documents/Backups", "~/Downloads", "~/Movies/Screen Recordings"}},
        {.id = "dups",
         .label = "Duplicates",
         .module = Module::dups,
         .paths = {"~/Documents/Work/Q3 Review.key", "~/Desktop/Old Desktop", "~/Projects/analytics/data"}},
        {.id = "leftovers",
         .label = "Apps and leftovers",
         .module = Module::leftovers,
         .paths = {"/Applications/Blender.app", "~/Library/Application Support", "~/Library/Group Containers"}},
        {.id = "dev",
         .label = "Developer files",
         .module = Module::dev,
         .paths = {"~/Library/Developer/Xcode/DerivedData", "~/Projects/pocketbook-web/node_modules",
                   "~/.gradle/caches"}},
    };
    // The cancelled scan in rawHistory says it stopped "in the Duplicates step", which is the
    // label of the fourth stage. The note is separate text, so renaming the label means changing
    // the note too.
    return table;
}

// Each key has to equal an item's registered path character for character, including the "~/" at
// the start. A misspelt key raises no error when the table is built; it just matches no item. The
// first two keys come from the cleanup table, the third from the large files and the fourth from
// the duplicates.
const QHash<QString, ItemFailure>& DemoData::rawFailures() {
    // The kinds follow one distinction. error stands for an item that is still there but could not
    // be handled, because it is in use or permission is missing. skipped stands for an item that
    // is gone or has changed since the scan, so that it no longer is what the user chose.
    static const QHash<QString, ItemFailure> table{
        {QStringLiteral("~/Library/Caches/com.microsoft.teams2"),
         {.kind = ItemFailure::Kind::error, .reason = "In use by Microsoft Teams. Quit Teams, then try again."}},
        {QStringLiteral("~/Library/Logs/Adobe"),
         {.kind = ItemFailure::Kind::error, .reason = "Permission denied. Some files belong to another user account."}},
        {QStringLiteral("~/Downloads/Zoom_recording_2024-11-03.mp4"),
         {.kind = ItemFailure::Kind::skipped,
          .reason = "No longer at this location. It was moved or deleted after the scan."}},
        {QStringLiteral("~/Downloads/Q3 Review.key"),
         {.kind = ItemFailure::Kind::skipped,
          .reason = "Changed after the scan. It no longer matches the copy you kept, so it was left in place."}},
    };
    // A QHash holds one value per key and has no dependable order, so a path can have a single
    // failure and the order of the rows above means nothing. The first path is listed by two
    // sections, cleanup and the related items of an installed application, and its one reason has
    // to make sense in both.
    return table;
}

// count and size are totals written by hand and have to agree with the lines below them. In h2 the
// six lines of 5900, 2100, 1800, 920, 540 and 60 MB make 11320 MB. New entries go to the front, as
// the table runs from the latest date to the earliest.
const std::vector<HistoryEntry>& DemoData::rawHistory() {
    // h1 has totals but no lines. Its 14960 MB is more than the 11320, 2080 and 1100 MB of the
    // three moves its note names by date, which fits a note that says they were "included". Those
    // three, h2, h4 and h5, have emptied set and repeat the 14 Sep date in where, so changing the
    // date of h1 means changing them as well.
    static const std::vector<HistoryEntry> table{
        HistoryEntry::make({
            .id = "h1",
            .date = "14 Sep 2026 at 18:40",
            .type = "Emptied Trash",
            .icon = "delete_forever",
            .count = 44,
            .size = 14960_MB,
            .status = HistoryStatus::completed,
            .where = "Permanently deleted",
            .note = QStringLiteral("Included items Morvane moved to the Trash on 12 Sep, 28 Aug and 21 Aug."),
            .permanent = true,
        }),
        HistoryEntry::make({
            .id = "h2",
            .date = "12 Sep 2026 at 10:14",
            .type = "Developer files",
            .icon = "terminal",
            .count = 6,
            .size = 11320_MB,
            .status = HistoryStatus::completed,
            .where = "Trash emptied on 14 Sep",
            .emptied = true,
            .items =
                {
                    line("Aurora DerivedData (earlier build)", 5900_MB),
                    line("npm cache", 2100_MB),
                    line("Gradle caches", 1800_MB),
                    line("Homebrew downloads", 920_MB),
                    line("CocoaPods cache", 540_MB),
                    line("WeatherKitDemo DerivedData", 60_MB),
                },
        }),
        HistoryEntry::make({
            .id = "h3",
            .date = "2 Sep 2026 at 09:03",
            .type = "Scan",
            .icon = "radar",
            .count = 0,
            .size = ByteSize::zero,
            .status = HistoryStatus::cancelled,
            .where = "Nothing changed",
            .note = QStringLiteral(
                "You cancelled the scan in the Duplicates step. Incomplete results were discarded."),
            .scanOnly = true,
        }),
        HistoryEntry::make({
            .id = "h4",
            .date = "28 Aug 2026 at 16:22",
            .type = "Duplicates",
            .icon = "file_copy",
            .count = 3,
            .size = 2080_MB,
            .status = HistoryStatus::completedWithIssues,
            .where = "Trash emptied on 14 Sep",
            .emptied = true,
            .items =
                {
                    line("IMG_Export_2024.zip (copy in Downloads)", 1640_MB),
                    line("Contract_Northwind_v3.pdf (copy on Desktop)", 4_MB),
                    line("Team offsite.mov (copy in Downloads)", 436_MB),
                },
            .skipped =
                {
                    HistoryLine::make({.name = "Invoice_0824.pdf (copy on Desktop)",
                                       .reason = QStringLiteral("No longer at this location.")}),
                },
        }),
        HistoryEntry::make({
            .id = "h5",
            .date = "21 Aug 2026 at 11:47",
            .type = "Uninstalled Microsoft Edge",
            .icon = "apps",
            .count = 7,
            .size = 1100_MB,
            .status = HistoryStatus::completed,
            .where = "Trash emptied on 14 Sep",
            .emptied = true,
            .items =
                {
                    line("Microsoft Edge.app", 820_MB),
                    line("Microsoft Edge - application support", 232_MB),
                    line("Microsoft Edge - caches", 46_MB),
                    line("4 preference and state files", 2_MB),
                },
        }),
    };
    // A line can stand for several files: h5 has four lines but a count of 7, because the last one
    // covers 4 files. Skipped items stay out of the totals. In h4 the count is 3 and the size 1640
    // + 4 + 436 = 2080 MB, while the fourth file appears under skipped with its reason, and the
    // status is completedWithIssues to match. A scan moves nothing, so h3 has a count of 0, a size
    // of zero and scanOnly set.
    return table;
}

}  // namespace mvcore::preset
