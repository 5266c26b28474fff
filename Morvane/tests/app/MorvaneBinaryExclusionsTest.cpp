// Exclusions made in the real window, from the treemap: the scan and its
// map stay, the folder leaves every section and their badges at once, no
// review moves what it holds, and the duplicates' totals are those of what
// is left, also after a restart; a folder replaced by a pipe or a socket is
// refused alone.
#include "app/MorvaneBinaryTestSupport.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "preferences/PreferencesTestSupport.h"

namespace morvane::binary_test {

namespace {

// The entries that came and went below a folder while it was watched, in
// order ("+ path" made or moved in, "- path" removed or moved out): what a
// scan of that folder may have found listed and then missing. Folders made
// while watching are watched too; the events are read as the test's event
// loop turns.
class FolderChurn {
public:
    explicit FolderChurn(const QString& root) : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (descriptor_ < 0) return;
        watch(root);
        QDirIterator folders(root, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (folders.hasNext()) watch(folders.next());
        notifier_.emplace(descriptor_, QSocketNotifier::Read);
        QObject::connect(&*notifier_, &QSocketNotifier::activated, [this] { read(); });
    }
    FolderChurn(const FolderChurn&) = delete;
    FolderChurn& operator=(const FolderChurn&) = delete;
    ~FolderChurn() {
        notifier_.reset();
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    QStringList entries() {
        read();
        return entries_;
    }

private:
    void watch(const QString& folder) {
        const int watched = ::inotify_add_watch(descriptor_, QFile::encodeName(folder).constData(),
                                                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
        if (watched >= 0) folders_[watched] = folder;
    }

    void read() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
            if (length <= 0) return;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto folder = folders_.find(event->wd);
                if (folder == folders_.end() || event->len == 0) continue;
                const QString path = folder->second + QLatin1Char('/') + QFile::decodeName(event->name);
                const bool came = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                entries_.append((came ? QStringLiteral("+ ") : QStringLiteral("- ")) + path);
                if (came && (event->mask & IN_ISDIR) != 0) watch(path);
            }
        }
    }

    int descriptor_;
    std::map<int, QString> folders_;
    std::optional<QSocketNotifier> notifier_;
    QStringList entries_;
};

// What a scan that is not complete skipped, as the analysis screen says it:
// its status, coverage and the sentence of each reason.
QString skippedAsShown(const Listing& listing) {
    QStringList lines;
    for (const auto& [identifier, name] : listing.widgets) {
        if (identifier == QLatin1String("live.status") || identifier == QLatin1String("live.coverage") ||
            identifier.startsWith(QLatin1String("live.issue.")) || identifier == QLatin1String("live.skipped.summary"))
            lines.append(identifier + QStringLiteral(": ") + name);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// In the real window, "Exclude from Scans" in the treemap's inspector keeps
// the scan: the folder's row leaves the results at once, its tile reads
// "Excluded from scans", the undo notice shows, and the sections' badges
// stay as they were (nothing of theirs was in the folder).
TEST_F(MorvaneBinaryTest, ExcludingAFolderFromTheTreemapKeepsTheScanAndShowsTheUndoNotice) {
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("/Photos/beach.jpg"), 384 * 1024},
                                      std::pair{QStringLiteral("/Photos/dunes.jpg"), 192 * 1024},
                                      std::pair{QStringLiteral("/Music/song.flac"), 256 * 1024},
                                      std::pair{QStringLiteral("/.cache/pip/http/wheel.bin"), 200 * 1024},
                                      std::pair{QStringLiteral("/project/build/app.o"), 64 * 1024},
                                      std::pair{QStringLiteral("/Documents/one/copy.bin"), 2'000'000},
                                      std::pair{QStringLiteral("/Documents/two/copy.bin"), 2'000'000}}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home_ + name).path()));
        QFile file(home_ + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'p'));
    }
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("exclude"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    FolderChurn churn(home_);
    command(QStringLiteral("click live.scan"));
    // The scan has ended when its status is no longer that of a scan to come
    // or under way; anything but complete says what it skipped and which
    // entries of the scanned home came and went meanwhile.
    std::optional<Listing> ended = waitFor(
        [](const Listing& listing) {
            const auto status = listing.widgets.find(QStringLiteral("live.status"));
            return status != listing.widgets.end() && (status->second == QLatin1String("Scan complete") ||
                                                       status->second.startsWith(QLatin1String("Partial scan")) ||
                                                       status->second.startsWith(QLatin1String("Scan ")));
        },
        180);
    ASSERT_TRUE(ended);
    ASSERT_EQ(ended->widgets.at(QStringLiteral("live.status")).toStdString(), "Scan complete")
        << skippedAsShown(*ended).toStdString() << "\nentries that came and went in the home meanwhile:\n"
        << churn.entries().join(QLatin1Char('\n')).toStdString();
    // The scan, its map and its sections, each with its badge.
    std::optional<Listing> scanned = waitFor(
        [](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   listing.values.contains(QStringLiteral("sidebar.cleanup")) &&
                   hasRowNamed(listing, QStringLiteral("Photos"));
        },
        180);
    ASSERT_TRUE(scanned);
    EXPECT_FALSE(scanned->shows(QStringLiteral("live.treemap.error")));
    const std::map<std::string, std::string> badges = sectionBadges(*scanned);

    // Into the scanned home, then "Photos" is chosen and excluded.
    command(QStringLiteral("choose live.treemap.map ") + home_);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    command(QStringLiteral("choose live.treemap.map Photos"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.exclude")));
    std::optional<Listing> excluded = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.excluded")) &&
               listing.shows(QStringLiteral("live.exclusion.text"));
    });
    ASSERT_TRUE(excluded);
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_exclusion.png");
    command(QStringLiteral("grab ") + grab);

    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.status")), QStringLiteral("Scan complete"));
    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.treemap.excluded")), QStringLiteral("Excluded from scans"));
    EXPECT_FALSE(excluded->shows(QStringLiteral("live.treemap.exclude")));
    EXPECT_TRUE(excluded->shows(QStringLiteral("live.treemap.map"))) << "the map stays";
    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.exclusion.text")),
              QStringLiteral("\u201CPhotos\u201D is excluded, Added from Disk Analysis. It won\u2019t be scanned, "
                             "counted or suggested for removal."));
    EXPECT_TRUE(excluded->shows(QStringLiteral("live.exclusion.undo")));
    EXPECT_FALSE(excluded->rows.empty()) << "the results stay";
    EXPECT_FALSE(hasRowNamed(*excluded, QStringLiteral("Photos"))) << "the excluded folder left them";
    EXPECT_TRUE(hasRowNamed(*excluded, QStringLiteral("Music")));
    EXPECT_EQ(sectionBadges(*excluded), badges);
    const int commands = excluded->done + 1;
    ASSERT_TRUE(waitFor([commands](const Listing& listing) { return listing.done >= commands; }));
    terminate(excluded->pid);

    // The exclusion was saved.
    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->load();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->preferences.exclusions.size(), 1u);
    EXPECT_EQ(saved->preferences.exclusions.front().path, (home_ + QStringLiteral("/Photos")).toStdString());
}

// In the real window, a folder holding a cache, a copy of a duplicate pair
// and a large file is excluded from the treemap ("Exclude from Scans"): from
// that moment the cleanup, duplicates and large files sections, their badges
// too, leave out everything inside it; undo brings it all back. Excluded
// again, the reviews of the cleanup and of the duplicates move only what lies
// outside the folder, and everything inside it stays where it was.
TEST_F(MorvaneBinaryTest, AnExcludedFolderLeavesEverySectionAndNoReviewMovesWhatItHolds) {
    const auto write = [this](const QString& relative, char fill, int megabytes, int kilobytes = 0) {
        const QString path = home_ + relative;
        if (!QDir().mkpath(QFileInfo(path).path())) return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(1'000'000, fill);
        for (int count = 0; count < megabytes; ++count) {
            if (file.write(block) != block.size()) return false;
        }
        return file.write(QByteArray(kilobytes * 1024, fill)) == kilobytes * 1024;
    };
    // Inside the folder to exclude: a cache, one copy of a pair, a large file.
    ASSERT_TRUE(write(QStringLiteral("/.cache/pip/http/wheel.bin"), 'w', 0, 200));
    ASSERT_TRUE(write(QStringLiteral("/.cache/blobs/copy.bin"), 'c', 2));
    ASSERT_TRUE(write(QStringLiteral("/.cache/blobs/huge.bin"), 'h', 60));
    // Outside it: the pair's other copy, another pair, a cache, a large file
    // (not in "Documents", which the searches leave alone as user data).
    ASSERT_TRUE(write(QStringLiteral("/Stuff/one/copy.bin"), 'c', 2));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/two/song.bin"), 's', 2));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/three/song.bin"), 's', 2));
    ASSERT_TRUE(write(QStringLiteral("/Library/Caches/typescript/data.bin"), 'o', 0, 100));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/film.bin"), 'f', 60));
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("exclude-sections"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    const auto badge = [](const Listing& listing, const char* section) {
        const auto value = listing.values.find(QString::fromLatin1(section));
        return value == listing.values.end() ? QString() : value->second;
    };
    std::optional<Listing> scanned = waitFor(
        [&](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   badge(listing, "sidebar.dups") == QLatin1String("2") &&
                   badge(listing, "sidebar.large") == QLatin1String("2") &&
                   !badge(listing, "sidebar.cleanup").isEmpty();
        },
        180);
    ASSERT_TRUE(scanned);
    const std::map<std::string, std::string> before = sectionBadges(*scanned);
    // The cache in ".cache" and the one outside it.
    EXPECT_EQ(badge(*scanned, "sidebar.cleanup"), QStringLiteral("2"));

    // The badges once ".cache" is excluded: one of each is left.
    std::map<std::string, std::string> after = before;
    after["sidebar.cleanup"] = "1";
    after["sidebar.dups"] = "1";
    after["sidebar.large"] = "1";
    const auto excludeCache = [&] {
        command(QStringLiteral("click live.treemap.exclude"));
        return waitFor([&](const Listing& listing) {
            return listing.shows(QStringLiteral("live.treemap.excluded")) &&
                   listing.shows(QStringLiteral("live.exclusion.undo")) && sectionBadges(listing) == after;
        });
    };
    command(QStringLiteral("choose live.treemap.map ") + home_);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    command(QStringLiteral("choose live.treemap.map .cache"));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.exclude")); }));
    std::optional<Listing> excluded = excludeCache();
    ASSERT_TRUE(excluded) << "every section's badge follows the exclusion at once";
    EXPECT_EQ(excluded->widgets.at(QStringLiteral("live.status")), QStringLiteral("Scan complete"));

    // Undo, while its notice shows, brings every section back.
    command(QStringLiteral("click live.exclusion.undo"));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.exclude")) && sectionBadges(listing) == before;
    }));

    // Excluded again, for good.
    ASSERT_TRUE(excludeCache());

    // The cleanup lists the cache outside only, and its review moves only it.
    command(QStringLiteral("click sidebar.cleanup"));
    std::optional<Listing> cleanup = waitFor([](const Listing& listing) {
        return hasRowNamed(listing, QStringLiteral("typescript")) &&
               listing.shows(QStringLiteral("live.cleanup.bottombar"));
    });
    ASSERT_TRUE(cleanup);
    EXPECT_FALSE(hasRowNamed(*cleanup, QStringLiteral("pip")));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.confirm")));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.done")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); }));
    EXPECT_FALSE(QFileInfo::exists(home_ + QStringLiteral("/Library/Caches/typescript")));

    // The duplicates keep the pair outside only; selecting every extra copy
    // and reviewing moves one of its copies, nothing of the folder.
    command(QStringLiteral("click sidebar.dups"));
    std::optional<Listing> duplicates = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.dups.selectall")) && listing.shows(QStringLiteral("live.dups.group"));
    });
    ASSERT_TRUE(duplicates);
    EXPECT_TRUE(duplicates->widgets.at(QStringLiteral("live.dups.group")).startsWith(QStringLiteral("song.bin, 2 copies")));
    EXPECT_FALSE(hasRowNamed(*duplicates, QStringLiteral("copy.bin")));
    command(QStringLiteral("click live.dups.selectall"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() && group->second.endsWith(QStringLiteral(", 1 selected for removal"));
    }));
    command(QStringLiteral("press live.dups.bottombar Review 1 Item…"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.confirm")));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.done")));
    std::optional<Listing> done =
        waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); });
    ASSERT_TRUE(done);
    EXPECT_NE(QFileInfo::exists(home_ + QStringLiteral("/Stuff/two/song.bin")),
              QFileInfo::exists(home_ + QStringLiteral("/Stuff/three/song.bin")))
        << "one copy of the pair outside moved";

    for (const QString& inside : {QStringLiteral("/.cache/pip/http/wheel.bin"), QStringLiteral("/.cache/blobs/copy.bin"),
                                  QStringLiteral("/.cache/blobs/huge.bin"), QStringLiteral("/Stuff/one/copy.bin")}) {
        EXPECT_TRUE(QFileInfo::exists(home_ + inside)) << inside.toStdString();
    }
    const QStringList trashed = QDir(home_ + QStringLiteral("/.local/share/Trash/files"))
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(trashed.size(), 2) << trashed.join(QLatin1Char(' ')).toStdString();
    terminate(done->pid);
}

// In the real window, a folder holding two whole duplicate pairs is
// excluded from the treemap: the duplicates screen's header and the
// overview's duplicates row then read the total of the pair left outside
// it, never zero. Started again on the same home, the program shows the
// last scan restored, and its duplicates leave the excluded pairs out too.
TEST_F(MorvaneBinaryTest, ExcludingWholeDuplicateGroupsLeavesTheTotalOfTheRestAlsoAfterARestart) {
    const auto write = [this](const QString& relative, char fill, int bytes) {
        const QString path = home_ + relative;
        if (!QDir().mkpath(QFileInfo(path).path())) return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, fill)) == bytes;
    };
    // Two pairs of 1.5 MB inside "Pictures", one of 1.2 MB outside it.
    for (const QString& folder : {QStringLiteral("/Pictures/Trip"), QStringLiteral("/Pictures/Backup")}) {
        ASSERT_TRUE(write(folder + QStringLiteral("/beach.bin"), 'b', 1'500'000));
        ASSERT_TRUE(write(folder + QStringLiteral("/dunes.bin"), 'd', 1'500'000));
    }
    ASSERT_TRUE(write(QStringLiteral("/Stuff/one/notes.bin"), 'n', 1'200'000));
    ASSERT_TRUE(write(QStringLiteral("/Stuff/two/notes.bin"), 'n', 1'200'000));
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("dups-total"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    const auto badge = [](const Listing& listing, const char* section) {
        const auto value = listing.values.find(QString::fromLatin1(section));
        return value == listing.values.end() ? QString() : value->second;
    };
    ASSERT_TRUE(waitFor(
        [&](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   badge(listing, "sidebar.dups") == QLatin1String("3");
        },
        180));

    // "Pictures" is chosen in the map and excluded.
    command(QStringLiteral("choose live.treemap.map ") + home_);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    command(QStringLiteral("choose live.treemap.map Pictures"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.exclude")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.excluded")) && badge(listing, "sidebar.dups") == QLatin1String("1");
    }));

    const QString header = QStringLiteral("1 group \u00b7 up to 1.2 MB in extra copies");
    command(QStringLiteral("click sidebar.dups"));
    std::optional<Listing> duplicates = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.dups.subtitle")) && listing.shows(QStringLiteral("live.dups.group"));
    });
    ASSERT_TRUE(duplicates);
    EXPECT_EQ(duplicates->widgets.at(QStringLiteral("live.dups.subtitle")).toStdString(), header.toStdString());
    EXPECT_TRUE(duplicates->widgets.at(QStringLiteral("live.dups.group")).startsWith(QStringLiteral("notes.bin, 2 copies")));
    EXPECT_TRUE(duplicates->widgets.at(QStringLiteral("live.dups.group")).contains(QStringLiteral("Frees up to 1.2 MB")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_dups_excluded.png"), *duplicates));

    command(QStringLiteral("click sidebar.overview"));
    std::optional<Listing> overview = waitFor(
        [](const Listing& listing) { return listing.shows(QStringLiteral("live.overview.section.dups")); });
    ASSERT_TRUE(overview);
    EXPECT_TRUE(overview->widgets.at(QStringLiteral("live.overview.section.dups"))
                    .contains(QStringLiteral("Found: Up to 1.2 MB, 1 group")))
        << overview->widgets.at(QStringLiteral("live.overview.section.dups")).toStdString();
    terminate(overview->pid);

    // Started again: the last scan is restored, without the excluded pairs.
    launch(QStringLiteral("dups-total-restored"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.dups"));
    std::optional<Listing> restored = waitFor(
        [](const Listing& listing) { return listing.shows(QStringLiteral("live.dups.restored.headline")); });
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->widgets.at(QStringLiteral("live.dups.restored.headline")).toStdString(), "1 group, 1.2 MB");
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_dups_restored.png"), *restored));
    terminate(restored->pid);
}

// As an ordinary user, a folder of the scan replaced by a named pipe, then
// another replaced by a socket, each before "Exclude from Scans" in the
// treemap's inspector: each exclusion is refused alone, Disk Analysis says
// that only folders and files can be excluded (not that the name can't be
// kept), the scan and its map stay, no undo notice shows, Settings show the
// reason under "Add Exclusion…", and nothing is saved.
TEST_F(MorvaneBinaryTest, AFolderReplacedByAPipeOrASocketIsRefusedAloneAsAnExclusionFromTheTreemap) {
    const QString root = home_ + QStringLiteral("/Scanned");
    for (const char* name : {"/Photos/beach.jpg", "/Music/song.flac", "/Documents/notes.txt"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root + QLatin1String(name)).path()));
        writeFile(root + QLatin1String(name), 128 * 1024);
    }
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;
    const QString why =
        QStringLiteral("This is neither a folder nor a file. Only folders and files can be excluded.");
    runAsAnOrdinaryUser();

    launch(QStringLiteral("special_treemap_exclusion"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    std::optional<Listing> scanned = scanOnAnalysis();
    ASSERT_TRUE(scanned);
    scanned = waitFor([](const Listing& listing) {
        return showsCompletedScan(listing) && listing.shows(QStringLiteral("live.treemap.map"));
    });
    ASSERT_TRUE(scanned);
    ASSERT_TRUE(lastScanSaved()) << "the scan's time is saved";
    const auto rows = scanned->rows;
    command(QStringLiteral("choose live.treemap.map ") + QFileInfo(root).canonicalFilePath());
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));

    const std::pair<QString, bool (*)(const QString&)> replacements[] = {
        {QStringLiteral("Photos"), &mvcore::testing::makePipe},
        {QStringLiteral("Music"), &mvcore::testing::makeSocket}};
    for (const auto& [name, replace] : replacements) {
        SCOPED_TRACE(name.toStdString());
        command(QStringLiteral("choose live.treemap.map ") + name);
        ASSERT_TRUE(waitFor(
            [](const Listing& listing) { return listing.enables(QStringLiteral("live.treemap.exclude")); }));
        const QString folder = root + QLatin1Char('/') + name;
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(replace(folder));
        ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.treemap.exclude")));
        std::optional<Listing> refused = waitFor([&](const Listing& listing) {
            const auto error = listing.widgets.find(QStringLiteral("live.error"));
            return error != listing.widgets.end() && error->second == why &&
                   listing.enables(QStringLiteral("live.treemap.exclude"));
        });
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->shows(QStringLiteral("live.exclusion.text"))) << "no undo notice";
        EXPECT_FALSE(refused->shows(QStringLiteral("live.treemap.excluded")));
        EXPECT_TRUE(refused->shows(QStringLiteral("live.treemap.map"))) << "the map stays";
        EXPECT_EQ(refused->rows, rows) << "the results stay";
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_special_treemap_exclusion_%1.png").arg(name.toLower()), *refused));
    }

    command(QStringLiteral("click sidebar.settings"));
    std::optional<Listing> settings = waitFor([&](const Listing& listing) {
        const auto refusal = listing.widgets.find(QStringLiteral("live-settings-location-refusal"));
        return refusal != listing.widgets.end() && refusal->second == why &&
               listing.shows(QStringLiteral("live-settings-ready"));
    });
    ASSERT_TRUE(settings) << "Settings say why under Add Exclusion";
    EXPECT_FALSE(settings->shows(QStringLiteral("live-settings-error"))) << "Settings need no attention";
    terminate(settings->pid);

    takeHomeBack();
    expectOnlyRootSaved(root);
}

}  // namespace morvane::binary_test
