/*
 * Turns an engine treemap, the selected key and the hovered key into what the panel shows. fill()
 * picks the entries with a size, removes repeated unreadable folders and has sortedItems() turn
 * bytes into shares of the map, while detailOf() words the selected tile. What the layout needs is
 * kept in one PanelTiles that the `build` function holds, so layOut() can run again for a new
 * aspect without the engine's result. A tile's key ties these steps together: an entry's
 * identifier, the remainder key, or the locked prefix followed by a path.
 */
#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"

#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/PathText.h"
#include "MVCore/old_files_treemap/TreemapSquarify.h"

namespace mvcore {

namespace treemap_panel {
namespace {

using mvengine::EntryKind;
using mvengine::TreeEntry;
using mvengine::TreemapUnreadable;

// Six unreadable folders take 6 × 0.04 = 0.24 of the map. Seven would take 0.28, so from there on
// the limit of 0.25 is divided among them.
constexpr double lockedSharePerFolder = 0.04;
constexpr double lockedShareLimit = 0.25;
// The virtual canvas is this high and aspect × this wide.
constexpr double virtualHeight = 1000;
// Not more than the palette slots, so no two legend rows share a colour.
constexpr int legendLimit = 7;
constexpr int paletteSlots = 7;  // c1 to c7 for measured tiles; c7 also marks locks, c8 the rest

// A tile too thin for a label in either direction keeps its colour alone.
constexpr double labelMinimumHeightPercent = 7;
constexpr double labelMinimumWidthPercent = 9;
constexpr double lockMinimumHeightPercent = 12;

QString sizeUnknownText() {
    return QStringLiteral("Size unknown");
}

QString smallerItemsText() {
    return QStringLiteral("Smaller items");
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// A path handed on to be excluded keeps every byte of its name, so that the
// settings judge the very folder shown, never one whose name reads alike.
QString keptBytes(const std::string& path) {
    return PathText::fromBytes(path);
}

// The largest signed 64-bit value stands for any count beyond it.
std::int64_t shownCount(std::uint64_t count) {
    // Cut to the limit while still unsigned: a larger count would come out negative from the cast.
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
}

// "1 folder", "12 files": no grouping, whatever the locale.
QString countText(std::uint64_t count, QStringView noun) {
    const std::int64_t shown = shownCount(count);
    QString result = QString::number(shown);
    result += u' ';
    result += noun;
    // The noun must form its plural with an s, and 0 takes the plural: "0 files".
    if (shown != 1) result += u's';
    return result;
}

// The part's whole-number percentage of the whole, halves rounded up.
QString shareText(std::uint64_t part, std::uint64_t whole) {
    // Keeps the division below from running on zero. Otherwise 1 of 8 is 12.5 and reads "13%", and
    // 1 of 1000 is 0.1 and reads "0%".
    if (whole == 0) return QStringLiteral("0%");
    const double percent = MVFormat::jsRound(static_cast<double>(part) / static_cast<double>(whole) * 100);
    return MVFormat::toFixed(percent, 0) + u'%';
}

// The share of a tile in the open directory, named after it. The top of the
// trail (the scanned folders together) has no name: its share stands alone,
// as the panel's header shows its size alone.
QString shareOfDirectory(std::uint64_t part, std::uint64_t whole, const QString& directoryName) {
    const QString share = shareText(part, whole);
    return directoryName.isEmpty() ? share : share + QStringLiteral(" of ") + directoryName;
}

// What `build` lays out, kept once and shared by every copy of the view
// model: the panel copies it on each render and lays it out on each resize.
struct PanelTiles {
    std::vector<LiveTreemapViewModel::Item> items;  // largest share first
    QHash<QString, ChartColor> colors;
    QHash<QString, TreemapUnreadable> unreadable;  // by tile key
    QHash<QString, TreeEntry> entries;
    // 0 also stands for a remainder whose size the engine did not give; neither case makes a tile.
    std::uint64_t remainderBytes = 0;
    std::optional<QString> selectedKey;
    std::optional<QString> hoverKey;
};

// Describes one tile by its key, all but its place. The key is looked up among the unreadable
// folders first, then as the remainder, then among the entries, which is the order detailOf() uses
// too. layOut() passes keys made by sortedItems(), and each of these has its match; the last
// branch gives any other key a plain tile without a name.
TreemapRectModel tileOf(const PanelTiles& tiles, const QString& key) {
    TreemapRectModel tile;
    tile.key = key;
    if (const auto unreadable = tiles.unreadable.constFind(key); unreadable != tiles.unreadable.cend()) {
        tile.name = text(unreadable->name);
        tile.size = sizeUnknownText();
        tile.isLocked = true;
        tile.color = ChartColor::c7;
    } else if (key == LiveTreemapViewModel::remainderKey()) {
        tile.name = smallerItemsText();
        tile.size = MVFormat::size(ByteSize{tiles.remainderBytes});
        tile.color = ChartColor::c8;
    } else if (const auto entry = tiles.entries.constFind(key); entry != tiles.entries.cend()) {
        tile.name = text(entry->name);
        tile.size = MVFormat::size(entry->allocatedBytes ? std::optional(ByteSize{*entry->allocatedBytes})
                                                         : std::nullopt);
        tile.color = tiles.colors.value(key, ChartColor::c8);
        tile.isFolder = entry->kind == EntryKind::Directory;
    } else {
        tile.size = MVFormat::size(std::nullopt);
        tile.color = ChartColor::c8;
    }
    tile.isSelected = tiles.selectedKey && *tiles.selectedKey == key;
    // Tiles dim only while one is hovered. With A hovered and B selected, C dims and both A and B
    // keep their full colour.
    tile.isDimmed = tiles.hoverKey && *tiles.hoverKey != key && !tile.isSelected;
    if (tile.isLocked) {
        tile.accessibilityLabel = tile.name + QStringLiteral(", not readable, size unknown");
    } else {
        tile.accessibilityLabel = tile.name + QStringLiteral(", ") + tile.size;
        if (tile.isFolder) tile.accessibilityLabel += QStringLiteral(", folder");
    }
    tile.tip = tile.name + QStringLiteral(" - ") + tile.size;
    return tile;
}

// The shares are scaled to areas of a virtual canvas and the rectangles divided by its sides
// again, so the result is in fractions of the map and holds for any pixel size. With an aspect of
// 1.5 the canvas is 1500 × 1000, and a share of 0.2 becomes an area of 300000. The aspect must be
// above 0, since the width is a divisor.
std::vector<TreemapRectModel> layOut(const PanelTiles& tiles, double aspect) {
    const double width = aspect * virtualHeight;
    const double height = virtualHeight;
    std::vector<double> areas;
    areas.reserve(tiles.items.size());
    for (const LiveTreemapViewModel::Item& item : tiles.items) areas.push_back(item.value * width * height);

    std::vector<TreemapRectModel> rects;
    const std::vector<AnalysisViewModel::Rect> laidOut = AnalysisViewModel::squarify(areas, width, height);
    rects.reserve(laidOut.size());
    for (const AnalysisViewModel::Rect& rect : laidOut) {
        // rect.index is the position in `areas`, which was filled in the order of `items`, so it
        // leads back to the item's key.
        TreemapRectModel tile = tileOf(tiles, tiles.items[rect.index].key);
        tile.x = rect.x / width;
        tile.y = rect.y / height;
        tile.width = rect.w / width;
        tile.height = rect.h / height;
        const double widthPercent = 100 * tile.width;
        const double heightPercent = 100 * tile.height;
        // Both sides must exceed their limits: a tile 30% wide and 5% high shows no label. The
        // lock below looks at the height alone.
        tile.showsLabel =
            heightPercent > labelMinimumHeightPercent && widthPercent > labelMinimumWidthPercent;
        tile.showsLock = tile.isLocked && heightPercent > lockMinimumHeightPercent;
        rects.push_back(std::move(tile));
    }
    return rects;
}

std::optional<QString> lockedNoteText(std::uint64_t lockedFolders) {
    if (lockedFolders == 0) return std::nullopt;
    // Tested on the same capped count that countText() prints, so noun and verb agree.
    const bool one = shownCount(lockedFolders) == 1;
    return countText(lockedFolders, u"folder") + QStringLiteral(" in this view ") +
           (one ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" not readable, so ") +
           (one ? QStringLiteral("its size is") : QStringLiteral("their sizes are")) +
           QStringLiteral(" unknown and not part of the totals.");
}

// Holds references only, so it must not outlive the call to detailOf() that it is made for.
struct DetailInput {
    const mvengine::Treemap& result;
    const PanelTiles& tiles;
    std::uint64_t whole;  // what shares are taken of
    const QSet<QString>& excludedPaths;
    bool atTop;
};

// The selected key is not checked when it is set, so it may name a tile that this result does not
// have. Such a key matches none of the three cases and gives no detail.
std::optional<LiveTreemapDetail> detailOf(const DetailInput& input,
                                          const std::optional<QString>& selectedKey) {
    if (!selectedKey) return std::nullopt;
    const QString& key = *selectedKey;
    const QString directoryName = text(input.result.directory.name);

    if (const auto unreadable = input.tiles.unreadable.constFind(key);
        unreadable != input.tiles.unreadable.cend()) {
        const QString path = text(unreadable->displayPath);
        return LiveTreemapDetail{
            .name = text(unreadable->name),
            .path = path,
            .size = sizeUnknownText(),
            .share = QStringLiteral("Not part of the totals"),
            .kind = QStringLiteral("Not readable"),
            .note = QStringLiteral(
                "Morvane could not read this folder (Full Disk Access may be needed). Its size "
                "is unknown and not part of the totals."),
            .isLocked = true,
            .excludePath = keptBytes(unreadable->displayPath),
        };
    }

    const std::uint64_t remainderBytes = input.tiles.remainderBytes;
    // The same condition under which fill() makes a remainder tile, so a remainder without bytes
    // has no detail either. The remainder has no path of its own and shows that of the open
    // directory.
    if (key == LiveTreemapViewModel::remainderKey() && input.result.remainder && remainderBytes != 0) {
        const QString path = text(input.result.directory.displayPath);
        return LiveTreemapDetail{
            .name = smallerItemsText(),
            .path = path,
            .size = MVFormat::size(ByteSize{remainderBytes}),
            .share = shareOfDirectory(remainderBytes, input.whole, directoryName),
            .kind = countText(input.result.remainder->entries, u"smaller item"),
            .note = QStringLiteral(
                "Everything here that is too small to draw, unmeasured, or beyond the tile limit."),
            .excludePath = keptBytes(input.result.directory.displayPath),
        };
    }

    // Only entries with a size other than 0 are in this table, so a tile that was too empty to
    // draw has no detail.
    if (const auto found = input.tiles.entries.constFind(key); found != input.tiles.entries.cend()) {
        const TreeEntry& entry = *found;
        const QString path = text(entry.displayPath);
        const std::uint64_t bytes = entry.allocatedBytes.value_or(0);
        const bool isDirectory = entry.kind == EntryKind::Directory;
        // An entry is offered for exclusion only when it is not excluded yet and the view is below
        // the top.
        const bool isExcluded = input.excludedPaths.contains(path);
        return LiveTreemapDetail{
            .name = text(entry.name),
            .path = path,
            .size = MVFormat::size(ByteSize{bytes}),
            .share = shareOfDirectory(bytes, input.whole, directoryName),
            .kind = isDirectory ? countText(entry.fileCount, u"file") + QStringLiteral(", ") +
                                      countText(entry.directoryCount, u"folder")
                                : QStringLiteral("File"),
            .note = entry.accounting == mvengine::Accounting::Exact
                        ? QString()
                        : QStringLiteral(
                              "Allocated size is an upper bound; shared APFS blocks may be counted more "
                              "than once."),
            .isLocked = false,
            .canOpen = isDirectory,
            .canExclude = !isExcluded && !input.atTop,
            .isExcluded = isExcluded,
            .excludePath = keptBytes(entry.displayPath),
        };
    }
    return std::nullopt;
}

// The tiles' shares of the map, largest first. Unreadable folders have no
// size: each takes a fixed share away from the measured tiles, or an equal
// part of the whole map when nothing is measured.
std::vector<LiveTreemapViewModel::Item> sortedItems(const std::vector<const TreeEntry*>& measured,
                                                    std::uint64_t remainderBytes,
                                                    const std::vector<const TreemapUnreadable*>& unreadable,
                                                    ByteSize total) {
    // The shares add up to 1, apart from rounding, so the tiles fill the map. With entries of 75
    // bytes, a remainder of 25 and two unreadable folders, the folders take 0.08 together. The
    // measured part keeps 0.92, which gives 0.69 and 0.23 beside two tiles of 0.04.
    const auto lockedCount = static_cast<double>(unreadable.size());
    double lockedShare = 0;
    if (!unreadable.empty()) {
        // A total of 0 means that there is neither a measured entry nor a remainder, so the
        // unreadable folders divide the whole map among themselves.
        lockedShare = total.bytes != 0 ? std::min(lockedCount * lockedSharePerFolder, lockedShareLimit) : 1;
    }
    const double measuredShare = 1 - lockedShare;
    // At least 1, so that it can never divide by zero.
    const auto divisor = static_cast<double>(std::max<std::uint64_t>(total.bytes, 1));

    std::vector<LiveTreemapViewModel::Item> items;
    items.reserve(measured.size() + 1 + unreadable.size());
    for (const TreeEntry* entry : measured) {
        // The size can be read without a test because fill() passes only entries that have one.
        items.push_back(
            {text(entry->id), measuredShare * static_cast<double>(*entry->allocatedBytes) / divisor});
    }
    if (remainderBytes != 0) {
        items.push_back({LiveTreemapViewModel::remainderKey(),
                         measuredShare * static_cast<double>(remainderBytes) / divisor});
    }
    for (const TreemapUnreadable* folder : unreadable) {
        items.push_back(
            {LiveTreemapViewModel::lockedKeyPrefix() + text(folder->displayPath), lockedShare / lockedCount});
    }
    // Equal shares keep the engine's order, measured tiles before the
    // remainder and the unreadable folders.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.value > b.value; });
    return items;
}

// Every field but `build` is computed here once; `build` keeps what it lays
// out in one shared copy.
void fill(LiveTreemapViewModel& model, const mvengine::Treemap& result,
          const std::optional<QString>& selectedKey, const std::optional<QString>& hoverKey,
          const QSet<QString>& excludedPaths, bool atTop) {
    // Filled step by step here and handed to `build` at the end as const, so that copies of the
    // view model can share it without changing it.
    auto tiles = std::make_shared<PanelTiles>();
    tiles->selectedKey = selectedKey;
    tiles->hoverKey = hoverKey;

    // These point into `result` and are valid only during this call. Whatever `build` reads later
    // is copied into `tiles`.
    std::vector<const TreeEntry*> measured;
    for (const mvengine::TreemapTile& tile : result.tiles) {
        // An entry without a size, or with size 0, would have no area. It gets no tile, colour or
        // legend row, and entry() does not find it.
        if (tile.entry.allocatedBytes.value_or(0) != 0) measured.push_back(&tile.entry);
    }
    tiles->remainderBytes =
        result.remainder && result.remainder->allocatedBytes ? *result.remainder->allocatedBytes : 0;
    // Saturates: the engine keeps tiles and remainder within the directory's
    // total, and a result that broke that must not wrap to a small total.
    ByteSize total{tiles->remainderBytes};
    for (const TreeEntry* entry : measured) total += ByteSize{*entry->allocatedBytes};

    // An unreadable folder listed twice is one folder, in tiles and in the note.
    std::vector<const TreemapUnreadable*> unreadable;
    QSet<QString> seenPaths;
    for (const TreemapUnreadable& folder : result.unreadable) {
        const QString path = text(folder.displayPath);
        // The first one listed stays. A second would get the same key, take another share of the
        // map and raise the count in the note.
        if (seenPaths.contains(path)) continue;
        seenPaths.insert(path);
        unreadable.push_back(&folder);
        tiles->unreadable.insert(LiveTreemapViewModel::lockedKeyPrefix() + path, folder);
    }

    // Needs the final total and the list without repeats, since the shares depend on both.
    tiles->items = sortedItems(measured, tiles->remainderBytes, unreadable, total);

    for (std::size_t j = 0; j < measured.size(); ++j) {
        const TreeEntry& entry = *measured[j];
        const QString id = text(entry.id);
        tiles->entries.insert(id, entry);
        // Colours follow the engine's order, not the sorted one, and begin again after seven: the
        // eighth entry has j = 7 and 7 % 7 = 0, which is c1. The cast relies on c1 to c7 being
        // consecutive values.
        const auto color =
            static_cast<ChartColor>(static_cast<int>(ChartColor::c1) + static_cast<int>(j % paletteSlots));
        tiles->colors.insert(id, color);
        if (static_cast<int>(j) < legendLimit) model.legend.push_back({text(entry.name), color});
    }
    model.entries = tiles->entries;

    model.directoryName = text(result.directory.name);
    model.directorySize = result.directory.allocatedBytes
                              ? MVFormat::size(ByteSize{*result.directory.allocatedBytes})
                              : sizeUnknownText();
    // Both numbers count folders, not bytes. They go through ByteSize for its saturating sum, so
    // that a huge omitted count cannot wrap round to a small one.
    model.lockedNote =
        lockedNoteText((ByteSize{unreadable.size()} + ByteSize{result.unreadableOmitted}).bytes);
    // Unreadable folders are items too, so a directory that has nothing else still shows a map.
    model.isEmpty = tiles->items.empty();
    model.emptyText = QStringLiteral("Nothing measurable in this folder.");

    // Shares in the detail are taken of the directory's own size, or of the tiles' total when that
    // is unknown. They can differ from the area on the map: 75 of 100 bytes reads "75%" even where
    // unreadable folders leave that tile only 0.69 of the space.
    const std::uint64_t whole = result.directory.allocatedBytes.value_or(total.bytes);
    model.detail = detailOf({result, *tiles, whole, excludedPaths, atTop}, selectedKey);

    // Has to come last, because the move leaves `tiles` empty and detailOf() above still reads it.
    // The function owns its share of the data, so it still works after `result` is gone.
    model.build = [tiles = std::shared_ptr<const PanelTiles>(std::move(tiles))](double aspect) {
        return layOut(*tiles, aspect);
    };
}

}  // namespace
}  // namespace treemap_panel

QString LiveTreemapViewModel::remainderKey() {
    // The key begins with a null character, so its length is given explicitly: a conversion that
    // stops at the first null would give an empty key. The 1 taken off is the literal's own
    // terminator.
    static constexpr char16_t key[] = u"\0remainder";
    return QStringView(key, std::size(key) - 1).toString();
}

QString LiveTreemapViewModel::lockedKeyPrefix() {
    // fill() and sortedItems() both build their keys from this prefix. The two must give the same
    // text, or tileOf() would not recognise an unreadable folder.
    return QStringLiteral("locked:");
}

LiveTreemapViewModel::LiveTreemapViewModel(const mvengine::Treemap& result,
                                           const std::optional<QString>& selectedKey,
                                           const std::optional<QString>& hoverKey,
                                           const QSet<QString>& excludedPaths, bool atTop) {
    treemap_panel::fill(*this, result, selectedKey, hoverKey, excludedPaths, atTop);
}

// Gives a copy, and none for the remainder, for an unreadable folder and for an entry that got no
// tile.
std::optional<mvengine::TreeEntry> LiveTreemapViewModel::entry(const QString& key) const {
    const auto found = entries.constFind(key);
    if (found == entries.cend()) return std::nullopt;
    return *found;
}

}  // namespace mvcore
