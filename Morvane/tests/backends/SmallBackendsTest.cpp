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

// What the accessibility layer is handed: each event with its source's name
// and role as they are when the event is posted.
struct Heard {
    QAccessible::Event type;
    QString name;
    QAccessible::Role role;
    QAccessible::Id source;
};

// The desktop's accessibility bridge drops an alert; a name change and a show
// of a notification reach the bus (see the bus test beside this one).
TEST(SystemAnnouncerTest, RenamesAndShowsItsLiveRegionWhetherOrNotAScreenReaderRuns) {
    std::vector<Heard> heardEvents;
    {
        SystemAnnouncer announcer([&heardEvents](QAccessibleEvent* event) {
            QAccessibleInterface* source = event->accessibleInterface();
            ASSERT_NE(source, nullptr);
            heardEvents.push_back({event->type(), source->text(QAccessible::Name), source->role(),
                                   QAccessible::uniqueId(source)});
        });
        EXPECT_FALSE(announcer.isScreenReaderActive()) << "none runs on the offscreen platform";
        announcer.announce("Excluded Caches");
        announcer.announce("Excluded Caches");
        announcer.announce("Scan finished");
    }

    ASSERT_EQ(heardEvents.size(), 6u);
    const QAccessible::Id region = heardEvents.front().source;
    EXPECT_NE(region, 0u);
    const std::vector<Heard> expected{
        {QAccessible::NameChanged, "Excluded Caches", QAccessible::Notification, region},
        {QAccessible::ObjectShow, "Excluded Caches", QAccessible::Notification, region},
        {QAccessible::NameChanged, "Excluded Caches", QAccessible::Notification, region},
        {QAccessible::ObjectShow, "Excluded Caches", QAccessible::Notification, region},
        {QAccessible::NameChanged, "Scan finished", QAccessible::Notification, region},
        {QAccessible::ObjectShow, "Scan finished", QAccessible::Notification, region},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(heardEvents[i].type, expected[i].type) << "event " << i;
        EXPECT_EQ(heardEvents[i].name, expected[i].name) << "event " << i;
        EXPECT_EQ(heardEvents[i].role, expected[i].role) << "event " << i;
        EXPECT_EQ(heardEvents[i].source, expected[i].source) << "event " << i << ": one live region";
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
