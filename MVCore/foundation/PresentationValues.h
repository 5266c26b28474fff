// Small values that the core, the screens and the preset mode pass between
// each other: chart colour slots, the reclaimable-space sections of the
// preset mode, and one item of a destructive operation.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/RawValues.h"

namespace mvcore {

// A colour slot of charts, tiles and legends; the design system gives each
// slot its colour through the token of the same raw name.
enum class ChartColor : std::uint8_t { c1, c2, c3, c4, c5, c6, c7, c8 };

template <>
struct RawValueTable<ChartColor> {
    static constexpr RawValueCase<ChartColor> cases[] = {
        {ChartColor::c1, "c1"}, {ChartColor::c2, "c2"}, {ChartColor::c3, "c3"}, {ChartColor::c4, "c4"},
        {ChartColor::c5, "c5"}, {ChartColor::c6, "c6"}, {ChartColor::c7, "c7"}, {ChartColor::c8, "c8"},
    };
};

// A reclaimable-space section of the preset mode; also tags the rows of the
// live overview's section table.
enum class Module : std::uint8_t { cleanup, large, dups, leftovers, dev, apps };

template <>
struct RawValueTable<Module> {
    static constexpr RawValueCase<Module> cases[] = {
        {Module::cleanup, "cleanup"},     {Module::large, "large"}, {Module::dups, "dups"},
        {Module::leftovers, "leftovers"}, {Module::dev, "dev"},     {Module::apps, "apps"},
    };
};

// The display label, such as "Large & Old Files".
QLatin1StringView label(Module module);

// The sections a scan fills, in the order the overview adds them up; the
// applications have no scan stage of their own.
inline constexpr std::array<Module, 5> scannedModules{Module::cleanup, Module::large, Module::dups,
                                                      Module::leftovers, Module::dev};

// One item of a destructive operation as the preset mode builds it.
struct OperationItem {
    QString path{};  // the item's identity within its operation
    QString name{};
    ByteSize size{};
    Module module = Module::cleanup;  // the section the item is offered under
    QString group{};                  // that section's label; "Applications" for an uninstall's items
    bool overlap = false;             // listed under more than one section (apps not counted)

    bool operator==(const OperationItem&) const = default;
};

}  // namespace mvcore
