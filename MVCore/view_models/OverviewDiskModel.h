// The overview's startup disk card: the volume's name, kind and figures, and
// a bar with its legend that splits the used space. Without capacity the card
// says so; with capacity alone the bar is one used segment; after a completed
// scan the used space is split by content category when the content model
// has a bar of that scan, otherwise by scanned location. A plain value
// rebuilt from the store on every render; it keeps nothing between builds.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "MVCore/foundation/PresentationValues.h"

namespace mvcore {

class LiveAppStore;

// The colour of a bar segment or legend entry.
struct DiskSwatch {
    // A palette slot; `c8` is kept for the unclassified or "Other" part.
    struct Chart {
        ChartColor color = ChartColor::c1;
        bool operator==(const Chart&) const = default;
    };
    // Used space the breakdown does not explain.
    struct UsedUnclassified {
        bool operator==(const UsedUnclassified&) const = default;
    };
    // Free space.
    struct Available {
        bool operator==(const Available&) const = default;
    };

    std::variant<Chart, UsedUnclassified, Available> value = UsedUnclassified{};

    static DiskSwatch chart(ChartColor color) { return DiskSwatch{Chart{color}}; }
    static DiskSwatch usedUnclassified() { return DiskSwatch{UsedUnclassified{}}; }
    static DiskSwatch available() { return DiskSwatch{Available{}}; }

    bool operator==(const DiskSwatch&) const = default;
};

// One segment of the bar.
struct DiskSegment {
    QString name{};
    double fraction = 0;  // share of the bar, a multiple of 0.0001 from 0 to 1
    DiskSwatch swatch{};
    QString tip{};
    std::uint64_t bytes = 0;  // the full size it stands for, even where the bar is capped

    bool operator==(const DiskSegment&) const = default;
};

// One legend line.
struct DiskLegendEntry {
    QString name{};
    DiskSwatch swatch{};
    QString size{};

    bool operator==(const DiskLegendEntry&) const = default;
};

struct OverviewDiskModel {
    QString title{};
    QString subtitle{};
    QString capacity{};
    QString used{};
    QString available{};
    QString availableLabel{};
    std::vector<DiskSegment> bar{};  // in drawing order; the free space is what they leave
    std::vector<DiskLegendEntry> legend{};
    bool notScanned = true;  // no breakdown of the used space is shown yet
    QString note{};
    QString barAccessibility{};

    // Screens and their tests may also fill a value field by field.
    OverviewDiskModel() = default;
    explicit OverviewDiskModel(const LiveAppStore& store);

    bool showsLegend() const { return !notScanned; }

    bool operator==(const OverviewDiskModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::DiskSwatch> {
    std::size_t operator()(const mvcore::DiskSwatch& value) const noexcept {
        const auto* chart = std::get_if<mvcore::DiskSwatch::Chart>(&value.value);
        return qHashMulti(0, value.value.index(), chart ? static_cast<int>(chart->color) : -1);
    }
};

template <>
struct std::hash<mvcore::DiskSegment> {
    std::size_t operator()(const mvcore::DiskSegment& value) const noexcept {
        return qHashMulti(0, value.name, value.fraction, std::hash<mvcore::DiskSwatch>{}(value.swatch),
                          value.tip, value.bytes);
    }
};

template <>
struct std::hash<mvcore::DiskLegendEntry> {
    std::size_t operator()(const mvcore::DiskLegendEntry& value) const noexcept {
        return qHashMulti(0, value.name, std::hash<mvcore::DiskSwatch>{}(value.swatch), value.size);
    }
};

template <>
struct std::hash<mvcore::OverviewDiskModel> {
    std::size_t operator()(const mvcore::OverviewDiskModel& value) const noexcept {
        std::size_t seed =
            qHashMulti(0, value.title, value.subtitle, value.capacity, value.used, value.available,
                       value.availableLabel, value.notScanned, value.note, value.barAccessibility);
        for (const mvcore::DiskSegment& segment : value.bar) {
            seed = qHashMulti(seed, std::hash<mvcore::DiskSegment>{}(segment));
        }
        for (const mvcore::DiskLegendEntry& entry : value.legend) {
            seed = qHashMulti(seed, std::hash<mvcore::DiskLegendEntry>{}(entry));
        }
        return seed;
    }
};
