/*
 * Checks how the capacity provider combines a mount table, volume labels and block-device entries
 * into one description of the volume that holds a path. Most tests build a fixture in a temporary
 * folder, take a provider whose sources point into it and whose measured size is fixed, then
 * compare what capacity() returns. The device number ties the sources together: the same
 * major:minor pair appears in the mount table, on a label node and as a link name. The last test
 * uses the provider's default sources instead, so it depends on the machine it runs on.
 */
#include "Morvane/backends/URLVolumeCapacityProvider.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Size = URLVolumeCapacityProvider::FileSystemSize;

// A fixture of the system's descriptions: a mount table, a label folder and
// the block-device folder, with "/" on partition 8:1 of a built-in disk.
class VolumeFixture {
public:
    VolumeFixture() {
        // Some rows carry an optional field such as shared:1 and others do not, so the file system
        // type has to be found from the lone dash, not by counting columns. The \040 is an octal
        // escape for a space in the mount point.
        write(QStringLiteral("mountinfo"),
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "23 22 0:21 / /proc rw - proc proc rw\n"
              "30 22 8:17 / /home rw shared:2 - xfs /dev/sdb1 rw\n"
              "31 22 0:40 / /mnt/with\\040space rw - btrfs /dev/sdc rw\n");
        QDir(path()).mkpath(QStringLiteral("labels"));
        QDir(path()).mkpath(QStringLiteral("devices/sda/sda1"));
        QDir(path()).mkpath(QStringLiteral("devices/sdb/sdb1"));
        QDir(path()).mkpath(QStringLiteral("dev-block"));
        write(QStringLiteral("devices/sda/sda1/partition"), "1\n");
        // The removable flag belongs to the disk, one level above the folder that holds the
        // partition file.
        write(QStringLiteral("devices/sda/removable"), "0\n");
        write(QStringLiteral("devices/sdb/sdb1/partition"), "1\n");
        write(QStringLiteral("devices/sdb/removable"), "1\n");
        // The target is relative to dev-block, where the link lies, not to the working directory.
        // No link is made for 0:40, which leaves that mount without a device.
        QFile::link(QStringLiteral("../devices/sda/sda1"), path() + QStringLiteral("/dev-block/8:1"));
        QFile::link(QStringLiteral("../devices/sdb/sdb1"), path() + QStringLiteral("/dev-block/8:17"));
    }

    QString path() const { return folder_.path(); }

    // A device node for a label; false when this account may not make one.
    bool label(const QString& escapedName, unsigned major, unsigned minor) {
        const QByteArray node = QFile::encodeName(path() + QStringLiteral("/labels/") + escapedName);
        // The node only records a device number, so no such device has to exist.
        return ::mknod(node.constData(), S_IFBLK | 0600, makedev(major, minor)) == 0;
    }

    URLVolumeCapacityProvider provider(const QString& root, std::optional<Size> size) const {
        URLVolumeCapacityProvider::Sources sources;
        sources.mountInfo = path() + QStringLiteral("/mountinfo");
        sources.labelFolder = path() + QStringLiteral("/labels");
        sources.deviceFolder = path() + QStringLiteral("/dev-block");
        // The path is ignored: every root gets the same figures, and an empty size stands for a
        // measurement that gave nothing.
        sources.measure = [size](const QString&) { return size; };
        return URLVolumeCapacityProvider(root, sources);
    }

private:
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path() + QLatin1Char('/') + name);
        // A failed assertion returns from this helper only; the constructor carries on with its
        // next statement.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder_;
};

TEST(URLVolumeCapacityProvider, DescribesTheVolumeHoldingTheRoot) {
    VolumeFixture fixture;
    if (!fixture.label(QStringLiteral("Data\\x20Disk"), 8, 1) || !fixture.label(QStringLiteral("Homes"), 8, 17)) {
        GTEST_SKIP() << "device nodes cannot be made here (needs root)";
    }
    const auto root = fixture.provider(QStringLiteral("/"), Size{1000, 400}).capacity();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), QStringLiteral("Data Disk"));
    EXPECT_EQ(root->formatDescription(), QStringLiteral("ext4"));
    EXPECT_EQ(root->isInternal(), true);
    EXPECT_EQ(root->totalBytes(), 1000u);
    EXPECT_EQ(root->availableBytes(), 400u);

    // A separate "/home" is its own volume, on a removable disk.
    const auto home = fixture.provider(QStringLiteral("/home/u1/"), Size{1000, 400}).capacity();
    ASSERT_TRUE(home);
    // Both "/" and "/home" contain this path; the deeper mount point wins.
    EXPECT_EQ(home->name(), QStringLiteral("Homes"));
    EXPECT_EQ(home->formatDescription(), QStringLiteral("xfs"));
    EXPECT_EQ(home->isInternal(), false);
    // "/homework" lies on "/", not below "/home".
    EXPECT_EQ(fixture.provider(QStringLiteral("/homework"), Size{1000, 400}).capacity()->name(),
              QStringLiteral("Data Disk"));
}

TEST(URLVolumeCapacityProvider, NamesAnUnlabelledVolumeStartupDiskAndLeavesUnknownsOut) {
    VolumeFixture fixture;
    // No label, no block device behind it (a btrfs subvolume's 0:40), and a
    // mount point written with an escaped space.
    const auto capacity = fixture.provider(QStringLiteral("/mnt/with space/x"), Size{1000, 10}).capacity();
    ASSERT_TRUE(capacity);
    EXPECT_EQ(capacity->name(), QStringLiteral("Startup disk"));
    // Getting btrfs shows that the escaped mount point was decoded, since otherwise the path would
    // fall to "/" and give ext4.
    EXPECT_EQ(capacity->formatDescription(), QStringLiteral("btrfs"));
    // Unknown is kept apart from false, which would claim an external disk.
    EXPECT_EQ(capacity->isInternal(), std::nullopt);
}

TEST(URLVolumeCapacityProvider, KeepsTheAvailableFigureWithinTheTotal) {
    VolumeFixture fixture;
    struct Case {
        std::optional<Size> size;
        std::optional<std::uint64_t> available;  // nothing: no capacity at all
    };
    // An available figure of 1500 is cut to the total of 1000 and -5 is raised to 0, while a total
    // of 0 gives no capacity even with 10 available.
    const Case cases[] = {
        {Size{1000, 1500}, 1000},
        {Size{1000, -5}, 0},
        {Size{1000, 0}, 0},
        {Size{0, 10}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto capacity = fixture.provider(QStringLiteral("/"), c.size).capacity();
        // Stops the test on a mismatch, so c.available holds a value whenever the branch below
        // reads it.
        ASSERT_EQ(capacity.has_value(), c.available.has_value());
        if (capacity) {
            EXPECT_EQ(capacity->availableBytes(), *c.available);
        }
    }
}

TEST(URLVolumeCapacityProvider, ReadsThisMachinesRoot) {
    const auto capacity = URLVolumeCapacityProvider(QStringLiteral("/")).capacity();
    ASSERT_TRUE(capacity);
    // Real sizes vary, so only relations between the figures are checked.
    EXPECT_GT(capacity->totalBytes(), 0u);
    EXPECT_LE(capacity->availableBytes(), capacity->totalBytes());
    EXPECT_FALSE(capacity->name().isEmpty());
}

}  // namespace
}  // namespace morvane
