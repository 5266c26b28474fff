// How the scanned total of a completed scan divides among its scan roots: a
// named part for each of the largest roots and one part "Other" for the rest.
// The store builds it once per completed session from the roots the engine
// lists at the top of the scan; the live scan state keeps it for that
// session, and the overview shows it.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mvcore {

struct UsageBreakdown {
    // One part as shown: its label and its allocated bytes.
    struct Part {
        QString name{};
        std::uint64_t bytes = 0;

        bool operator==(const Part&) const = default;
    };

    // One scan root as the engine lists it; no bytes when it was not measured.
    struct Root {
        QString path{};
        std::optional<std::uint64_t> bytes{};

        bool operator==(const Root&) const = default;
    };

    QString sessionID{};
    // The named parts, largest first, then "Other" when there is a rest.
    std::vector<Part> parts{};

    // The breakdown of `total` among `roots`: at most `maxNamed` named parts
    // (1 when less than 1) and "Other" for the rest and for unmeasured roots.
    // None without a total or without roots, and none when the measured roots
    // add up to more than the total or beyond 64 bits: such figures cannot be
    // shown as shares of the total.
    static std::optional<UsageBreakdown> make(const QString& sessionID, const std::vector<Root>& roots,
                                              std::optional<std::uint64_t> total, const QString& home,
                                              int maxNamed);

    // The label of a root: "Home folder" for the home folder (a trailing
    // slash of the path ignored), "Startup volume" for "/", otherwise the
    // last component of the path.
    static QString label(const QString& path, const QString& home);

    // The sum of the parts' bytes; for every breakdown that `make` returns it
    // is the total it was given. Saturates rather than wrapping.
    std::uint64_t scannedBytes() const;

    bool operator==(const UsageBreakdown&) const = default;
};

}  // namespace mvcore
