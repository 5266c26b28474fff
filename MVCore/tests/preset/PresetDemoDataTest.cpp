/*
 * Checks the built-in demo data set against hand-written figures, so that a change to its tables
 * or to the code deriving from them shows up as a mismatch. The tests read one shared, read-only
 * instance through a small accessor, and look up single paths in its registry or single related
 * items of an application through helpers. The checks cover how sections merge into the registry,
 * how sizes of related items are derived, the totals per section, the folder tree, and the scan
 * stages, failures, history and dates. Many figures depend on each other: one path added to a
 * section also moves the registry counts, the section totals and possibly an application's related
 * sizes. The tests change nothing in the shared instance and need no particular order among
 * themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "MVCore/foundation/SourceDates.h"
#include "MVCore/preset/DemoData.h"
#include "QtPrinting.h"

namespace mvcore::preset {
namespace {

using namespace std::chrono;

const DemoData& data() {
    return DemoData::shared();
}

// Looks up a path that is expected to exist. EXPECT_NE records a failure but does not stop the
// test, so a missing path yields an empty entry and the caller's own comparisons still run and
// report.
const RegistryEntry& registered(const QString& path) {
    // Static because the function returns a reference, and a local object would be gone by the
    // time the caller reads it.
    static const RegistryEntry none{};
    const auto found = data().registry.constFind(path);
    EXPECT_NE(found, data().registry.constEnd()) << path.toStdString();
    return found == data().registry.constEnd() ? none : *found;
}

// Returns the first related item whose kind matches exactly, including case, or null when there is
// none. The pointer refers into the application's own vector, so it is valid only while that
// vector is unchanged.
const RelatedItem* relatedOfKind(const InstalledApp& app, const char* kind) {
    const auto found = std::find_if(app.related.begin(), app.related.end(),
                                    [&](const RelatedItem& item) { return item.kind == QLatin1StringView(kind); });
    return found == app.related.end() ? nullptr : &*found;
}

// Works for any row type with a size member, which lets cleanup items, large files, developer
// items, leftovers and disk categories share it. An empty container gives the default ByteSize.
template <class Rows>
ByteSize sizeOf(const Rows& rows) {
    ByteSize total;
    for (const auto& row : rows) total += row.size;
    return total;
}

TEST(PresetDemoDataTest, RegistryListsEveryItemOnceInSectionOrder) {
    const DemoData& demo = data();
    // Qt containers report a signed size and standard ones an unsigned size, hence 99 here and 99u
    // below.
    ASSERT_EQ(demo.registry.size(), 99);
    ASSERT_EQ(demo.registryOrder.size(), 99u);
    // The set drops repeats, so 99 distinct paths out of 99 proves that no path is listed twice.
    EXPECT_EQ(std::set<QString>(demo.registryOrder.begin(), demo.registryOrder.end()).size(), 99u);
    for (const QString& path : demo.registryOrder) {
        ASSERT_TRUE(demo.registry.contains(path)) << path.toStdString();
        // The key and the path stored inside the entry must stay the same, because code holding
        // only an entry relies on its path to find it again.
        EXPECT_EQ(demo.registry.value(path).path, path);
    }

    // Each section adds the paths no earlier section listed, in its own order.
    std::vector<QString> expected;
    const auto addNew = [&](const QString& path) {
        if (std::find(expected.begin(), expected.end(), path) == expected.end()) expected.push_back(path);
    };
    std::vector<std::size_t> added;
    // Adds one section and records how many of its paths were new. Paths already seen still belong
    // to the section but do not count, which is why these numbers can be lower than the per-module
    // counts further down.
    const auto section = [&](const std::vector<QString>& paths) {
        const std::size_t before = expected.size();
        for (const QString& path : paths) addNew(path);
        added.push_back(expected.size() - before);
    };
    // Copies and related items are nested in groups and applications, so they are flattened first,
    // keeping the order of the outer and inner lists.
    std::vector<QString> copies, related;
    for (const DuplicateGroup& group : demo.duplicates) {
        for (const DuplicateCopy& copy : group.copies) copies.push_back(copy.path);
    }
    for (const InstalledApp& app : demo.apps) {
        for (const RelatedItem& item : app.related) related.push_back(item.path);
    }
    // The order of these calls is part of the expectation: a path found in two sections takes its
    // position from the earlier one. Swapping two calls would change both the counts and the
    // expected order.
    section(demo.cleanupPaths);
    section(demo.largePaths);
    section(copies);
    section(demo.leftoverPaths);
    section(demo.devPaths);
    section(related);
    // The six numbers add up to the 99 registry entries. Duplicates bring 10 new paths out of 11
    // copies, and applications bring 42 out of 46 related items, as the other five are already
    // listed by an earlier section.
    EXPECT_EQ(added, (std::vector<std::size_t>{13, 11, 10, 8, 15, 42}));
    EXPECT_EQ(demo.registryOrder, expected);

    // One counter per module, indexed by the enumerator's numeric value, so the values have to run
    // from zero without gaps in the order given beside the expected counts.
    std::vector<int> perModule(allCases<Module>().size(), 0);
    for (const RegistryEntry& entry : demo.registry) {
        for (const Module module : entry.modules) ++perModule[std::size_t(module)];
        // A module may appear only once in an entry, otherwise its count above would be too high.
        EXPECT_EQ(std::set<Module>(entry.modules.begin(), entry.modules.end()).size(), entry.modules.size());
    }
    // These add up to 104, five more than the 99 entries, because five paths belong to two
    // modules: one to large files and duplicates, four to cleanup and applications.
    EXPECT_EQ(perModule, (std::vector<int>{13, 11, 11, 8, 15, 46}));  // cleanup, large, dups, leftovers, dev, apps
}

TEST(PresetDemoDataTest, TheFirstSectionToListAPathDescribesIt) {
    // This archive is both a large file and a duplicate copy. The large files come first and fill
    // in the name, size and kind, and the duplicates only append their module.
    EXPECT_EQ(registered("~/Downloads/Figma-agency-assets.zip"),
              (RegistryEntry{.path = "~/Downloads/Figma-agency-assets.zip",
                             .name = "Figma-agency-assets.zip",
                             .size = 1400_MB,
                             .modules = {Module::large, Module::dups},
                             .kind = QStringLiteral("Archive")}));

    // An application's caches that are also a cleanup item keep that item's
    // entry and only gain the applications section.
    for (const CleanupCategory& category : data().cleanup) {
        for (const CleanupItem& item : category.items) {
            const RegistryEntry& entry = registered(item.path);
            // Two modules are taken to mean cleanup plus applications, and the comparison below
            // confirms it. Any other pair, or a third module, fails there. Which paths are shared
            // is not settled here but by the explicit list after the loop.
            const bool alsoAnApp = entry.modules.size() == 2;
            const std::vector<Module> modules =
                alsoAnApp ? std::vector{Module::cleanup, Module::apps} : std::vector{Module::cleanup};
            EXPECT_EQ(entry.modules, modules);
            EXPECT_EQ(entry, (RegistryEntry{.path = item.path,
                                            .name = item.name,
                                            .size = item.size,
                                            .modules = entry.modules,
                                            .group = category.name,
                                            .app = item.app,
                                            .isProtected = item.isProtected}));
        }
    }
    std::vector<QString> sharedCaches;
    for (const RegistryEntry& entry : data().registry) {
        if (entry.modules == std::vector{Module::cleanup, Module::apps}) sharedCaches.push_back(entry.path);
    }
    // Sorting makes the comparison independent of the order in which the registry is iterated.
    std::sort(sharedCaches.begin(), sharedCaches.end());
    EXPECT_EQ(sharedCaches, (std::vector<QString>{"~/Library/Caches/com.figma.Desktop",
                                                  "~/Library/Caches/com.microsoft.teams2",
                                                  "~/Library/Caches/com.spotify.client",
                                                  "~/Library/Caches/com.tinyspeck.slackmacgap"}));

    const RegistryEntry& spotify = registered("~/Library/Caches/com.spotify.client");
    EXPECT_EQ(spotify.name, QStringLiteral("Spotify cache"));
    EXPECT_EQ(spotify.group, QStringLiteral("Application caches"));
    EXPECT_EQ(spotify.app, QStringLiteral("Spotify"));
    EXPECT_EQ(spotify.size, 1840_MB);

    // The remaining checks sample the fields that only some sections fill in: protection from
    // cleanup, the cloud flag, the owning application, and the group of a developer item.
    EXPECT_TRUE(registered("~/Library/Caches/com.apple.Safari").isProtected);
    EXPECT_TRUE(registered("~/Library/Mobile Documents/com~apple~CloudDocs/Archive/Wedding_film_2019.mp4").cloud);
    EXPECT_EQ(registered("~/Library/Containers/com.docker.docker").app, QStringLiteral("Docker Desktop"));
    EXPECT_EQ(registered("~/Projects/rust-tools/target").group, QStringLiteral("Build artifacts"));
    EXPECT_EQ(registered("~/Desktop/Q3 Review.key").name, QStringLiteral("Q3 Review.key"));
    EXPECT_EQ(registered("~/Desktop/Q3 Review.key").size, 486_MB);
}

// Photoshop has no hand-written related items, so four are derived from its size of 4,800 MB: the
// bundle at full size, application support at 22 % (1,056 MB), caches at 6 % (288 MB), and a
// preferences file of a fixed 20,000 bytes.
TEST(PresetDemoDataTest, DefaultRelatedItemsRoundTheirSharesInWholeMegabytes) {
    const InstalledApp* photoshop = data().app(u"photoshop");
    ASSERT_NE(photoshop, nullptr);
    EXPECT_EQ(photoshop->rawRelated, std::nullopt);
    EXPECT_EQ(photoshop->related,
              (std::vector<RelatedItem>{
                  {.kind = "Application", .path = "/Applications/Adobe Photoshop 2025.app", .size = 4800_MB},
                  {.kind = "Application Support",
                   .path = "~/Library/Application Support/Adobe Photoshop 2025",
                   .size = 1056_MB},
                  {.kind = "Caches", .path = "~/Library/Caches/com.adobe.Photoshop", .size = 288_MB},
                  {.kind = "Preferences",
                   .path = "~/Library/Preferences/com.adobe.Photoshop.plist",
                   .size = ByteSize{20'000}},
              }));

    // 22 % and 6 % of each size, halves rounded up, before the registry
    // replaces a size it already holds.
    struct Case {
        const char* id;
        ByteSize support;
        ByteSize caches;
    };
    // Three cache sizes here are not shares, because the registry already holds the folder as a
    // cleanup item. For figma, 107 MB of support implies an application of roughly 486 MB, whose 6
    // % would be 29 MB, yet 438 MB is expected. The same goes for teams, with 512 MB in place of
    // about 72 MB, and for spotify.
    for (const Case& c : {Case{"davinci", 752_MB, 205_MB}, Case{"figma", 107_MB, 438_MB},
                          Case{"fcp", 1298_MB, 354_MB}, Case{"teams", 264_MB, 512_MB},
                          Case{"notion", 88_MB, 24_MB}, Case{"spotify", 91_MB, 1840_MB},
                          Case{"xcode", 2772_MB, 756_MB}, Case{"zoom", 69_MB, 19_MB}}) {
        // Names the application in any failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.id);
        const InstalledApp* app = data().app(QString::fromUtf8(c.id));
        ASSERT_NE(app, nullptr);
        ASSERT_EQ(app->related.size(), 4u);
        EXPECT_EQ(relatedOfKind(*app, "Application Support")->size, c.support);
        EXPECT_EQ(relatedOfKind(*app, "Caches")->size, c.caches);
    }

    // The music application's caches folder is its cleanup item: 1,840 MB,
    // not the 25 MB of its share.
    const RelatedItem* spotifyCaches = relatedOfKind(*data().app(u"spotify"), "Caches");
    EXPECT_EQ(spotifyCaches->path, QStringLiteral("~/Library/Caches/com.spotify.client"));
    EXPECT_EQ(spotifyCaches->size, 1840_MB);
}

// Slack and Blender carry their own lists of related items, which replace the four derived ones.
// Kinds and paths are kept as written, while a size gives way to the registry's when an earlier
// section has already listed the path.
TEST(PresetDemoDataTest, HandWrittenRelatedItemsAreKeptAndNamedByTheirKind) {
    const InstalledApp* slack = data().app(u"slack");
    ASSERT_NE(slack, nullptr);
    ASSERT_TRUE(slack->rawRelated);
    ASSERT_EQ(slack->related.size(), 5u);
    EXPECT_EQ(slack->rawRelated->size(), 5u);
    std::vector<QString> kinds, names;
    for (const RelatedItem& item : slack->related) {
        kinds.push_back(item.kind);
        // The name comes from the registry, not from the item. That is why the third one reads
        // "Slack cache", the name of the cleanup item, while the others follow the pattern of
        // application name and kind.
        names.push_back(registered(item.path).name);
        EXPECT_EQ(item.size, registered(item.path).size);
    }
    EXPECT_EQ(kinds, (std::vector<QString>{"Application", "Application Support", "Caches", "HTTP storage",
                                           "Preferences"}));
    EXPECT_EQ(names, (std::vector<QString>{"Slack.app", "Slack - application support", "Slack cache",
                                           "Slack - http storage", "Slack - preferences"}));
    EXPECT_EQ(relatedOfKind(*slack, "Caches")->size, 612_MB);
    EXPECT_EQ(registered("~/Library/Caches/com.tinyspeck.slackmacgap").group, QStringLiteral("Application caches"));
    EXPECT_EQ(relatedOfKind(*slack, "Preferences")->size, ByteSize{4'000});

    const InstalledApp* blender = data().app(u"blender");
    ASSERT_NE(blender, nullptr);
    // With no path shared with another section, no size is replaced and the derived list equals
    // the raw one. For Slack only the number of items is compared, since its caches are shared.
    EXPECT_EQ(blender->related, *blender->rawRelated);  // nothing of it is listed elsewhere
    // Relies on Blender being the second row of the raw table, so reordering that table breaks
    // this line.
    EXPECT_EQ(blender->rawRelated, DemoData::rawApps()[1].rawRelated);
    std::vector<ByteSize> sizes;
    for (const RelatedItem& item : blender->related) sizes.push_back(item.size);
    EXPECT_EQ(sizes, (std::vector<ByteSize>{1640_MB, 820_MB, 146_MB, ByteSize{2'100'000}, ByteSize{12'000}}));
    EXPECT_EQ(relatedOfKind(*blender, "Application Support")->note,
              QStringLiteral("Add-ons, preferences and startup files"));
    EXPECT_EQ(registered("~/Library/Saved Application State/org.blenderfoundation.blender.savedState").name,
              QStringLiteral("Blender - saved state"));

    // Only the exact kind "Application" is named as a bundle.
    for (const InstalledApp& app : data().apps) {
        for (const RelatedItem& item : app.related) {
            const RegistryEntry& entry = registered(item.path);
            // The first module is the section that described the entry. Shared caches start with
            // cleanup and carry that item's name, so the naming rule below does not apply to them.
            if (entry.modules.front() != Module::apps) continue;
            EXPECT_EQ(entry.app, app.name);
            // Other kinds are lowercased and joined with a dash: "Application Support" of Zoom
            // Workplace becomes "Zoom Workplace - application support".
            EXPECT_EQ(entry.name, item.kind == u"Application" ? app.name + QStringLiteral(".app")
                                                               : app.name + QStringLiteral(" - ") + item.kind.toLower());
        }
    }
    EXPECT_EQ(registered("/Applications/Adobe Photoshop 2025.app").name, QStringLiteral("Adobe Photoshop 2025.app"));
    EXPECT_EQ(registered("~/Library/Application Support/Zoom Workplace").name,
              QStringLiteral("Zoom Workplace - application support"));
}

TEST(PresetDemoDataTest, LookupsByIdentifier) {
    const InstalledApp* slack = data().app(u"slack");
    ASSERT_NE(slack, nullptr);
    EXPECT_TRUE(slack->running);
    EXPECT_EQ(std::count_if(data().apps.begin(), data().apps.end(), [](const InstalledApp& app) { return app.running; }),
              1);
    // A failed lookup gives null. Identifiers are compared with case, so "Slack" does not find
    // "slack", and "edge" is absent because that application appears only in the history, as
    // uninstalled.
    EXPECT_EQ(data().app(u""), nullptr);
    EXPECT_EQ(data().app(u"Slack"), nullptr);
    EXPECT_EQ(data().app(u"edge"), nullptr);

    const DuplicateGroup* g2 = data().duplicateGroup(u"g2");
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2->copies.size(), 3u);
    EXPECT_EQ(g2->name, QStringLiteral("Q3 Review.key"));
    EXPECT_EQ(data().duplicateGroup(u"g6"), nullptr);
    EXPECT_EQ(data().duplicateGroup(u""), nullptr);
}

// Pins the number of rows and the summed size of each section. The figures are written out instead
// of being computed from the tables, so an edit to a row has to be repeated here on purpose.
TEST(PresetDemoDataTest, SectionTotals) {
    const DemoData& demo = data();
    ASSERT_EQ(demo.cleanup.size(), 4u);
    std::vector<ByteSize> groups;
    for (const CleanupCategory& category : demo.cleanup) groups.push_back(sizeOf(category.items));
    EXPECT_EQ(groups, (std::vector<ByteSize>{4426_MB, 2112_MB, 540_MB, 326_MB}));
    EXPECT_EQ(demo.cleanupPaths.size(), 13u);

    ASSERT_EQ(demo.large.size(), 11u);
    EXPECT_EQ(sizeOf(demo.large), 93640_MB);
    EXPECT_EQ(std::count_if(demo.large.begin(), demo.large.end(), [](const LargeFile& file) { return file.cloud; }), 1);
    // Comparing with "greater than" checks for largest first, and equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(demo.large.begin(), demo.large.end(),
                               [](const LargeFile& a, const LargeFile& b) { return a.size > b.size; }));
    EXPECT_EQ(demo.large.front().name, QStringLiteral("Windows 11.pvm"));

    ASSERT_EQ(demo.dev.size(), 6u);
    // Summed from the group totals, so the six figures below have to add up to 41,386 MB.
    ByteSize devTotal;
    std::vector<ByteSize> devGroups;
    for (const DevCategory& category : demo.dev) {
        devGroups.push_back(sizeOf(category.items));
        devTotal += devGroups.back();
    }
    EXPECT_EQ(devGroups, (std::vector<ByteSize>{11400_MB, 8400_MB, 7000_MB, 7990_MB, 2796_MB, 3800_MB}));
    EXPECT_EQ(devTotal, 41386_MB);
    EXPECT_EQ(demo.devPaths.size(), 15u);

    ASSERT_EQ(demo.leftovers.size(), 8u);
    // Given in bytes because the sum is not a whole number of megabytes.
    EXPECT_EQ(sizeOf(demo.leftovers), ByteSize{6'432'052'000});
    EXPECT_EQ(std::count_if(demo.leftovers.begin(), demo.leftovers.end(), [](const Leftover& row) { return row.sure; }),
              6);

    ASSERT_EQ(demo.duplicates.size(), 5u);
    ByteSize extraCopies;
    std::size_t copies = 0;
    for (const DuplicateGroup& group : demo.duplicates) {
        copies += group.copies.size();
        for (std::size_t i = 0; i < group.copies.size(); ++i) {
            // The first copy of a group is the one to keep, and no other copy may be marked so.
            // The position in the vector therefore carries meaning.
            EXPECT_EQ(group.copies[i].keep, i == 0) << group.id.toStdString();
            // The group's size is that of one copy, so it counts once for each copy that is not
            // kept: a group of three adds its size twice. With 11 copies in 5 groups, six
            // contribute to the total.
            if (!group.copies[i].keep) extraCopies += group.size;
        }
    }
    EXPECT_EQ(copies, 11u);
    EXPECT_EQ(extraCopies, 3326_MB);

    EXPECT_EQ(demo.apps.size(), 11u);
    // The last two figures add up to the first: 386,000 + 126,000 = 512,000 MB.
    EXPECT_EQ(demo.disk, (DiskInfo{"Macintosh HD", 512000_MB, 386000_MB, 126000_MB}));
    EXPECT_EQ(demo.trashBase, (TrashTotals{6, 680_MB}));
}

// Folders of the tree add up exactly and count every node.
std::size_t checkTree(const TreeNode& node) {
    // A node without a child list is a leaf and counts as one. This differs from a node with an
    // empty list, which is a folder that opens onto nothing.
    if (!node.children) return 1;
    std::size_t nodes = 1;
    ByteSize sum;
    for (const TreeNode& child : *node.children) {
        nodes += checkTree(child);
        sum += child.size;
    }
    // An empty folder still has a size of its own, which a sum of zero would contradict, so only
    // folders with listed children are compared.
    if (!node.children->empty()) {
        EXPECT_EQ(sum, node.size) << node.name.toStdString();
    }
    return nodes;
}

TEST(PresetDemoDataTest, TheFolderTreeAddsUpToTheDiskAndItsCategories) {
    const DemoData& demo = data();
    EXPECT_EQ(checkTree(demo.tree), 62u);
    EXPECT_EQ(demo.tree.name, QStringLiteral("Macintosh HD"));
    // Since each folder with listed children equals their sum, matching the root to the used space
    // ties the whole tree to the disk figures. The categories are a second, separate breakdown
    // that must reach the same total.
    EXPECT_EQ(demo.tree.size, demo.disk.used);
    ASSERT_EQ(demo.categories.size(), 8u);
    EXPECT_EQ(sizeOf(demo.categories), demo.disk.used);

    const TreeNode* users = demo.tree.child(u"Users");
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->children->size(), 1u);
    EXPECT_EQ(users->children->front().name, QStringLiteral("demo"));
    const TreeNode* library = users->child(u"demo")->child(u"Library");
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->child(u"Containers")->protectedPart);

    // Application folders open onto nothing; the system volume is a leaf.
    const TreeNode* photoshop = demo.tree.child(u"Applications")->child(u"Adobe Photoshop 2025");
    ASSERT_NE(photoshop, nullptr);
    // The children are optional: this expects a list that is present but empty, whereas the system
    // volume below expects no list at all.
    EXPECT_EQ(photoshop->children, std::vector<TreeNode>{});
    EXPECT_FALSE(photoshop->file);
    const TreeNode* system = demo.tree.child(u"System");
    EXPECT_TRUE(system->system);
    EXPECT_EQ(system->children, std::nullopt);
    EXPECT_TRUE(system->note.has_value());
}

TEST(PresetDemoDataTest, StagesFailuresAndHistory) {
    const DemoData& demo = data();
    ASSERT_EQ(demo.stages.size(), 6u);
    // The first stage belongs to no module. It also passes the comparison with apps in the loop,
    // because an empty optional is unequal to any value.
    EXPECT_EQ(demo.stages.front().module, std::nullopt);
    for (const ScanStage& stage : demo.stages) {
        EXPECT_EQ(stage.paths.size(), 3u);
        EXPECT_NE(stage.module, Module::apps);
    }
    EXPECT_EQ(demo.stages[4].module, Module::leftovers);

    ASSERT_EQ(demo.failures.size(), 4);
    int errors = 0;
    // Explicit iterators are used because a range-based loop over a Qt map or hash yields only the
    // values, and the path is the key.
    for (auto failure = demo.failures.cbegin(); failure != demo.failures.cend(); ++failure) {
        if (failure->kind == ItemFailure::Kind::error) ++errors;
        // A failure is keyed by path, so one that names a path outside the registry would refer to
        // no item.
        EXPECT_TRUE(demo.registry.contains(failure.key())) << failure.key().toStdString();
    }
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(demo.failures.value(QStringLiteral("~/Downloads/Q3 Review.key")),
              (ItemFailure{ItemFailure::Kind::skipped,
                           "Changed after the scan. It no longer matches the copy you kept, so it was left in place."}));

    ASSERT_EQ(demo.history.size(), 5u);
    std::vector<QString> ids;
    for (const HistoryEntry& entry : demo.history) {
        ids.push_back(entry.id);
        // Stops the test if a date is missing, because the ordering check below compares these
        // optionals and an empty one sorts before any date.
        ASSERT_TRUE(entry.sortDate) << entry.date.toStdString();
        EXPECT_TRUE(entry.errors.empty());
        EXPECT_EQ(entry.total, 0);
        EXPECT_FALSE(entry.inTrash);
        ByteSize lines;
        // A line without a known size counts as zero, so the lines that do have one must account
        // for the entry's whole size.
        for (const HistoryLine& line : entry.items) lines += line.size().value_or(ByteSize::zero);
        // Entries without lines have nothing to add up, and their own size is not checked.
        if (!entry.items.empty()) {
            EXPECT_EQ(lines, entry.size()) << entry.id.toStdString();
        }
    }
    EXPECT_EQ(ids, (std::vector<QString>{"h1", "h2", "h3", "h4", "h5"}));
    // Newest first. The fixed indexes used from here on depend on this order and on the
    // identifiers checked above.
    EXPECT_TRUE(std::is_sorted(demo.history.begin(), demo.history.end(),
                               [](const HistoryEntry& a, const HistoryEntry& b) { return a.sortDate > b.sortDate; }));
    // sys_days counts days of the system clock, so the expected moment is 18:40 UTC on that day,
    // whatever the time zone of the machine.
    EXPECT_EQ(demo.history[0].sortDate, Date{sys_days{2026y / September / 14} + 18h + 40min});
    EXPECT_TRUE(demo.history[0].permanent);
    EXPECT_TRUE(demo.history[2].scanOnly);
    EXPECT_EQ(demo.history[2].allocation, (AllocationPresentation{AllocationPresentation::Measured{}}));

    const HistoryEntry& h4 = demo.history[3];
    EXPECT_EQ(h4.status, HistoryStatus::completedWithIssues);
    EXPECT_EQ(h4.items.size(), 3u);
    ASSERT_EQ(h4.skipped.size(), 1u);
    // The skipped line has the default allocation, while the scan-only entry above is explicitly
    // marked as measured.
    EXPECT_EQ(h4.skipped[0].allocation, AllocationPresentation{});
    EXPECT_EQ(h4.skipped[0].reason, QStringLiteral("No longer at this location."));
    EXPECT_EQ(demo.history[4].type, QStringLiteral("Uninstalled Microsoft Edge"));
}

// Every display date of the tables reads as a date, and a sortable day
// number names the same day as the text beside it.
TEST(PresetDemoDataTest, DisplayDatesAndDayNumbersAgree) {
    // Turns the day number into decimal text and runs it through the same parser as the display
    // text, so both sides end up as comparable dates.
    const auto dayOf = [](std::int64_t number) { return DemoSourceDate::parse(QString::number(number)); };
    for (const LargeFile& file : data().large) {
        SCOPED_TRACE(file.name.toStdString());
        // Must come before the comparison: two texts that both fail to parse give equal empty
        // results, and the next line would pass without having compared a date.
        ASSERT_TRUE(DemoSourceDate::parse(file.modified));
        EXPECT_EQ(dayOf(file.mts), DemoSourceDate::parse(file.modified));
        // These two words stand in place of a date and have no day to compare with the number.
        if (file.opened != u"Today" && file.opened != u"Never") {
            EXPECT_EQ(dayOf(file.ots), DemoSourceDate::parse(file.opened));
        }
    }
    for (const CleanupCategory& category : data().cleanup) {
        for (const CleanupItem& item : category.items) {
            EXPECT_TRUE(DemoSourceDate::parse(item.modified)) << item.name.toStdString();
        }
    }
    for (const DuplicateGroup& group : data().duplicates) {
        for (const DuplicateCopy& copy : group.copies) {
            // For copies and developer items the date is already stored as an optional next to the
            // row, so it is enough to check that it is present.
            EXPECT_TRUE(copy.createdDate && copy.modifiedDate) << copy.path.toStdString();
        }
    }
    for (const DevCategory& category : data().dev) {
        for (const DevItem& item : category.items) EXPECT_TRUE(item.modifiedDate) << item.name.toStdString();
    }
    for (const Leftover& leftover : data().leftovers) {
        EXPECT_TRUE(DemoSourceDate::parse(leftover.modified)) << leftover.name.toStdString();
    }
}

// Both threads and the test itself must receive the same address, which shows that a single
// instance is handed out even when the first requests come at the same time.
TEST(PresetDemoDataTest, TheSharedDataSetIsBuiltOnceForEveryThread) {
    const DemoData* first = nullptr;
    const DemoData* second = nullptr;
    std::thread one([&] { first = &DemoData::shared(); });
    std::thread two([&] { second = &DemoData::shared(); });
    // Both joins must finish before the pointers are read, as they are plain variables written by
    // the other threads.
    one.join();
    two.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, &DemoData::shared());
    // Compares contents, not addresses: a newly built data set equals the shared one, so building
    // it gives the same result each time and the other tests have left the shared one unchanged.
    EXPECT_EQ(DemoData(), DemoData::shared());
}

}  // namespace
}  // namespace mvcore::preset
