#include "MVCore/view_models/OverviewDiskModel.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/ViewModelText.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;

namespace {

// The breakdown parts take the first seven slots in order; `c8` marks what
// no part explains.
constexpr int paletteSize = 7;

const QString separator = u" \u00b7 "_s;

using ViewModelText::sizeText;

ChartColor paletteSlot(std::size_t index) {
    return static_cast<ChartColor>(static_cast<int>(ChartColor::c1) + static_cast<int>(index));
}

// The share of `part` in `base` as the percentage text with two decimals
// reads, so that a bar drawn from it and any figure printed from it agree.
double fraction(std::uint64_t part, std::uint64_t base) {
    const double percent = base == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(base) * 100.0;
    bool readBack = false;
    const double rounded = MVFormat::toFixed(percent, 2).toDouble(&readBack);
    return readBack ? rounded / 100.0 : 0.0;
}

// One part of a breakdown: its segment, at most what remains of the bar's
// used space, and its legend line, both naming its full size.
void addPart(OverviewDiskModel& model, const QString& name, std::uint64_t bytes, DiskSwatch swatch,
             std::uint64_t& remaining, std::uint64_t base) {
    const std::uint64_t shown = std::min(remaining, bytes);
    model.bar.push_back(DiskSegment{.name = name,
                                    .fraction = fraction(shown, base),
                                    .swatch = swatch,
                                    .tip = name + u": "_s + sizeText(bytes),
                                    .bytes = bytes});
    model.legend.push_back(DiskLegendEntry{.name = name, .swatch = swatch, .size = sizeText(bytes)});
    remaining -= shown;
}

void addNotScanned(OverviewDiskModel& model, std::uint64_t bytes, std::uint64_t remaining,
                   std::uint64_t base) {
    const QString name = u"Not scanned"_s;
    model.bar.push_back(DiskSegment{.name = name,
                                    .fraction = fraction(std::min(remaining, bytes), base),
                                    .swatch = DiskSwatch::usedUnclassified(),
                                    .tip = name + u": "_s + sizeText(bytes),
                                    .bytes = bytes});
    model.legend.push_back(
        DiskLegendEntry{.name = name, .swatch = DiskSwatch::usedUnclassified(), .size = sizeText(bytes)});
}

// The system reported no capacity.
void noCapacity(OverviewDiskModel& model, bool hasBreakdown) {
    model.title = u"Startup disk"_s;
    model.subtitle = u"Capacity unavailable"_s;
    model.capacity = u"-"_s;
    model.used = u"-"_s;
    model.available = u"-"_s;
    model.availableLabel = u"Available"_s;
    model.notScanned = !hasBreakdown;
    model.note = u"macOS did not report this disk's capacity, so no numbers are shown."_s;
    model.barAccessibility = u"Disk capacity is unavailable"_s;
}

// The heading and figures every form with a capacity shares.
void figures(OverviewDiskModel& model, const VolumeCapacity& volume) {
    QStringList subtitle{sizeText(volume.totalBytes())};
    if (const std::optional<bool> internal = volume.isInternal()) {
        subtitle.push_back(*internal ? u"Internal"_s : u"External"_s);
    }
    if (const std::optional<QString>& format = volume.formatDescription()) subtitle.push_back(*format);
    model.title = volume.name();
    model.subtitle = subtitle.join(separator);
    model.capacity = sizeText(volume.totalBytes());
    model.used = sizeText(volume.usedBytes());
    model.available = sizeText(volume.availableBytes());
    model.availableLabel = u"Available"_s;
}

// Capacity, but no breakdown to show yet.
void capacityOnly(OverviewDiskModel& model, const VolumeCapacity& volume) {
    const std::uint64_t used = volume.usedBytes();
    model.bar.push_back(DiskSegment{.name = u"Used"_s,
                                    .fraction = fraction(used, volume.totalBytes()),
                                    .swatch = DiskSwatch::usedUnclassified(),
                                    .tip = u"Used: "_s + sizeText(used),
                                    .bytes = used});
    model.notScanned = true;
    model.note =
        u"Used and available space come from macOS. The breakdown by scanned location appears after the first scan."_s;
    model.barAccessibility = sizeText(used) + u" used of "_s + sizeText(volume.totalBytes());
}

// The used space split by scanned location. The bar's base is the
// volume's total, and its parts fill at most the used space: a scan that
// found more than the volume reports as used would otherwise spill into the
// free part of the bar, which the note says is capped.
void byLocation(OverviewDiskModel& model, const VolumeCapacity& volume, const UsageBreakdown& breakdown,
                bool partial) {
    const std::uint64_t total = volume.totalBytes();
    const std::uint64_t used = volume.usedBytes();
    std::uint64_t remaining = used;
    QStringList spoken;
    for (std::size_t index = 0; index < breakdown.parts.size(); ++index) {
        const UsageBreakdown::Part& part = breakdown.parts[index];
        const bool isLast = index + 1 == breakdown.parts.size();
        const DiskSwatch swatch =
            isLast && part.name == u"Other"_s
                ? DiskSwatch::chart(ChartColor::c8)
                : DiskSwatch::chart(paletteSlot(std::min<std::size_t>(index, paletteSize - 1)));
        addPart(model, part.name, part.bytes, swatch, remaining, total);
        spoken.push_back(part.name + u" "_s + sizeText(part.bytes));
    }
    const std::uint64_t scanned = breakdown.scannedBytes();
    if (scanned < used) addNotScanned(model, used - scanned, remaining, total);
    model.legend.push_back(DiskLegendEntry{.name = u"Available"_s,
                                           .swatch = DiskSwatch::available(),
                                           .size = sizeText(volume.availableBytes())});

    model.notScanned = false;
    model.note =
        u"Sizes are allocated bytes in the scanned locations. Used space outside them, such as system data "
        u"and other "
        u"users, is shown as Not scanned."_s;
    if (used < scanned) {
        model.note +=
            u" The scan found more than the used space macOS reports, because purgeable space and clones are "
            u"counted "
            u"differently, so the bar is capped."_s;
    }
    if (partial) model.note += u" This is a partial scan: some locations were skipped or unreadable."_s;
    model.barAccessibility = u"Scanned space by location: "_s + spoken.join(u", "_s);
}

// The used space split by content category, over the content bar's
// own figures of the volume.
void byCategory(OverviewDiskModel& model, const VolumeCapacity& volume, const ContentBar& content) {
    const std::uint64_t base = content.capacity;
    std::uint64_t remaining = content.capacity - std::min(content.capacity, content.available);
    // Only classified parts advance the palette, so unclassified parts between
    // them leave no gap in the colours.
    std::size_t classified = 0;
    QStringList spoken;
    for (const ContentBar::Part& part : content.parts) {
        DiskSwatch swatch = DiskSwatch::chart(ChartColor::c8);
        if (!part.isUnclassified) swatch = DiskSwatch::chart(paletteSlot(classified++ % paletteSize));
        addPart(model, part.name, part.bytes, swatch, remaining, base);
        spoken.push_back(part.name + u" "_s + sizeText(part.bytes));
    }
    if (content.notScanned > 0) {
        addNotScanned(model, content.notScanned, remaining, base);
        spoken.push_back(u"Not scanned "_s + sizeText(content.notScanned));
    }
    // The content bar counts free space without purgeable space, which the
    // volume's available figure includes; the two are named apart when they
    // differ.
    const bool sameAvailable = content.available == volume.availableBytes();
    model.legend.push_back(
        DiskLegendEntry{.name = sameAvailable ? u"Available"_s : u"Free, excl. purgeable"_s,
                        .swatch = DiskSwatch::available(),
                        .size = sizeText(content.available)});
    model.availableLabel = sameAvailable ? u"Available"_s : u"Available incl. purgeable"_s;

    model.notScanned = false;
    model.note =
        u"Sizes are allocated bytes in the scanned locations. A category says what kind of content the space "
        u"holds; "
        u"it is not a cleanup suggestion. Not scanned is used space the scan did not cover, such as skipped "
        u"locations, other volumes, snapshots and purgeable space."_s;
    if (content.overshoot > 0) {
        model.note +=
            u" The scan found more than the used space the volume reports, because clones are counted "
            u"differently, "
            u"so the bar is capped."_s;
    }
    if (content.isPartial)
        model.note += u" This is a partial scan: some locations were skipped or unreadable."_s;
    model.barAccessibility = u"Scanned space by category: "_s + spoken.join(u", "_s);
}

// The content bar of the shown scan, once it completed; none of another
// session.
const ContentBar* contentBar(const LiveAppStore& store, bool completed) {
    if (!completed) return nullptr;
    const auto* ready = std::get_if<ContentPhases::Ready>(&store.content().phase());
    if (!ready || ready->bar.sessionID != store.state().sessionID()) return nullptr;
    return &ready->bar;
}

}  // namespace

OverviewDiskModel::OverviewDiskModel(const LiveAppStore& store) {
    const LiveScanState& state = store.state();
    const bool completed =
        state.terminal() && std::holds_alternative<mvengine::ScanTerminalCompleted>(*state.terminal());
    const std::optional<UsageBreakdown>& breakdown = state.breakdown();
    const std::optional<VolumeCapacity>& volume = store.volume().capacity();
    if (!volume) {
        noCapacity(*this, completed && breakdown.has_value());
        return;
    }
    figures(*this, *volume);
    if (const ContentBar* content = contentBar(store, completed)) {
        byCategory(*this, *volume, *content);
    } else if (completed && breakdown) {
        const std::optional<mvengine::ScanSnapshot>& snapshot = state.snapshot();
        byLocation(*this, *volume, *breakdown,
                   !snapshot || snapshot->coverage != mvengine::Coverage::Complete);
    } else {
        capacityOnly(*this, *volume);
    }
}

}  // namespace mvcore
