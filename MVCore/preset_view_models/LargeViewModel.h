// What the preset large-files screen shows: the big files of the demo data
// in a sortable table with four filter menus, a search, a check box and a
// context menu per row, an inspector for the current row, the waiting and
// empty states and the selection bottom bar. `LargeViewModel` is a pure
// function of the preset state, the screen's `LargeUI`, its compact flag and
// the large table's sort, rebuilt on every render. What the controls and
// the menu entries do is up to the screen; this value gives their texts and
// flags.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "MVCore/foundation/PresetRecords.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/preset_view_models/LargeUI.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

// One filter menu; identified by `key`.
struct LargeFilterModel {
    LargeFilterKey key = LargeFilterKey::size;
    QString label{};
    QString value{};  // the chosen option's title
    bool isOpen = false;
    bool isActive = false;  // off its default option
    std::vector<QString> options{};
    int selectedIndex = 0;

    bool operator==(const LargeFilterModel&) const = default;
};

// One column header; identified by `key`.
struct LargeHeaderModel {
    LargeSortKey key = LargeSortKey::name;
    QString label{};
    bool trailing = false;  // right-aligned
    bool isSorted = false;
    // Every header carries the arrow of the current direction; the screen
    // shows it on the sorted one.
    QString arrow{};
    QString sortAccessibility{};  // "ascending", "descending" or "none"

    bool operator==(const LargeHeaderModel&) const = default;
};

enum class LargeMenuAction : std::uint8_t { quickLook, showInFinder, toggleSelection, copyPath, exclude };

// One entry of a row's context menu: an action with its title, or a divider.
struct LargeMenuEntry {
    struct Item {
        LargeMenuAction action = LargeMenuAction::quickLook;
        QString title{};
        bool disabled = false;
        bool operator==(const Item&) const = default;
    };
    struct Divider {
        bool operator==(const Divider&) const = default;
    };

    std::variant<Item, Divider> value = Divider{};

    static LargeMenuEntry item(LargeMenuAction action, QString title, bool disabled = false) {
        return {Item{action, std::move(title), disabled}};
    }
    static LargeMenuEntry divider() { return {Divider{}}; }

    bool operator==(const LargeMenuEntry&) const = default;
};

// One table row; identified by `path`.
struct LargeRowModel {
    QString name{};
    QString icon{};
    QString path{};
    QString kind{};
    QString size{};
    QString modified{};
    QString opened{};
    QString location{};
    QString badge{};  // empty for none
    QString badgeIcon{};
    CheckState check = CheckState::off;
    bool disabled = false;  // kept only in the cloud, or the kept copy of a duplicate
    QString tip{};          // why a disabled row cannot be selected
    QString accessibilityLabel{};
    bool isCurrent = false;
    bool menuOpen = false;
    QString menuSelectLabel{};

    // The row's context menu: always seven entries, dividers third and sixth.
    std::vector<LargeMenuEntry> menuEntries() const;

    bool operator==(const LargeRowModel&) const = default;
};

// The current file, whatever the filters and the search show.
struct LargeInspectorModel {
    QString path{};
    QString name{};
    QString kind{};
    QString size{};
    QString modified{};
    QString opened{};
    QString preview{};
    QString note{};  // empty for none
    QString noteIcon{};
    Tone noteTone = Tone::secondary;

    bool operator==(const LargeInspectorModel&) const = default;
};

// One filter menu's definition. Option 0 is the default.
struct LargeFilterDef {
    LargeFilterKey key = LargeFilterKey::size;
    QString label{};
    std::vector<QString> options{};
};

struct LargeViewModel {
    std::optional<StateViewModel> stateView{};  // shown instead of the table
    bool hasData = false;                       // the scan has finished
    std::vector<LargeFilterModel> filters{};
    bool isFiltered = false;  // some filter is off its default; the search does not count
    bool isWide = false;
    std::vector<LargeHeaderModel> headers{};
    // In display order; built in every scan state, shown only with data.
    std::vector<LargeRowModel> rows{};
    std::optional<LargeInspectorModel> inspector{};
    QString query{};  // as typed
    bool noResults = false;
    QString noResultsTitle{};
    QString subtitle{};
    QString ageNote{};
    BottomBarModel bottomBar{};

    LargeViewModel() = default;
    // `sort` is the large table's sort without a group, absent until the
    // user sorts through the table header; while absent the rows follow the
    // screen's own sort.
    LargeViewModel(const AppState& state, const LargeUI& ui, bool compact,
                   const std::optional<TableSort>& sort);

    // The four filter menus in the order the screen shows them, built once.
    static const std::array<LargeFilterDef, 4>& filterDefs();
    // The option an index reads as: an index outside the list counts as the
    // nearest end of it, so the menu's face and the rows always agree.
    static int optionIndex(LargeFilterKey key, int index);
    // Whether a file passes one filter at one option.
    static bool passes(const LargeFile& file, LargeFilterKey key, int index);

    bool operator==(const LargeViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::LargeFilterModel> {
    std::size_t operator()(const mvcore::preset::LargeFilterModel& filter) const noexcept {
        std::size_t seed = qHashMulti(0, static_cast<int>(filter.key), filter.label, filter.value,
                                      filter.isOpen, filter.isActive, filter.selectedIndex);
        for (const QString& option : filter.options) seed = qHashMulti(seed, option);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::LargeHeaderModel> {
    std::size_t operator()(const mvcore::preset::LargeHeaderModel& header) const noexcept {
        return qHashMulti(0, static_cast<int>(header.key), header.label, header.trailing, header.isSorted,
                          header.arrow, header.sortAccessibility);
    }
};

template <>
struct std::hash<mvcore::preset::LargeMenuEntry> {
    std::size_t operator()(const mvcore::preset::LargeMenuEntry& entry) const noexcept {
        const auto* item = std::get_if<mvcore::preset::LargeMenuEntry::Item>(&entry.value);
        if (item == nullptr) return qHashMulti(0, entry.value.index());
        return qHashMulti(0, entry.value.index(), static_cast<int>(item->action), item->title,
                          item->disabled);
    }
};

template <>
struct std::hash<mvcore::preset::LargeRowModel> {
    std::size_t operator()(const mvcore::preset::LargeRowModel& row) const noexcept {
        return qHashMulti(0, row.name, row.icon, row.path, row.kind, row.size, row.modified, row.opened,
                          row.location, row.badge, row.badgeIcon, static_cast<int>(row.check), row.disabled,
                          row.tip, row.accessibilityLabel, row.isCurrent, row.menuOpen, row.menuSelectLabel);
    }
};

template <>
struct std::hash<mvcore::preset::LargeInspectorModel> {
    std::size_t operator()(const mvcore::preset::LargeInspectorModel& inspector) const noexcept {
        return qHashMulti(0, inspector.path, inspector.name, inspector.kind, inspector.size,
                          inspector.modified, inspector.opened, inspector.preview, inspector.note,
                          inspector.noteIcon, static_cast<int>(inspector.noteTone));
    }
};

template <>
struct std::hash<mvcore::preset::LargeViewModel> {
    std::size_t operator()(const mvcore::preset::LargeViewModel& model) const noexcept {
        std::size_t seed = qHashMulti(
            0, model.stateView.has_value(),
            model.stateView ? std::hash<mvcore::StateViewModel>{}(*model.stateView) : std::size_t(0),
            model.hasData, model.isFiltered, model.isWide, model.inspector.has_value(),
            model.inspector ? std::hash<mvcore::preset::LargeInspectorModel>{}(*model.inspector)
                            : std::size_t(0),
            model.query, model.noResults, model.noResultsTitle, model.subtitle, model.ageNote,
            std::hash<mvcore::BottomBarModel>{}(model.bottomBar));
        for (const mvcore::preset::LargeFilterModel& filter : model.filters)
            seed = qHashMulti(seed, std::hash<mvcore::preset::LargeFilterModel>{}(filter));
        for (const mvcore::preset::LargeHeaderModel& header : model.headers)
            seed = qHashMulti(seed, std::hash<mvcore::preset::LargeHeaderModel>{}(header));
        for (const mvcore::preset::LargeRowModel& row : model.rows)
            seed = qHashMulti(seed, std::hash<mvcore::preset::LargeRowModel>{}(row));
        return seed;
    }
};
