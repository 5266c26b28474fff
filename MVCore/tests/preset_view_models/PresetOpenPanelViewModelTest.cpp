/*
 * Checks how OpenPanelViewModel turns an app state and a search text into the rows, places, title
 * and foot note of a folder panel. The location in state.panel names the folder to list, and the
 * demo tree supplies its entries. The model's pick, open, back and go leave the state alone and
 * return the next OpenPanelState; it takes effect once a test puts it into a state or hands it to
 * the store, and a new model is built. Tests that need special entries work on their own copy of
 * the demo data.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/OpenPanelViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// A fixed locale keeps size texts such as "18.4 GB" the same whatever the machine's settings are.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The default query is empty, which leaves the list unfiltered.
OpenPanelViewModel panelModel(const AppState& state, const QString& query = QString()) {
    return OpenPanelViewModel(state, query, english);
}

// The state with the panel moved to `panel`, as the store would set it.
AppState withPanel(AppState state, const OpenPanelState& panel) {
    // The state is taken by value, so the caller's state stays as it was and several panels can be
    // derived from it.
    state.panel = panel;
    return state;
}

std::vector<QString> rowNames(const OpenPanelViewModel& model) {
    std::vector<QString> names;
    for (const PanelRowModel& row : model.rows) names.push_back(row.name);
    return names;
}

// Returns a reference into model.rows, so the model has to be a named variable that outlives the
// use; a temporary model would leave it dangling. With equal names, the first row is returned.
const PanelRowModel& row(const OpenPanelViewModel& model, const QString& name) {
    for (const PanelRowModel& candidate : model.rows) {
        if (candidate.name == name) return candidate;
    }
    // Marks the test as failed but lets it run on, so a reference still has to be returned. The
    // static row outlives the call.
    ADD_FAILURE() << "no row " << name.toStdString();
    static const PanelRowModel none;
    return none;
}

// A state without a panel is shown as if the panel were at Movies with nothing selected.
TEST(PresetOpenPanelViewModelTest, WithoutAPanelTheMoviesFolderIsShown) {
    const AppState state(demo());
    ASSERT_FALSE(state.panel.has_value());
    const OpenPanelViewModel model = panelModel(state);
    EXPECT_EQ(model.location, std::vector<QString>{u"Movies"_s});
    EXPECT_TRUE(model.selection.empty());
    EXPECT_EQ(model.title, u"Movies"_s);
    // Back is disabled for a location of one name, not only for the home folder; it takes two
    // names, such as Documents and Clients, to enable it.
    EXPECT_TRUE(model.backDisabled);
    EXPECT_TRUE(model.excludeDisabled);
    EXPECT_EQ(model.footNote, u"Select one or more folders or files. Double-click a folder to open it."_s);

    // Each place holds its location, icon, label and whether it is current. The empty location is
    // the home folder, labelled with the folder's name, "demo".
    const std::vector<PanelPlaceModel> places{
        {{}, u"home"_s, u"demo"_s, false},
        {{u"Documents"_s}, u"description"_s, u"Documents"_s, false},
        {{u"Downloads"_s}, u"download"_s, u"Downloads"_s, false},
        {{u"Movies"_s}, u"movie"_s, u"Movies"_s, true},
        {{u"Music"_s}, u"music_note"_s, u"Music"_s, false},
        {{u"Pictures"_s}, u"image"_s, u"Pictures"_s, false},
        {{u"Projects"_s}, u"folder"_s, u"Projects"_s, false},
    };
    EXPECT_EQ(model.places, places);

    // The remainder of the folder is no entry.
    EXPECT_EQ(rowNames(model),
              (std::vector<QString>{u"Final Cut Libraries"_s, u"Iceland_trip_4K_master.mov"_s,
                                    u"Screen Recordings"_s}));
    const PanelRowModel& movie = row(model, u"Iceland_trip_4K_master.mov"_s);
    // Fields that are not named here keep their defaults, and the comparison expects those
    // defaults in the row too.
    EXPECT_EQ(movie, (PanelRowModel{.path = u"~/Movies/Iceland_trip_4K_master.mov"_s,
                                    .name = u"Iceland_trip_4K_master.mov"_s,
                                    .size = u"18.4 GB"_s,
                                    .kind = u"Movie"_s,
                                    .icon = u"draft"_s}));
    EXPECT_FALSE(movie.canOpen);
    // For a row that cannot be opened, open gives an empty optional instead of a state.
    EXPECT_FALSE(model.open(movie).has_value());
    const PanelRowModel& library = row(model, u"Final Cut Libraries"_s);
    EXPECT_EQ(library.kind, u"Folder"_s);
    EXPECT_EQ(library.icon, u"folder"_s);
}

// Covers both forms of the note: the preset's single selection reads "1 item selected", and
// picking a second row changes it to "2 items selected".
TEST(PresetOpenPanelViewModelTest, ThePresetPanelCountsItsSelection) {
    const AppState state = AppState::preset(P::settingsOpenpanel, demo());
    const OpenPanelViewModel model = panelModel(state);
    EXPECT_EQ(model.selection, std::vector<QString>{u"~/Movies/Final Cut Libraries"_s});
    EXPECT_TRUE(row(model, u"Final Cut Libraries"_s).isSelected);
    EXPECT_FALSE(row(model, u"Screen Recordings"_s).isSelected);
    EXPECT_FALSE(model.excludeDisabled);
    EXPECT_EQ(model.footNote, u"1 item selected. Anything inside a selected folder is excluded too."_s);

    const auto two = model.pick(row(model, u"Screen Recordings"_s));
    ASSERT_TRUE(two.has_value());
    // pick did not change the state, so its result is applied to a copy to read the new note.
    EXPECT_EQ(panelModel(withPanel(state, *two)).footNote,
              u"2 items selected. Anything inside a selected folder is excluded too."_s);
}

TEST(PresetOpenPanelViewModelTest, TheHomeFolderListsItsFoldersInNameOrder) {
    const AppState start = AppState::preset(P::settingsOpenpanel, demo());
    // Going to a place also drops the selection: the preset starts with one selected path, and the
    // result equals a default OpenPanelState.
    const OpenPanelState home = panelModel(start).go({});
    EXPECT_EQ(home, OpenPanelState{});
    const OpenPanelViewModel model = panelModel(withPanel(start, home));
    EXPECT_EQ(model.title, u"demo"_s);
    EXPECT_TRUE(model.places[0].isCurrent);
    EXPECT_TRUE(model.backDisabled);
    // The list comes from the tree, not from the places, so Library and Parallels appear here
    // although the places leave them out.
    EXPECT_EQ(rowNames(model),
              (std::vector<QString>{u"Documents"_s, u"Downloads"_s, u"Library"_s, u"Movies"_s, u"Music"_s,
                                    u"Parallels"_s, u"Pictures"_s, u"Projects"_s}));
    for (const PanelRowModel& entry : model.rows) {
        // At home the location adds nothing to the path, so a row's path is "~/" followed by its
        // name.
        EXPECT_EQ(entry.path, u"~/"_s + entry.name);
        EXPECT_EQ(entry.kind, u"Folder"_s);
        EXPECT_TRUE(entry.canOpen) << entry.name.toStdString();
    }
}

TEST(PresetOpenPanelViewModelTest, FilesTakeTheirKindFromTheirEnding) {
    const AppState start(demo());
    const OpenPanelViewModel downloads = panelModel(withPanel(start, {.location = {u"Downloads"_s}}));
    std::vector<QString> kinds;
    // Kinds are collected in row order, so each one lines up with the name at the same index in
    // the check before it.
    for (const PanelRowModel& entry : downloads.rows) kinds.push_back(entry.kind);
    EXPECT_EQ(rowNames(downloads),
              (std::vector<QString>{u"Figma-agency-assets.zip"_s, u"ubuntu-24.04.1-desktop-arm64.iso"_s,
                                    u"Xcode_16.2.xip"_s, u"Zoom_recording_2024-11-03.mp4"_s}));
    EXPECT_EQ(kinds, (std::vector<QString>{u"Archive"_s, u"Disk image"_s, u"Archive"_s, u"Movie"_s}));

    // The other endings, in any case; only the ending counts.
    const std::vector<std::pair<QString, QString>> cases{
        {u"HOLIDAY.MOV"_s, u"Movie"_s},      {u"Photos Library.photoslibrary"_s, u"Package"_s},
        {u"Windows 11.pvm"_s, u"Package"_s}, {u"Blender.App"_s, u"Package"_s},
        {u"Song.logicx"_s, u"Package"_s},    {u"clip.mov.txt"_s, u"Document"_s},
        {u"notes"_s, u"Document"_s},         {u"image.ISO"_s, u"Disk image"_s},
    };
    std::vector<TreeNode> files;
    for (const auto& [name, kind] : cases)
        files.push_back(TreeNode{.name = name, .size = 1_MB, .file = true});
    // The demo data is shared between tests, so the tree is replaced in a copy.
    auto data = std::make_shared<DemoData>(*demo());
    // The home folder is found by name through Disk, Users and demo, so a custom tree needs these
    // levels for its files to be listed as home entries.
    data->tree =
        TreeNode{.name = u"Disk"_s,
                 .children = std::vector<TreeNode>{TreeNode{
                     .name = u"Users"_s,
                     .children = std::vector<TreeNode>{TreeNode{.name = u"demo"_s, .children = files}}}}};
    AppState custom(data);
    // An empty location selects the home folder; without a panel the location would be Movies.
    custom.panel = OpenPanelState{};
    const OpenPanelViewModel model = panelModel(custom);
    for (const auto& [name, kind] : cases) EXPECT_EQ(row(model, name).kind, kind) << name.toStdString();
}

// Trimming affects only the ends of the query, and the rest has to occur somewhere in the name.
// Tab, space, "IN", space and a no-break space become "IN", which is found in "Final" and in
// "Recordings". A query of spaces alone becomes empty and lists everything, while the space inside
// "cut libraries" has to match.
TEST(PresetOpenPanelViewModelTest, TheSearchTrimsSpacesAndIgnoresCase) {
    const AppState movies = withPanel(AppState(demo()), {.location = {u"Movies"_s}});
    struct Case {
        QString query;
        std::vector<QString> names;
    };
    const std::vector<Case> cases{
        {u"   "_s, {u"Final Cut Libraries"_s, u"Iceland_trip_4K_master.mov"_s, u"Screen Recordings"_s}},
        {u"  FINAL"_s, {u"Final Cut Libraries"_s}},
        {u"\t IN \u00A0"_s, {u"Final Cut Libraries"_s, u"Screen Recordings"_s}},
        {u"cut libraries"_s, {u"Final Cut Libraries"_s}},
        // Line breaks are not trimmed.
        {u"final\n"_s, {}},
        // The remainder stays out even when its name matches.
        {u"other"_s, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowNames(panelModel(movies, c.query)), c.names) << c.query.toStdString();
}

// Names are ordered without regard to case, so "Same" follows "a" and "b" although a capital S has
// the lower character code. The sort has to be stable: the two equal names keep their tree order,
// 2 MB before 4 MB.
TEST(PresetOpenPanelViewModelTest, EqualNamesKeepTheTreeOrder) {
    auto data = std::make_shared<DemoData>(*demo());
    std::vector<TreeNode> entries{TreeNode{.name = u"b"_s, .size = 1_MB, .file = true},
                                  TreeNode{.name = u"Same"_s, .size = 2_MB, .file = true},
                                  TreeNode{.name = u"a"_s, .size = 3_MB, .file = true},
                                  TreeNode{.name = u"Same"_s, .size = 4_MB, .file = true}};
    data->tree =
        TreeNode{.name = u"Disk"_s,
                 .children = std::vector<TreeNode>{TreeNode{
                     .name = u"Users"_s,
                     .children = std::vector<TreeNode>{TreeNode{.name = u"demo"_s, .children = entries}}}}};
    AppState state(data);
    state.panel = OpenPanelState{};
    const OpenPanelViewModel model = panelModel(state);
    std::vector<QString> sizes;
    // The size is added because it is the only thing that tells the two equal names apart.
    for (const PanelRowModel& entry : model.rows) sizes.push_back(entry.name + u' ' + entry.size);
    EXPECT_EQ(sizes,
              (std::vector<QString>{u"a 3.0 MB"_s, u"b 1.0 MB"_s, u"Same 2.0 MB"_s, u"Same 4.0 MB"_s}));
}

TEST(PresetOpenPanelViewModelTest, PickingAddsAtTheEndAndPickingAgainRemoves) {
    AppState state = withPanel(AppState(demo()), {.location = {u"Movies"_s}});
    const QString library = u"~/Movies/Final Cut Libraries"_s;
    const QString recordings = u"~/Movies/Screen Recordings"_s;
    // Builds a new model for each pick, because pick starts from the selection the model was built
    // with. A failed ASSERT leaves only this lambda, not the whole test.
    const auto pick = [&](const QString& name) {
        const OpenPanelViewModel model = panelModel(state);
        const auto next = model.pick(row(model, name));
        ASSERT_TRUE(next.has_value()) << name.toStdString();
        // Picking changes the selection and never the location.
        EXPECT_EQ(next->location, model.location);
        state.panel = *next;
    };
    pick(u"Final Cut Libraries"_s);
    pick(u"Screen Recordings"_s);
    EXPECT_EQ(state.panel->selection, (std::vector<QString>{library, recordings}));
    pick(u"Final Cut Libraries"_s);
    EXPECT_EQ(state.panel->selection, std::vector<QString>{recordings});
    // A path that is picked again after its removal goes to the end and does not return to its old
    // position, so the order is now recordings, library.
    pick(u"Final Cut Libraries"_s);
    EXPECT_EQ(state.panel->selection, (std::vector<QString>{recordings, library}));
}

TEST(PresetOpenPanelViewModelTest, AnExcludedEntryCannotBePickedButStillOpens) {
    AppState state = withPanel(AppState(demo()), {.location = {}, .selection = {u"~/Music"_s}});
    // Excludes one whole folder and one single file, to tell apart rows excluded through a parent
    // from rows excluded by their own path.
    state.applyExclude({u"~/Pictures"_s, u"~/Downloads/Xcode_16.2.xip"_s}, u"Settings"_s);
    const OpenPanelViewModel model = panelModel(state);
    const PanelRowModel& pictures = row(model, u"Pictures"_s);
    EXPECT_EQ(pictures.note, u"Already excluded"_s);
    EXPECT_TRUE(pictures.isDisabled);
    EXPECT_FALSE(model.pick(pictures).has_value());
    const auto opened = model.open(pictures);
    ASSERT_TRUE(opened.has_value());
    // Opening starts with an empty selection: the "~/Music" selected at home is gone.
    EXPECT_EQ(*opened, (OpenPanelState{.location = {u"Pictures"_s}}));
    // Music is selected but not excluded, so it has no note and can still be picked.
    EXPECT_TRUE(row(model, u"Music"_s).note.isEmpty());
    EXPECT_FALSE(row(model, u"Music"_s).isDisabled);

    // Inside an excluded folder every entry is excluded as well.
    const OpenPanelViewModel inside = panelModel(withPanel(state, *opened));
    EXPECT_TRUE(row(inside, u"Photos Library.photoslibrary"_s).isDisabled);
    const OpenPanelViewModel downloads = panelModel(withPanel(state, {.location = {u"Downloads"_s}}));
    // Excluding one file leaves its neighbours in the same folder available.
    EXPECT_TRUE(row(downloads, u"Xcode_16.2.xip"_s).isDisabled);
    EXPECT_FALSE(row(downloads, u"Figma-agency-assets.zip"_s).isDisabled);
}

TEST(PresetOpenPanelViewModelTest, OpeningAndGoingBack) {
    const AppState state =
        withPanel(AppState(demo()), {.location = {u"Documents"_s}, .selection = {u"~/Documents/Work"_s}});
    const OpenPanelViewModel documents = panelModel(state);
    // Back is disabled here, yet back() still returns a valid state: the home folder with the
    // selection cleared.
    EXPECT_TRUE(documents.backDisabled);
    EXPECT_EQ(documents.back(), OpenPanelState{});
    // The folders inside list nothing, so none of them opens.
    for (const PanelRowModel& entry : documents.rows) EXPECT_FALSE(documents.open(entry).has_value());

    const OpenPanelViewModel home = panelModel(withPanel(state, {.selection = {u"~/Music"_s}}));
    // There is nothing above home, so going back from there stays at home and only clears the
    // selection.
    EXPECT_EQ(home.back(), OpenPanelState{});
    const auto opened = home.open(row(home, u"Documents"_s));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, (OpenPanelState{.location = {u"Documents"_s}}));

    // A folder of only a remainder lists nothing either.
    auto data = std::make_shared<DemoData>(*demo());
    // Follows the first child at each level, from the root through Users to demo, so this relies
    // on those being first in the demo tree. Each children member has to hold a value before it is
    // dereferenced. The change stays in the copy made above.
    std::vector<TreeNode>& homeFolders = *data->tree.children->front().children->front().children;
    homeFolders.push_back(TreeNode{
        .name = u"Stash"_s, .children = std::vector<TreeNode>{TreeNode{.name = u"Other"_s, .other = true}}});
    AppState custom(data);
    custom.panel = OpenPanelState{};
    const OpenPanelViewModel customHome = panelModel(custom);
    EXPECT_FALSE(row(customHome, u"Stash"_s).canOpen);
    EXPECT_FALSE(customHome.open(row(customHome, u"Stash"_s)).has_value());

    // Going back removes the last name, so Documents and Clients becomes Documents, and drops the
    // selection. The path "~/x" is there only to show that it is dropped.
    const OpenPanelViewModel deep =
        panelModel(withPanel(state, {.location = {u"Documents"_s, u"Clients"_s}, .selection = {u"~/x"_s}}));
    EXPECT_FALSE(deep.backDisabled);
    EXPECT_EQ(deep.title, u"Clients"_s);
    EXPECT_TRUE(deep.rows.empty());
    EXPECT_EQ(deep.back(), (OpenPanelState{.location = {u"Documents"_s}}));
    // go replaces the whole location instead of adding to it, so Music does not end up below
    // Documents.
    EXPECT_EQ(deep.go({u"Music"_s}), (OpenPanelState{.location = {u"Music"_s}}));
}

// Rows and title come from the folder that was reached, but paths are built from the location's
// names as given. That is why Documents is listed under "~/Nowhere/Documents", and why no place is
// current.
TEST(PresetOpenPanelViewModelTest, AnUnknownLocationShowsTheHomeFolderUnderItsName) {
    const AppState state = withPanel(AppState(demo()), {.location = {u"Nowhere"_s}});
    const OpenPanelViewModel model = panelModel(state);
    EXPECT_EQ(model.title, u"demo"_s);
    EXPECT_EQ(model.rows.size(), 8u);
    EXPECT_EQ(row(model, u"Documents"_s).path, u"~/Nowhere/Documents"_s);
    for (const PanelPlaceModel& place : model.places)
        EXPECT_FALSE(place.isCurrent) << place.label.toStdString();

    // A name that matches nothing is passed over on the way down.
    const OpenPanelViewModel passed = panelModel(withPanel(state, {.location = {u"Nowhere"_s, u"Music"_s}}));
    EXPECT_EQ(passed.title, u"Music"_s);
    EXPECT_EQ(row(passed, u"Logic"_s).path, u"~/Nowhere/Music/Logic"_s);
}

// Users has no children, so the way down to demo fails and the root's entries are listed instead.
// The title stays "demo", as it does not come from the folder shown.
TEST(PresetOpenPanelViewModelTest, ATreeWithoutAHomeFolderShowsItsRoot) {
    auto data = std::make_shared<DemoData>(*demo());
    data->tree = TreeNode{.name = u"Disk"_s,
                          .children = std::vector<TreeNode>{TreeNode{.name = u"Users"_s, .size = 1_MB}}};
    AppState state(data);
    state.panel = OpenPanelState{};
    const OpenPanelViewModel model = panelModel(state);
    EXPECT_EQ(model.title, u"demo"_s);
    EXPECT_EQ(rowNames(model), std::vector<QString>{u"Users"_s});
    EXPECT_FALSE(model.rows[0].canOpen);
}

TEST(PresetOpenPanelViewModelTest, ExcludingTheSelectionThroughTheStoreClosesThePanel) {
    auto scheduler = std::make_shared<ManualScheduler>();
    // The store starts on the preset whose panel is open with Final Cut Libraries already
    // selected, so one more pick gives a selection of two.
    AppStore store(
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *demo()), demo(),
        P::settingsOpenpanel);
    const OpenPanelViewModel model = panelModel(store.state());
    const auto next = model.pick(row(model, u"Screen Recordings"_s));
    ASSERT_TRUE(next.has_value());
    store.setPanel(*next);
    // The model is built anew after setPanel; the earlier one still has the single selection it
    // was made with.
    store.panelExclude(panelModel(store.state()).selection);

    EXPECT_FALSE(store.state().panel.has_value());
    const std::vector<Exclusion>& excluded = store.state().excluded;
    // Stops the test when there are fewer than two entries, since size() - 2 would wrap around and
    // index out of range.
    ASSERT_GE(excluded.size(), 2u);
    // Exclusions are appended in the order of the selection: the preset's path comes next to last
    // and the path picked afterwards comes last.
    EXPECT_EQ(excluded[excluded.size() - 2],
              (Exclusion{u"~/Movies/Final Cut Libraries"_s, u"Added from Settings"_s}));
    EXPECT_EQ(excluded.back(), (Exclusion{u"~/Movies/Screen Recordings"_s, u"Added from Settings"_s}));

    // Opens the panel again and moves it to Movies, to show that the new exclusions reach the
    // rows: the excluded folder has its note, and the film next to it has none.
    store.openPanel();
    store.setPanel(OpenPanelState{.location = {u"Movies"_s}});
    const OpenPanelViewModel reopened = panelModel(store.state());
    EXPECT_EQ(row(reopened, u"Final Cut Libraries"_s).note, u"Already excluded"_s);
    EXPECT_EQ(row(reopened, u"Iceland_trip_4K_master.mov"_s).note, QString());
}

}  // namespace
}  // namespace mvcore::preset
