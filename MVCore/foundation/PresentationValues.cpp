#include "MVCore/foundation/PresentationValues.h"

#include "MVCore/foundation/RawValues.h"

namespace mvcore {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr RawValueCase<ChartColor> chartColorCases[] = {
    {ChartColor::c1, "c1"_L1}, {ChartColor::c2, "c2"_L1}, {ChartColor::c3, "c3"_L1},
    {ChartColor::c4, "c4"_L1}, {ChartColor::c5, "c5"_L1}, {ChartColor::c6, "c6"_L1},
    {ChartColor::c7, "c7"_L1}, {ChartColor::c8, "c8"_L1},
};
constexpr auto chartColors = casesOf(chartColorCases);

constexpr RawValueCase<Module> moduleCases[] = {
    {Module::cleanup, "cleanup"_L1},     {Module::large, "large"_L1}, {Module::dups, "dups"_L1},
    {Module::leftovers, "leftovers"_L1}, {Module::dev, "dev"_L1},     {Module::apps, "apps"_L1},
};
constexpr RawValueCase<Module> moduleLabels[] = {
    {Module::cleanup, "Cleanup"_L1},     {Module::large, "Large & Old Files"_L1},
    {Module::dups, "Duplicates"_L1},     {Module::leftovers, "Leftovers"_L1},
    {Module::dev, "Developer Files"_L1}, {Module::apps, "Applications"_L1},
};
constexpr auto modules = casesOf(moduleCases);

}  // namespace

std::span<const ChartColor> allChartColors() {
    return chartColors;
}
QLatin1StringView rawValue(ChartColor color) {
    return rawValueIn(chartColorCases, color);
}
std::optional<ChartColor> chartColorFromRawValue(QStringView text) {
    return caseForRawValue(chartColorCases, text);
}

std::span<const Module> allModules() {
    return modules;
}
QLatin1StringView rawValue(Module module) {
    return rawValueIn(moduleCases, module);
}
std::optional<Module> moduleFromRawValue(QStringView text) {
    return caseForRawValue(moduleCases, text);
}
QLatin1StringView label(Module module) {
    return rawValueIn(moduleLabels, module);
}

}  // namespace mvcore
