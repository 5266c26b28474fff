#include "MVCore/store/UsageBreakdown.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "MVCore/foundation/TextComparison.h"
#include "MVEngine/Capabilities.h"

namespace mvcore {

namespace {

const QString otherLabel = QStringLiteral("Other");

struct Measured {
    QString label;
    std::u32string orderKey;  // the label in canonical composition, ordered by scalar
    std::uint64_t bytes = 0;
};

// Largest first; equal sizes by label, so the order does not depend on the
// order in which the engine listed the roots.
bool comesBefore(const Measured& a, const Measured& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.orderKey < b.orderKey;
}

// A label met again among the named parts gets " 2", " 3", … so two folders
// of the same name in different places stay apart.
std::vector<UsageBreakdown::Part> namedParts(const std::vector<Measured>& measured, std::size_t count) {
    std::vector<UsageBreakdown::Part> parts;
    std::map<QString, int> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const int occurrence = ++seen[measured[i].label];
        QString name = measured[i].label;
        if (occurrence > 1) name += QLatin1Char(' ') + QString::number(occurrence);
        parts.push_back({.name = std::move(name), .bytes = measured[i].bytes});
    }
    return parts;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

}  // namespace

std::optional<UsageBreakdown> UsageBreakdown::make(const QString& sessionID, const std::vector<Root>& roots,
                                                   std::optional<std::uint64_t> total, const QString& home,
                                                   int maxNamed) {
    if (!total || roots.empty()) return std::nullopt;

    std::vector<Measured> measured;
    std::vector<std::uint64_t> measuredBytes;
    for (const Root& root : roots) {
        if (!root.bytes) continue;
        QString rootLabel = label(root.path, home);
        std::u32string orderKey = TextComparison::orderedScalars(rootLabel);
        measured.push_back(
            {.label = std::move(rootLabel), .orderKey = std::move(orderKey), .bytes = *root.bytes});
        measuredBytes.push_back(*root.bytes);
    }

    const mvengine::EngineResult<std::uint64_t> sum = mvengine::checkedByteSum(measuredBytes);
    if (!sum || *sum > *total) return std::nullopt;
    // What no measured root accounts for, unmeasured roots included.
    const std::uint64_t rest = *total - *sum;

    std::stable_sort(measured.begin(), measured.end(), comesBefore);
    const std::size_t named = std::min(measured.size(), static_cast<std::size_t>(std::max(maxNamed, 1)));

    // Cannot overflow: these bytes are part of the checked sum.
    std::uint64_t other = rest;
    for (std::size_t i = named; i < measured.size(); ++i) other += measured[i].bytes;

    UsageBreakdown breakdown{.sessionID = sessionID, .parts = namedParts(measured, named)};
    if (other > 0) breakdown.parts.push_back({.name = otherLabel, .bytes = other});
    return breakdown;
}

QString UsageBreakdown::label(const QString& path, const QString& home) {
    QString trimmed = path;
    if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    if (!home.isEmpty() && home == trimmed) return QStringLiteral("Home folder");
    if (trimmed == QLatin1String("/")) return QStringLiteral("Startup volume");
    const QStringList pieces = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? trimmed : pieces.last();
}

std::uint64_t UsageBreakdown::scannedBytes() const {
    std::uint64_t sum = 0;
    for (const Part& part : parts) sum = saturatingAdd(sum, part.bytes);
    return sum;
}

}  // namespace mvcore
