// The capacity of the startup volume and the short summary the sidebar's
// disk gauge shows. The store owns one model for the life of the process and
// asks it to refresh after the events that change free space; the model
// never reads the provider by itself and never talks to the engine.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "MVCore/foundation/ObservedProperty.h"

namespace mvcore {

// The figures of one volume; the available figure never exceeds the total.
class VolumeCapacity {
public:
    VolumeCapacity(QString name, std::optional<QString> formatDescription, std::optional<bool> isInternal,
                   std::uint64_t totalBytes, std::uint64_t availableBytes);

    const QString& name() const { return name_; }
    const std::optional<QString>& formatDescription() const { return formatDescription_; }
    std::optional<bool> isInternal() const { return isInternal_; }
    std::uint64_t totalBytes() const { return totalBytes_; }
    std::uint64_t availableBytes() const { return availableBytes_; }
    std::uint64_t usedBytes() const { return totalBytes_ - availableBytes_; }

    bool operator==(const VolumeCapacity&) const = default;

private:
    QString name_;
    std::optional<QString> formatDescription_;
    std::optional<bool> isInternal_;
    std::uint64_t totalBytes_;
    std::uint64_t availableBytes_;
};

// What the sidebar's gauge shows: the used share (rounded to a tenth of a
// percent), the free space and the spoken summary.
struct VolumeSummary {
    QString name{};
    double fraction = 0;
    QString freeLabel{};
    QString accessibility{};

    bool operator==(const VolumeSummary&) const = default;
};

class VolumeCapacityProvider {
public:
    virtual ~VolumeCapacityProvider() = default;
    // None when the system cannot report the volume. Quick; main thread.
    virtual std::optional<VolumeCapacity> capacity() = 0;
};

// Stands in when the application gives no provider: nothing to report.
class UnavailableVolumeCapacity final : public VolumeCapacityProvider {
public:
    std::optional<VolumeCapacity> capacity() override { return std::nullopt; }
};

// Main thread only.
class LiveVolumeModel final : public QObject {
    Q_OBJECT

public:
    // Reads nothing yet: the capacity stays absent until the first refresh.
    explicit LiveVolumeModel(std::shared_ptr<VolumeCapacityProvider> provider, QObject* parent = nullptr);

    const std::optional<VolumeCapacity>& capacity() const { return capacity_.get(); }
    void setCapacity(std::optional<VolumeCapacity> capacity);
    const std::shared_ptr<VolumeCapacityProvider>& provider() const { return provider_; }

    // Reads the provider once; a volume of no size counts as unavailable.
    void refresh();

    // Recomputed on every read; absent without a capacity.
    std::optional<VolumeSummary> sidebar() const;

signals:
    void capacityChanged();
    void changed();

private:
    ObservationBatch observation_;
    ObservedProperty<std::optional<VolumeCapacity>> capacity_;
    const std::shared_ptr<VolumeCapacityProvider> provider_;
};

}  // namespace mvcore
