// The large-files screen's own interface state: the search text, the
// screen's own sort, the chosen option of each filter menu, the open filter
// menu, the current row and the row whose context menu is open. The screen
// builds it from the preset view state, builds it again when that changes,
// and changes it directly or through the operations below; the preset store
// never sees it. The large files view model reads it on every render.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "MVCore/foundation/RawValues.h"
#include "MVCore/preset/PresetStateValues.h"

namespace mvcore::preset {

// The columns the screen sorts by itself.
enum class LargeSortKey : std::uint8_t { name, kind, size, modified, opened, loc };

// The four filter menus, in the order the screen shows them.
enum class LargeFilterKey : std::uint8_t { size, kind, mod, loc };

}  // namespace mvcore::preset

namespace mvcore {

template <>
struct RawValueTable<preset::LargeSortKey> {
    static constexpr RawValueCase<preset::LargeSortKey> cases[] = {
        {preset::LargeSortKey::name, "name"},     {preset::LargeSortKey::kind, "kind"},
        {preset::LargeSortKey::size, "size"},     {preset::LargeSortKey::modified, "modified"},
        {preset::LargeSortKey::opened, "opened"}, {preset::LargeSortKey::loc, "loc"},
    };
};

template <>
struct RawValueTable<preset::LargeFilterKey> {
    static constexpr RawValueCase<preset::LargeFilterKey> cases[] = {
        {preset::LargeFilterKey::size, "size"},
        {preset::LargeFilterKey::kind, "kind"},
        {preset::LargeFilterKey::mod, "mod"},
        {preset::LargeFilterKey::loc, "loc"},
    };
};

}  // namespace mvcore

namespace mvcore::preset {

struct LargeUI {
    QString query{};  // as typed
    LargeSortKey sortKey = LargeSortKey::size;
    int sortDirection = -1;  // +1 ascending, -1 descending
    // The chosen option of each filter menu; a missing key counts as option 0.
    std::map<LargeFilterKey, int> filters{{preset::LargeFilterKey::size, 0},
                                          {preset::LargeFilterKey::kind, 0},
                                          {preset::LargeFilterKey::mod, 0},
                                          {preset::LargeFilterKey::loc, 0}};
    std::optional<LargeFilterKey> openFilter{};
    // The installer archive in Downloads.
    std::optional<QString> current = QStringLiteral("~/Downloads/Xcode_16.2.xip");
    std::optional<QString> menu{};  // the path whose context menu is open

    // Sorted by size, largest first, with no filter; the search, the current
    // row and the open menu by the view state.
    explicit LargeUI(std::optional<ViewState> viewState = std::nullopt);

    // The sorted column again turns the direction round; another column
    // starts with its texts from A, its sizes and dates largest or newest
    // first.
    void sort(LargeSortKey key);
    // Every filter back to option 0; the search, the open menu, the current
    // row and the sort stay.
    void resetFilters();

    bool operator==(const LargeUI&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::LargeUI> {
    std::size_t operator()(const mvcore::preset::LargeUI& ui) const noexcept {
        std::size_t seed =
            qHashMulti(0, ui.query, static_cast<int>(ui.sortKey), ui.sortDirection, ui.openFilter.has_value(),
                       static_cast<int>(ui.openFilter.value_or(mvcore::preset::LargeFilterKey::size)),
                       ui.current.has_value(), ui.current.value_or(QString()), ui.menu.has_value(),
                       ui.menu.value_or(QString()));
        for (const auto& [key, index] : ui.filters) seed = qHashMulti(seed, static_cast<int>(key), index);
        return seed;
    }
};
