/*
 * Checks the disk analysis screen in two layers. The interface state holds the open path, the
 * selection, the hover and the expanded rows, and is changed by moves such as opening a folder or
 * going up. The view model is computed from that state and an AppState, and yields tiles, rows,
 * crumbs, legend and detail. A model does not follow later changes, so the tests build a new one
 * after each change of state. Most expected figures come from the shared demo tree; tests that
 * need other shapes put their own tree into a copy of the data.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/AnalysisViewModel.h"
#include "MVCore/preset_view_models/DemoAccount.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

AppState presetState(ScreenPreset preset) {
    return AppState::preset(preset, demo());
}

// A state over the demo data with another folder tree.
AppState stateWithTree(TreeNode tree, ScreenPreset preset = P::analysis) {
    // The shared demo data is const and serves other suites too, so the tree is replaced in a copy
    // of it.
    auto data = std::make_shared<DemoData>(*demo());
    data->tree = std::move(tree);
    return AppState::preset(preset, data);
}

// The size is given separately and is not the sum of the children, so a test can build a folder
// whose children add up to more than the folder itself.
TreeNode folder(const QString& name, double megabytes, std::vector<TreeNode> children) {
    return TreeNode{.name = name, .size = ByteSize::megabytes(megabytes), .children = std::move(children)};
}

// Leaves `children` unset, which is not the same as an empty list: the field is optional.
TreeNode item(const QString& name, double megabytes) {
    return TreeNode{.name = name, .size = ByteSize::megabytes(megabytes)};
}

// A row's id carries its parent for level-2 rows, as in "Developer/Xcode", so the resulting list
// shows the nesting as well as the order.
std::vector<QString> names(const std::vector<AnalysisRowModel>& rows) {
    std::vector<QString> result;
    for (const AnalysisRowModel& row : rows) result.push_back(row.id());
    return result;
}

std::vector<QString> names(const std::vector<CrumbModel>& crumbs) {
    std::vector<QString> result;
    for (const CrumbModel& crumb : crumbs) result.push_back(crumb.name);
    return result;
}

// Returns a reference into the model, so the model must outlive it; don't pass a temporary. A
// missing id records a failure without ending the test, and the static empty row gives the caller
// something valid to read, so further expectations may fail after the first one.
const AnalysisRowModel& row(const AnalysisViewModel& model, const QString& id) {
    for (const AnalysisRowModel& candidate : model.rows) {
        if (candidate.id() == id) return candidate;
    }
    ADD_FAILURE() << "no row " << id.toStdString();
    static const AnalysisRowModel none;
    return none;
}

// Works like row(), with the tile's key in place of the row id and the same rule about the model's
// lifetime.
const TreemapRectModel& tile(const AnalysisViewModel& model, const QString& key) {
    for (const TreemapRectModel& candidate : model.rects) {
        if (candidate.key == key) return candidate;
    }
    ADD_FAILURE() << "no tile " << key.toStdString();
    static const TreemapRectModel none;
    return none;
}

// The interface state.

TEST(PresetAnalysisUITest, StartsAtTheRootOrDrilledIntoTheUsersLibrary) {
    // With no view state the screen begins at the root. The root is an empty path: its own name
    // never appears in `path`, only the names of the folders below it.
    const AnalysisUI root(std::nullopt);
    EXPECT_TRUE(root.path.empty());
    EXPECT_EQ(root.selected, u"Users"_s);
    EXPECT_FALSE(root.hover.has_value());
    EXPECT_TRUE(root.expanded.empty());
    EXPECT_EQ(root.aspectRatio, 1.15);
    EXPECT_EQ(AnalysisUI(ViewState::loading), root);

    const AnalysisUI drill(ViewState::drill);
    EXPECT_EQ(drill.path, (std::vector<QString>{u"Users"_s, u"demo"_s, u"Library"_s}));
    EXPECT_EQ(drill.selected, u"Containers"_s);
    EXPECT_TRUE(drill.expanded.empty());
    EXPECT_EQ(drill.aspectRatio, 1.15);
}

TEST(PresetAnalysisUITest, TheAccountNameIsTheHomeFolderOfTheDemoTree) {
    const TreeNode* users = demo()->tree.child(u"Users");
    ASSERT_NE(users, nullptr);
    // The asserts end the test before a null pointer or an empty list could be read. Users must
    // hold exactly one folder, and other tests here spell out its name in their paths.
    ASSERT_TRUE(users->children && users->children->size() == 1);
    EXPECT_EQ(users->children->front().name, QString(demoAccountName));
}

TEST(PresetAnalysisUITest, OpeningAFolderSelectsItsLargestChildAndKeepsTheHover) {
    const AppState state = presetState(P::analysis);
    AnalysisUI ui(std::nullopt);
    // System is not inside Users, so the hover that survives the move names nothing in the folder
    // now open. Opening clears the expanded rows but leaves the hover as it is.
    ui.hover = u"System"_s;
    ui.expanded = {u"Users"_s};
    ui.open(u"Users"_s, state);
    EXPECT_EQ(ui.path, std::vector<QString>{u"Users"_s});
    EXPECT_EQ(ui.selected, u"demo"_s);
    EXPECT_EQ(ui.hover, u"System"_s);
    EXPECT_TRUE(ui.expanded.empty());

    // An application suite's folder lists nothing: it opens with no selection.
    AnalysisUI apps(std::nullopt);
    apps.open(u"Applications"_s, state);
    apps.open(u"Adobe Photoshop 2025"_s, state);
    EXPECT_EQ(apps.path, (std::vector<QString>{u"Applications"_s, u"Adobe Photoshop 2025"_s}));
    EXPECT_FALSE(apps.selected.has_value());
}

TEST(PresetAnalysisUITest, OpeningSomethingThatCannotBeListedChangesNothing) {
    TreeNode tree = demo()->tree;
    // A protected folder with contents, which limited access cannot list.
    tree.children->push_back(TreeNode{.name = u"Vault"_s,
                                      .size = ByteSize::megabytes(1),
                                      .children = std::vector<TreeNode>{item(u"inside"_s, 1)},
                                      .protectedPart = true});
    // Both states share one tree, so any difference in what can be opened comes from the preset's
    // access level.
    const AppState limited = stateWithTree(tree, P::analysisLimited);
    const AppState full = stateWithTree(tree, P::analysis);

    AnalysisUI ui(std::nullopt);
    ui.expanded = {u"Users"_s};
    const AnalysisUI before = ui;
    // Each name fails for its own reason: System has nothing to list, Nowhere matches no child,
    // and Vault has contents but is protected while access is limited. Comparing the whole state
    // shows that a refused open does not even clear the expanded rows.
    for (const QString& name : {u"System"_s, u"Nowhere"_s, u"Vault"_s}) {
        ui.open(name, limited);
        EXPECT_EQ(ui, before) << name.toStdString();
    }
    ui.open(u"System"_s, full);
    EXPECT_EQ(ui, before);
    // With full access the protected mark no longer stands in the way, and the only child becomes
    // the selection.
    ui.open(u"Vault"_s, full);
    EXPECT_EQ(ui.path, std::vector<QString>{u"Vault"_s});
    EXPECT_EQ(ui.selected, u"inside"_s);
}

TEST(PresetAnalysisUITest, MovesUpAndAlongTheCrumbs) {
    AnalysisUI ui(ViewState::drill);
    ui.expanded = {u"Developer"_s};
    // Going up selects the folder just left, so Library is selected once demo is open again.
    ui.up();
    EXPECT_EQ(ui.path, (std::vector<QString>{u"Users"_s, u"demo"_s}));
    EXPECT_EQ(ui.selected, u"Library"_s);
    EXPECT_TRUE(ui.expanded.empty());

    // A level-2 row opens its parent with itself selected.
    ui.expanded = {u"Library"_s};
    // This form of open() takes no AppState. It adds the second name to the path and selects the
    // first: from Users/demo it leads to Users/demo/Library with Developer selected.
    ui.open(u"Developer"_s, u"Library"_s);
    EXPECT_EQ(ui.path, (std::vector<QString>{u"Users"_s, u"demo"_s, u"Library"_s}));
    EXPECT_EQ(ui.selected, u"Developer"_s);
    EXPECT_TRUE(ui.expanded.empty());

    struct Case {
        int index;
        std::vector<QString> path;
    };
    // The index is the number of path parts to keep, since crumb 0 is the root. Index 2 keeps
    // Users and demo; -3 is treated as 0, and 9 keeps all three parts. Unlike up(), a jump to a
    // crumb leaves nothing selected, even when the path stays the same.
    const std::vector<Case> cases{
        {0, {}},
        {-3, {}},
        {2, {u"Users"_s, u"demo"_s}},
        {3, {u"Users"_s, u"demo"_s, u"Library"_s}},
        {9, {u"Users"_s, u"demo"_s, u"Library"_s}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps one jump from shortening the path that the next one
        // starts with.
        AnalysisUI moved(ViewState::drill);
        moved.expanded = {u"Developer"_s};
        moved.goToCrumb(c.index);
        EXPECT_EQ(moved.path, c.path) << c.index;
        EXPECT_FALSE(moved.selected.has_value()) << c.index;
        EXPECT_TRUE(moved.expanded.empty()) << c.index;
    }

    // At the root there is nothing to leave, and nothing else changes.
    AnalysisUI root(std::nullopt);
    root.expanded = {u"Users"_s};
    const AnalysisUI before = root;
    root.up();
    EXPECT_EQ(root, before);

    root.toggleExpanded(u"Library"_s);
    EXPECT_EQ(root.expanded, (std::set<QString>{u"Library"_s, u"Users"_s}));
    root.toggleExpanded(u"Users"_s);
    EXPECT_EQ(root.expanded, std::set<QString>{u"Library"_s});
}

TEST(PresetAnalysisUITest, TheWalkPassesOverNamesThatMatchNoChild) {
    const TreeNode& root = demo()->tree;
    // Comparing addresses shows that the walk returns a reference into the given tree and not a
    // copy, so the tree has to outlive the result.
    EXPECT_EQ(&AnalysisUI::node(root, {}), &root);
    // The first Nowhere is skipped and the walk goes on from Users to demo; the last one is
    // skipped too, so the result stays at the movie file.
    const std::vector<QString> path{
        u"Users"_s, u"Nowhere"_s, u"demo"_s, u"Movies"_s, u"Iceland_trip_4K_master.mov"_s, u"Nowhere"_s};
    EXPECT_EQ(AnalysisUI::node(root, path).name, u"Iceland_trip_4K_master.mov"_s);
    // The walk starts at the node it is given, so this is the Library at the top of the disk and
    // not the one in the home folder.
    EXPECT_EQ(AnalysisUI::node(root, {u"Library"_s, u"Caches"_s}).size, ByteSize::megabytes(2100));

    AnalysisUI ui(std::nullopt);
    // Setting the path directly gets round the checks in open(), which would refuse the unknown
    // name. The crumbs are made from the nodes found, so three crumbs stand for the root and two
    // matching names.
    ui.path = {u"Users"_s, u"Nowhere"_s, u"demo"_s};
    ui.selected = u"Music"_s;
    const AnalysisViewModel model(presetState(P::analysis), ui);
    EXPECT_EQ(names(model.crumbs), (std::vector<QString>{u"Macintosh HD"_s, u"Users"_s, u"demo"_s}));
    EXPECT_EQ(model.rows.size(), 9u);
}

// The view model.

TEST(PresetAnalysisViewModelTest, TheRootShowsTheFiveTopFoldersInTheFirstColours) {
    const AppState state = presetState(P::analysis);
    const AnalysisViewModel model(state, AnalysisUI(state.viewState));
    EXPECT_TRUE(model.hasData);
    EXPECT_FALSE(model.stateView.has_value());
    EXPECT_TRUE(model.atRoot);
    EXPECT_EQ(model.nodeSize, u"386 GB"_s);
    EXPECT_EQ(model.nodePercent, u"100%"_s);

    const std::vector<QString> top{u"Users"_s, u"Applications"_s, u"private"_s, u"System"_s, u"Library"_s};
    const std::vector<ChartColor> colours{ChartColor::c1, ChartColor::c2, ChartColor::c3, ChartColor::c4,
                                          ChartColor::c5};
    EXPECT_EQ(names(model.rows), top);
    ASSERT_EQ(model.rects.size(), 5u);
    ASSERT_EQ(model.legend.size(), 5u);
    // Tile sides are fractions of the whole map, so the areas of all tiles must add up to 1. The
    // tolerance allows for rounding in the sum.
    double area = 0;
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(model.rects[i].key, top[i]);
        EXPECT_EQ(model.rects[i].color, colours[i]);
        EXPECT_EQ(model.rows[i].color, colours[i]);
        EXPECT_EQ(model.legend[i], (AnalysisLegendItem{top[i], colours[i]}));
        area += model.rects[i].width * model.rects[i].height;
    }
    EXPECT_NEAR(area, 1.0, 1e-9);

    const TreemapRectModel& users = tile(model, u"Users"_s);
    EXPECT_TRUE(users.isSelected);
    EXPECT_TRUE(users.isFolder);
    EXPECT_TRUE(users.showsLabel);
    EXPECT_FALSE(users.isDimmed);
    EXPECT_EQ(users.size, u"273 GB"_s);
    EXPECT_EQ(users.accessibilityLabel, u"Users, 273 GB, folder"_s);
    EXPECT_EQ(users.tip, u"Users - 273 GB"_s);
    EXPECT_EQ(tile(model, u"System"_s).accessibilityLabel, u"System, 14.8 GB"_s);

    ASSERT_EQ(model.crumbs.size(), 1u);
    EXPECT_EQ(model.crumbs[0], (CrumbModel{.index = 0, .name = u"Macintosh HD"_s, .isCurrent = true}));

    const AnalysisRowModel& first = model.rows[0];
    EXPECT_EQ(first.level, 1);
    // The share of the open folder is rounded to a whole number: 273 GB of 386 GB is about 70.7%,
    // shown as 71%.
    EXPECT_EQ(first.percent, u"71%"_s);
    EXPECT_EQ(first.icon, u"folder"_s);
    EXPECT_TRUE(first.hasDisclosure);
    EXPECT_TRUE(first.isSelected);
    EXPECT_EQ(row(model, u"System"_s).icon, u"draft"_s);
    EXPECT_FALSE(row(model, u"System"_s).hasDisclosure);
}

TEST(PresetAnalysisViewModelTest, TheDetailOfEachKindOfChild) {
    struct Case {
        QString selected;
        QString path;
        QString kind;
        QString note;
        bool canOpen;
        bool canExclude;
    };
    const std::vector<Case> cases{
        // Outside the home folder nothing can be excluded.
        {u"Users"_s, u"/Users"_s, u"1 items"_s, QString(), true, false},
        {u"Applications"_s, u"/Applications"_s, u"7 items"_s, QString(), true, false},
        // A system node shows its own note when it has one.
        {u"System"_s, u"/System"_s, u"Single item"_s,
         u"The macOS system volume. It is read-only and protected by macOS."_s, false, false},
        {u"private"_s, u"/private"_s, u"1 items"_s, u"Managed by macOS. Not something to remove."_s, true,
         false},
    };
    const AppState state = presetState(P::analysis);
    for (const Case& c : cases) {
        AnalysisUI ui(std::nullopt);
        ui.selected = c.selected;
        // The view model is a temporary here, but `auto` makes `detail` a value of its own, so it
        // can be read after the model is gone.
        const auto detail = AnalysisViewModel(state, ui).detail;
        ASSERT_TRUE(detail.has_value()) << c.selected.toStdString();
        EXPECT_EQ(detail->name, c.selected);
        EXPECT_EQ(detail->path, c.path);
        EXPECT_EQ(detail->excludePath, c.path);
        EXPECT_EQ(detail->kind, c.kind);
        EXPECT_EQ(detail->note, c.note);
        EXPECT_EQ(detail->noteTone, Tone::secondary);
        EXPECT_EQ(detail->canOpen, c.canOpen);
        EXPECT_EQ(detail->canExclude, c.canExclude);
        EXPECT_FALSE(detail->isExcluded);
    }

    AnalysisUI ui(std::nullopt);
    const auto users = AnalysisViewModel(state, ui).detail;
    ASSERT_TRUE(users.has_value());
    EXPECT_EQ(users->size, u"273 GB"_s);
    // The two shares have different divisors and precision: the first is of the open folder, in
    // whole percent, the second is of the used space, with one decimal.
    EXPECT_EQ(users->share, u"71% of Macintosh HD · 70.8% of used space"_s);

    // In the home folder: a remainder cannot be excluded and keeps its note.
    ui.path = {u"Users"_s, u"demo"_s};
    ui.selected = u"Other files"_s;
    const auto other = AnalysisViewModel(state, ui).detail;
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->path, u"~/Other files"_s);
    EXPECT_EQ(other->kind, u"Several smaller items"_s);
    EXPECT_EQ(other->note, u"Desktop, hidden folders (.npm, .gradle) and loose files."_s);
    EXPECT_FALSE(other->canExclude);

    // Both no selection and a selection that matches no child of the open folder give no detail,
    // so a reader of `detail` must check it first.
    for (const std::optional<QString>& selected :
         {std::optional<QString>(), std::optional<QString>(u"Nowhere"_s)}) {
        ui.selected = selected;
        EXPECT_FALSE(AnalysisViewModel(state, ui).detail.has_value());
    }
}

TEST(PresetAnalysisViewModelTest, TheHoveredTileAndTheSelectedOneStayBright) {
    const AppState state = presetState(P::analysis);
    AnalysisUI ui(std::nullopt);
    const AnalysisViewModel model(state, ui);
    for (const TreemapRectModel& rect : model.rects) EXPECT_FALSE(rect.isDimmed) << rect.key.toStdString();

    const std::optional<QString> hover = u"Applications"_s;
    for (const TreemapRectModel& rect : model.rects) {
        // dimmed() returns a changed copy and leaves the tile alone. With a hover, each tile dims
        // except the hovered one and the selected one, here Users. Passing no hover to the dimmed
        // copy gives the first tile back, so the flag is worked out anew and does not build up.
        const TreemapRectModel dimmed = rect.dimmed(hover);
        EXPECT_EQ(dimmed.isDimmed, rect.key != u"Applications"_s && rect.key != u"Users"_s)
            << rect.key.toStdString();
        EXPECT_EQ(dimmed.dimmed(std::nullopt), rect);
    }

    // The model follows the same rule, and only the hover changes.
    ui.hover = hover;
    const AnalysisViewModel hovered(state, ui);
    ASSERT_EQ(hovered.rects.size(), model.rects.size());
    // Applying dimmed() to the tiles of a model without hover must give the same as building a
    // model with that hover. If the rule changes in one place, it has to change in the other.
    for (std::size_t i = 0; i < model.rects.size(); ++i)
        EXPECT_EQ(hovered.rects[i], model.rects[i].dimmed(hover));
    EXPECT_TRUE(row(hovered, u"Applications"_s).isHovered);
    EXPECT_FALSE(row(hovered, u"Users"_s).isHovered);
}

TEST(PresetAnalysisViewModelTest, TheDrilledLibraryWithItsRowsAndCrumbs) {
    const AppState state = presetState(P::analysisDrill);
    AnalysisUI ui(state.viewState);
    const AnalysisViewModel model(state, ui);
    EXPECT_FALSE(model.atRoot);
    EXPECT_EQ(model.nodeSize, u"52.4 GB"_s);
    // The open folder is measured against the whole tree and not its parent: 52.4 GB of 386 GB is
    // 13.6%.
    EXPECT_EQ(model.nodePercent, u"13.6%"_s);

    EXPECT_EQ(names(model.crumbs),
              (std::vector<QString>{u"Macintosh HD"_s, u"Users"_s, u"demo"_s, u"Library"_s}));
    // The crumb index equals the number of path parts above which it stands, as goToCrumb()
    // expects. The root has no separator before it, and only the last of the four crumbs is
    // current.
    for (std::size_t i = 0; i < model.crumbs.size(); ++i) {
        EXPECT_EQ(model.crumbs[i].index, static_cast<int>(i));
        EXPECT_EQ(model.crumbs[i].showsSeparator, i > 0);
        EXPECT_EQ(model.crumbs[i].isCurrent, i == 3);
    }

    const AnalysisRowModel& containers = row(model, u"Containers"_s);
    EXPECT_EQ(containers.percent, u"11%"_s);
    // Colours go by place among the children: Developer, Application Support and Caches take c1 to
    // c3, so Containers gets c4 and Logs c5. Being selected does not change the colour.
    EXPECT_EQ(containers.color, ChartColor::c4);
    EXPECT_TRUE(containers.isSelected);
    EXPECT_TRUE(tile(model, u"Containers"_s).isSelected);
    EXPECT_FALSE(tile(model, u"Containers"_s).isLocked);

    const AnalysisRowModel& other = row(model, u"Other files"_s);
    EXPECT_EQ(other.color, ChartColor::c8);
    EXPECT_EQ(other.icon, u"more_horiz"_s);
    EXPECT_FALSE(other.hasDisclosure);
    EXPECT_EQ(tile(model, u"Other files"_s).color, ChartColor::c8);
    // The remainder has no legend entry and takes no palette colour.
    EXPECT_EQ(model.legend.size(), 5u);
    EXPECT_EQ(model.legend.back(), (AnalysisLegendItem{u"Logs"_s, ChartColor::c5}));

    ASSERT_TRUE(model.detail.has_value());
    EXPECT_EQ(model.detail->path, u"~/Library/Containers"_s);
    EXPECT_EQ(model.detail->excludePath, u"~/Library/Containers"_s);
    EXPECT_EQ(model.detail->share, u"11% of Library · 1.5% of used space"_s);
    EXPECT_TRUE(model.detail->canExclude);
    EXPECT_FALSE(model.detail->isExcluded);

    // Expanding a folder row adds its children, in its colour, against the
    // open folder's size.
    ui.toggleExpanded(u"Developer"_s);
    ui.toggleExpanded(u"Caches"_s);  // not a folder: nothing to expand
    const AnalysisViewModel expanded(state, ui);
    EXPECT_EQ(names(expanded.rows),
              (std::vector<QString>{u"Developer"_s, u"Developer/Xcode"_s, u"Developer/CoreSimulator"_s,
                                    u"Application Support"_s, u"Caches"_s, u"Containers"_s, u"Logs"_s,
                                    u"Other files"_s}));
    EXPECT_TRUE(row(expanded, u"Developer"_s).isExpanded);
    EXPECT_FALSE(row(expanded, u"Caches"_s).isExpanded);
    const AnalysisRowModel xcode = row(expanded, u"Developer/Xcode"_s);
    EXPECT_EQ(xcode.level, 2);
    EXPECT_EQ(xcode.parent, u"Developer"_s);
    EXPECT_EQ(xcode.percent, u"38%"_s);
    EXPECT_EQ(xcode.color, ChartColor::c1);
    EXPECT_EQ(xcode.icon, u"draft"_s);
    // A level-2 row is a plain line: it cannot be expanded further, and its state flags start out
    // false even though its parent is expanded.
    EXPECT_FALSE(xcode.hasDisclosure || xcode.isExpanded || xcode.isSelected || xcode.isHovered);
    EXPECT_EQ(row(expanded, u"Developer/CoreSimulator"_s).percent, u"13%"_s);
    EXPECT_EQ(row(expanded, u"Developer/CoreSimulator"_s).color, ChartColor::c1);

    // Sorted by size ascending, both levels turn round.
    const AnalysisViewModel ascending(state, ui, TableSort(ResultTableColumn::size, false));
    EXPECT_EQ(names(ascending.rows),
              (std::vector<QString>{u"Other files"_s, u"Logs"_s, u"Containers"_s, u"Caches"_s,
                                    u"Application Support"_s, u"Developer"_s, u"Developer/CoreSimulator"_s,
                                    u"Developer/Xcode"_s}));
    // The treemap keeps its order and colours whatever the table's sort.
    EXPECT_EQ(ascending.rects, expanded.rects);
    // Logs is now the second row but keeps c5, the colour of its tile. A colour taken from the
    // row's position would no longer match the treemap.
    EXPECT_EQ(row(ascending, u"Logs"_s).color, ChartColor::c5);
}

TEST(PresetAnalysisViewModelTest, ExcludingTheSelectedFolderThroughTheStore) {
    auto scheduler = std::make_shared<ManualScheduler>();
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::analysisDrill);
    // The interface state is made once and used for both models, so the difference between the two
    // details comes from the store alone.
    const AnalysisUI ui(store.state().viewState);
    const auto detail = AnalysisViewModel(store.state(), ui).detail;
    ASSERT_TRUE(detail.has_value());
    // The second argument names the screen the request came from and ends up in the reason of the
    // new exclusion, "Added from Disk Analysis".
    store.exclude({detail->excludePath}, u"Disk Analysis"_s);

    EXPECT_EQ(store.state().excluded.back(),
              (Exclusion{u"~/Library/Containers"_s, u"Added from Disk Analysis"_s}));
    // The earlier detail is a value from before the exclusion, so a new model is needed to see it.
    // An excluded path cannot be excluded again, which is why `canExclude` turns false as
    // `isExcluded` turns true.
    const auto after = AnalysisViewModel(store.state(), ui).detail;
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->isExcluded);
    EXPECT_FALSE(after->canExclude);
}

TEST(PresetAnalysisViewModelTest, AProtectedFolderIsLockedWhileAccessIsLimited) {
    const AppState state = presetState(P::analysisLimited);
    AnalysisUI ui(state.viewState);
    // Marks the locked folder as expanded on purpose: the row must ignore this, as its contents
    // cannot be listed.
    ui.expanded = {u"Containers"_s};
    const AnalysisViewModel model(state, ui);

    const AnalysisRowModel& containers = row(model, u"Containers"_s);
    // The row of a locked folder turns to c7, but the folder still uses up its place in the
    // palette: Logs after it stays at c5 and does not move up to c4.
    EXPECT_EQ(containers.color, ChartColor::c7);
    EXPECT_EQ(containers.icon, u"lock"_s);
    EXPECT_FALSE(containers.hasDisclosure);
    EXPECT_FALSE(containers.isExpanded);
    EXPECT_EQ(row(model, u"Logs"_s).color, ChartColor::c5);

    const TreemapRectModel& locked = tile(model, u"Containers"_s);
    EXPECT_TRUE(locked.isLocked);
    // The lock is drawn only in tiles higher than 12% of the map. Checking the height first shows
    // whether a failure on the next line comes from the layout or from the lock rule.
    EXPECT_GT(locked.height, 0.12);
    EXPECT_TRUE(locked.showsLock);
    EXPECT_EQ(locked.color, ChartColor::c4);  // the tile keeps its place in the palette
    for (const TreemapRectModel& rect : model.rects) {
        if (rect.key == u"Containers"_s) continue;
        EXPECT_FALSE(rect.isLocked || rect.showsLock) << rect.key.toStdString();
    }

    ASSERT_TRUE(model.detail.has_value());
    EXPECT_TRUE(model.detail->note.startsWith(u"Morvane can’t list this folder without Full Disk Access."_s));
    EXPECT_EQ(model.detail->noteTone, Tone::warn);
    EXPECT_FALSE(model.detail->canOpen);
    EXPECT_FALSE(model.detail->canExclude);
}

TEST(PresetAnalysisViewModelTest, LabelsAndLocksNeedRoomInTheTile) {
    // One tall strip of a large folder beside a row of narrow ones.
    std::vector<TreeNode> children{
        TreeNode{.name = u"big"_s, .size = ByteSize::megabytes(800), .protectedPart = true}};
    for (int i = 0; i < 10; ++i) {
        children.push_back(TreeNode{.name = u"small "_s + QString::number(i),
                                    .size = ByteSize::megabytes(20),
                                    .protectedPart = true});
    }
    const AppState state = stateWithTree(folder(u"Root"_s, 1000, children), P::analysisLimited);
    AnalysisUI ui(std::nullopt);
    ui.aspectRatio = 4;
    const AnalysisViewModel model(state, ui);
    ASSERT_EQ(model.rects.size(), 11u);
    int narrow = 0;
    for (const TreemapRectModel& rect : model.rects) {
        // The limits are in percent of the map's sides. A label needs more than 9 in width and
        // more than 7 in height, while the lock looks at the height only. A tile 8 wide and 30
        // high would therefore show a lock but no label.
        const double w = rect.width * 100;
        const double h = rect.height * 100;
        EXPECT_EQ(rect.showsLabel, w > 9 && h > 7) << rect.key.toStdString();
        EXPECT_EQ(rect.showsLock, h > 12) << rect.key.toStdString();
        if (w <= 9) {
            ++narrow;
            EXPECT_FALSE(rect.showsLabel);
        }
    }
    // Makes sure the layout really produced tiles too narrow for a label; otherwise the check
    // inside the loop would never have run.
    EXPECT_GT(narrow, 0);
    EXPECT_TRUE(tile(model, u"big"_s).showsLabel);
}

TEST(PresetAnalysisViewModelTest, WaitingStatesKeepTheTreeBehindThem) {
    const StateViewModel notScanned{
        .title = u"Scan to see folder sizes"_s,
        .text = u"Explore which folders use the most space and open them level by level."_s,
        .button = u"Scan Disk"_s,
        .action = ViewAction::scan};
    const StateViewModel running{.title = u"Scan in progress"_s,
                                 .text = u"Folder sizes appear here after the first step of the scan."_s,
                                 .button = u"Show Scan Progress"_s,
                                 .action = ViewAction::showScanProgress};
    const AppState done = presetState(P::analysis);
    const AnalysisUI ui(std::nullopt);
    const AnalysisViewModel scanned(done, ui);

    // A cancelled scan is treated like one that never ran and offers to start a scan, while a
    // running one leads to its progress.
    for (const auto& [scan, expected] :
         std::vector<std::pair<ScanStatus, StateViewModel>>{{ScanStatus::none, notScanned},
                                                            {ScanStatus::cancelled, notScanned},
                                                            {ScanStatus::running, running}}) {
        AppState state = done;
        state.scan = scan;
        const AnalysisViewModel model(state, ui);
        EXPECT_EQ(model.stateView, expected) << rawValue(scan).data();
        EXPECT_FALSE(model.hasData);
        // Overwrites the two fields that may differ with those of the scanned model and then
        // compares the rest as a whole. A field added to the view model later is covered too,
        // provided its equality includes it.
        AnalysisViewModel rest = model;
        rest.stateView = scanned.stateView;
        rest.hasData = true;
        EXPECT_EQ(rest, scanned) << rawValue(scan).data();
    }
    EXPECT_FALSE(scanned.rows.empty());
    EXPECT_FALSE(scanned.rects.empty());
    EXPECT_FALSE(scanned.crumbs.empty());
}

TEST(PresetAnalysisViewModelTest, AFolderWithoutChildrenShowsNothingButItsCrumbs) {
    AnalysisUI ui(std::nullopt);
    const AppState state = presetState(P::analysis);
    ui.open(u"Applications"_s, state);
    // open() accepts a folder whose list is empty and leaves nothing selected, so there is no
    // detail either. The header figures come from the folder's own size: 3.42 GB of 386 GB is
    // 0.9%.
    ui.open(u"DaVinci Resolve"_s, state);
    const AnalysisViewModel model(state, ui);
    EXPECT_TRUE(model.rects.empty());
    EXPECT_TRUE(model.rows.empty());
    EXPECT_TRUE(model.legend.empty());
    EXPECT_FALSE(model.detail.has_value());
    EXPECT_EQ(names(model.crumbs),
              (std::vector<QString>{u"Macintosh HD"_s, u"Applications"_s, u"DaVinci Resolve"_s}));
    EXPECT_EQ(model.nodeSize, u"3.42 GB"_s);
    EXPECT_EQ(model.nodePercent, u"0.9%"_s);
}

TEST(PresetAnalysisViewModelTest, ColoursRepeatAfterSevenAndTheLegendStops) {
    std::vector<TreeNode> children;
    // The sizes run from 100 MB for folder 0 down to 92 MB for folder 8. The remainder, with 98
    // MB, equals folder 2 and is put in after folder 3, so its place in the list is not its place
    // by size.
    for (int i = 0; i < 9; ++i) children.push_back(item(u"folder "_s + QString::number(i), 100 - i));
    children.insert(children.begin() + 4,
                    TreeNode{.name = u"rest"_s, .size = ByteSize::megabytes(98), .other = true});
    const AppState state = stateWithTree(folder(u"Root"_s, 100, children));
    const AnalysisViewModel model(state, AnalysisUI(std::nullopt));

    // Rows go by size, so the remainder comes fourth, after folder 2, and gets c8. It is skipped
    // in the count: folder 3 takes c4, folder 6 takes c7, and folders 7 and 8 start again at c1
    // and c2.
    const std::vector<ChartColor> expected{ChartColor::c1, ChartColor::c2, ChartColor::c3, ChartColor::c8,
                                           ChartColor::c4, ChartColor::c5, ChartColor::c6, ChartColor::c7,
                                           ChartColor::c1, ChartColor::c2};
    ASSERT_EQ(model.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(model.rows[i].color, expected[i]) << i;
    // The legend ends with the seventh colour, because an eighth entry would repeat c1 and no
    // longer tell two folders apart.
    ASSERT_EQ(model.legend.size(), 7u);
    EXPECT_EQ(model.legend.back(), (AnalysisLegendItem{u"folder 6"_s, ChartColor::c7}));
    // The open folder is the whole tree even though its children add up to more.
    EXPECT_EQ(model.nodePercent, u"100%"_s);
}

TEST(PresetAnalysisViewModelTest, OnlyTheDemoHomeFolderIsWrittenWithATilde) {
    const TreeNode tree =
        folder(u"Disk"_s, 30,
               {folder(u"Users"_s, 30,
                       {folder(u"demo"_s, 10, {item(u"Work"_s, 10)}),
                        folder(u"demo2"_s, 10, {item(u"Work"_s, 10)}), item(u"Shared"_s, 10)})});
    const AppState state = stateWithTree(tree);
    struct Case {
        std::vector<QString> path;
        QString selected;
        QString shown;
        bool canExclude;
    };
    // The folder demo2 begins with the name of the home folder, so comparing plain text prefixes
    // would wrongly shorten its path; whole path parts have to match. The home folder itself is
    // written as "~" but cannot be excluded, only what lies inside it can.
    const std::vector<Case> cases{
        {{u"Users"_s, u"demo"_s}, u"Work"_s, u"~/Work"_s, true},
        {{u"Users"_s}, u"demo"_s, u"~"_s, false},
        {{u"Users"_s, u"demo2"_s}, u"Work"_s, u"/Users/demo2/Work"_s, false},
        {{u"Users"_s}, u"Shared"_s, u"/Users/Shared"_s, false},
    };
    for (const Case& c : cases) {
        AnalysisUI ui(std::nullopt);
        ui.path = c.path;
        ui.selected = c.selected;
        const auto detail = AnalysisViewModel(state, ui).detail;
        ASSERT_TRUE(detail.has_value()) << c.shown.toStdString();
        EXPECT_EQ(detail->path, c.shown);
        EXPECT_EQ(detail->canExclude, c.canExclude) << c.shown.toStdString();
    }
}

TEST(PresetAnalysisViewModelTest, SquarifyIsTheSharedLayout) {
    const std::vector<double> areas{6, 6, 4, 3, 2, 2, 1};
    // Inside this namespace the plain name means the preset's view model, and the qualified one
    // means the class in the outer namespace. The areas add up to 24, which fills the 6 by 4
    // rectangle exactly.
    EXPECT_EQ(AnalysisViewModel::squarify(areas, 6, 4), mvcore::AnalysisViewModel::squarify(areas, 6, 4));
    // No areas give an empty layout, which is the case of an open folder without children.
    EXPECT_TRUE(AnalysisViewModel::squarify({}, 6, 4).empty());
}

}  // namespace
}  // namespace mvcore::preset
