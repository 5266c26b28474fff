// What the cases of the program's own test share: see MorvaneBinaryTestSupport.h.
#include "app/MorvaneBinaryTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>

#include "MVCore/preferences/LivePreferencesController.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "preferences/PreferencesTestSupport.h"

namespace morvane::binary_test {

// Parses one listing line by line: a kind, a space, then tab-separated fields. "widget
// live.scan\tScan\t3" puts "Scan" in widgets and "3" in values, both under "live.scan". Kinds not
// handled here are passed over, and a file that cannot be opened gives a default Listing, so
// pollers simply find it not ready yet.
Listing Listing::read(const QString& path) {
    Listing listing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return listing;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        // Only the first space ends the kind; the later ones stay in the fields. "widget
        // live.status\tScan complete" therefore gives "live.status" and "Scan complete", the text
        // showsCompletedScan compares.
        const QStringList fields = line.section(QLatin1Char(' '), 1).split(QLatin1Char('\t'));
        if (kind == QLatin1String("pid")) listing.pid = fields.value(0).toLongLong();
        if (kind == QLatin1String("done")) listing.done = fields.value(0).toInt();
        if (kind == QLatin1String("missed")) listing.missed = fields.value(0).toInt();
        // The fields are indexed directly here, so the count is checked first. The other kinds use
        // value(), which yields an empty string, and so 0 as a number, for a missing field.
        if (kind == QLatin1String("window") && fields.size() == 4) {
            listing.windows[fields[0]] = Window{fields[1], fields[2].toInt(), fields[3].toInt()};
        }
        if (kind == QLatin1String("widget")) {
            listing.widgets[fields.value(0)] = fields.value(1);
            // A widget without a third field gets no entry in values, which keeps "no value"
            // distinct from an empty one.
            if (fields.size() > 2) listing.values[fields.value(0)] = fields.value(2);
        }
        if (kind == QLatin1String("disabled")) listing.disabled.insert(fields.value(0));
        if (kind == QLatin1String("row")) listing.rows.emplace_back(fields.value(0), fields.value(1));
        if (kind == QLatin1String("focus")) {
            listing.focus.emplace(fields.value(0), fields.value(1));
            listing.focusWithin = fields.value(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            listing.focusByKeyboard = fields.value(3) == QLatin1String("1");
        }
    }
    return listing;
}

// The status text alone is not enough: the rows and both buttons must be there too, so a listing
// taken while the page is still filling does not pass.
bool showsCompletedScan(const Listing& listing) {
    const auto status = listing.widgets.find(QStringLiteral("live.status"));
    return status != listing.widgets.end() && status->second == QLatin1String("Scan complete") &&
           !listing.rows.empty() && listing.shows(QStringLiteral("live.choose")) &&
           listing.shows(QStringLiteral("live.scan"));
}

bool showsShell(const Listing& listing) {
    for (const char* identifier : {"sidebar.overview", "sidebar.cleanup", "sidebar.large", "sidebar.dups",
                                   "sidebar.apps", "sidebar.dev", "sidebar.analysis", "sidebar.history",
                                   "sidebar.oldFiles", "sidebar.settings"}) {
        if (!listing.shows(QString::fromLatin1(identifier))) return false;
    }
    return listing.widgets.contains(QStringLiteral("live.toolbar.title")) &&
           listing.widgets.at(QStringLiteral("live.toolbar.title")) == QLatin1String("Overview");
}

// Gathers everything apply() will need while still in the calling process, so that apply() itself
// makes little more than system calls on ready strings. If "/" cannot be opened, info_ stays empty
// and apply() ends at its open() call.
ConfinedRoot::ConfinedRoot(const QString& root) : root_(QFile::encodeName(root).toStdString()) {
    DIR* top = ::opendir("/");
    if (top == nullptr) return;
    while (const dirent* entry = ::readdir(top)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = "/" + name;
        struct stat status {};
        // lstat looks at the entry itself, so a link to a folder is recorded as a link and not
        // bound as a folder. Plain files directly under "/" are in neither list.
        if (::lstat(path.c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            folders_.push_back({path, root_ + path});
        } else if (S_ISLNK(status.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            // readlink does not terminate what it writes, so the length cuts the buffer. The
            // target is kept word for word: a link /bin to "usr/bin" becomes the same relative
            // link under root_ and resolves inside the new root.
            if (length > 0) links_.push_back({target.substr(0, std::size_t(length)), root_ + path});
        }
    }
    ::closedir(top);
    info_ = root_ + "/.flatpak-info";
    char here[PATH_MAX];
    // If getcwd fails the folder stays empty, and the chdir in apply() then fails and ends the
    // child.
    if (::getcwd(here, sizeof here) != nullptr) workingFolder_ = here;
}

// Tries enter() in a forked child, because a changed mount namespace could not simply be undone in
// the test process. The trial mount disappears with the child's namespace. _exit keeps the child
// from running the exit handlers and flushing the buffers it inherited from the test.
bool ConfinedRoot::possible() const {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(enter() ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Replaces the calling process's view of the file system, so it belongs in the child that will
// become the program; launch() passes it as inChild. It has no way to report an error to its
// caller: each failed step ends the process with status 125.
void ConfinedRoot::apply() const {
    if (!enter()) ::_exit(125);
    // enter() has already mounted a tmpfs on root_, so these folders are created in memory and not
    // on the disk below. MS_REC carries along whatever is mounted further down in each folder.
    for (const auto& [from, to] : folders_) {
        if (::mkdir(to.c_str(), 0755) != 0 ||
            ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            ::_exit(125);
    }
    for (const auto& [target, at] : links_) {
        if (::symlink(target.c_str(), at.c_str()) != 0) ::_exit(125);
    }
    const int info = ::open(info_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (info < 0) ::_exit(125);
    ::close(info);
    // chroot does not move the working folder, which would still point outside the new root. The
    // chdir afterwards resolves the old path inside it, where the bound folders make it reachable
    // again.
    if (::chroot(root_.c_str()) != 0 || ::chdir(workingFolder_.c_str()) != 0) ::_exit(125);
}

// The order matters: first a mount namespace of its own, then private propagation so that later
// mounts do not spread back to the host, and only then the tmpfs. Without the right to unshare,
// the first call fails and nothing has been mounted.
bool ConfinedRoot::enter() const {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", root_.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

// Missing tools skip the test, while trouble with the scratch folders fails it. The account
// database comes last because its passwd record contains home_.
void MorvaneBinaryTest::SetUp() {
    // What the window shows under other locales is the in-process tests'
    // concern; the program starts once per suite run, in the plain run.
    if (qEnvironmentVariableIsSet("MORVANE_EXPECT_LOCALE")) {
        GTEST_SKIP() << "the real program runs in the suite's plain run only";
    }
    xvfbRun_ = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun_.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb, see scripts/setup)";
    if (!QFileInfo::exists(QStringLiteral(MORVANE_NSS_WRAPPER))) {
        GTEST_SKIP() << MORVANE_NSS_WRAPPER << " is missing (package libnss-wrapper, see scripts/setup)";
    }
    ASSERT_TRUE(scratch_.isValid());
    home_ = scratch_.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home_));
    ASSERT_TRUE(QDir().mkpath(scratch_.filePath(QStringLiteral("runtime"))));
    // The runtime folder is for its owner alone, as the XDG base directory specification demands
    // of XDG_RUNTIME_DIR.
    QFile(scratch_.filePath(QStringLiteral("runtime")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeAccountDatabase();
}

// Writes the passwd and group files that the preloaded wrapper answers from, so a lookup of the
// account leads to home_ as well. With user and group 1000 the first record reads
// "fixture:x:1000:1000:fixture:<home_>:/bin/sh". It must be written again whenever account_ or
// accountGroup_ changes.
void MorvaneBinaryTest::writeAccountDatabase() {
    QFile passwd(scratch_.filePath(QStringLiteral("passwd")));
    ASSERT_TRUE(passwd.open(QIODevice::WriteOnly));
    passwd.write(QStringLiteral("fixture:x:%1:%2:fixture:%3:/bin/sh\n")
                     .arg(account_)
                     .arg(accountGroup_)
                     .arg(home_)
                     .toUtf8());
    QFile group(scratch_.filePath(QStringLiteral("group")));
    ASSERT_TRUE(group.open(QIODevice::WriteOnly));
    group.write(QStringLiteral("fixture:x:%1:\n").arg(accountGroup_).toUtf8());
}

// Does nothing unless the tests run as root. It has to come before launch(), which reads account_
// and dropTo_ to build the command line. GTEST_SKIP and ASSERT_TRUE leave only this method, so the
// calling test must check for a skip or failure itself.
void MorvaneBinaryTest::runAsAnOrdinaryUser() {
    if (::geteuid() != 0) return;
    dropTo_ = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (dropTo_.isEmpty()) GTEST_SKIP() << "setpriv is not installed (package util-linux)";
    account_ = 65534;
    accountGroup_ = 65534;
    writeAccountDatabase();
    // The other account must be able to pass through the scratch folder to reach the home, runtime
    // and probe folders inside it. Writing stays with the owner.
    ASSERT_TRUE(QFile(scratch_.path())
                    .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther));
}

// Undoes for home_ what launch() did when it handed the folder to another account. When the
// program runs under the test's own account there is nothing to undo.
void MorvaneBinaryTest::takeHomeBack() const {
    if (account_ != ::getuid()) handOver(QFile::encodeName(home_).toStdString(), ::getuid(), ::getgid());
}

// Changes the owner of a whole tree, parent before children. lchown and lstat act on links
// themselves, so a link leading out of the tree neither changes its target's owner nor is
// descended into.
void MorvaneBinaryTest::handOver(const std::string& path, ::uid_t user, ::gid_t group) {
    ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    DIR* folder = ::opendir(path.c_str());
    ASSERT_NE(folder, nullptr) << path;
    // The names are collected and the folder closed before going deeper, so only one directory
    // stream is open at a time, however deep the tree is.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    for (const std::string& name : names) handOver(path + "/" + name, user, group);
}

// Starts the program with a probe folder of its own under the scratch folder. The count of sent
// commands starts again at zero, to be compared with the done count of the new run. mkpath also
// accepts an existing folder and nothing here empties it, so give each launch in a test a
// different name.
void MorvaneBinaryTest::launch(const QString& name, const ConfinedRoot* confined,
                               const QStringList& arguments) {
    probe_ = scratch_.filePath(name);
    sent_ = 0;
    ASSERT_TRUE(QDir().mkpath(probe_));
    const bool ordinary = account_ != ::getuid();
    if (ordinary) {
        // Ownership changes before the start, so that the program finds folders it can write to
        // under its account.
        for (const QString& owned : {home_, scratch_.filePath(QStringLiteral("runtime")), probe_})
            handOver(QFile::encodeName(owned).toStdString(), account_, accountGroup_);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the XDG variables gone, the standard folders fall back to places under HOME, which is
    // home_. Removing the display variables keeps the program off the tester's own desktop;
    // xvfb-run sets a DISPLAY of its own.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_GENERIC_PLUGINS"}) {
        environment.remove(QString::fromLatin1(variable));
    }
    environment.insert(QStringLiteral("HOME"), home_);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_.filePath(QStringLiteral("runtime")));
    // No desktop session unless the test gives a bus of its own: the
    // portal and the file manager are absent.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       sessionBus_.isEmpty()
                           ? QStringLiteral("unix:path=") + scratch_.filePath(QStringLiteral("no-bus"))
                           : sessionBus_);
    if (clockStart_) {
        // The probe's clock, read in universal time.
        QFile clock(probe_ + QStringLiteral("/clock.txt"));
        ASSERT_TRUE(clock.open(QIODevice::WriteOnly));
        clock.write(clockStart_->toString(Qt::ISODate).toUtf8());
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(MORVANE_PROBE_PLUGINS));
    // Qt hands the part after the colon to the plugin as its specification, which is how the probe
    // learns its folder.
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("morvaneprobe:") + probe_);
    environment.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), scratch_.filePath(QStringLiteral("passwd")));
    environment.insert(QStringLiteral("NSS_WRAPPER_GROUP"), scratch_.filePath(QStringLiteral("group")));
    // The wrapper binds the C library deeply by default, which the address
    // sanitizer refuses.
    environment.insert(QStringLiteral("NSS_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    // The address sanitizer wants to be loaded first, and what the
    // system's libraries keep until exit is not this program's leak.
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options are separated by colons and the caller's own come first: "abort_on_error=1" becomes
    // "abort_on_error=1:verify_asan_link_order=0:detect_leaks=0".
    if (!sanitizer.isEmpty()) sanitizer += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));

    // The wrapper goes only into the program, not into the X server.
    testing::ChildProgram::Start start;
    start.program = xvfbRun_;
    const QStringList asAccount = ordinary
                                      ? QStringList{dropTo_, QStringLiteral("--reuid=%1").arg(account_),
                                                    QStringLiteral("--regid=%1").arg(accountGroup_),
                                                    QStringLiteral("--clear-groups")}
                                      : QStringList{};
    // The chain is xvfb-run, env, setpriv if the account changes, then the program. Because env
    // sits inside xvfb-run, LD_PRELOAD does not reach the X server. -a picks a free display
    // number, and -ac turns off the server's access control, so that the other account can connect
    // without the cookie of the account that started it.
    start.arguments =
        QStringList{
            QStringLiteral("-a"), QStringLiteral("-s"),
            QStringLiteral("-screen 0 1920x1200x24") + (ordinary ? QStringLiteral(" -ac") : QString()),
            QStringLiteral("env"), QStringLiteral("LD_PRELOAD=") + QStringLiteral(MORVANE_NSS_WRAPPER)} +
        asAccount + QStringList{QStringLiteral(MORVANE_BINARY)} + arguments;
    start.environment = environment;
    // The lambda keeps only the pointer, so the ConfinedRoot must still exist when the child runs
    // it.
    if (confined != nullptr) start.inChild = [confined] { confined->apply(); };
    program_.emplace(start);
    ASSERT_TRUE(program_->started());
}

// For conditions the test depends on: running out of time or the program ending records a failure
// with the last listing. Use lookFor() where not finding the state is an acceptable answer.
std::optional<Listing> MorvaneBinaryTest::waitFor(const std::function<bool(const Listing&)>& ready,
                                                  int seconds) {
    Listing last;
    if (std::optional<Listing> listing = lookFor(ready, seconds, &last)) return listing;
    dump(last);
    return std::nullopt;
}

// Pauses for up to 100 ms, or less if the program's end makes the descriptor readable. Running an
// event loop instead of sleeping keeps Qt objects in the test process served meanwhile. program_
// must hold a program.
void MorvaneBinaryTest::turnEventLoop() {
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    QSocketNotifier ended(program_->endedDescriptor(), QSocketNotifier::Read);
    QObject::connect(&ended, &QSocketNotifier::activated, &pause, &QEventLoop::quit);
    pause.exec();
}

// Reads the listing anew each round. The condition is checked before the program's state, so a
// listing left by a program that has already ended can still satisfy it. last is written only on
// failure.
std::optional<Listing> MorvaneBinaryTest::lookFor(const std::function<bool(const Listing&)>& ready,
                                                  int seconds, Listing* last) {
    const QDeadlineTimer deadline(seconds * 1000);
    Listing listing;
    while (!deadline.hasExpired()) {
        listing = Listing::read(probe_ + QStringLiteral("/listing.txt"));
        if (ready(listing)) return listing;
        if (!program_ || !program_->running()) break;
        turnEventLoop();
    }
    if (last != nullptr) *last = std::move(listing);
    return std::nullopt;
}

void MorvaneBinaryTest::dump(const Listing& listing) {
    QString shown;
    for (const auto& [identifier, name] : listing.widgets) shown += identifier + QLatin1Char('=') + name + QLatin1Char(' ');
    ADD_FAILURE() << "last listing: " << shown.toStdString();
}

// Appends one command for the probe and counts it. The waiting methods compare sent_ with the
// listing's done count, so commands must go through here; a line written to the file some other
// way would upset that comparison.
void MorvaneBinaryTest::command(const QString& line) {
    QFile file(probe_ + QStringLiteral("/commands.txt"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write((line + QLatin1Char('\n')).toUtf8());
    ++sent_;
}

// Signals the program itself by the pid from its listing, since program_ is the xvfb-run wrapper
// around it. The first check matters because kill with pid 0 would signal the test's own process
// group. xvfb-run passes on the exit status of its command, so the last check covers the program's
// own exit.
void MorvaneBinaryTest::terminate(qint64 pid) {
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(program_);
    ASSERT_TRUE(program_->waitForFinished(60000));
    EXPECT_TRUE(program_->exitedWith(0));
}

std::expected<mvengine::LocalPreferencesStore, mvengine::PersistenceError>
MorvaneBinaryTest::preferencesStore() const {
    return mvengine::LocalPreferencesStore::init(
        (home_ + QStringLiteral("/.local/share/Morvane")).toStdString());
}

// Polls the preferences document for up to 60 seconds until last_scan_secs is a number. A missing,
// empty or half-written document parses to an empty object and just means another round. It
// records no failure itself; the caller must check the result.
bool MorvaneBinaryTest::lastScanSaved() {
    const QDeadlineTimer deadline(60 * 1000);
    while (!deadline.hasExpired()) {
        QFile file(preferencesDocument());
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject settings = QJsonDocument::fromJson(file.readAll())
                                             .object()
                                             .value(QStringLiteral("preferences"))
                                             .toObject();
            if (settings.value(QStringLiteral("last_scan_secs")).isDouble()) return true;
        }
        if (!program_ || !program_->running()) return false;
        turnEventLoop();
    }
    return false;
}

void MorvaneBinaryTest::expectOnlyRootSaved(const QString& root) const {
    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->load();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->preferences.exclusions.empty());
    ASSERT_EQ(saved->preferences.roots.size(), 1u);
    // The saved path is compared with the canonical one, so root may be given through a link. It
    // must still exist, as canonicalFilePath returns an empty string otherwise.
    EXPECT_EQ(saved->preferences.roots.front().path, QFileInfo(root).canonicalFilePath().toStdString());
}

void MorvaneBinaryTest::expectNoRootSaved() const {
    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    const auto saved = storage->load();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->preferences.roots.empty());
    EXPECT_EQ(saved->preferences.scanMode, "startup_disk");
}

// Changes only the two background scan settings in a copy of what was loaded, and saves it under
// the revision that load returned. Call it before launch(), because clockStart_ takes effect only
// when the clock file is written there.
void MorvaneBinaryTest::enableDailyBackgroundScans() {
    auto storage = preferencesStore();
    ASSERT_TRUE(storage.has_value());
    auto loaded = storage->load();
    ASSERT_TRUE(loaded.has_value());
    mvengine::Preferences preferences = loaded->preferences;
    preferences.backgroundScanChoice = "enabled";
    preferences.backgroundScanIntervalHours = 24;
    ASSERT_TRUE(storage->save(loaded->revision, preferences).has_value());
    clockStart_ = QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
}

// Replaces the whole document with raw bytes, which need not be valid preferences. Its folder must
// already exist, since opening a file does not create one.
bool MorvaneBinaryTest::writePreferences(const QByteArray& bytes) const {
    QFile file(preferencesDocument());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Asks the program for a picture and keeps it in the grab folder. A program under another account
// may have no right to write there, so it writes into its own probe folder and the test copies the
// result.
bool MorvaneBinaryTest::grabbed(const QString& file, const Listing& listing) {
    const QString kept = QStringLiteral(MORVANE_GRAB_DIR) + QLatin1Char('/') + file;
    const bool ordinary = account_ != ::getuid();
    const QString made = ordinary ? probe_ + QLatin1Char('/') + file : kept;
    command(QStringLiteral("grab ") + made);
    // With listing.done at 4 and sent_ at 5 after this command, the wait is for 5. If the given
    // listing is old and sent_ is already 7, it is for 7, so the grab itself is covered.
    const int commands = std::max(listing.done + 1, sent_);
    if (!waitFor([commands](const Listing& next) { return next.done >= commands; })) return false;
    if (!ordinary) return true;
    // QFile::copy refuses to overwrite, so a picture from an earlier run has to go first.
    QFile::remove(kept);
    return QFile::copy(made, kept);
}

std::optional<Listing> MorvaneBinaryTest::openPicker(const QString& opener) {
    if (!clickWhenEnabled(opener)) return std::nullopt;
    return waitFor([](const Listing& listing) {
        return listing.windows.contains(QStringLiteral("folderPicker")) &&
               listing.shows(QStringLiteral("folderPicker.tree"));
    });
}

std::optional<Listing> MorvaneBinaryTest::scanOnAnalysis() {
    // This click needs no wait of its own: clickWhenEnabled() first waits until every command sent
    // so far is done.
    command(QStringLiteral("click sidebar.analysis"));
    if (!clickWhenEnabled(QStringLiteral("live.scan"))) return {};
    return waitFor(showsCompletedScan, 180);
}

// Reads the listing again after the command is done, so what it returns may already be newer than
// the listing that ended the wait.
std::optional<Listing> MorvaneBinaryTest::carriedOut(const QString& line) {
    return carryOut(line) ? std::optional(Listing::read(probe_ + QStringLiteral("/listing.txt"))) : std::nullopt;
}

bool MorvaneBinaryTest::clickWhenEnabled(const QString& identifier) {
    return actWhenReady(QStringLiteral("click ") + identifier,
                        [&](const Listing& listing) { return listing.enables(identifier); });
}

bool MorvaneBinaryTest::pressWhenReady(const QString& container, const QString& label,
                                       const std::function<bool(const Listing&)>& ready) {
    return actWhenReady(QStringLiteral("press ") + container + QLatin1Char(' ') + label, ready);
}

// A widget can become hidden or disabled between the listing that showed it ready and the command
// reaching it. The missed count reveals this: if it was 2 before and is still 2 afterwards, the
// command took effect; at 3 it is sent again, up to 20 times in all.
bool MorvaneBinaryTest::actWhenReady(const QString& line, const std::function<bool(const Listing&)>& ready) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Waiting for all earlier commands first means that a miss of theirs is already in the
        // "before" count and is not blamed on this one.
        const int earlier = sent_;
        const std::optional<Listing> before =
            waitFor([&](const Listing& listing) { return listing.done >= earlier && ready(listing); });
        if (!before) return false;
        const std::optional<Listing> acted = carriedOut(line);
        if (!acted) return false;
        if (acted->missed == before->missed) return true;
    }
    ADD_FAILURE() << line.toStdString() << ": hidden or disabled every time";
    return false;
}

bool MorvaneBinaryTest::carryOut(const QString& line) {
    command(line);
    const int commands = sent_;
    return waitFor([commands](const Listing& listing) { return listing.done >= commands; }).has_value();
}

// Presses the key at least once, even if the starting state already satisfies reached, and at most
// the given number of times. Running out of presses returns nothing without recording a failure,
// so the caller must check the result.
std::optional<Listing> MorvaneBinaryTest::pressUntil(const QString& key,
                                                     const std::function<bool(const Listing&)>& reached,
                                                     int most) {
    const int earlier = sent_;
    std::optional<Listing> now =
        waitFor([earlier](const Listing& listing) { return listing.done >= earlier; });
    // Both the focused widget and the path around it count, so moving between two widgets with the
    // same identifier and name in different containers is still a move.
    const auto where = [](const Listing& listing) {
        return std::pair(listing.focus, listing.focusWithin);
    };
    for (int press = 0; now && press < most; ++press) {
        const auto before = where(*now);
        now = carriedOut(QStringLiteral("key ") + key);
        if (!now) break;
        if (where(*now) == before) {
            ADD_FAILURE() << key.toStdString() << " left the focus on "
                          << (before.first ? before.first->first.toStdString() + " " +
                                                 before.first->second.toStdString()
                                           : std::string("nothing"));
            return std::nullopt;
        }
        if (reached(*now)) return now;
    }
    return std::nullopt;
}

void MorvaneBinaryTest::TearDown() {
    if (program_ && program_->running()) {
        // Killing the X wrapper leaves the program running, holding the
        // test's output open: end the program itself first.
        const qint64 program = Listing::read(probe_ + QStringLiteral("/listing.txt")).pid;
        // The pid is 0 if no listing was written yet, and kill would then hit the test's own
        // process group.
        if (program > 0) ::kill(pid_t(program), SIGKILL);
        program_->kill();
        program_->waitForFinished(10000);
    }
}

void writeFile(const QString& path, int bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
}

void writePipCache(const QString& home) {
    const QString http = home + QStringLiteral("/.cache/pip/http");
    ASSERT_TRUE(QDir().mkpath(http));
    QFile file(http + QStringLiteral("/wheel.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(200 * 1024, 'x')), 200 * 1024);
}

// Prepares a home as if onboarding were finished and one root chosen, by way of the application's
// own preferences controller instead of a handwritten document. The preferences are loaded before
// they are changed, and the snapshot is checked at the end.
void saveOnboardedScope(const QString& home, const QString& root) {
    for (const QString& folder : {home + QStringLiteral("/.local"), home + QStringLiteral("/.local/share")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // mkpath leaves the permissions to the umask, so both parent folders are set to owner-only
        // before the store is opened below them.
        QFile(folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::expected<mvengine::LocalPreferencesStore, mvengine::PersistenceError> storage =
        mvengine::LocalPreferencesStore::init((home + QStringLiteral("/.local/share/Morvane")).toStdString());
    ASSERT_TRUE(storage.has_value());
    mvcore::LivePreferencesController preferences(
        std::make_shared<mvcore::EnginePreferencesRepository>(*storage));
    mvcore::testing::finish(preferences.reload());
    mvcore::testing::finish(preferences.completeOnboarding(false));
    mvcore::testing::finish(preferences.rememberRoots({root}));
    ASSERT_TRUE(preferences.snapshot().has_value());
    ASSERT_EQ(preferences.snapshot()->preferences.onboardingCompleted, true);
}

QString writeEditorBundle(const QString& home) {
    const QString bundle = home + QStringLiteral("/Applications/Editor.app");
    // ASSERT macros return without a value, so they cannot stand directly in a function that
    // returns a QString. After a failure inside the lambda the path is still returned, with the
    // failure recorded.
    [&] {
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>com.example.Editor</string>
    <key>CFBundleExecutable</key>
    <string>editor</string>
</dict>
</plist>
)");
        QFile executable(bundle + QStringLiteral("/Contents/MacOS/editor"));
        ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
        executable.write(QByteArray(4096, 'x'));
    }();
    return bundle;
}

// Every sidebar widget gets an entry, with an empty string where the listing has no value for it,
// so two maps can be compared whole.
std::map<std::string, std::string> sectionBadges(const Listing& listing) {
    std::map<std::string, std::string> badges;
    for (const auto& [identifier, name] : listing.widgets) {
        if (!identifier.startsWith(QLatin1String("sidebar."))) continue;
        const auto value = listing.values.find(identifier);
        badges[identifier.toStdString()] = value != listing.values.end() ? value->second.toStdString() : "";
    }
    return badges;
}

// True as well when no sidebar values are listed at all, for example for an empty listing. Combine
// it with a check that the window is up, such as showsShell().
bool sectionsSettled(const Listing& listing) {
    return std::none_of(listing.values.begin(), listing.values.end(), [](const auto& value) {
        return value.first.startsWith(QLatin1String("sidebar.")) &&
               (value.second.startsWith(QLatin1String("Finding")) || value.second.startsWith(QLatin1String("Scanning")));
    });
}

// Matches part of the name, with case, so "Editor" also finds "Editor.app". An empty name matches
// any row.
bool hasRowNamed(const Listing& listing, const QString& name) {
    return std::any_of(listing.rows.begin(), listing.rows.end(),
                       [&](const auto& row) { return row.second.contains(name); });
}

// Reads one text per line of exactly eight tab-separated fields: the text, a flag that is "1" when
// set, x, y, width and height, and two more numbers. Lines with another count are dropped, which
// makes the direct indexing below sound, and an unreadable file gives an empty list.
std::vector<ShownText> readTexts(const QString& path) {
    std::vector<ShownText> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return texts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 8) continue;
        texts.push_back({fields[0], fields[1] == QLatin1String("1"),
                         QRect(fields[2].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5].toInt()),
                         fields[6].toInt(), fields[7].toInt()});
    }
    return texts;
}

}  // namespace morvane::binary_test
