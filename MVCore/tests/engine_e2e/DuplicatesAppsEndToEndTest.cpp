// The duplicates and apps screens' values over the real engine: three equal
// files in a scanned folder make one group whose keeper the user changes,
// and a machine without "/Applications" lists no apps and checks no
// leftovers, saying why.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <variant>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVCore/view_models/LiveDuplicatesViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "engine_e2e/EndToEndSupport.h"
#include "view_models/RealEngineStore.h"

namespace mvcore {
namespace duplicates_apps_end_to_end_test {

using namespace Qt::Literals::StringLiterals;

// Returns nothing because the ASSERT macros need a void function. A failure leaves this function
// only, so the caller checks HasFatalFailure after each call.
void write(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
}

// Takes the store from a saved scope through the scan and the duplicate search, then builds the
// screen's values twice: once as found, and once after the user's choices.
TEST(DuplicatesAppsEndToEndTest, ThreeEqualFilesFormOneGroupWhoseKeeperTheUserChooses) {
    testing::RealEngineStore fixture;
    const QString root = fixture.folders.folder(u"dups"_s);
    // One buffer for all three files, so they agree in size and in every byte. 2,000,000 bytes is
    // shown as "2.0 MB", in decimal units.
    const QByteArray contents(2'000'000, 'd');
    for (const QString& name : {u"a.bin"_s, u"b.bin"_s, u"c.bin"_s}) {
        write(root + u'/' + name, contents);
        if (HasFatalFailure()) return;
    }
    fixture.saveScope({root});

    LiveAppStore& store = *fixture.app;
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
    // Waits on both conditions, since the store may still be preparing when the start returns;
    // waiting for isScanning alone could end before the scan has begun.
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    // The search for duplicates goes on after the scan has ended, so the section needs a wait of
    // its own.
    fixture.runWhile([&] { return LiveDuplicatesViewModel::phase(store) == LiveSectionPhase::finding; },
                     4000);
    ASSERT_EQ(LiveDuplicatesViewModel::phase(store), LiveSectionPhase::results);
    // The copies another section lists come from the claims: let them settle.
    fixture.runWhile(
        [&] {
            // Idle counts as unsettled too: the claims may not have started yet, and a wait for
            // isFinding alone would then end at once.
            return store.claims().isFinding() ||
                   std::holds_alternative<LiveClaimsModel::Phases::Idle>(store.claims().phase());
        },
        4000);

    const LiveDuplicatesViewModel found(store);
    ASSERT_EQ(found.groups.size(), 1u);
    EXPECT_EQ(found.groups.front().meta, u"3 copies \u00b7 2.0 MB each"_s);
    // One copy of the three stays, so two can go: 2 x 2.0 MB = 4.0 MB.
    EXPECT_EQ(found.groups.front().frees, u"Frees up to 4.0 MB"_s);
    // The badge is 1 for one group, although the group has three copies.
    EXPECT_EQ(LiveShellViewModel(store).badge(Route::dups), u"1"_s);
    const LiveDuplicateDetail* detail = found.detail(found.groups.front().id);
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->copies.size(), 3u);

    const std::string group = found.groups.front().id.toStdString();
    // Makes the second copy the keeper and then selects the third. The first is neither kept nor
    // selected, so exactly one copy counts in the bar below.
    store.duplicates().keep(detail->copies.at(1).id.toStdString(), group);
    store.duplicates().toggle(detail->copies.at(2).id.toStdString());
    // Built anew from the store, because the values in "found" were made before the choices.
    const LiveDuplicatesViewModel chosen(store);
    EXPECT_TRUE(chosen.detail(chosen.groups.front().id)->copies.at(1).isKept);
    // One selected copy of 2.0 MB, against the 4.0 MB that the group could free at most.
    EXPECT_EQ(chosen.bottomBar.selectedHere, u"1 copy selected \u00b7 frees up to 2.0 MB"_s);
    EXPECT_EQ(chosen.bottomBar.reviewLabel, u"Review 1 Item\u2026"_s);
}

// Covers the path on which the application folders cannot be read: the load still ends, and each
// tab has to explain its empty list in its own words.
TEST(DuplicatesAppsEndToEndTest, WithoutApplicationFoldersNoAppIsListedAndNoLeftoverChecked) {
    const std::optional<QString> home = testing::fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it lists";
    // With either folder present the list could be read and the notices below would not appear, so
    // the test has no case to check there.
    if (QDir(u"/Applications"_s).exists() || QDir(*home + u"/Applications"_s).exists()) {
        GTEST_SKIP() << "this machine has application folders";
    }
    testing::RealEngineStore fixture;
    LiveAppStore& store = *fixture.app;
    store.loadApps();
    fixture.runWhile([&] { return store.apps().isLoading(); }, 4000);
    // A load that found no folder still leaves a loaded value. The missing folders show up as an
    // incomplete list and not as a load that failed.
    ASSERT_NE(store.apps().loaded(), nullptr);

    const LiveAppsViewModel apps(store.apps(), AppsTab::apps, {}, std::nullopt, std::nullopt, std::nullopt,
                                 store.home());
    EXPECT_TRUE(apps.apps.empty());
    EXPECT_EQ(
        apps.notice,
        (LiveAppsNotice{.icon = u"apps"_s,
                        .title = u"No apps found"_s,
                        .text = u"Morvane could not read the application folders, so the list is empty. "
                                u"Refresh to try again."_s,
                        .canRefresh = true}));
    // The same loaded data seen through the other tab, without a second load. Leftovers are judged
    // against the installed apps, so an incomplete list has to stop the check and not report every
    // folder as left over.
    const LiveAppsViewModel leftovers(store.apps(), AppsTab::leftovers, {}, std::nullopt, std::nullopt,
                                      std::nullopt, store.home());
    ASSERT_TRUE(leftovers.notice.has_value());
    EXPECT_EQ(leftovers.notice->title, u"Leftovers were not checked"_s);
    EXPECT_EQ(
        leftovers.notice->text,
        u"The installed-app list is incomplete, so Morvane cannot tell which data belongs to a missing app. "
        u"Reporting leftovers now could point at an app that is still installed. Refresh to try again."_s);
    // An empty text and not "0", since nothing was counted.
    EXPECT_EQ(LiveShellViewModel(store).badge(Route::apps), QString());
}

}  // namespace duplicates_apps_end_to_end_test
}  // namespace mvcore
