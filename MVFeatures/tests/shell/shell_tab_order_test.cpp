// Tab through the live shell goes the way each screen is read: the column
// of the screen from its toolbar down to the foot of its page, along each
// line from left to right, then the sidebar; never back up the page to a
// control the screen built later (a status line, a list's rows).
#include <gtest/gtest.h>

#include <QApplication>

#include "MVCore/preferences/LivePreferencesController.h"
#include "MVFeatures/shell/ModalBackground.h"
#include "MVFeatures/sheets/SheetLayer.h"
#include "ShellFixture.h"
#include "support/reading_order.h"

namespace mvfeatures {
namespace {

using mvcore::Route;
using testing::ShellFixture;

// Walks the whole window from nothing focused: the screen's column, then
// the sidebar.
void expectShellReadInOrder(ShellFixture& fixture, const QString& name) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    fixture.settle();
    testing::checkTabFollowsReadingOrder(*fixture.view,
                                         {fixture.view.get(), &fixture.view->sidebarBackground()}, name,
                                         [&fixture] { fixture.settle(); });
}

TEST(ShellTabOrder, EveryScreenIsTabbedInTheOrderItIsRead) {
    const struct {
        Route route;
        const char* name;
    } screens[] = {
        {Route::overview, "overview"}, {Route::cleanup, "cleanup"}, {Route::large, "large"},
        {Route::dups, "dups"},         {Route::apps, "apps"},       {Route::dev, "dev"},
        {Route::analysis, "analysis"}, {Route::history, "history"}, {Route::oldFiles, "oldFiles"},
        {Route::settings, "settings"},
    };
    for (const bool scanned : {false, true}) {
        for (const auto& screen : screens) {
            const QString name =
                QString::fromLatin1(screen.name) + QLatin1String(scanned ? "-scanned" : "-fresh");
            SCOPED_TRACE(name.toStdString());
            ShellFixture fixture;
            if (scanned) {
                fixture.store.scanRuns();
                fixture.settle();
                fixture.store.scanCompletes(4096);
                fixture.settle();
            }
            fixture.shell.go(screen.route);
            fixture.settle();
            expectShellReadInOrder(fixture, name);
        }
    }
}

// Settings with saved scan folders and exclusions, whose rows (with their
// Forget and Remove… buttons) are built on a render after the rest of the
// page; then with the folders changed, which builds the rows anew.
TEST(ShellTabOrder, SettingsWithSavedLocationsAreTabbedInTheOrderTheyAreRead) {
    ShellFixture fixture;
    mvcore::LivePreferencesController& preferences = *fixture.store.store().preferences();
    const auto folder = [&fixture](const char* name) {
        return fixture.store.folders.folder(QString::fromLatin1(name));
    };
    ASSERT_TRUE(mvcore::testing::finish(preferences.rememberRoots({folder("Projects"), folder("Photos")}))
                    .has_value());
    ASSERT_TRUE(
        mvcore::testing::finish(preferences.addExclusions({folder("Projects/build"), folder("Cache")}))
            .has_value());
    fixture.shell.go(Route::settings);
    fixture.settle();
    ASSERT_NE(fixture.find(QStringLiteral("live-settings-reload")), nullptr);
    expectShellReadInOrder(fixture, QStringLiteral("settings-with-locations"));

    ASSERT_TRUE(mvcore::testing::finish(preferences.rememberRoots({folder("Music")})).has_value());
    fixture.settle();
    expectShellReadInOrder(fixture, QStringLiteral("settings-with-new-locations"));
}

// The question that clears the history, over the History screen.
TEST(ShellTabOrder, TheClearHistoryQuestionIsTabbedInTheOrderItIsRead) {
    ShellFixture fixture;
    fixture.shell.go(Route::history);
    fixture.settle();
    fixture.view->requestHistoryClear();
    fixture.settle();
    ASSERT_TRUE(fixture.view->confirmsHistoryClear());
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const std::vector<QWidget*> stops = testing::checkTabFollowsReadingOrder(
        *fixture.view, {fixture.view.get()}, QStringLiteral("clear-history"),
        [&fixture] { fixture.settle(); });
    for (QWidget* stop : stops)
        EXPECT_TRUE(fixture.view->historySheetLayer().container()->isAncestorOf(stop))
            << testing::describeFocus(stop).toStdString();
}

}  // namespace
}  // namespace mvfeatures
