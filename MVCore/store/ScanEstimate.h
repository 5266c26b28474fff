// The time-left estimate under the progress of a running scan of the startup
// disk. It compares the bytes counted so far with the bytes the volume uses
// (a fraction of the disk, not of a file count) and assumes the rest is
// counted at the average rate so far. The live scan view model makes one from
// the scan's counters; the progress view shows its caption.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace mvcore {

struct ScanEstimate {
    // What the estimate can say.
    struct Stage {
        // The estimated time left, in whole seconds.
        struct Remaining {
            std::int64_t seconds = 0;
            bool operator==(const Remaining&) const = default;
        };
        // Too early to say.
        struct Estimating {
            bool operator==(const Estimating&) const = default;
        };
        // Almost all used bytes are counted.
        struct Finishing {
            bool operator==(const Finishing&) const = default;
        };

        std::variant<Remaining, Estimating, Finishing> value = Estimating{};

        bool operator==(const Stage&) const = default;
    };

    // No estimate before the scan has run this long.
    static constexpr std::chrono::seconds warmUp{30};
    // No estimate before this share of the used bytes is counted.
    static constexpr double minimumFraction = 0.02;
    // From this share on the scan is finishing.
    static constexpr double finishingFraction = 0.97;
    // The fraction shown while finishing never exceeds this: the bytes
    // counted may exceed the volume's used bytes.
    static constexpr double finishingFractionCap = 0.99;

    Stage stage{};
    // The share of the volume's used bytes counted so far; absent while
    // estimating.
    std::optional<double> fraction{};

    // None (no estimate shown at all) without counted bytes or without used
    // bytes of the volume, or when the volume uses none.
    static std::optional<ScanEstimate> make(std::optional<std::uint64_t> allocatedBytes,
                                            std::chrono::milliseconds elapsed,
                                            std::optional<std::uint64_t> volumeUsedBytes);

    // The text shown, such as "5 min left (estimate)".
    QString caption() const;

    bool operator==(const ScanEstimate&) const = default;
};

}  // namespace mvcore
