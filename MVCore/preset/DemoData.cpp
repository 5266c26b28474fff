/*
 * Assembles the demo data set: the constructor copies the hand-written tables, then offers their
 * rows section by section to a registry builder that keeps one entry per path. The applications
 * come last, because the sizes of their related items are read back from entries the earlier
 * sections may have made. Once the registry and its key order are moved out of the builder, flat
 * path lists are gathered from four of the tables. The lookups return pointers into the instance's
 * own vectors.
 */
#include "MVCore/preset/DemoData.h"

#include <algorithm>
#include <cmath>

namespace mvcore::preset {

namespace {

// A share of a size, counted in whole megabytes with halves rounded up, as
// the demo tables write their sizes.
ByteSize shareInWholeMegabytes(ByteSize size, double share) {
    // 486 MB at a share of 0.06 is 29.16 and gives 29 MB; at 0.22 it is 106.92 and gives 107 MB.
    const double x = size.megabytes() * share;
    double whole = std::floor(x);
    if (x - whole >= 0.5) whole += 1;
    // Less than half a megabyte ends as zero here. The negated test also catches a NaN, which must
    // not reach the unsigned cast below.
    if (!(whole > 0)) return ByteSize::zero;
    return ByteSize{static_cast<std::uint64_t>(whole)} * 1'000'000;
}

// Used for an application without a hand-written list. The support folder is formed from the
// display name, the caches and preferences from the bundle identifier, so a bundleID must match
// the path in the cleanup table for both to share one registry entry.
std::vector<RelatedItem> defaultRelated(const InstalledApp& app) {
    using namespace Qt::Literals::StringLiterals;
    return {
        RelatedItem{.kind = u"Application"_s, .path = app.bundlePath(), .size = app.size},
        RelatedItem{.kind = u"Application Support"_s,
                    .path = u"~/Library/Application Support/"_s + app.name,
                    .size = shareInWholeMegabytes(app.size, 0.22)},
        RelatedItem{.kind = u"Caches"_s,
                    .path = u"~/Library/Caches/"_s + app.bundleID,
                    .size = shareInWholeMegabytes(app.size, 0.06)},
        RelatedItem{.kind = u"Preferences"_s,
                    .path = u"~/Library/Preferences/"_s + app.bundleID + u".plist"_s,
                    .size = 0.02_MB},
    };
}

// The registry of every reclaimable item: the first section to list a path
// decides its entry; a later one only adds itself to the entry's sections.
class DemoRegistryBuilder {
public:
    void offer(const QString& path, Module module, RegistryEntry fresh) {
        const auto existing = registry_.find(path);
        if (existing != registry_.end()) {
            std::vector<Module>& modules = existing->modules;
            // A section that lists one path twice is still recorded once.
            if (std::find(modules.begin(), modules.end(), module) == modules.end()) modules.push_back(module);
            return;
        }
        // Path and modules are overwritten here, so the callers leave both out of the entry they
        // pass.
        fresh.path = path;
        fresh.modules = {module};
        registry_.insert(path, std::move(fresh));
        order_.push_back(path);
    }

    // An unknown path yields a default entry instead of an error, so ask for a path after offering
    // it.
    ByteSize sizeAt(const QString& path) const { return registry_.value(path).size; }

    // Both take functions move the contents out, so they come after the last offer and the last
    // sizeAt.
    QHash<QString, RegistryEntry> takeRegistry() { return std::move(registry_); }
    std::vector<QString> takeOrder() { return std::move(order_); }

private:
    QHash<QString, RegistryEntry> registry_;
    std::vector<QString> order_;
};

void offerCleanup(DemoRegistryBuilder& builder, const std::vector<CleanupCategory>& categories) {
    for (const CleanupCategory& category : categories) {
        for (const CleanupItem& item : category.items) {
            builder.offer(item.path, Module::cleanup,
                          RegistryEntry{.name = item.name,
                                        .size = item.size,
                                        .group = category.name,
                                        .app = item.app,
                                        .isProtected = item.isProtected});
        }
    }
}

void offerLarge(DemoRegistryBuilder& builder, const std::vector<LargeFile>& files) {
    for (const LargeFile& file : files) {
        builder.offer(file.path, Module::large,
                      RegistryEntry{.name = file.name, .size = file.size, .kind = file.kind, .cloud = file.cloud});
    }
}

// Every copy gets an entry with the group's size, which is therefore the size of one copy, not of
// the set.
void offerDuplicates(DemoRegistryBuilder& builder, const std::vector<DuplicateGroup>& groups) {
    for (const DuplicateGroup& group : groups) {
        for (const DuplicateCopy& copy : group.copies) {
            builder.offer(copy.path, Module::dups,
                          RegistryEntry{.name = group.name, .size = group.size, .kind = group.kind});
        }
    }
}

void offerLeftovers(DemoRegistryBuilder& builder, const std::vector<Leftover>& leftovers) {
    for (const Leftover& leftover : leftovers) {
        builder.offer(leftover.path, Module::leftovers,
                      RegistryEntry{.name = leftover.name, .size = leftover.size, .app = leftover.app});
    }
}

void offerDev(DemoRegistryBuilder& builder, const std::vector<DevCategory>& categories) {
    for (const DevCategory& category : categories) {
        for (const DevItem& item : category.items) {
            builder.offer(item.path, Module::dev,
                          RegistryEntry{.name = item.name, .size = item.size, .group = category.name});
        }
    }
}

// "Slack.app" for the bundle, "Slack - application support" for the rest.
QString relatedItemName(const InstalledApp& app, const RelatedItem& item) {
    using namespace Qt::Literals::StringLiterals;
    if (item.kind == u"Application") return app.name + u".app"_s;
    return app.name + u" - "_s + item.kind.toLower();
}

// Registers each application's related items and gives every one the size
// the registry holds for its path, so an application's caches that are also
// a cleanup item show that item's size.
std::vector<InstalledApp> offerApps(DemoRegistryBuilder& builder, const std::vector<InstalledApp>& apps) {
    std::vector<InstalledApp> resolved;
    resolved.reserve(apps.size());
    for (InstalledApp app : apps) {
        // An empty hand-written list still counts as a list and gives no related items; a missing
        // one falls back to the defaults.
        std::vector<RelatedItem> related = app.rawRelated ? *app.rawRelated : defaultRelated(app);
        for (RelatedItem& item : related) {
            builder.offer(item.path, Module::apps,
                          RegistryEntry{.name = relatedItemName(app, item), .size = item.size, .app = app.name});
            // For the "spotify" row the default caches size is 412 * 0.06, rounded to 25 MB, but
            // the cleanup table has already registered that path with 1840 MB, so the item shows
            // 1840 MB.
            item.size = builder.sizeAt(item.path);
        }
        app.related = std::move(related);
        resolved.push_back(std::move(app));
    }
    return resolved;
}

template <class Category>
std::vector<QString> itemPaths(const std::vector<Category>& categories) {
    std::vector<QString> paths;
    for (const Category& category : categories) {
        for (const auto& item : category.items) paths.push_back(item.path);
    }
    return paths;
}

template <class Row>
std::vector<QString> rowPaths(const std::vector<Row>& rows) {
    std::vector<QString> paths;
    paths.reserve(rows.size());
    for (const Row& row : rows) paths.push_back(row.path);
    return paths;
}

// The pointer leads into the given vector and lasts as long as that vector is neither changed nor
// destroyed.
template <class Row>
const Row* firstWithID(const std::vector<Row>& rows, QStringView id) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace

// The disk figures are written by hand: 386000 MB used and 126000 MB free make up the 512000 MB
// total, and the used part equals the root of the folder tree.
DemoData::DemoData()
    : cleanup(rawCleanup()),
      large(rawLarge()),
      duplicates(rawDuplicates()),
      leftovers(rawLeftovers()),
      dev(rawDev()),
      tree(rawTree()),
      categories(rawCategories()),
      stages(rawStages()),
      failures(rawFailures()),
      history(rawHistory()),
      disk{.name = QStringLiteral("Macintosh HD"), .total = 512000_MB, .used = 386000_MB, .free = 126000_MB},
      trashBase{.count = 6, .size = 680_MB} {
    // The order of the sections decides which one describes a path that
    // several list.
    DemoRegistryBuilder builder;
    offerCleanup(builder, cleanup);
    offerLarge(builder, large);
    offerDuplicates(builder, duplicates);
    offerLeftovers(builder, leftovers);
    offerDev(builder, dev);
    // Has to run while the builder still holds the registry, since it both adds to it and reads
    // from it.
    apps = offerApps(builder, rawApps());
    registry = builder.takeRegistry();
    registryOrder = builder.takeOrder();

    cleanupPaths = itemPaths(cleanup);
    largePaths = rowPaths(large);
    leftoverPaths = rowPaths(leftovers);
    devPaths = itemPaths(dev);
}

const DemoData& DemoData::shared() {
    static const DemoData data;
    return data;
}

const InstalledApp* DemoData::app(QStringView id) const {
    return firstWithID(apps, id);
}

const DuplicateGroup* DemoData::duplicateGroup(QStringView id) const {
    return firstWithID(duplicates, id);
}

}  // namespace mvcore::preset
