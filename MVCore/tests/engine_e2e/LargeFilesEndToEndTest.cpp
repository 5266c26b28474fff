// The large files screen over the real engine: a scan of a fixture folder,
// the section's own search with the content types our metadata program
// derives from the file names, and the screen's filters over its rows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QString>

#include <set>
#include <variant>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "view_models/RealEngineStore.h"

namespace mvcore {
namespace large_files_end_to_end_test {

using namespace Qt::Literals::StringLiterals;

// A file whose `bytes` are allocated without being written.
void allocate(const QString& path, off_t bytes) {
    // O_EXCL makes the call fail if the file already exists, so the size checked later is the one
    // allocated here.
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    // posix_fallocate returns its error number and does not set errno, so the status is kept. The
    // descriptor is closed before the status is asserted, as a failing ASSERT would return with it
    // still open.
    const int status = ::posix_fallocate(fd, 0, bytes);
    ::close(fd);
    ASSERT_EQ(status, 0) << path.toStdString();
}

// A set, so the checks do not depend on the order of the rows.
std::set<QString> names(const LiveLargeViewModel& value) {
    std::set<QString> result;
    for (const LiveLargeRow& row : value.rows) result.insert(row.name);
    return result;
}

// Searches once and then changes the filters three times; each view is built anew from the store
// to see the filters set just before it.
TEST(LargeFilesEndToEndTest, TheSectionSearchListsAVideoByTheTypeOfItsName) {
    testing::RealEngineStore fixture;
    const QString root = fixture.folders.folder(u"large"_s);
    allocate(root + u"/clip.m4v"_s, 60'000'000);
    allocate(root + u"/notes.bin"_s, 60'000'000);
    // Covers both calls above, as a failed ASSERT in allocate does not end the test.
    if (HasFatalFailure()) return;
    fixture.saveScope({root});

    LiveAppStore& store = *fixture.app;
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    // The section's search continues after the scan has completed, so it is waited for separately.
    fixture.runWhile([&] { return LiveLargeViewModel::phase(store) == LiveSectionPhase::finding; }, 4000);
    ASSERT_EQ(LiveLargeViewModel::phase(store), LiveSectionPhase::results);

    store.large().setFilters({.size = 0});
    const LiveLargeViewModel all(store, {}, store.now());
    EXPECT_EQ(names(all), (std::set<QString>{u"clip.m4v"_s, u"notes.bin"_s}));

    // Both files have the same size, so it is the kind alone that removes "notes.bin".
    store.large().setFilters({.size = 0, .kind = 1});
    const LiveLargeViewModel videos(store, {}, store.now());
    ASSERT_EQ(videos.rows.size(), 1u);
    EXPECT_EQ(videos.rows.front().name, u"clip.m4v"_s);
    EXPECT_EQ(videos.rows.front().kind, u"Video"_s);
    // 60,000,000 bytes in decimal units.
    EXPECT_EQ(videos.rows.front().size, u"60 MB"_s);

    store.large().setFilters({});
    const LiveLargeViewModel byDefault(store, {}, store.now());
    EXPECT_TRUE(byDefault.rows.empty()) << "both files are below 500 MB";
    EXPECT_TRUE(byDefault.searchHasNoMatches);
    // The badge still counts both files found: the filters narrow the rows and not the badge.
    EXPECT_EQ(LiveShellViewModel(store).badge(Route::large), u"2"_s);
}

}  // namespace large_files_end_to_end_test
}  // namespace mvcore
