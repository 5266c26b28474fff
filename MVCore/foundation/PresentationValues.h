// Small values that the core, the screens and the preset mode pass between
// each other: chart colour slots, the reclaimable-space sections of the
// preset mode, and one item of a destructive operation.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

#include "MVCore/foundation/ByteSize.h"

namespace mvcore {

// A colour slot of charts, tiles and legends; the design system gives each
// slot its colour through the token of the same raw name.
enum class ChartColor : std::uint8_t { c1, c2, c3, c4, c5, c6, c7, c8 };

std::span<const ChartColor> allChartColors();
QLatin1StringView rawValue(ChartColor color);
std::optional<ChartColor> chartColorFromRawValue(QStringView text);

// A reclaimable-space section of the preset mode; also tags the rows of the
// live overview's section table.
enum class Module : std::uint8_t { cleanup, large, dups, leftovers, dev, apps };

std::span<const Module> allModules();
QLatin1StringView rawValue(Module module);
std::optional<Module> moduleFromRawValue(QStringView text);
// The display label, such as "Large & Old Files".
QLatin1StringView label(Module module);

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
