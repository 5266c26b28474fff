// The drawn folder open panel of the preset mode as one plain value: the
// sidebar of places, the title and Back of the folder shown, its entries
// (filtered by the panel's own search text) and the line that counts the
// selection. Built from the preset state's `panel` and the search text on
// every render. Its navigation answers the next panel state and changes
// nothing: the panel hands that state, and finally the selection to exclude,
// to the preset store.
#pragma once

#include <QHashFunctions>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset/AppState.h"
#include "MVCore/preset/PresetStateValues.h"

namespace mvcore::preset {

// A place of the sidebar; its location is counted from the home folder.
struct PanelPlaceModel {
    std::vector<QString> location{};
    QString icon{};
    QString label{};
    bool isCurrent = false;

    bool operator==(const PanelPlaceModel&) const = default;
};

// An entry of the folder shown.
struct PanelRowModel {
    QString path{};  // "~/Movies/Final Cut Libraries"
    QString name{};
    QString size{};
    QString kind{};  // "Folder", "Movie", "Archive", "Disk image", "Package" or "Document"
    QString icon{};
    QString note{};  // empty when there is none
    bool isSelected = false;
    bool isDisabled = false;  // already excluded: it cannot be picked
    bool canOpen = false;     // it lists at least one entry

    const QString& id() const { return path; }

    bool operator==(const PanelRowModel&) const = default;
};

struct OpenPanelViewModel {
    std::vector<QString> location{};   // folder names from the home folder down
    std::vector<QString> selection{};  // paths in the order they were picked
    std::vector<PanelPlaceModel> places{};
    std::vector<PanelRowModel> rows{};
    QString title{};
    bool backDisabled = true;
    bool excludeDisabled = true;
    QString footNote{};

    // Without a panel in the state it shows the Movies folder with nothing
    // selected. Entries are in the name order of `locale`, equal names in
    // the tree's order.
    OpenPanelViewModel(const AppState& state, const QString& query, const QLocale& locale = QLocale());

    // The next panel states. Moving to another folder clears the selection.
    OpenPanelState go(const std::vector<QString>& to) const;
    OpenPanelState back() const;
    // None for an entry that lists nothing.
    std::optional<OpenPanelState> open(const PanelRowModel& row) const;
    // Selects an entry at the end of the selection or deselects it; none for
    // a disabled entry.
    std::optional<OpenPanelState> pick(const PanelRowModel& row) const;

    bool operator==(const OpenPanelViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::PanelPlaceModel> {
    std::size_t operator()(const mvcore::preset::PanelPlaceModel& place) const noexcept {
        std::size_t seed = qHashMulti(0, place.icon, place.label, place.isCurrent, place.location.size());
        for (const QString& name : place.location) seed = qHashMulti(seed, name);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::PanelRowModel> {
    std::size_t operator()(const mvcore::preset::PanelRowModel& row) const noexcept {
        return qHashMulti(0, row.path, row.name, row.size, row.kind, row.icon, row.note, row.isSelected,
                          row.isDisabled, row.canOpen);
    }
};

template <>
struct std::hash<mvcore::preset::OpenPanelViewModel> {
    std::size_t operator()(const mvcore::preset::OpenPanelViewModel& model) const noexcept {
        std::size_t seed =
            qHashMulti(0, model.title, model.backDisabled, model.excludeDisabled, model.footNote);
        for (const QString& name : model.location) seed = qHashMulti(seed, name);
        seed = qHashMulti(seed, model.location.size());
        for (const QString& path : model.selection) seed = qHashMulti(seed, path);
        seed = qHashMulti(seed, model.selection.size());
        for (const auto& place : model.places)
            seed = qHashMulti(seed, std::hash<mvcore::preset::PanelPlaceModel>{}(place));
        seed = qHashMulti(seed, model.places.size());
        for (const auto& row : model.rows)
            seed = qHashMulti(seed, std::hash<mvcore::preset::PanelRowModel>{}(row));
        return qHashMulti(seed, model.rows.size());
    }
};
