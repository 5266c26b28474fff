/*
 * Checks how running applications are looked up, listed and asked to quit. The provider tests use
 * a source that answers from a table and records the questions, which shows how row identifiers
 * are turned into bundle identifiers and when the source is left alone. The workspace tests start
 * real child processes from bundles made in a temporary folder and look for them in the machine's
 * process table. Their identifiers carry the test's process number, so other processes do not
 * disturb the results.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MVCore/sections/RunningApplications.h"
#include "QtPrinting.h"
#include "sections/SleepingChildTestSupport.h"

namespace mvcore::running_applications_test {
namespace {

using mvengine::RunningAppInput;
using testing::SleepingChild;

// A process source that answers from a table and records what it was asked.
class RecordingProcessSource final : public RunningProcessSource {
public:
    explicit RecordingProcessSource(QHash<QString, std::size_t> counts) : counts_(std::move(counts)) {}

    std::size_t runningInstanceCount(const std::string& bundleId) override {
        // Recorded before the lookup, so questions about identifiers missing from the table, which
        // count as 0, are seen as well.
        counted.push_back(bundleId);
        return counts_.value(QString::fromStdString(bundleId), 0);
    }
    // Only records the request; no process is signalled.
    void requestTerminate(const std::string& bundleId) override { terminated.push_back(bundleId); }

    std::vector<std::string> counted;
    std::vector<std::string> terminated;

private:
    QHash<QString, std::size_t> counts_;
};

TEST(LiveRunningAppsProvider, AnswersThroughTheMapAndAsksTheSourceOnlyAboutMappedApplications) {
    struct Case {
        const char* what;
        QHash<QString, QString> map;
        QString appId;
        bool running;
        // The exact questions expected at the source. The list is empty where the map has no
        // entry, because the answer is then settled without asking.
        std::vector<std::string> asked;
    };
    const QHash<QString, QString> map{{"row-editor", "com.example.Editor"}, {"row-idle", "com.example.Idle"}};
    const Case cases[] = {
        {"empty map", {}, "row-editor", false, {}},
        {"identifier missing from the map", map, "row-other", false, {}},
        {"mapped, no instance runs", map, "row-idle", false, {"com.example.Idle"}},
        {"mapped, two instances run", map, "row-editor", true, {"com.example.Editor"}},
    };
    for (const Case& item : cases) {
        // Made anew for each case, so the records of one case cannot show up in the next. Only the
        // editor has instances; "com.example.Idle" is mapped but counts 0.
        const auto source =
            std::make_shared<RecordingProcessSource>(QHash<QString, std::size_t>{{"com.example.Editor", 2}});
        const LiveRunningAppsProvider provider(item.map, source);
        EXPECT_EQ(provider.isRunning(item.appId), item.running) << item.what;
        EXPECT_EQ(source->counted, item.asked) << item.what;
        EXPECT_TRUE(source->terminated.empty()) << item.what;
    }
}

TEST(LiveRunningAppsProvider, QuitAsksTheMappedBundleToQuitAndNothingElse) {
    const auto source = std::make_shared<RecordingProcessSource>(QHash<QString, std::size_t>{});
    LiveRunningAppsProvider provider({{"row-editor", "com.example.Editor"}}, source);
    provider.quit("row-other");
    EXPECT_TRUE(source->terminated.empty());
    provider.quit("row-editor");
    EXPECT_EQ(source->terminated, std::vector<std::string>{"com.example.Editor"});
    // Quitting does not first ask whether an instance runs.
    EXPECT_TRUE(source->counted.empty());
    provider.resetToInitialState();
    // The reset keeps the map; without it, rows could no longer be matched to their applications.
    EXPECT_EQ(provider.bundleIDs().size(), 1);
}

TEST(LiveRunningAppsProvider, WithoutASourceAsksTheWorkspace) {
    const LiveRunningAppsProvider provider({});
    // The cast gives null both for a missing source and for one of another type, so this single
    // check covers the two.
    EXPECT_NE(dynamic_cast<WorkspaceProcessSource*>(provider.source().get()), nullptr);
}

// Real processes: children of the test running a copy of "sleep" from inside
// fixture bundles.

void writeRunningFixtureFile(const QString& path, const QByteArray& bytes) {
    // Opening a file for writing does not create its folders, so the whole chain, such as
    // "Contents/MacOS", is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, since a truncated executable or property list would
    // make a later check fail for a misleading reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// The identifier is inserted as it stands, so it must not contain XML markup. The bundle name
// "Example" differs from the folder names on purpose of the checks: the expected entries are named
// after the folder, "Editor" for "Editor.app".
QByteArray plistWithIdentifier(const QByteArray& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleName</key><string>Example</string>"
           "<key>CFBundleIdentifier</key><string>" +
           identifier + "</string></dict></plist>\n";
}

// Makes `name` in `folder` a bundle whose Info.plist holds `plist` and whose
// "Contents/MacOS/editor" is a copy of "sleep"; answers the executable.
std::string sleepingBundle(const QTemporaryDir& folder, const QString& name, const QByteArray& plist) {
    const QString bundle = folder.filePath(name);
    writeRunningFixtureFile(bundle + "/Contents/Info.plist", plist);
    QFile sleep("/bin/sleep");
    if (!sleep.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read /bin/sleep");
    const QString executable = bundle + "/Contents/MacOS/editor";
    // The new file is not executable by itself, so its mode is set right after; without that no
    // child could be started from it.
    writeRunningFixtureFile(executable, sleep.readAll());
    ::chmod(QFile::encodeName(executable).constData(), 0755);
    return QFile::encodeName(executable).toStdString();
}

// The snapshot's entries of the fixtures' identifiers, leaving out whatever
// else runs on the machine.
//
// The same tests run at once in other test programs (the locale runs), whose
// fixture processes the process table shows too: each program's identifiers
// carry its own process number.
std::string fixtureId(const std::string& name) {
    // In process 4711, "Editor" becomes "com.example.Fixture4711.Editor".
    return "com.example.Fixture" + std::to_string(::getpid()) + "." + name;
}

std::vector<RunningAppInput> fixtureEntries(const std::vector<RunningAppInput>& snapshot) {
    std::vector<RunningAppInput> entries;
    // An empty name leaves the prefix ending in a dot. Process 47 therefore looks for
    // "com.example.Fixture47." and does not pick up the entries of process 4711.
    const std::string prefix = fixtureId("");
    std::copy_if(snapshot.begin(), snapshot.end(), std::back_inserter(entries),
                 [&prefix](const RunningAppInput& entry) { return entry.bundleId.starts_with(prefix); });
    return entries;
}

TEST(WorkspaceRunningApplications, TwoInstancesAreOneEntryCountedTwiceAndBothAskedToQuit) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string editor = sleepingBundle(
        folder, "Editor.app", plistWithIdentifier(QByteArray::fromStdString(fixtureId("Editor"))));
    // This bundle's Info.plist cannot be parsed, and the next one's lacks an identifier. Both have
    // a running child during the snapshot, which must still succeed and list the editor.
    const std::string broken = sleepingBundle(folder, "Broken.app", "no property list");
    const std::string anonymous = sleepingBundle(
        folder, "Anonymous.app", "<plist><dict><key>CFBundleName</key><string>A</string></dict></plist>");
    SleepingChild first(editor);
    SleepingChild second(editor);
    SleepingChild brokenChild(broken);
    SleepingChild anonymousChild(anonymous);
    // Told to sleep for 0 seconds, so it ends by itself; waiting for that end makes sure the
    // snapshot and the count come after it.
    SleepingChild ended(editor, "0");
    ended.waitUntilEnded();

    WorkspaceRunningSnapshot snapshotting;
    const auto snapshot = snapshotting.snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(fixtureEntries(*snapshot),
              (std::vector<RunningAppInput>{{.bundleId = fixtureId("Editor"), .name = "Editor"}}));

    WorkspaceProcessSource source;
    EXPECT_EQ(source.runningInstanceCount(fixtureId("Editor")), 2U) << "the ended instance is not counted";
    EXPECT_EQ(source.runningInstanceCount(fixtureId("Other")), 0U);

    // One request for the identifier must reach every instance, so both children are checked for
    // the signal.
    source.requestTerminate(fixtureId("Editor"));
    for (SleepingChild* child : {&first, &second}) {
        const int status = child->wait();
        // "sleep" does not handle SIGTERM, so the signal itself ends it. The wait status must show
        // that, not an ordinary exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    EXPECT_EQ(source.runningInstanceCount(fixtureId("Editor")), 0U);
}

TEST(WorkspaceRunningApplications, InstancesOfOneIdentifierInTwoBundlesAreNamedByTheFirstListed) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Both bundles carry the same identifier and differ only in folder name, so the entry's name
    // tells which of them was taken.
    const QByteArray plist = plistWithIdentifier(QByteArray::fromStdString(fixtureId("Shared")));
    SleepingChild copy(sleepingBundle(folder, "Editor Copy.app", plist));
    SleepingChild original(sleepingBundle(folder, "Editor.app", plist));
    // The process table lists processes by number.
    const std::string first = copy.pid() < original.pid() ? "Editor Copy" : "Editor";

    const auto snapshot = WorkspaceRunningSnapshot().snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(fixtureEntries(*snapshot),
              (std::vector<RunningAppInput>{{.bundleId = fixtureId("Shared"), .name = first}}));
    // Counting goes by identifier, so instances from different bundles add up although the
    // snapshot shows one entry.
    EXPECT_EQ(WorkspaceProcessSource().runningInstanceCount(fixtureId("Shared")), 2U);
}

}  // namespace
}  // namespace mvcore::running_applications_test
