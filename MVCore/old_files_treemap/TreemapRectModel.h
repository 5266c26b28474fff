// The values a treemap hands to the screens: one drawable tile with its label
// texts, colour and state, and one entry of the legend under the map. The
// live treemap panel and the readable layout make them; the treemap cell and
// the legend draw them. They know nothing of the engine.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/foundation/RawValues.h"

namespace mvcore {

// One tile. Its geometry is in fractions of the canvas (origin top left), so
// one value serves a canvas of any size.
struct TreemapRectModel {
    QString key{};  // a tree entry's identifier, or a reserved key of the panel or the readable layout
    QString name{};
    QString size{};  // "Size unknown" for an unreadable folder, empty for the group tile
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    ChartColor color = ChartColor::c8;
    bool isLocked = false;  // stands for a folder that could not be read
    bool showsLabel = false;
    bool showsLock = false;
    bool isSelected = false;
    bool isDimmed = false;  // another tile is hovered
    bool isFolder = false;  // a directory that can be opened
    QString accessibilityLabel{};
    QString tip{};

    const QString& id() const { return key; }

    // A copy dimmed for the tile under the pointer, named by its key: every
    // tile but the hovered one and the selected one dims, as the models that
    // build tiles decide it, so a view can follow the pointer without
    // rebuilding its model.
    TreemapRectModel dimmed(const std::optional<QString>& hover) const {
        TreemapRectModel copy = *this;
        copy.isDimmed = hover.has_value() && *hover != key && !isSelected;
        return copy;
    }

    bool operator==(const TreemapRectModel&) const = default;
};

// One coloured entry of the legend.
struct AnalysisLegendItem {
    QString name{};
    ChartColor color = ChartColor::c1;

    bool operator==(const AnalysisLegendItem&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::TreemapRectModel> {
    std::size_t operator()(const mvcore::TreemapRectModel& value) const noexcept {
        // Equal tiles hash alike: 0 and -0 compare equal, so both hash as +0.
        const auto positiveZero = [](double x) { return x == 0 ? 0.0 : x; };
        return qHashMulti(0, value.key, value.name, value.size, positiveZero(value.x), positiveZero(value.y),
                          positiveZero(value.width), positiveZero(value.height),
                          mvcore::rawValue(value.color), value.isLocked, value.showsLabel, value.showsLock,
                          value.isSelected, value.isDimmed, value.isFolder, value.accessibilityLabel,
                          value.tip);
    }
};

template <>
struct std::hash<mvcore::AnalysisLegendItem> {
    std::size_t operator()(const mvcore::AnalysisLegendItem& value) const noexcept {
        return qHashMulti(0, value.name, mvcore::rawValue(value.color));
    }
};
