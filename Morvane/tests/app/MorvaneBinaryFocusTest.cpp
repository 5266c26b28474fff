// The keyboard alone in the real window: focus comes back when a sheet or
// the picker closes, a control that goes while focused hands the focus on
// within its area, a scan that ends while another window is active leaves
// it on Scan, and parts built anew keep it.
#include "app/MorvaneBinaryTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace morvane::binary_test {

// A keyboard user in the real window: Tab reaches the review button of the
// cleanup screen's bar, Space opens the confirmation, and when it closes,
// by Escape or by its Cancel button, focus is on the review button again,
// so Space opens it once more.
TEST_F(MorvaneBinaryTest, FocusComesBackToTheReviewButtonWhenItsConfirmationCloses) {
    const QString cache = home_ + QStringLiteral("/.cache/pip");
    writePipCache(home_);
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus"));
    ASSERT_TRUE(waitFor(showsShell));
    const auto run = [&](const QString& line) { return carriedOut(line); };
    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(run(QStringLiteral("click sidebar.cleanup")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.state")); }));
    ASSERT_TRUE(run(QStringLiteral("press live.cleanup.state Scan Selected Folders")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return std::any_of(listing.rows.begin(), listing.rows.end(),
                               [](const auto& row) { return row.second.contains(QLatin1String("pip")); });
        },
        180));
    // The user caches are ticked for the review from the start.
    const QString review = QStringLiteral("Review 1 Item…");
    const auto focusIsReview = [&](const Listing& listing) {
        return listing.focus && listing.focus->second == review;
    };
    ASSERT_TRUE(pressUntil(QStringLiteral("Tab"), focusIsReview)) << "Tab never reached the review button";

    for (const QString& closing : {QStringLiteral("key Escape"), QStringLiteral("click live.cleanup.cancel")}) {
        SCOPED_TRACE(closing.toStdString());
        ASSERT_TRUE(run(QStringLiteral("key Space")));
        ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.cleanup.cancel")); }));
        ASSERT_TRUE(run(closing));
        std::optional<Listing> closed = waitFor([&](const Listing& listing) {
            return !listing.shows(QStringLiteral("live.cleanup.cancel")) && focusIsReview(listing);
        });
        ASSERT_TRUE(closed);
    }
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_focus_after_confirmation.png");
    ASSERT_TRUE(run(QStringLiteral("grab ") + grab));
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

// A keyboard user in the real window: every sheet takes focus when it opens,
// and when it closes focus is back on the control that opened it or, when
// that one can take it no more, on a control of the same screen, never
// nowhere: Done after a finished cleanup (the review button has nothing
// left to review), Escape on Empty Trash opened from a cleanup's result,
// Escape on the uninstall sheet, Escape or Close on the treemap's group
// sheet, and Escape in the folder picker opened from Disk Analysis.
TEST_F(MorvaneBinaryTest, FocusComesBackAfterEverySheetClosesWithTheKeyboardAlone) {
    const auto write = [](const QString& path, int bytes, char fill) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(bytes, fill)), bytes);
    };
    // A cache, a pair of duplicates, and at the home's top one large file
    // beside small ones that the map groups into one tile.
    write(home_ + QStringLiteral("/.cache/pip/http/wheel.bin"), 200 * 1024, 'x');
    write(home_ + QStringLiteral("/Dups/one/copy.bin"), 2'000'000, 'd');
    write(home_ + QStringLiteral("/Dups/two/copy.bin"), 2'000'000, 'd');
    write(home_ + QStringLiteral("/Large.bin"), 3'000'000, 'l');
    for (int index = 0; index < 8; ++index)
        write(home_ + QStringLiteral("/note%1.txt").arg(index), 4096, 'n');
    writeEditorBundle(home_);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, home_);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focusback"));
    ASSERT_TRUE(waitFor(showsShell));
    const auto run = [&](const QString& line) { return carriedOut(line); };
    // Presses `key` until the focused control satisfies `reached`.
    const auto keysUntil = [&](const QString& key,
                               const std::function<bool(const std::pair<QString, QString>&)>& reached,
                               int most = 80) {
        return pressUntil(
                   key, [&](const Listing& listing) { return listing.focus && reached(*listing.focus); },
                   most)
            .has_value();
    };
    const auto identified = [](const char* identifier) {
        return [identifier](const std::pair<QString, QString>& focus) {
            return focus.first == QLatin1String(identifier);
        };
    };
    const auto focusIs = [](const Listing& listing, const char* identifier) {
        return listing.focus && listing.focus->first == QLatin1String(identifier);
    };
    const auto isReview = [](const std::pair<QString, QString>& focus) {
        return focus.second.startsWith(QLatin1String("Review ")) &&
               focus.second.endsWith(QStringLiteral("\u2026"));
    };

    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(run(QStringLiteral("click sidebar.analysis")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    ASSERT_TRUE(run(QStringLiteral("click live.scan")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return listing.widgets.contains(QStringLiteral("live.status")) &&
                   listing.widgets.at(QStringLiteral("live.status")) == QLatin1String("Scan complete") &&
                   listing.shows(QStringLiteral("live.treemap.map")) && sectionsSettled(listing) &&
                   listing.values.contains(QStringLiteral("sidebar.cleanup"));
        },
        180));

    // The cache: Review, Move to Trash, Done. Nothing is left to review,
    // and focus stays on the cleanup screen.
    ASSERT_TRUE(run(QStringLiteral("click sidebar.cleanup")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return hasRowNamed(listing, QStringLiteral("pip")); }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), isReview)) << "Tab never reached the review button";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) { return focusIs(listing, "live.cleanup.cancel"); }))
        << "the confirmation took no focus";
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), identified("live.cleanup.confirm"), 10));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) { return focusIs(listing, "live.cleanup.done"); }));
    ASSERT_TRUE(run(QStringLiteral("key Return")));
    std::optional<Listing> afterDone = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.cleanup.done")) && listing.focus &&
               listing.focusWithin.contains(QStringLiteral("live.cleanup"));
    });
    ASSERT_TRUE(afterDone) << "nothing of the cleanup screen has focus after Done";
    ASSERT_TRUE(run(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) +
                    QStringLiteral("/morvane_focus_after_cleanup.png")));

    // The duplicate: its result's "Empty Trash…", then Escape on the
    // question. Focus is on the duplicates screen.
    ASSERT_TRUE(run(QStringLiteral("click sidebar.dups")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) {
            return listing.shows(QStringLiteral("live.dups.selectall")) &&
                   listing.shows(QStringLiteral("live.dups.group"));
        },
        180));
    ASSERT_TRUE(run(QStringLiteral("click live.dups.selectall")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        const auto group = listing.widgets.find(QStringLiteral("live.dups.group"));
        return group != listing.widgets.end() &&
               group->second.endsWith(QStringLiteral(", 1 selected for removal"));
    }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), isReview)) << "Tab never reached the review button";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) { return focusIs(listing, "live.cleanup.cancel"); }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), identified("live.cleanup.confirm"), 10));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return focusIs(listing, "live.cleanup.done") &&
               listing.shows(QStringLiteral("live.cleanup.emptytrash"));
    }));
    ASSERT_TRUE(keysUntil(QStringLiteral("Shift+Tab"), identified("live.cleanup.emptytrash"), 10));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.trash.confirm")) && focusIs(listing, "live.trash.cancel");
    })) << "the Empty Trash question took no focus";
    ASSERT_TRUE(run(QStringLiteral("key Escape")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.trash.cancel")) && listing.focus &&
               listing.focusWithin.contains(QStringLiteral("live.dups"));
    })) << "nothing of the duplicates screen has focus after Empty Trash";

    // The uninstall sheet takes focus, and Escape gives it back.
    const QString uninstall = QStringLiteral("Uninstall Editor\u2026");
    ASSERT_TRUE(run(QStringLiteral("click sidebar.apps")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        const auto button = listing.widgets.find(QStringLiteral("live.apps.uninstall"));
        return button != listing.widgets.end() && button->second == uninstall;
    }));
    ASSERT_TRUE(
        keysUntil(QStringLiteral("Tab"), [&](const auto& focus) { return focus.second == uninstall; }));
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return listing.shows(QStringLiteral("live.uninstall.blocked")) &&
               listing.focusWithin.contains(QStringLiteral("live.uninstall.blocked"));
    })) << "the uninstall sheet took no focus";
    ASSERT_TRUE(run(QStringLiteral("key Escape")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.uninstall.blocked")) && listing.focus &&
               listing.focus->second == uninstall;
    }));

    // Into the home in the treemap; its small files make the group tile.
    ASSERT_TRUE(run(QStringLiteral("click sidebar.analysis")));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.map")); }));
    ASSERT_TRUE(run(QStringLiteral("choose live.treemap.map ") + home_));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.open")); }));
    ASSERT_TRUE(run(QStringLiteral("click live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    QString group;
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), [&](const auto& focus) {
        if (!focus.second.startsWith(QLatin1String("Other ("))) return false;
        group = focus.second;
        return true;
    })) << "Tab never reached the group tile";
    // Escape, then Close (which has focus when the sheet opens).
    for (const QString& closing : {QStringLiteral("key Escape"), QStringLiteral("key Space")}) {
        SCOPED_TRACE(closing.toStdString());
        ASSERT_TRUE(run(QStringLiteral("key Space")));
        ASSERT_TRUE(waitFor([](const Listing& listing) {
            return listing.shows(QStringLiteral("live.treemap.group")) &&
                   listing.focusWithin.contains(QStringLiteral("live.treemap.group"));
        })) << "the group sheet took no focus";
        ASSERT_TRUE(run(closing));
        ASSERT_TRUE(waitFor([&](const Listing& listing) {
            return !listing.shows(QStringLiteral("live.treemap.group")) && listing.focus &&
                   listing.focus->second == group;
        })) << "focus did not come back to "
            << group.toStdString();
    }
    ASSERT_TRUE(run(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) +
                    QStringLiteral("/morvane_focus_after_group_sheet.png")));

    // The folder picker, a window of its own: the screen disables its
    // "Choose Folders…" while it is open, and Escape in it gives focus back
    // to that button.
    ASSERT_TRUE(keysUntil(QStringLiteral("Tab"), identified("live.choose")))
        << "Tab never reached Choose Folders";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.windows.contains(QStringLiteral("folderPicker")) && listing.focus &&
               listing.focus->first.startsWith(QLatin1String("folderPicker"));
    })) << "the picker took no focus";
    ASSERT_TRUE(run(QStringLiteral("key Escape")));
    ASSERT_TRUE(waitFor(
        [](const Listing& listing) { return !listing.windows.contains(QStringLiteral("folderPicker")); }));
    // Without a window manager nothing gives the main window the keyboard
    // back when the picker goes; a desktop's does.
    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(waitFor([&](const Listing& listing) {
        return !listing.windows.contains(QStringLiteral("folderPicker")) && focusIs(listing, "live.choose");
    })) << "focus did not come back to Choose Folders: "
        <<
        [&] {
            const Listing now = Listing::read(probe_ + QStringLiteral("/listing.txt"));
            return ((now.windows.contains(QStringLiteral("folderPicker")) ? QStringLiteral("picker open / ")
                                                                          : QString()) +
                    (now.focus ? now.focus->first + QLatin1Char(' ') + now.focus->second
                               : QStringLiteral("none")))
                .toStdString();
        }();
    ASSERT_TRUE(run(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) +
                    QStringLiteral("/morvane_focus_after_picker.png")));
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

namespace {

// Enough entries under `root` (thirty thousand files in three hundred
// folders) that a scan runs for a while after the key that starts it, and
// a few folders with bytes, so that the map has tiles.
void writeLongScanFolder(const QString& root) {
    for (int folder = 0; folder < 300; ++folder) {
        const QString path = root + QStringLiteral("/Folder %1").arg(folder);
        ASSERT_TRUE(QDir().mkpath(path));
        for (int file = 0; file < 100; ++file) {
            QFile each(path + QStringLiteral("/file%1").arg(file));
            ASSERT_TRUE(each.open(QIODevice::WriteOnly));
            if (folder < 3 && file == 0) each.write(QByteArray((folder + 1) * 256 * 1024, 'x'));
        }
    }
}

// The text the listing shows for `identifier`; empty when it shows none.
QString shownText(const Listing& listing, const char* identifier) {
    const auto found = listing.widgets.find(QString::fromLatin1(identifier));
    return found != listing.widgets.end() ? found->second : QString();
}

// A scan has ended with its map drawn, and it is not the scan that left
// `lastCoverage`: each scan is given one file more than the one before.
bool scanEndedAnew(const Listing& listing, const QString& lastCoverage) {
    return shownText(listing, "live.status") == QLatin1String("Scan complete") &&
           listing.shows(QStringLiteral("live.treemap.map")) && shownText(listing, "live.coverage") != lastCoverage;
}

// Adds the file that tells the next scan's end from the last one's.
bool addOneFile(const QString& root, int number) {
    QFile more(root + QStringLiteral("/added %1").arg(number));
    return more.open(QIODevice::WriteOnly);
}

}  // namespace

// In the real window by keyboard alone, a control that goes while it has
// the focus hands it on within its area, ring and all. Space on Disk
// Analysis's "Scan" starts a scan that disables "Scan" and hides the map:
// the scan's "Cancel" has the focus while the scan runs, and Tab goes on
// from there to its neighbour in the screen, not to the page's top; once
// the scan has ended, "Scan" has it again, and Tab goes on to "Estimate
// Reclaimable". In the map, "Up one level" disabled at the top level leaves
// it on the map's tile, from where Tab goes on to the screen's next control.
TEST_F(MorvaneBinaryTest, AControlThatGoesWhileFocusedLeavesTheFocusWithItsAreaByKeyboard) {
    // Enough entries that the scan is likely to run for a while after the
    // key (the test holds whichever comes first), and a few folders with
    // bytes, so that the map has tiles.
    const QString root = home_ + QStringLiteral("/Scanned");
    writeLongScanFolder(root);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-handed-on"));
    ASSERT_TRUE(waitFor(showsShell));
    const auto run = [&](const QString& line) { return carriedOut(line); };
    const auto focusIs = [](const Listing& listing, const char* identifier) {
        return listing.focus && listing.focus->first == QLatin1String(identifier) && listing.focusByKeyboard;
    };
    const auto describe = [](const Listing& listing) {
        return listing.focus
                   ? (listing.focus->first + QLatin1Char(' ') + listing.focus->second +
                      QStringLiteral(" in ") + listing.focusWithin.join(QLatin1Char('/')) +
                      (listing.focusByKeyboard ? QStringLiteral(", ring") : QStringLiteral(", no ring")))
                         .toStdString()
                   : std::string("nothing");
    };
    // A control of the scan's screen that the keyboard gave the focus.
    const auto onTheAnalysisScreen = [](const Listing& listing) {
        return listing.focus && listing.focusByKeyboard &&
               listing.focusWithin.contains(QStringLiteral("live.analysis.scroll"));
    };
    const auto scanComplete = [&](const Listing& listing) {
        return shownText(listing, "live.status") == QLatin1String("Scan complete");
    };

    ASSERT_TRUE(run(QStringLiteral("activate")));
    ASSERT_TRUE(run(QStringLiteral("click sidebar.analysis")));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    // A first scan, so that the next starts from a page with its map.
    ASSERT_TRUE(run(QStringLiteral("click live.scan")));
    std::optional<Listing> first = waitFor(
        [&](const Listing& listing) {
            return scanComplete(listing) && listing.shows(QStringLiteral("live.treemap.map"));
        },
        180);
    ASSERT_TRUE(first);
    // A scan's end is told from the one before by its count of files: one
    // file more before each scan.
    int added = 0;
    const auto addFile = [&] { return addOneFile(root, ++added); };
    QString lastCoverage = shownText(*first, "live.coverage");
    ASSERT_FALSE(lastCoverage.isEmpty());
    const auto nextScanEnded = [&](const Listing& listing) { return scanEndedAnew(listing, lastCoverage); };
    const auto running = [&](const Listing& listing) {
        return !scanComplete(listing) && !listing.shows(QStringLiteral("live.treemap.map"));
    };
    std::optional<Listing> now = pressUntil(
        QStringLiteral("Tab"), [&](const Listing& listing) { return focusIs(listing, "live.scan"); });
    ASSERT_TRUE(now) << "Tab never reached Scan";

    ASSERT_TRUE(addFile());
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    // While the scan runs the focus is on its Cancel (unless the scan ends
    // before a listing shows it running); once it has ended, on Scan again.
    // Never on nothing.
    std::optional<Listing> started = waitFor([&](const Listing& listing) {
        return (running(listing) && focusIs(listing, "live.cancel")) ||
               (nextScanEnded(listing) && focusIs(listing, "live.scan"));
    });
    ASSERT_TRUE(started) << "after Space on Scan, the focus is on "
                         << describe(Listing::read(probe_ + QStringLiteral("/listing.txt")));
    if (!nextScanEnded(*started)) {
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_scan_running.png"), *started));
    }
    std::optional<Listing> ended = waitFor(
        [&](const Listing& listing) { return nextScanEnded(listing) && focusIs(listing, "live.scan"); }, 180);
    ASSERT_TRUE(ended) << "after the scan, the focus is on "
                       << describe(Listing::read(probe_ + QStringLiteral("/listing.txt")));
    lastCoverage = shownText(*ended, "live.coverage");
    now = run(QStringLiteral("key Tab"));
    ASSERT_TRUE(now);
    EXPECT_TRUE(focusIs(*now, "live.estimate")) << "Tab from Scan went to " << describe(*now);

    // Once more, Tab while the scan runs (or as it ends): from Cancel (or
    // Scan) to the next control of the screen, not to the page's top.
    now = run(QStringLiteral("key Shift+Tab"));
    ASSERT_TRUE(now && focusIs(*now, "live.scan")) << describe(*now);
    ASSERT_TRUE(addFile());
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    now = run(QStringLiteral("key Tab"));
    ASSERT_TRUE(now);
    EXPECT_TRUE(onTheAnalysisScreen(*now)) << "Tab after Space on Scan went to " << describe(*now);
    EXPECT_NE(now->focus.value_or(std::pair<QString, QString>()).first,
              QStringLiteral("background.status.settings"));
    ASSERT_TRUE(waitFor(nextScanEnded, 180));

    // Into the scanned folder, then up again with the keyboard.
    ASSERT_TRUE(run(QStringLiteral("choose live.treemap.map ") + root));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.open")); }));
    ASSERT_TRUE(run(QStringLiteral("click live.treemap.open")));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map"));
    }));
    now = pressUntil(QStringLiteral("Shift+Tab"),
                     [&](const Listing& listing) { return focusIs(listing, "live.treemap.up"); });
    ASSERT_TRUE(now) << "Shift+Tab never reached Up one level";
    ASSERT_TRUE(run(QStringLiteral("key Space")));
    std::optional<Listing> top = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("live.treemap.openInFinder")) &&
               listing.shows(QStringLiteral("live.treemap.map")) && listing.focus &&
               listing.focusByKeyboard && listing.focusWithin.contains(QStringLiteral("live.treemap.map"));
    });
    ASSERT_TRUE(top) << "at the top level, the focus is on "
                     << describe(Listing::read(probe_ + QStringLiteral("/listing.txt")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_after_up.png"), *top));
    // Its neighbour on the screen, not the page's top.
    now = run(QStringLiteral("key Tab"));
    ASSERT_TRUE(now);
    EXPECT_TRUE(onTheAnalysisScreen(*now)) << "Tab from the tile went to " << describe(*now);
    terminate(now->pid);
}

namespace {

// The window the probe lists as active; empty when none is.
QString activeWindowIn(const QString& listingPath) {
    QFile file(listingPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("active "))) return line.mid(7);
    }
    return {};
}

// The focused control as a failure message names it.
std::string describeFocus(const Listing& listing) {
    if (!listing.focus) return "nothing";
    return (listing.focus->first + QLatin1Char(' ') + listing.focus->second + QStringLiteral(" in ") +
            listing.focusWithin.join(QLatin1Char('/')) +
            (listing.focusByKeyboard ? QStringLiteral(", ring") : QStringLiteral(", no ring")))
        .toStdString();
}

// Whether the keyboard's focus, ring and all, is on `identifier`.
bool keyboardFocusOn(const Listing& listing, const char* identifier) {
    return listing.focus && listing.focus->first == QLatin1String(identifier) && listing.focusByKeyboard;
}

}  // namespace

// Another window is brought to the front while a scan started by keyboard
// runs, and stays there until the scan has ended: Qt moves the focus of
// the scan's Cancel, which goes meanwhile, without a word. Back in the
// window, the focus is on Scan with its ring, as if the window had stayed
// in front, and Tab goes on from there.
TEST_F(MorvaneBinaryTest, AScanThatEndsWhileAnotherWindowIsActiveLeavesTheFocusOnScanOnReturn) {
    const QString root = home_ + QStringLiteral("/Scanned");
    writeLongScanFolder(root);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-while-inactive"));
    ASSERT_TRUE(waitFor(showsShell));
    const QString listingPath = probe_ + QStringLiteral("/listing.txt");
    ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
    // A first scan, so that the screen has its results (whose sort headers
    // Qt would hand the focus to) when the next one ends.
    std::optional<Listing> first = scanOnAnalysis();
    ASSERT_TRUE(first);
    QString lastCoverage = shownText(*first, "live.coverage");
    int added = 0;

    // A scan that ends before the other window is in front tries again.
    bool endedInactive = false;
    for (int attempt = 0; attempt < 3 && !endedInactive; ++attempt) {
        SCOPED_TRACE(attempt);
        std::optional<Listing> now = pressUntil(
            QStringLiteral("Tab"), [](const Listing& listing) { return keyboardFocusOn(listing, "live.scan"); });
        ASSERT_TRUE(now && keyboardFocusOn(*now, "live.scan")) << "Tab never reached Scan";
        ASSERT_TRUE(addOneFile(root, ++added));
        // Carried out in one turn of the probe, long before a scan of
        // thirty thousand files ends.
        command(QStringLiteral("key Space"));
        ASSERT_TRUE(carriedOut(QStringLiteral("deactivate")));
        std::optional<Listing> away = waitFor([&](const Listing&) {
            return activeWindowIn(listingPath) == QLatin1String("morvane.probe.other");
        });
        ASSERT_TRUE(away) << "the other window never became active";
        const auto scanEnded = [&](const Listing& listing) { return scanEndedAnew(listing, lastCoverage); };
        endedInactive = !scanEnded(*away);
        std::optional<Listing> ended = waitFor(scanEnded, 180);
        ASSERT_TRUE(ended);
        lastCoverage = shownText(*ended, "live.coverage");
        if (endedInactive) {
            ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_inactive_scan_ended.png"), *ended));
        }

        ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
        std::optional<Listing> back = waitFor([&](const Listing& listing) {
            return activeWindowIn(listingPath) == QLatin1String("mv-main-window") &&
                   keyboardFocusOn(listing, "live.scan");
        });
        ASSERT_TRUE(back) << "back in the window, the focus is on "
                          << describeFocus(Listing::read(listingPath));
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_inactive_returned.png"), *back));
        now = carriedOut(QStringLiteral("key Tab"));
        ASSERT_TRUE(now);
        EXPECT_TRUE(keyboardFocusOn(*now, "live.estimate"))
            << "Tab from Scan went to " << describeFocus(*now);
        ASSERT_TRUE(carriedOut(QStringLiteral("key Shift+Tab")));
    }
    EXPECT_TRUE(endedInactive) << "every scan ended before the other window was in front";
    terminate(Listing::read(listingPath).pid);
}

// Parts built anew while one of their controls has the keyboard's focus
// keep it there: the sidebar, rebuilt when the startup disk's free space
// changes, and the Applications tabs, rebuilt for the tab chosen. Space
// then works the control the user was on.
TEST_F(MorvaneBinaryTest, TheSidebarAndTheAppsTabsKeepTheFocusWhenBuiltAnew) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    writeFile(root + QStringLiteral("/archive.bin"), 64 * 1024);
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-rebuilt"));
    ASSERT_TRUE(waitFor(showsShell));
    const QString listingPath = probe_ + QStringLiteral("/listing.txt");
    ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
    command(QStringLiteral("click sidebar.analysis"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.enables(QStringLiteral("live.scan")); }));
    std::optional<Listing> now = pressUntil(QStringLiteral("Shift+Tab"), [](const Listing& listing) {
        return keyboardFocusOn(listing, "sidebar.overview");
    });
    ASSERT_TRUE(now && keyboardFocusOn(*now, "sidebar.overview")) << "Shift+Tab never reached Overview";
    const QString diskBefore = now->widgets[QStringLiteral("sidebar.disk")];
    ASSERT_FALSE(diskBefore.isEmpty());

    // A gigabyte and a half less free on the startup disk, which the sidebar
    // reads again once a scan has ended; the click leaves the focus alone.
    const QString big = home_ + QStringLiteral("/big.bin");
    {
        const int descriptor = ::open(QFile::encodeName(big).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(descriptor, 0);
        const int allocated = ::posix_fallocate(descriptor, 0, off_t(1536) * 1024 * 1024);
        ::close(descriptor);
        ASSERT_EQ(allocated, 0);
    }
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("live.scan")));
    std::optional<Listing> changed = waitFor(
        [&](const Listing& listing) {
            return showsCompletedScan(listing) && listing.shows(QStringLiteral("sidebar.disk")) &&
                   listing.widgets.at(QStringLiteral("sidebar.disk")) != diskBefore;
        },
        180);
    QFile::remove(big);
    ASSERT_TRUE(changed) << "the free space shown never changed";
    std::optional<Listing> kept =
        waitFor([](const Listing& listing) { return listing.focus.has_value(); }, 10);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(keyboardFocusOn(*kept, "sidebar.overview"))
        << "after the free space changed, the focus is on " << describeFocus(*kept);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_sidebar_rebuilt.png"), *kept));
    now = carriedOut(QStringLiteral("key Space"));
    std::optional<Listing> overview = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live.overview")) && keyboardFocusOn(listing, "sidebar.overview");
    });
    ASSERT_TRUE(overview) << "after Space on Overview, the focus is on "
                          << describeFocus(Listing::read(listingPath));

    // Applications, by keyboard: Tab to "Leftovers", Space.
    command(QStringLiteral("click sidebar.apps"));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("apps.tab.leftovers")); }));
    now = pressUntil(QStringLiteral("Tab"),
                     [](const Listing& listing) { return keyboardFocusOn(listing, "apps.tab.leftovers"); });
    ASSERT_TRUE(now && keyboardFocusOn(*now, "apps.tab.leftovers")) << "Tab never reached Leftovers";
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(carriedOut(QStringLiteral("key Space")));
        // The Leftovers view: on this home, its notice that they were not
        // checked.
        std::optional<Listing> chosen = waitFor([](const Listing& listing) {
            const auto title = listing.widgets.find(QStringLiteral("live.apps.state.title"));
            return listing.focus.has_value() && title != listing.widgets.end() &&
                   title->second.startsWith(QLatin1String("Leftovers"));
        });
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(keyboardFocusOn(*chosen, "apps.tab.leftovers"))
            << "after Space on Leftovers, the focus is on " << describeFocus(*chosen);
        if (press == 0) {
            ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_leftovers_tab.png"), *chosen));
        }
    }
    terminate(Listing::read(listingPath).pid);
}

// The background-scan question answered by keyboard after the first scan:
// its save disables "Choose Folders…" for a moment and the question goes
// once the save has returned, in the same turn as the screen below takes
// the change. The focus waits for "Choose Folders…" and lands there, ring
// and all, not on a control further down the page.
TEST_F(MorvaneBinaryTest, TheBackgroundScanQuestionAnsweredByKeyboardLeavesTheFocusOnChooseFolders) {
    const QString root = home_ + QStringLiteral("/Scanned");
    ASSERT_TRUE(QDir().mkpath(root));
    writeFile(root + QStringLiteral("/archive.bin"), 96 * 1024);
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-background-question"));
    ASSERT_TRUE(waitFor(showsShell));
    const QString listingPath = probe_ + QStringLiteral("/listing.txt");
    ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
    ASSERT_TRUE(scanOnAnalysis());
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("background.prompt")); }));
    std::optional<Listing> now = pressUntil(QStringLiteral("Tab"), [](const Listing& listing) {
        return keyboardFocusOn(listing, "background.prompt.decline");
    });
    ASSERT_TRUE(now && keyboardFocusOn(*now, "background.prompt.decline")) << "Tab never reached Not Now";
    ASSERT_TRUE(carriedOut(QStringLiteral("key Space")));
    std::optional<Listing> answered = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("background.prompt")) && keyboardFocusOn(listing, "live.choose");
    });
    ASSERT_TRUE(answered) << "after the answer, the focus is on " << describeFocus(Listing::read(listingPath));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_background_question_answered.png"), *answered));
    terminate(answered->pid);
}

// A tile of Disk Analysis's map has the keyboard's focus when a scan starts
// that the user did not start from it (the probe's click, as an assistive
// technology's press, leaves the focus where it is), with the window in
// front and then with another window in front until the scan has ended:
// the scan hides the map, and once it has drawn the map anew the tile of
// the same folder has the focus again, ring and all, and Space works it.
TEST_F(MorvaneBinaryTest, AMapTileTakesTheFocusBackWhenAScanDrawsTheMapAnew) {
    const QString root = home_ + QStringLiteral("/Scanned");
    writeLongScanFolder(root);
    if (HasFatalFailure()) return;
    saveOnboardedScope(home_, root);
    if (HasFatalFailure()) return;

    launch(QStringLiteral("focus-map-tile"));
    ASSERT_TRUE(waitFor(showsShell));
    const QString listingPath = probe_ + QStringLiteral("/listing.txt");
    ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
    std::optional<Listing> first = scanOnAnalysis();
    ASSERT_TRUE(first);
    QString lastCoverage = shownText(*first, "live.coverage");
    const auto onATile = [](const Listing& listing) {
        return listing.focus && listing.focus->first.startsWith(QLatin1String("live.treemap.tile:")) &&
               listing.focusByKeyboard;
    };
    std::optional<Listing> now = pressUntil(QStringLiteral("Tab"), onATile);
    ASSERT_TRUE(now && onATile(*now)) << "Tab never reached the map's tile";
    const QString tile = now->focus->first;
    int added = 0;

    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "another window in front" : "the window in front");
        ASSERT_TRUE(addOneFile(root, ++added));
        if (away) {
            ASSERT_TRUE(carriedOut(QStringLiteral("deactivate")));
        }
        ASSERT_TRUE(carriedOut(QStringLiteral("click live.scan")));
        std::optional<Listing> ended =
            waitFor([&](const Listing& listing) { return scanEndedAnew(listing, lastCoverage); }, 180);
        ASSERT_TRUE(ended);
        lastCoverage = shownText(*ended, "live.coverage");
        if (away) {
            ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
        }
        std::optional<Listing> back = waitFor([&](const Listing& listing) {
            return activeWindowIn(listingPath) == QLatin1String("mv-main-window") &&
                   keyboardFocusOn(listing, qPrintable(tile));
        });
        ASSERT_TRUE(back) << "after the scan, the focus is on " << describeFocus(Listing::read(listingPath));
        ASSERT_TRUE(grabbed(away ? QStringLiteral("morvane_focus_tile_after_scan_away.png")
                                 : QStringLiteral("morvane_focus_tile_after_scan.png"),
                            *back));
    }
    // Space on the tile selects it: its details show.
    ASSERT_TRUE(carriedOut(QStringLiteral("key Space")));
    EXPECT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.treemap.reveal")); }))
        << "Space on the tile showed no details";
    terminate(Listing::read(listingPath).pid);
}

// The first run by keyboard alone: on each page Tab reaches the page's
// button and Space leads on; the page that follows has the focus on a
// control of its own, ring and all, and after the last page the shell has
// it on its first control.
TEST_F(MorvaneBinaryTest, EachFirstRunPageAKeyLeadsToHasTheFocusOnItsFirstControl) {
    launch(QStringLiteral("first-run-keyboard"));
    ASSERT_TRUE(
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("welcome.getStarted")); }));
    const QString listingPath = probe_ + QStringLiteral("/listing.txt");
    ASSERT_TRUE(carriedOut(QStringLiteral("activate")));
    const struct {
        const char* button;
        const char* nextPageShows;
    } pages[] = {
        {"welcome.getStarted", "setup.next"},
        {"setup.next", "access.continue"},
        {"access.continue", "analytics.notNow"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.button);
        std::optional<Listing> now = pressUntil(QStringLiteral("Tab"), [&](const Listing& listing) {
            return keyboardFocusOn(listing, page.button);
        });
        ASSERT_TRUE(now && keyboardFocusOn(*now, page.button)) << "Tab never reached " << page.button;
        ASSERT_TRUE(carriedOut(QStringLiteral("key Space")));
        std::optional<Listing> next = waitFor([&](const Listing& listing) {
            return listing.shows(QString::fromLatin1(page.nextPageShows)) && listing.focus &&
                   listing.focusByKeyboard && listing.focusWithin.contains(QStringLiteral("live.onboarding")) &&
                   listing.focus->first != QLatin1String(page.button);
        });
        ASSERT_TRUE(next) << "on the next page, the focus is on " << describeFocus(Listing::read(listingPath));
        ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_first_run_after_%1.png")
                                .arg(QString::fromLatin1(page.button).replace(u'.', u'_')),
                            *next));
    }
    std::optional<Listing> now = pressUntil(
        QStringLiteral("Tab"), [](const Listing& listing) { return keyboardFocusOn(listing, "analytics.notNow"); });
    ASSERT_TRUE(now && keyboardFocusOn(*now, "analytics.notNow")) << "Tab never reached Not Now";
    ASSERT_TRUE(carriedOut(QStringLiteral("key Space")));
    std::optional<Listing> shell = waitFor([](const Listing& listing) {
        return showsShell(listing) && keyboardFocusOn(listing, "live.overview.scan");
    });
    ASSERT_TRUE(shell) << "in the shell, the focus is on " << describeFocus(Listing::read(listingPath));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_focus_first_run_shell.png"), *shell));
    terminate(shell->pid);
}

}  // namespace morvane::binary_test
