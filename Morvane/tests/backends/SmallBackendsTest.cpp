#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QIcon>
#include <QTemporaryDir>

#include <vector>

#include "Morvane/backends/AppIconLoader.h"
#include "Morvane/backends/SystemAnnouncer.h"
#include "QtPrinting.h"

namespace morvane {
namespace {

TEST(SystemAnnouncerTest, PostsAnAlertCarryingTheMessageWhetherOrNotAScreenReaderRuns) {
    struct Heard {
        QAccessible::Event type;
        QString name;
        QAccessible::Role role;
    };
    std::vector<Heard> heard;
    {
        SystemAnnouncer announcer([&heard](QAccessibleEvent* event) {
            QAccessibleInterface* source = event->accessibleInterface();
            ASSERT_NE(source, nullptr);
            heard.push_back({event->type(), source->text(QAccessible::Name), source->role()});
        });
        EXPECT_FALSE(announcer.isScreenReaderActive()) << "none runs on the offscreen platform";
        announcer.announce("Excluded Caches");
        announcer.announce("Excluded Caches");
    }
    ASSERT_EQ(heard.size(), 2u);
    for (const Heard& event : heard) {
        EXPECT_EQ(event.type, QAccessible::Alert);
        EXPECT_EQ(event.name, "Excluded Caches");
        EXPECT_EQ(event.role, QAccessible::AlertMessage);
    }

    // Through the platform's own layer, which drops what no one listens to.
    SystemAnnouncer platform;
    platform.announce("Scan finished");
}

TEST(AppIconLoaderTest, TheSharedProviderGivesTheDesktopIconOfAnAvailableBundle) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir("Editor.app"));
    const std::optional<mvcore::AppIcon> icon = sharedAppIconProvider().iconForBundleAt(folder.filePath("Editor.app"));
    ASSERT_TRUE(icon.has_value());
    EXPECT_TRUE(icon->canConvert<QIcon>());
    EXPECT_FALSE(sharedAppIconProvider().iconForBundleAt(folder.filePath("Missing.app")).has_value());
}

}  // namespace
}  // namespace morvane
