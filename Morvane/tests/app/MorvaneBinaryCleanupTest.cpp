// Cleanups confirmed in the real window: a reviewed cache goes to the
// Trash and into History, a skipped item's long name and its reason are
// shown whole, a damaged preferences file stops the move and says why, and
// Empty Trash deletes only what Morvane moved there.
#include "app/MorvaneBinaryTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "MVCore/view_models/ViewModelText.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"

namespace morvane::binary_test {

// A cleanup confirmed in the window: after a scan of a home holding a pip
// cache, the cleanup screen lists it, chosen for the user at the default
// level; reviewed, the confirmation shows, and "Move to Trash" then Done
// leave the cache in the home's Trash with its record. History then lists
// the cleanup until it is cleared.
TEST_F(MorvaneBinaryTest, AReviewedCacheGoesToTheTrashThroughTheConfirmation) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("trash"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.cleanup"));
    std::optional<Listing> state = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.state"));
    });
    ASSERT_TRUE(state);
    command(QStringLiteral("press live.cleanup.state Scan Selected Folders"));
    std::optional<Listing> listed = waitFor([](const Listing& listing) {
        return std::any_of(listing.rows.begin(), listing.rows.end(),
                           [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
    }, 180);
    ASSERT_TRUE(listed);

    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    std::optional<Listing> confirmation = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.confirm")) &&
               listing.shows(QStringLiteral("live.cleanup.cancel"));
    });
    ASSERT_TRUE(confirmation);
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_cleanup_confirmation.png");
    command(QStringLiteral("grab ") + grab);
    command(QStringLiteral("click live.cleanup.confirm"));
    std::optional<Listing> result =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.done")); });
    ASSERT_TRUE(result);
    command(QStringLiteral("click live.cleanup.done"));
    std::optional<Listing> closed = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.cleanup.done")) && listing.shows(QStringLiteral("live.cleanup"));
    });
    ASSERT_TRUE(closed);

    EXPECT_FALSE(QFileInfo::exists(cache));
    const QString trash = home_ + QStringLiteral("/.local/share/Trash");
    const QStringList moved = QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(moved.size(), 1) << moved.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(moved.front().startsWith(QLatin1String("pip")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + moved.front() + QStringLiteral("/http/wheel.bin")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/") + moved.front() + QStringLiteral(".trashinfo")));

    // History records the cleanup, in the Trash; cleared after its
    // question, it has nothing left.
    command(QStringLiteral("click sidebar.history"));
    std::optional<Listing> history = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.history.detail")) && !listing.rows.empty();
    });
    ASSERT_TRUE(history);
    EXPECT_EQ(history->rows, (std::vector<std::pair<QString, QString>>{
                                 {QStringLiteral("live.history.row"), QStringLiteral("Cleanup")}}));
    EXPECT_TRUE(history->shows(QStringLiteral("live.history.intrash")));
    command(QStringLiteral("click live.history.clear"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.history.confirm")));
    std::optional<Listing> cleared = waitFor([](const Listing& listing) {
        const auto empty = listing.widgets.find(QStringLiteral("live.history.empty"));
        return empty != listing.widgets.end() && empty->second.startsWith(QLatin1String("No history entries"));
    });
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->rows.empty());
    terminate(cleared->pid);
}

namespace {

// The text named `name` and the one named `reason` are both drawn whole,
// each wrapping, as tall as its lines and wholly in sight, and the reason
// lies below the name's last line.
::testing::AssertionResult nameAboveReason(const std::vector<ShownText>& texts, const QString& name,
                                           const QString& reason) {
    const auto find = [&texts](const QString& wanted) {
        return std::find_if(texts.begin(), texts.end(), [&](const ShownText& text) { return text.name == wanted; });
    };
    const auto named = find(name);
    const auto reasoned = find(reason);
    if (named == texts.end() || reasoned == texts.end()) {
        QStringList shown;
        for (const ShownText& text : texts) shown << text.name;
        return ::testing::AssertionFailure() << "not listed among: " << shown.join(QLatin1String(" | ")).toStdString();
    }
    for (const ShownText& text : {*named, *reasoned}) {
        if (!text.wraps || text.frame.height() < text.needed || text.inSight < text.frame.height()) {
            return ::testing::AssertionFailure()
                   << '"' << text.name.toStdString() << "\" wraps " << text.wraps << ", is " << text.frame.height()
                   << " high at width " << text.frame.width() << ", needs " << text.needed << ", " << text.inSight
                   << " in sight";
        }
    }
    if (reasoned->frame.top() <= named->frame.bottom()) {
        return ::testing::AssertionFailure() << "the reason's top " << reasoned->frame.top()
                                             << " is not below the name's bottom " << named->frame.bottom();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// A skipped item whose name has 114 characters and no place to break between
// words: two copies of a photo under ~/Scans, the extra copy reviewed from
// the duplicates, and both folders excluded through the engine's preferences
// while the confirmation waits, so the cleanup leaves the copy in place. The
// cleanup result and then History's detail show the whole name, broken
// inside itself over the lines it needs, with "Excluded by you" below it.
TEST_F(MorvaneBinaryTest, ASkippedItemWithALongNameShowsItsNameAndReasonInTheResultAndInHistory) {
    const QString name = QStringLiteral(
        "IMG20250101WhiteboardPhotoQuarterlyPlanningSessionConferenceRoomB"
        "ExportedFromTheSharedAlbumsHighResolutionCopy.jpg");
    ASSERT_EQ(name.size(), 114);
    const QString scans = home_ + QStringLiteral("/Scans");
    for (const QString& folder : {QStringLiteral("/A"), QStringLiteral("/B")}) {
        ASSERT_TRUE(QDir().mkpath(scans + folder));
        QFile file(scans + folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1'200'000, 'p');
        ASSERT_EQ(file.write(block), block.size());
    }
    saveOnboardedScope(home_, scans);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("long-name"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.widgets.contains(QStringLiteral("live.status")) &&
               listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete");
    }));
    command(QStringLiteral("click sidebar.dups"));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return listing.shows(QStringLiteral("live.dups.selectall")) && listing.shows(QStringLiteral("live.dups.group"));
        },
        180));
    command(QStringLiteral("click live.dups.selectall"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() && group->second.endsWith(QStringLiteral(", 1 selected for removal"));
    }));
    command(QStringLiteral("press live.dups.bottombar Review 1 Item…"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.confirm")); }));

    // Both folders excluded while the confirmation waits, as another window
    // of the program would save them.
    {
        auto storage = preferencesStore();
        ASSERT_TRUE(storage.has_value());
        const auto loaded = storage->load();
        ASSERT_TRUE(loaded.has_value());
        mvengine::Preferences preferences = loaded->preferences;
        for (const QString& folder : {QStringLiteral("/A"), QStringLiteral("/B")}) {
            const auto excluded = mvengine::rememberLocation((scans + folder).toStdString());
            ASSERT_TRUE(excluded.has_value());
            preferences.exclusions.push_back(*excluded);
        }
        ASSERT_TRUE(storage->save(loaded->revision, preferences).has_value());
    }
    command(QStringLiteral("click live.cleanup.confirm"));
    std::optional<Listing> result = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.done")) && listing.shows(QStringLiteral("live.cleanup.issue"));
    });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->widgets.at(QStringLiteral("live.cleanup.issue")).contains(name));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup_long_name.png"), *result));
    const QString resultTexts = probe_ + QStringLiteral("/result-texts.txt");
    ASSERT_TRUE(carryOut(QStringLiteral("texts live.cleanup.issues ") + resultTexts));
    EXPECT_TRUE(nameAboveReason(readTexts(resultTexts), QStringLiteral("Skipped: ") + name,
                                QStringLiteral("Excluded by you")));
    for (const QString& folder : {QStringLiteral("/A/"), QStringLiteral("/B/")})
        EXPECT_TRUE(QFileInfo::exists(scans + folder + name)) << folder.toStdString();

    command(QStringLiteral("click live.cleanup.done"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); }));
    command(QStringLiteral("click sidebar.history"));
    std::optional<Listing> history = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.history.detail")) && !listing.rows.empty();
    });
    ASSERT_TRUE(history);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_history_long_name.png"), *history));
    const QString historyTexts = probe_ + QStringLiteral("/history-texts.txt");
    ASSERT_TRUE(carryOut(QStringLiteral("texts live.history.detail ") + historyTexts));
    EXPECT_TRUE(nameAboveReason(readTexts(historyTexts), name, QStringLiteral("Excluded by you")));
    terminate(history->pid);
}

// Saved exclusions that cannot be read, in the real window: a preferences
// file damaged after the scan gives a review that says why nothing can be
// moved; put right, the review opens, and damaged again before the move,
// the result leaves the cache in place and says that the exclusions could
// not be checked.
TEST_F(MorvaneBinaryTest, ADamagedPreferencesFileGivesACleanupReviewThatSaysWhyNothingCanBeMoved) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;
    const QByteArray damaged("{ not json");

    launch(QStringLiteral("damaged-preferences"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.cleanup"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.state")); }));
    command(QStringLiteral("press live.cleanup.state Scan Selected Folders"));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return std::any_of(listing.rows.begin(), listing.rows.end(),
                               [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
        },
        180));

    QByteArray saved;
    {
        QFile file(preferencesDocument());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        saved = file.readAll();
    }
    ASSERT_TRUE(writePreferences(damaged));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    std::optional<Listing> refused = waitFor([](const Listing& listing) {
        const auto sheet = listing.widgets.find(QStringLiteral("live.cleanup.failed"));
        return listing.shows(QStringLiteral("live.cleanup.failed.done")) && sheet != listing.widgets.end() &&
               sheet->second == QStringLiteral("Your exclusions could not be read");
    });
    ASSERT_TRUE(refused);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup_exclusions_unreadable.png"), *refused));
    command(QStringLiteral("click live.cleanup.failed.done"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.cleanup.failed.done")) &&
               listing.shows(QStringLiteral("live.cleanup.bottombar"));
    }));
    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/http/wheel.bin")));

    ASSERT_TRUE(writePreferences(saved));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.confirm")) &&
               listing.shows(QStringLiteral("live.cleanup.cancel"));
    }));
    ASSERT_TRUE(writePreferences(damaged));
    command(QStringLiteral("click live.cleanup.confirm"));
    std::optional<Listing> result = waitFor([](const Listing& listing) {
        const auto issue = listing.widgets.find(QStringLiteral("live.cleanup.issue"));
        return listing.shows(QStringLiteral("live.cleanup.done")) && issue != listing.widgets.end() &&
               issue->second.contains(QLatin1String("Not cleaned - your exclusions could not be checked"));
    });
    ASSERT_TRUE(result);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_cleanup_exclusions_unchecked.png"), *result));
    command(QStringLiteral("click live.cleanup.done"));
    std::optional<Listing> closed =
        waitFor([](const Listing& listing) { return !listing.shows(QStringLiteral("live.cleanup.done")); });
    ASSERT_TRUE(closed);

    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/http/wheel.bin")));
    EXPECT_TRUE(QDir(home_ + QStringLiteral("/.local/share/Trash/files"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    terminate(closed->pid);
}

namespace {

// The space that the objects at and below `top` take up, each object once,
// leaving out those with a name elsewhere (a hard link): what deleting `top`
// frees.
std::uint64_t freedByDeleting(const QString& top) {
    std::set<std::pair<dev_t, ino_t>> counted;
    std::uint64_t bytes = 0;
    const auto count = [&](const QString& path) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return;
        if (!S_ISDIR(status.st_mode) && status.st_nlink > 1) return;
        if (counted.emplace(status.st_dev, status.st_ino).second) bytes += std::uint64_t(status.st_blocks) * 512;
    };
    count(top);
    QDirIterator below(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (below.hasNext()) count(below.next());
    return bytes;
}

}  // namespace

// After a cleanup in the window, the result's Empty Trash deletes only what
// Morvane moved there: the user's own trashed file and its record stay. A
// file of the cleaned folder that keeps another name outside the Trash is
// said to free nothing, and the total promised and reported is what leaving
// it out frees.
TEST_F(MorvaneBinaryTest, EmptyTrashAfterACleanupDeletesOnlyWhatMorvaneMoved) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    if (HasFatalFailure()) return;
    {
        QFile linked(cache + QStringLiteral("/http/linked.bin"));
        ASSERT_TRUE(linked.open(QIODevice::WriteOnly));
        linked.write(QByteArray(300 * 1024, 'l'));
    }
    const QString outside = home_ + QStringLiteral("/Outside/linked-out");
    ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/Outside")));
    ASSERT_EQ(::link(QFile::encodeName(cache + QStringLiteral("/http/linked.bin")).constData(),
                     QFile::encodeName(outside).constData()),
              0);
    const QString freed = mvcore::ViewModelText::sizeText(freedByDeleting(cache));
    const QString trash = home_ + QStringLiteral("/.local/share/Trash");
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    {
        QFile notes(trash + QStringLiteral("/files/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the user's own\n");
        QFile record(trash + QStringLiteral("/info/notes.txt.trashinfo"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("[Trash Info]\nPath=" + QFile::encodeName(home_) + "/notes.txt\nDeletionDate=2026-12-01T10:00:00\n");
    }
    saveOnboardedScope(home_, home_ + QStringLiteral("/.cache"));
    if (HasFatalFailure()) return;

    launch(QStringLiteral("emptytrash"));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("activate"));
    command(QStringLiteral("click sidebar.cleanup"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.state")); }));
    command(QStringLiteral("press live.cleanup.state Scan Selected Folders"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return std::any_of(listing.rows.begin(), listing.rows.end(),
                           [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
    }, 180));
    command(QStringLiteral("press live.cleanup.bottombar Review 1 Item…"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.cleanup.confirm")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.cleanup.done")) &&
               listing.shows(QStringLiteral("live.cleanup.emptytrash"));
    }));

    command(QStringLiteral("click live.cleanup.emptytrash"));
    std::optional<Listing> confirmation =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.trash.confirm")); });
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->widgets.at(QStringLiteral("live.trash.warning")),
              QStringLiteral("This can’t be undone. Morvane can’t restore permanently deleted items."));
    ASSERT_TRUE(confirmation->shows(QStringLiteral("live.trash.kept.issue")));
    const QString kept = confirmation->widgets.at(QStringLiteral("live.trash.kept.issue"));
    // Said before anything is deleted: what will happen, not an outcome.
    EXPECT_TRUE(kept.startsWith(QStringLiteral("Will be deleted:"))) << kept.toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("Part of this folder is also stored under another name outside the "
                                             "Trash; deleting it frees less")))
        << kept.toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("Frees ") + freed)) << kept.toStdString();
    command(QStringLiteral("click live.trash.confirm"));
    std::optional<Listing> emptied =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.trash.done")); });
    ASSERT_TRUE(emptied);
    const QString stat = emptied->widgets.at(QStringLiteral("live.trash.stat"));
    EXPECT_TRUE(stat.contains(QStringLiteral("Space freed")) && stat.contains(freed)) << stat.toStdString();
    command(QStringLiteral("click live.trash.done"));
    std::optional<Listing> closedTrash = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.trash.done")) && !listing.shows(QStringLiteral("live.cleanup.done"));
    });
    ASSERT_TRUE(closedTrash);
    EXPECT_EQ(QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(QDir(trash + QStringLiteral("/info")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes.txt.trashinfo")});
    EXPECT_EQ(QFileInfo(outside).size(), 300 * 1024);

    terminate(closedTrash->pid);
}

}  // namespace morvane::binary_test
