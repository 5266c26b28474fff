/*
 * Tests the announcer doubles and the caching provider of app icons. The provider asks an
 * availability object before it answers, and a loader only when it holds no icon for the path; the
 * fakes here let a test switch the first and count calls to the second. Because an icon carries
 * the loader's running count, its value shows whether it was cached or loaded again.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

#include "MVCore/foundation/AccessibilityAnnouncer.h"
#include "MVCore/foundation/AppIcons.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TEST(AnnouncerTest, MockKeepsEveryMessageInOrderAndSilentSaysNothing) {
    MockAnnouncer mock(true);
    mock.announce("Excluded Caches");
    mock.announce("Excluded Caches");
    mock.announce("Scan finished");
    EXPECT_TRUE(mock.isScreenReaderActive());
    EXPECT_EQ(mock.announcements(), (QStringList{"Excluded Caches", "Excluded Caches", "Scan finished"}));

    SilentAnnouncer silent;
    silent.announce("anything");
    EXPECT_FALSE(silent.isScreenReaderActive());
}

class SwitchableAvailability final : public AppIconBundleAvailability {
public:
    bool isAvailable(const QString& path) const override { return !unavailable.contains(path); }
    QSet<QString> unavailable;
};

class CountingLoader final : public AppIconLoading {
public:
    AppIcon loadIcon(const QString& path) const override {
        // Raised before the icon is built, so the first load ends in "icon 1".
        ++loads;
        return QVariant(path + " icon " + QString::number(loads));
    }
    mutable int loads = 0;
};

TEST(AppIconProviderTest, CachesAvailableIconsAndDropsThemWhenTheBundleGoes) {
    auto availability = std::make_shared<SwitchableAvailability>();
    auto loader = std::make_shared<CountingLoader>();
    WorkspaceAppIconProvider provider(availability, loader);

    EXPECT_EQ(provider.iconForBundleAt("/Applications/Editor.app"), AppIcon("/Applications/Editor.app icon 1"));
    EXPECT_EQ(provider.iconForBundleAt("/Applications/Editor.app"), AppIcon("/Applications/Editor.app icon 1"));
    EXPECT_EQ(loader->loads, 1);

    // The icon is cached by now, so the nullopt shows that availability is asked for cached paths
    // too. "icon 2" afterwards shows that the entry was dropped, not just hidden.
    availability->unavailable.insert("/Applications/Editor.app");
    EXPECT_EQ(provider.iconForBundleAt("/Applications/Editor.app"), std::nullopt);
    availability->unavailable.clear();
    EXPECT_EQ(provider.iconForBundleAt("/Applications/Editor.app"), AppIcon("/Applications/Editor.app icon 2"))
        << "loaded afresh";

    // The cache stays bounded.
    for (int i = 0; i < WorkspaceAppIconProvider::cacheLimit + 10; ++i) {
        provider.iconForBundleAt(QString("/Applications/App%1.app").arg(i));
    }
    const int before = loader->loads;
    // App0 was the first of cacheLimit + 10 new paths, so it can't still be held.
    provider.iconForBundleAt("/Applications/App0.app");
    EXPECT_EQ(loader->loads, before + 1) << "the oldest entries were evicted";
}

TEST(AppIconProviderTest, TheEngineOffersIconsOnlyForBundleFolders) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir("Editor.app"));
    EngineAppIconAvailability engine;
    EXPECT_TRUE(engine.isAvailable(folder.filePath("Editor.app")));
    EXPECT_FALSE(engine.isAvailable(folder.filePath("Missing.app")));
    EXPECT_FALSE(engine.isAvailable("Editor.app"));

    // With a null availability the missing folder is still refused, and not by the loader, which
    // accepts any path.
    WorkspaceAppIconProvider provider(nullptr, std::make_shared<CountingLoader>());
    EXPECT_TRUE(provider.iconForBundleAt(folder.filePath("Editor.app")).has_value());
    EXPECT_FALSE(provider.iconForBundleAt(folder.filePath("Missing.app")).has_value());
}

}  // namespace
}  // namespace mvcore
