// What one keystroke in the large files screen's search field costs: the
// screen is shown (1208 × 907) over a store holding the 1,000 large files
// the section lists at most, all passing the filters; then each of N
// keystrokes (typing "File 12" and erasing it again, round after round) is
// timed from the key press to the end of the repaint it causes: the store
// binding's rebuild of the view model on the next turn, the table's new
// rows, and the paint of what changed (the field, and the table when its
// rows did). Beside it, a plain `QTableView` over the same rows, filtered by
// a `QSortFilterProxyModel` on the same text, timed the same way. Target: a
// keystroke within one 60 Hz frame (16.7 ms) and within twice the plain
// view. Prints `key=value` lines: median and slowest in milliseconds for
// both, the median of the keystrokes that changed the rows shown, and the
// rows each shows at the end. The same keystrokes are then timed again with
// the whole window repainted after each (`…_window_…`): that charges every
// keystroke with the paint of everything else the window shows, which a
// keystroke does not cause.
//
// Then the Old Files screen over 1,000 found files grouped by folder: the
// screen's first show (build, lay out, paint) and N re-sorts by a click on
// the Size caption (the sort session's change, the binding's rebuild of the
// view model on the next turn, the grouped rows, the repaint), beside a
// plain `QTableView` over the same rows sorted by a click on its header.
// Target: one 60 Hz frame for a re-sort.
//
// The duplicates screen is timed too: shown over 1,000 groups of three
// copies, then each of N Down keys in its group list timed from the key
// press to the end of the window's repaint (the next group chosen, its
// copies pane filled); beside it a plain `QListView` of the same group
// names whose current-row change fills a plain pane with the copies' texts.
// Same target.
//
// Runs on any Qt platform (QT_QPA_PLATFORM=offscreen works); it is not a
// test and runs in no CI.
//
// Usage: section_screens_bench [--keys N] [--sorts N]
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVEngine/Engine.h"
#include "MVEngine/Lifecycle.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sections/LiveDupsScreen.h"
#include "MVFeatures/sections/LiveLargeScreen.h"
#include "MVFeatures/sections/LiveOldFilesScreen.h"
#include "MVFeatures/sections/ResultTable.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int itemCount = 1'000;
const QString session = QStringLiteral("bench");

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
    double median = 0;
    double slowest = 0;
};

Figures figures(std::vector<double> times) {
    if (times.empty()) return {};
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.back()};
}

// 1,000 files of 0.5 to 10 GB under the home, largest first.
mvengine::LargeOldResult largeFiles(const std::string& home) {
    static const char* const folders[] = {"/Downloads/", "/Documents/Projects/", "/Movies/Holidays/",
                                          "/Music/", "/archive/old/"};
    mvengine::LargeOldResult result;
    for (int i = 0; i < itemCount; ++i) {
        mvengine::LargeOldRow row;
        row.selectionId = "sel-" + std::to_string(i);
        row.displayPath = home + folders[i % 5] + "File " + std::to_string(itemCount - i) + ".bin";
        row.allocatedBytes = 10'000'000'000ULL - static_cast<std::uint64_t>(i) * 9'000'000ULL;
        row.ageDays = static_cast<std::uint32_t>(i % 400);
        result.items.push_back(std::move(row));
    }
    result.matched = itemCount;
    result.complete = true;
    return result;
}

// One key of a round: its code and text.
struct Key {
    int code;
    QString text;
};

// The keys of one round: "File 12" typed, then erased.
std::vector<Key> keystrokes() {
    std::vector<Key> keys;
    const QString text = QStringLiteral("File 12");
    for (const QChar character : text)
        keys.push_back(
            {character == QLatin1Char(' ') ? int(Qt::Key_Space) : int(character.toUpper().unicode()),
             QString(character)});
    for (qsizetype i = 0; i < text.size(); ++i) keys.push_back({Qt::Key_Backspace, QString()});
    return keys;
}

// The times of a run of keystrokes: all of them, and those after which the
// view showed a different number of rows (the search narrows or widens, so
// those are the keystrokes that changed the rows).
struct KeyTimes {
    std::vector<double> all;
    std::vector<double> rowsChanged;
};

// How much of the window a timed keystroke waits for.
enum class Repaint {
    caused,  // the repaint the keystroke asked for
    window,  // that, then the whole window
};

// Times `count` keystrokes into `edit`, each to the end of `settle` and of
// the repaint: the updates the keystroke asked for are painted at once, and
// with `Repaint::window` the whole of `window` after them.
KeyTimes time(QLineEdit* edit, QWidget* window, int count, const std::function<void()>& settle,
              const std::function<std::size_t()>& shownRows, Repaint repaint) {
    const std::vector<Key> keys = keystrokes();
    // Each run starts from an empty field, erased as a user would.
    while (!edit->text().isEmpty()) {
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(edit, &erase);
        settle();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    KeyTimes times;
    for (int i = 0; i < count; ++i) {
        const Key& key = keys[std::size_t(i) % keys.size()];
        QKeyEvent press(QEvent::KeyPress, key.code, Qt::NoModifier, key.text);
        const std::size_t before = shownRows();
        const Clock::time_point start = Clock::now();
        QApplication::sendEvent(edit, &press);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        if (repaint == Repaint::window) window->repaint();
        const double elapsed = milliseconds(Clock::now() - start);
        times.all.push_back(elapsed);
        if (shownRows() != before) times.rowsChanged.push_back(elapsed);
    }
    return times;
}

// 1,000 old files in 20 folders under the home, all within the filters
// below.
mvengine::LargeOldResult oldFiles(const std::string& home) {
    mvengine::LargeOldResult result;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (int i = 0; i < itemCount; ++i) {
        mvengine::LargeOldRow row;
        row.selectionId = "old-" + std::to_string(i);
        row.displayPath = home + "/Folder " + std::to_string(i % 20) + "/Old " + std::to_string(i) + ".bin";
        row.allocatedBytes = 30'000'000ULL + static_cast<std::uint64_t>((i * 7919) % 1000) * 1'000'000ULL;
        row.ageDays = 200 + static_cast<std::uint32_t>(i % 300);
        row.dateSource = mvengine::OldDateSource::Mtime;
        row.dateSecs = now - std::int64_t(row.ageDays) * 86'400;
        row.mtimeSecs = *row.dateSecs;
        result.items.push_back(std::move(row));
    }
    result.matched = itemCount;
    result.complete = true;
    result.scanState = mvengine::OldScanState::Complete;
    result.rootsTotal = 1;
    result.rootsReadable = 1;
    return result;
}

// Clicks `target` and waits for `settle`, then repaints `window`.
double timedClick(QWidget* target, QWidget* window, const std::function<void()>& settle) {
    const QPointF centre = QRectF(target->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    const Clock::time_point start = Clock::now();
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    settle();
    window->repaint();
    return milliseconds(Clock::now() - start);
}

// The Old Files part: the grouped screen's first show and its re-sorts,
// beside a plain table view sorted by its header.
void benchOldFiles(const mvengine::Engine& engineValue, const QString& home, int sorts) {
    const mvengine::LargeOldResult found = oldFiles(home.toStdString());
    mvengine::OldFilesSettings settings;
    settings.group = mvengine::OldFilesGroup::Folder;
    settings.roots = {home.toStdString()};
    // The search runs on the store's own timers: it polls its progress.
    mvcore::LiveAppStore::Options options;
    options.home = home;
    options.oldFilesStore = std::make_shared<mvcore::MockOldFilesSettingsStore>(settings);
    options.largeFinder =
        std::make_shared<mvcore::MockOldFilesFinder>(std::vector<mvcore::MockOldFilesFinder::Outcome>{found});
    mvcore::LiveAppStore store(std::make_shared<mvengine::Engine>(engineValue), std::move(options));
    const QString oldSession = QStringLiteral("old-bench");
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = oldSession.toStdString();
    snapshot.coverage = mvengine::Coverage::Complete;
    snapshot.roots = {{"r1", home.toStdString()}};
    {
        QCoro::Task<> load = store.loadOldFilesIfNeeded();
        while (!load.isReady()) QApplication::processEvents();
    }
    store.state().begin(oldSession);
    store.state().receive(mvengine::ScanTerminalCompleted{snapshot});
    store.searchOldFiles();
    while (store.oldFilesContext().searchQueued || store.oldFiles().isRefreshing() ||
           !store.oldFiles().cached())
        QApplication::processEvents();

    const Clock::time_point shownStart = Clock::now();
    mvfeatures::LiveOldFilesScreen screen(store, nullptr);
    screen.resize(1208, 907);
    screen.show();
    QApplication::processEvents();
    screen.repaint();
    const double shown = milliseconds(Clock::now() - shownStart);
    mvfeatures::StoreRenderQueue* binding = screen.binding();
    const auto settleScreen = [binding] {
        QApplication::processEvents();
        while (binding->isPending()) QApplication::processEvents();
    };
    QWidget* sizeCaption = screen.table()->captions().at(1);
    std::vector<double> screenTimes;
    for (int i = 0; i < sorts; ++i) screenTimes.push_back(timedClick(sizeCaption, &screen, settleScreen));
    const std::size_t screenLines = screen.table()->model()->rows().size();

    QStandardItemModel rows(0, 3);
    for (const mvengine::LargeOldRow& row : found.items) {
        const QString path = QString::fromStdString(row.displayPath);
        auto* size = new QStandardItem(mvcore::MVFormat::size(mvcore::ByteSize{row.allocatedBytes}));
        size->setData(QVariant::fromValue<qulonglong>(row.allocatedBytes), Qt::UserRole);
        rows.appendRow({new QStandardItem(path), size, new QStandardItem(QString::number(row.ageDays))});
    }
    rows.setSortRole(Qt::UserRole);
    QTableView plain;
    plain.resize(1208, 907);
    plain.setModel(&rows);
    plain.setSortingEnabled(true);
    plain.show();
    QApplication::processEvents();
    QHeaderView* header = plain.horizontalHeader();
    // A header click lands on a section's viewport point.
    QWidget* headerViewport = header->viewport();
    std::vector<double> plainTimes;
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    for (int i = 0; i < sorts; ++i) {
        const QPointF at(x, header->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, headerViewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, headerViewport->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        const Clock::time_point start = Clock::now();
        QApplication::sendEvent(headerViewport, &press);
        QApplication::sendEvent(headerViewport, &release);
        QApplication::processEvents();
        plain.repaint();
        plainTimes.push_back(milliseconds(Clock::now() - start));
    }

    const Figures s = figures(screenTimes);
    const Figures p = figures(plainTimes);
    std::printf("sorts=%d\nold_files_items=%d\nold_files_shown_ms=%.3f\n", sorts, itemCount, shown);
    std::printf("old_files_sort_median_ms=%.3f\nold_files_sort_slowest_ms=%.3f\nold_files_lines_shown=%zu\n",
                s.median, s.slowest, screenLines);
    std::printf("plain_sort_median_ms=%.3f\nplain_sort_slowest_ms=%.3f\n", p.median, p.slowest);
    std::printf("sort_median_ratio=%.2f\n", p.median > 0 ? s.median / p.median : 0.0);
}

// 1,000 groups of three 2 MB copies under the home, the first kept.
mvengine::DuplicatesResult duplicateGroups(const std::string& home) {
    mvengine::DuplicatesResult result;
    for (int i = 0; i < itemCount; ++i) {
        mvengine::DuplicateSet group;
        group.id = "group-" + std::to_string(i);
        for (int copy = 0; copy < 3; ++copy) {
            mvengine::DuplicateCopyRow row;
            row.id = group.id + "-" + std::to_string(copy);
            row.displayPaths = {home + "/Folder " + std::to_string(copy) + "/Photo " + std::to_string(i) +
                                ".jpg"};
            row.allocatedBytes = 2'000'000;
            row.linkCount = 1;
            row.isKept = copy == 0;
            group.copies.push_back(std::move(row));
        }
        group.allocatedBytes = 6'000'000;
        group.redundantAllocatedBytes = 4'000'000;
        result.redundantAllocatedBytes += group.redundantAllocatedBytes;
        result.groups.push_back(std::move(group));
    }
    result.matchedGroups = itemCount;
    result.complete = true;
    return result;
}

// Times `count` Down keys into `list`, each to the end of `settle` and a
// repaint of `window`.
std::vector<double> timeDown(QWidget* list, QWidget* window, int count, const std::function<void()>& settle) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        const Clock::time_point start = Clock::now();
        QApplication::sendEvent(list, &press);
        settle();
        window->repaint();
        times.push_back(milliseconds(Clock::now() - start));
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    int keys = 200;
    int sorts = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--keys") == 0) {
            keys = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--sorts") == 0) {
            sorts = std::max(1, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: section_screens_bench [--keys N] [--sorts N]\n");
            return 2;
        }
    }
    QApplication application(argc, argv);
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    // The screen only reads the store; its engine is never called here.
    const mvengine::LifecycleDomain domain;
    auto engine = std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));
    const mvcore::Date now = std::chrono::system_clock::now();
    mvcore::LiveAppStore::Options options;
    options.scheduler = std::make_shared<mvcore::ManualScheduler>();
    options.home = temporary.path();
    options.clock = [now] { return now; };
    mvcore::LiveAppStore store(engine, std::move(options));
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = session.toStdString();
    snapshot.coverage = mvengine::Coverage::Complete;
    store.state().begin(session);
    store.state().receive(mvengine::ScanTerminalCompleted{snapshot});
    const mvengine::LargeOldResult large = largeFiles(temporary.path().toStdString());
    store.large().setPhase(mvcore::LiveLargeModel::Phases::Ready{session, large});

    // The screen.
    mvfeatures::LiveLargeScreen screen(store, nullptr, [] {});
    screen.resize(1208, 907);
    screen.show();
    QApplication::processEvents();
    mvfeatures::StoreRenderQueue* binding = screen.binding();
    const auto settleScreen = [binding] {
        while (binding->isPending()) QApplication::processEvents();
    };
    const auto screenShown = [&screen] { return screen.table()->model()->rows().size(); };
    QLineEdit* screenEdit = screen.searchField()->lineEdit();
    const KeyTimes screenTimes = time(screenEdit, &screen, keys, settleScreen, screenShown, Repaint::caused);
    const KeyTimes screenWindowTimes =
        time(screenEdit, &screen, keys, settleScreen, screenShown, Repaint::window);
    const std::size_t screenRows = screenShown();

    // The plain view: the same rows and texts, the same text filter.
    QStandardItemModel rows(0, 5);
    for (const mvengine::LargeOldRow& row : large.items) {
        const QString path = QString::fromStdString(row.displayPath);
        rows.appendRow({new QStandardItem(path.section(QLatin1Char('/'), -1)),
                        new QStandardItem(QStringLiteral("File")),
                        new QStandardItem(mvcore::MVFormat::size(mvcore::ByteSize{row.allocatedBytes})),
                        new QStandardItem(QStringLiteral("%1 days ago").arg(row.ageDays)),
                        new QStandardItem(path.section(QLatin1Char('/'), 0, -2))});
    }
    QSortFilterProxyModel filter;
    filter.setSourceModel(&rows);
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter.setFilterKeyColumn(-1);
    QWidget plain;
    plain.resize(1208, 907);
    auto* edit = new QLineEdit(&plain);
    auto* table = new QTableView(&plain);
    table->setGeometry(0, 40, 1208, 867);
    table->setModel(&filter);
    QObject::connect(edit, &QLineEdit::textEdited, &filter,
                     [&filter](const QString& text) { filter.setFilterFixedString(text.trimmed()); });
    plain.show();
    QApplication::processEvents();
    const auto settlePlain = [] { QApplication::processEvents(); };
    const auto plainShown = [&filter] { return std::size_t(filter.rowCount()); };
    const KeyTimes plainTimes = time(edit, &plain, keys, settlePlain, plainShown, Repaint::caused);
    const KeyTimes plainWindowTimes = time(edit, &plain, keys, settlePlain, plainShown, Repaint::window);

    // The duplicates screen, shown, then moved through with Down.
    const mvengine::DuplicatesResult duplicates = duplicateGroups(temporary.path().toStdString());
    store.duplicates().setPhase(mvcore::LiveDuplicatesModel::Phases::Ready{session, duplicates});
    const Clock::time_point showStart = Clock::now();
    mvfeatures::LiveDupsScreen dups(store, nullptr);
    dups.resize(1208, 907);
    dups.show();
    QApplication::processEvents();
    dups.repaint();
    const double dupsShow = milliseconds(Clock::now() - showStart);
    dups.groupListView()->setFocus();
    mvfeatures::StoreRenderQueue* dupsBinding = dups.binding();
    const std::vector<double> dupsTimes = timeDown(dups.groupListView(), &dups, keys, [dupsBinding] {
        QApplication::processEvents();
        while (dupsBinding->isPending()) QApplication::processEvents();
    });
    const QString dupsCurrent = dups.current().value_or(QString());
    dups.hide();

    // The plain list: the same names; a current-row change fills a pane
    // with the group's copies.
    const Clock::time_point plainShowStart = Clock::now();
    QStandardItemModel names(0, 1);
    for (const mvengine::DuplicateSet& group : duplicates.groups)
        names.appendRow(new QStandardItem(QString::fromStdString(group.copies.front().displayPaths.front())));
    QWidget plainDups;
    plainDups.resize(1208, 907);
    auto* list = new QListView(&plainDups);
    list->setGeometry(0, 0, 340, 907);
    list->setModel(&names);
    auto* pane = new QLabel(&plainDups);
    pane->setGeometry(340, 0, 868, 907);
    pane->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QObject::connect(
        list->selectionModel(), &QItemSelectionModel::currentChanged, pane,
        [&duplicates, pane](const QModelIndex& index) {
            QStringList lines;
            for (const mvengine::DuplicateCopyRow& copy : duplicates.groups[std::size_t(index.row())].copies)
                lines.append(QString::fromStdString(copy.displayPaths.front()));
            pane->setText(lines.join(QLatin1Char('\n')));
        });
    list->setCurrentIndex(names.index(0, 0));
    plainDups.show();
    QApplication::processEvents();
    plainDups.repaint();
    const double plainDupsShow = milliseconds(Clock::now() - plainShowStart);
    list->setFocus();
    const std::vector<double> plainDupsTimes =
        timeDown(list, &plainDups, keys, [] { QApplication::processEvents(); });

    const auto ratio = [](double of, double to) { return to > 0 ? of / to : 0.0; };
    const Figures s = figures(screenTimes.all);
    const Figures p = figures(plainTimes.all);
    const Figures sc = figures(screenTimes.rowsChanged);
    const Figures pc = figures(plainTimes.rowsChanged);
    const Figures sw = figures(screenWindowTimes.all);
    const Figures pw = figures(plainWindowTimes.all);
    std::printf("keys=%d\nitems=%d\n", keys, itemCount);
    std::printf("screen_median_ms=%.3f\nscreen_slowest_ms=%.3f\nscreen_rows_shown=%zu\n", s.median, s.slowest,
                screenRows);
    std::printf("screen_rows_changed_keys=%zu\nscreen_rows_changed_median_ms=%.3f\n",
                screenTimes.rowsChanged.size(), sc.median);
    std::printf("plain_median_ms=%.3f\nplain_slowest_ms=%.3f\nplain_rows_shown=%d\n", p.median, p.slowest,
                filter.rowCount());
    std::printf("plain_rows_changed_keys=%zu\nplain_rows_changed_median_ms=%.3f\n",
                plainTimes.rowsChanged.size(), pc.median);
    std::printf("median_ratio=%.2f\nrows_changed_median_ratio=%.2f\n", ratio(s.median, p.median),
                ratio(sc.median, pc.median));
    std::printf("screen_window_median_ms=%.3f\nscreen_window_slowest_ms=%.3f\n", sw.median, sw.slowest);
    std::printf("plain_window_median_ms=%.3f\nplain_window_slowest_ms=%.3f\n", pw.median, pw.slowest);
    std::printf("window_median_ratio=%.2f\n", ratio(sw.median, pw.median));
    const Figures d = figures(dupsTimes);
    const Figures q = figures(plainDupsTimes);
    std::printf("dups_groups=%d\ndups_show_ms=%.3f\nplain_dups_show_ms=%.3f\n", itemCount, dupsShow,
                plainDupsShow);
    std::printf("dups_down_median_ms=%.3f\ndups_down_slowest_ms=%.3f\ndups_current=%s\n", d.median, d.slowest,
                qPrintable(dupsCurrent));
    std::printf(
        "plain_dups_down_median_ms=%.3f\nplain_dups_down_slowest_ms=%.3f\nplain_dups_current_row=%d\n",
        q.median, q.slowest, list->currentIndex().row());
    std::printf("dups_median_ratio=%.2f\n", q.median > 0 ? d.median / q.median : 0.0);

    benchOldFiles(*engine, temporary.path(), sorts);
    return 0;
}
