/*
 * Builds the drawn open panel from the state's panel value, the demo tree and the search text, and
 * computes the panel state that follows each navigation step. The constructor walks the tree from
 * the home folder along the location, then filters, sorts and converts the children of the folder
 * it reaches. The row flags set there drive `open` and `pick`, so those two expect rows taken from
 * the same value. Paths are texts that start with "~/", and the same texts serve as selection
 * entries and for the exclusion check.
 */
#include "MVCore/preset_view_models/OpenPanelViewModel.h"

#include <QCollator>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TextComparison.h"
#include "MVCore/preset_view_models/DemoAccount.h"
#include "MVCore/preset_view_models/PresetSearchText.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

namespace {

// Goes down by position, not by name: the first child of the root, then the first child of that.
// The tree must therefore keep the home folder first at both levels; if either level is empty, the
// root itself stands in. The result refers into the tree passed in and lives only as long as it
// does.
const TreeNode& panelHomeFolder(const TreeNode& root) {
    if (!root.children || root.children->empty()) return root;
    const TreeNode& users = root.children->front();
    if (!users.children || users.children->empty()) return root;
    return users.children->front();
}

struct PanelPlace {
    QLatin1StringView name;  // empty for the home folder
    QLatin1StringView icon;
};

// Sidebar order. The nameless entry yields an empty location, which is how the home folder is
// written everywhere in this panel.
constexpr std::array<PanelPlace, 7> panelPlaces{{
    {QLatin1StringView(), QLatin1StringView("home")},
    {QLatin1StringView("Documents"), QLatin1StringView("description")},
    {QLatin1StringView("Downloads"), QLatin1StringView("download")},
    {QLatin1StringView("Movies"), QLatin1StringView("movie")},
    {QLatin1StringView("Music"), QLatin1StringView("music_note")},
    {QLatin1StringView("Pictures"), QLatin1StringView("image")},
    {QLatin1StringView("Projects"), QLatin1StringView("folder")},
}};

// A file's kind by the first ending that matches, in any case.
QString panelFileKind(const QString& name) {
    // Static, so the patterns are compiled on the first call only. The escaped dot and the `$`
    // make just the last ending count: "Trip.MOV" is a Movie, "clip.mov.zip" an Archive, and a
    // name without a listed ending falls through to "Document".
    static const std::array<std::pair<QRegularExpression, QString>, 4> kinds{{
        {QRegularExpression(u"\\.(mov|mp4)$"_s, QRegularExpression::CaseInsensitiveOption), u"Movie"_s},
        {QRegularExpression(u"\\.(zip|xip)$"_s, QRegularExpression::CaseInsensitiveOption), u"Archive"_s},
        {QRegularExpression(u"\\.iso$"_s, QRegularExpression::CaseInsensitiveOption), u"Disk image"_s},
        {QRegularExpression(u"\\.(app|pvm|photoslibrary|logicx)$"_s,
                            QRegularExpression::CaseInsensitiveOption),
         u"Package"_s},
    }};
    for (const auto& [pattern, kind] : kinds) {
        if (pattern.match(name).hasMatch()) return kind;
    }
    return u"Document"_s;
}

// `basePath` must end in a slash because the name is appended directly: "~/Movies/" and "Raw" give
// "~/Movies/Raw".
PanelRowModel panelRow(const TreeNode& node, const QString& basePath, const AppState& state,
                       const std::vector<QString>& selection) {
    PanelRowModel row{.path = basePath + node.name, .name = node.name, .size = MVFormat::size(node.size)};
    if (node.file) {
        row.icon = u"draft"_s;
        row.kind = panelFileKind(node.name);
    } else {
        row.icon = u"folder"_s;
        row.kind = u"Folder"_s;
    }
    // Being excluded blocks only `pick`; `canOpen` is worked out separately, so an excluded folder
    // can still be entered.
    if (state.isExcluded(row.path)) {
        row.note = u"Already excluded"_s;
        row.isDisabled = true;
    }
    row.isSelected = std::find(selection.begin(), selection.end(), row.path) != selection.end();
    // Children marked `other` do not count, matching the constructor, which leaves them out of the
    // rows. A folder holding nothing else would open to an empty list.
    row.canOpen = node.children && std::any_of(node.children->begin(), node.children->end(),
                                               [](const TreeNode& child) { return !child.other; });
    return row;
}

}  // namespace

OpenPanelViewModel::OpenPanelViewModel(const AppState& state, const QString& query, const QLocale& locale) {
    const OpenPanelState panel = state.panel.value_or(OpenPanelState{.location = {u"Movies"_s}});
    location = panel.location;
    selection = panel.selection;

    const TreeNode& home = panelHomeFolder(state.data->tree);
    const TreeNode* shown = &home;
    for (const QString& name : location) {
        if (const TreeNode* child = shown->child(name)) shown = child;
    }
    QString basePath = u"~/"_s;
    // A location of "Movies", "Raw" gives "~/Movies/Raw/"; the guard keeps the home folder at "~/"
    // instead of "~//".
    if (!location.empty()) basePath += QStringList(location.begin(), location.end()).join(u'/') + u'/';

    for (const PanelPlace& place : panelPlaces) {
        PanelPlaceModel model;
        if (!place.name.isEmpty()) model.location = {QString(place.name)};
        model.icon = QString(place.icon);
        model.label = place.name.isEmpty() ? QString(demoAccountName) : QString(place.name);
        // The whole location must match, so inside "Movies/Raw" no place is marked as current.
        model.isCurrent = model.location == location;
        places.push_back(std::move(model));
    }

    const QString search = presetSearchText(query);
    std::vector<const TreeNode*> entries;
    if (shown->children) {
        for (const TreeNode& child : *shown->children) {
            if (child.other) continue;
            if (!search.isEmpty() && !TextComparison::lowercased(child.name).contains(search)) continue;
            entries.push_back(&child);
        }
    }
    QCollator collator(locale);
    // Only pointers into the tree are sorted; the nodes stay where they are. The stable sort keeps
    // names that the collator ranks equal in tree order.
    std::stable_sort(entries.begin(), entries.end(), [&](const TreeNode* a, const TreeNode* b) {
        return collator.compare(a->name, b->name) < 0;
    });
    for (const TreeNode* entry : entries) rows.push_back(panelRow(*entry, basePath, state, selection));

    // Compares addresses, not names: only the home node itself takes the account's label.
    title = shown == &home ? QString(demoAccountName) : shown->name;
    // Back needs two levels: it is off in the home folder and in "Movies", on in "Movies/Raw".
    backDisabled = location.size() < 2;
    excludeDisabled = selection.empty();
    if (selection.empty()) {
        footNote = u"Select one or more folders or files. Double-click a folder to open it."_s;
    } else {
        footNote = QString::number(selection.size()) + (selection.size() == 1 ? u" item"_s : u" items"_s) +
                   u" selected. Anything inside a selected folder is excluded too."_s;
    }
}

OpenPanelState OpenPanelViewModel::go(const std::vector<QString>& to) const {
    return OpenPanelState{.location = to};
}

// Drops the last folder, so "Movies/Raw" leads to "Movies". The check is needed because `pop_back`
// on an empty vector is undefined; from the home folder the result is the home folder again.
OpenPanelState OpenPanelViewModel::back() const {
    OpenPanelState next{.location = location};
    if (!next.location.empty()) next.location.pop_back();
    return next;
}

std::optional<OpenPanelState> OpenPanelViewModel::open(const PanelRowModel& row) const {
    if (!row.canOpen) return std::nullopt;
    OpenPanelState next{.location = location};
    next.location.push_back(row.name);
    return next;
}

// Whether to add or remove is read from `row.isSelected`, not looked up again, so a row from an
// earlier render could add its path twice. Removing keeps the remaining paths in the order they
// were picked.
std::optional<OpenPanelState> OpenPanelViewModel::pick(const PanelRowModel& row) const {
    if (row.isDisabled) return std::nullopt;
    OpenPanelState next{.location = location, .selection = selection};
    if (row.isSelected) {
        std::erase(next.selection, row.path);
    } else {
        next.selection.push_back(row.path);
    }
    return next;
}

}  // namespace mvcore::preset
