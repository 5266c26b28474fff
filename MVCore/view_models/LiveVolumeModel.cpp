/*
 * Keeps the last volume figures read from a provider and turns them into the sidebar's gauge data.
 * A refresh pulls the figures and stores them in an observed property, whose callbacks emit the
 * signals; the summary is then worked out from the stored value without asking the provider again.
 */
#include "MVCore/view_models/LiveVolumeModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore {

// Capping the available bytes at the total keeps the unsigned subtraction for used bytes from
// wrapping: 120 available of 100 is stored as 100, so 0 are used.
VolumeCapacity::VolumeCapacity(QString name, std::optional<QString> formatDescription,
                               std::optional<bool> isInternal, std::uint64_t totalBytes,
                               std::uint64_t availableBytes)
    : name_(std::move(name)),
      formatDescription_(std::move(formatDescription)),
      isInternal_(isInternal),
      totalBytes_(totalBytes),
      availableBytes_(std::min(availableBytes, totalBytes)) {}

// A null provider is replaced by one that reports nothing, so a refresh can call it without a
// check.
LiveVolumeModel::LiveVolumeModel(std::shared_ptr<VolumeCapacityProvider> provider, QObject* parent)
    : QObject(parent),
      observation_([this] { emit changed(); }),
      capacity_(std::nullopt, observation_, [this] { emit capacityChanged(); }),
      provider_(provider ? std::move(provider) : std::make_shared<UnavailableVolumeCapacity>()) {}

void LiveVolumeModel::setCapacity(std::optional<VolumeCapacity> capacity) {
    capacity_.set(std::move(capacity));
}

// The stored figures are replaced even when the read gives none, so a failed read clears the gauge
// instead of leaving old numbers.
void LiveVolumeModel::refresh() {
    std::optional<VolumeCapacity> figures = provider_->capacity();
    if (figures && figures->totalBytes() == 0) figures.reset();
    setCapacity(std::move(figures));
}

std::optional<VolumeSummary> LiveVolumeModel::sidebar() const {
    const std::optional<VolumeCapacity>& figures = capacity();
    if (!figures) return std::nullopt;
    // The setter accepts a volume of zero size, which only a refresh filters out, so the division
    // is guarded here as well.
    const double percent =
        figures->totalBytes() == 0
            ? 0.0
            : static_cast<double>(figures->usedBytes()) / static_cast<double>(figures->totalBytes()) * 100.0;
    // The gauge shows the share as the percentage text reads, so the bar and
    // any spoken or printed percentage never disagree by a rounding.
    bool readBack = false;
    // For 1 byte used of 3, 33.333 becomes 33.3 and the fraction 0.333. Text that cannot be read
    // back as a number gives a fraction of 0.
    const double rounded = MVFormat::toFixed(percent, 1).toDouble(&readBack);
    const QString available = MVFormat::size(ByteSize{figures->availableBytes()});
    const QString total = MVFormat::size(ByteSize{figures->totalBytes()});
    return VolumeSummary{
        .name = figures->name(),
        .fraction = readBack ? rounded / 100.0 : 0.0,
        .freeLabel = available + QStringLiteral(" free of ") + total,
        .accessibility = figures->name() + QStringLiteral(": ") +
                         MVFormat::size(ByteSize{figures->usedBytes()}) + QStringLiteral(" used, ") +
                         available + QStringLiteral(" free of ") + total,
    };
}

}  // namespace mvcore
