#include "MVCore/store/ScanEstimate.h"

#include <cmath>

#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

namespace {

// ⌈(1 − f) × s ÷ f⌉ in whole seconds. With f at least the minimum fraction
// the result is at most 49 times the elapsed seconds, which stay below 2^54
// for any millisecond count, so it always fits the signed 64-bit range.
std::int64_t remainingSeconds(double fraction, std::int64_t elapsedSeconds) {
    return static_cast<std::int64_t>(
        std::ceil((1.0 - fraction) * static_cast<double>(elapsedSeconds) / fraction));
}

QString remainingCaption(std::int64_t seconds) {
    if (seconds <= 59) return QStringLiteral("Less than a minute left (estimate)");
    // Minutes rounded up: (seconds + 59) ÷ 60, written so it cannot overflow.
    const std::int64_t minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
    if (minutes < 90) return QString::number(minutes) + QStringLiteral(" min left (estimate)");
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    if (rest == 0) return QString::number(hours) + QStringLiteral(" h left (estimate)");
    return QString::number(hours) + QStringLiteral(" h ") + QString::number(rest) +
           QStringLiteral(" min left (estimate)");
}

}  // namespace

std::optional<ScanEstimate> ScanEstimate::make(std::optional<std::uint64_t> allocatedBytes,
                                               std::chrono::milliseconds elapsed,
                                               std::optional<std::uint64_t> volumeUsedBytes) {
    if (!allocatedBytes || !volumeUsedBytes || *volumeUsedBytes == 0) return std::nullopt;
    if (elapsed < warmUp) return ScanEstimate{};
    const double fraction = static_cast<double>(*allocatedBytes) / static_cast<double>(*volumeUsedBytes);
    if (fraction < minimumFraction) return ScanEstimate{};
    if (fraction >= finishingFraction) {
        return ScanEstimate{.stage = {Stage::Finishing{}},
                            .fraction = std::min(fraction, finishingFractionCap)};
    }
    const std::int64_t elapsedSeconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return ScanEstimate{.stage = {Stage::Remaining{remainingSeconds(fraction, elapsedSeconds)}},
                        .fraction = fraction};
}

QString ScanEstimate::caption() const {
    return std::visit(
        Overloaded{
            [](const Stage::Estimating&) { return QStringLiteral("Estimating time left\u2026"); },
            [](const Stage::Finishing&) { return QStringLiteral("Finishing\u2026"); },
            [](const Stage::Remaining& remaining) { return remainingCaption(remaining.seconds); },
        },
        stage.value);
}

}  // namespace mvcore
