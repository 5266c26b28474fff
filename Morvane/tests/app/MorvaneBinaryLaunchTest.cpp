// The program's start and its first run, in the real window: the first
// launch onboards, the shell follows the welcome page's "Skip Setup",
// SIGTERM ends it cleanly, and the next launch on that home opens in the
// shell; the preset mode's launch options change nothing of a start; the
// onboarding pages lead into the shell; a program started as a sandbox
// starts it opens the Full Disk Access guide in a window of its own.
#include "app/MorvaneBinaryTestSupport.h"

#include <QColor>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <map>
#include <optional>

namespace morvane::binary_test {

TEST_F(MorvaneBinaryTest, FirstLaunchOnboardsAndTheNextOpensInTheShell) {
    launch(QStringLiteral("first"));
    std::optional<Listing> welcome =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("welcome.skipSetup")); });
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(welcome->windows.contains(QStringLiteral("mv-main-window")));
    const Listing::Window& window = welcome->windows.at(QStringLiteral("mv-main-window"));
    EXPECT_EQ(window.title, QStringLiteral("Morvane"));
    EXPECT_EQ(window.width, 1440);
    EXPECT_EQ(window.height, 960);
    EXPECT_FALSE(welcome->shows(QStringLiteral("sidebar.overview")));
    command(QStringLiteral("grab ") + QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_first_launch.png"));

    command(QStringLiteral("click welcome.skipSetup"));
    std::optional<Listing> shell = waitFor(showsShell);
    ASSERT_TRUE(shell);
    EXPECT_FALSE(shell->shows(QStringLiteral("welcome.skipSetup")));
    const QString shellGrab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_shell.png");
    command(QStringLiteral("grab ") + shellGrab);
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.done == 3; }));
    const QImage grabbed(shellGrab);
    EXPECT_EQ(grabbed.size(), QSize(1440, 960));
    terminate(shell->pid);

    launch(QStringLiteral("second"));
    std::optional<Listing> again = waitFor(showsShell);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->shows(QStringLiteral("welcome.skipSetup")));
    terminate(again->pid);
}

namespace {

// The mean lightness of a grabbed window, from 0 (black) to 1 (white).
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightnessF();
    }
    return image.isNull() ? 0 : sum / (double(image.width()) * image.height());
}

}  // namespace

// The preset mode's launch options have no reader in the program: on a
// fresh home it starts with them exactly as it does without them, in the
// light appearance, at its own size, on the welcome page.
TEST_F(MorvaneBinaryTest, PresetLaunchOptionsChangeNothing) {
    const auto welcome = [](const Listing& listing) { return listing.shows(QStringLiteral("welcome.skipSetup")); };
    launch(QStringLiteral("plain"));
    ASSERT_TRUE(waitFor(welcome));
    const QString plainGrab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_without_preset.png");
    command(QStringLiteral("grab ") + plainGrab);
    std::optional<Listing> plain = waitFor([](const Listing& listing) { return listing.done == 1; });
    ASSERT_TRUE(plain);
    ASSERT_TRUE(welcome(*plain));
    terminate(plain->pid);

    home_ = scratch_.filePath(QStringLiteral("preset-home"));
    ASSERT_TRUE(QDir().mkpath(home_));
    writeAccountDatabase();
    launch(QStringLiteral("preset"), nullptr,
           {QStringLiteral("-preset"), QStringLiteral("cleanup"), QStringLiteral("-theme"), QStringLiteral("dark"),
            QStringLiteral("-window"), QStringLiteral("1100")});
    ASSERT_TRUE(waitFor(welcome));
    const QString presetGrab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_with_preset_arguments.png");
    command(QStringLiteral("grab ") + presetGrab);
    std::optional<Listing> preset = waitFor([](const Listing& listing) { return listing.done == 1; });
    ASSERT_TRUE(preset);
    ASSERT_TRUE(preset->windows.contains(QStringLiteral("mv-main-window")));
    const Listing::Window& window = preset->windows.at(QStringLiteral("mv-main-window"));
    EXPECT_EQ(window.title, QStringLiteral("Morvane"));
    EXPECT_EQ(window.width, 1440);
    EXPECT_EQ(window.height, 960);
    EXPECT_TRUE(welcome(*preset));
    EXPECT_FALSE(preset->shows(QStringLiteral("sidebar.cleanup")));
    EXPECT_EQ(preset->widgets, plain->widgets);
    EXPECT_EQ(preset->windows.size(), plain->windows.size());

    const QImage withoutOptions(plainGrab);
    const QImage withOptions(presetGrab);
    EXPECT_EQ(withOptions.size(), QSize(1440, 960));
    EXPECT_EQ(withOptions.size(), withoutOptions.size());
    EXPECT_GT(meanLightness(withOptions), 0.5);  // not the dark appearance
    EXPECT_NEAR(meanLightness(withOptions), meanLightness(withoutOptions), 0.01);
    terminate(preset->pid);
}

// Started as a Flatpak sandbox starts it, the program cannot tell whether it
// may read everything: the shell says so, and its "Open System Settings"
// opens the guide in a window of its own beside the main one, again after
// the guide was closed.
TEST_F(MorvaneBinaryTest, AConfinedProgramOpensTheFullDiskAccessGuideInASecondWindow) {
    const QString root = scratch_.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root));
    const ConfinedRoot confined(root);
    if (!confined.possible()) GTEST_SKIP() << "this kernel refuses a private mount namespace here";

    launch(QStringLiteral("confined"), &confined);
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    // The banner's texts are the in-process tests' concern; here the probe
    // answers unknown, the only answer other than granted it gives.
    std::optional<Listing> limited =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live.access.limited")); });
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->windows.size(), 1u);

    const auto guideShown = [](const Listing& listing) {
        return listing.windows.size() == 2 && listing.windows.contains(QStringLiteral("mv-main-window")) &&
               listing.shows(QStringLiteral("live.access.guide"));
    };
    command(QStringLiteral("press live.access.limited Open System Settings"));
    std::optional<Listing> guide = waitFor(guideShown);
    ASSERT_TRUE(guide);
    const auto window = std::find_if(guide->windows.begin(), guide->windows.end(),
                                     [](const auto& each) { return each.first != QLatin1String("mv-main-window"); });
    ASSERT_NE(window, guide->windows.end());
    EXPECT_EQ(window->second.title, QStringLiteral("Full Disk Access"));
    EXPECT_EQ(window->second.width, 360);

    command(QStringLiteral("press live.access.guide Close"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.windows.size() == 1 && !listing.shows(QStringLiteral("live.access.guide"));
    }));
    command(QStringLiteral("press live.access.limited Open System Settings"));
    std::optional<Listing> again = waitFor(guideShown);
    ASSERT_TRUE(again);
    terminate(again->pid);
}

TEST_F(MorvaneBinaryTest, GetStartedShowsTheSetupQuestionsAndContinueLeavesThemForTheAccessStep) {
    launch(QStringLiteral("setup"));
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.getStarted")));
    std::optional<Listing> setup = waitFor([](const Listing& listing) {
        for (const char* goal : {"media", "downloads", "caches", "dups", "apps", "dev"}) {
            if (!listing.shows(QStringLiteral("setup.goal.") + QLatin1String(goal))) return false;
        }
        return listing.shows(QStringLiteral("setup.next"));
    });
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->shows(QStringLiteral("welcome.getStarted")));
    EXPECT_TRUE(setup->shows(QStringLiteral("setup.back")));
    EXPECT_TRUE(setup->shows(QStringLiteral("setup.skip")));
    const QString grab = QStringLiteral(MORVANE_GRAB_DIR) + QStringLiteral("/morvane_setup.png");
    command(QStringLiteral("grab ") + grab);

    command(QStringLiteral("click setup.next"));
    std::optional<Listing> access = waitFor([](const Listing& listing) {
        return !listing.shows(QStringLiteral("setup.next")) &&
               !listing.shows(QStringLiteral("welcome.getStarted")) && !listing.widgets.empty();
    });
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->shows(QStringLiteral("sidebar.overview")));
    terminate(access->pid);
}

namespace {

// The folder table's rows as the probe lists them, by their position.
std::map<QString, QString> folderRows(const Listing& listing) {
    std::map<QString, QString> rows;
    for (const auto& [identifier, name] : listing.widgets) {
        if (identifier.startsWith(QLatin1String("access.folder."))) rows[identifier] = name;
    }
    return rows;
}

}  // namespace

TEST_F(MorvaneBinaryTest, TheFirstRunWalksItsPagesIntoTheShellAndACancelledPickerChangesNothing) {
    launch(QStringLiteral("first-run"));
    std::optional<Listing> welcome =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("welcome.getStarted")); });
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_welcome.png"), *welcome));

    command(QStringLiteral("click welcome.getStarted"));
    std::optional<Listing> setup =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("setup.next")); });
    ASSERT_TRUE(setup);
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_setup.png"), *setup));

    command(QStringLiteral("click setup.next"));
    std::optional<Listing> access = waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("access.continue")) &&
               listing.shows(QStringLiteral("access.fdaStatus"));
    });
    ASSERT_TRUE(access);
    // Outside a sandbox there is nothing to grant: the badge reads granted.
    EXPECT_EQ(access->widgets.at(QStringLiteral("access.fdaStatus")), QStringLiteral("Full Disk Access: On"));
    EXPECT_FALSE(access->shows(QStringLiteral("access.openSystemSettings")));
    const std::map<QString, QString> rows = folderRows(*access);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.at(QStringLiteral("access.folder.0")).startsWith(QLatin1String("Startup disk")));
    EXPECT_TRUE(rows.at(QStringLiteral("access.folder.1")).startsWith(QLatin1String("External drives")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_access.png"), *access));

    ASSERT_TRUE(openPicker(QStringLiteral("access.chooseFolders")));
    command(QStringLiteral("click folderPicker.cancel"));
    std::optional<Listing> back = waitFor([](const Listing& listing) {
        return !listing.windows.contains(QStringLiteral("folderPicker")) &&
               listing.shows(QStringLiteral("access.continue"));
    });
    ASSERT_TRUE(back);
    EXPECT_EQ(folderRows(*back), rows) << "the table is as it was";

    command(QStringLiteral("click access.continue"));
    std::optional<Listing> consent =
        waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("analytics.notNow")); });
    ASSERT_TRUE(consent);
    EXPECT_TRUE(consent->shows(QStringLiteral("analytics.allow")));
    EXPECT_FALSE(consent->shows(QStringLiteral("analytics.error")));
    ASSERT_TRUE(grabbed(QStringLiteral("morvane_onboarding_consent.png"), *consent));

    command(QStringLiteral("click analytics.notNow"));
    std::optional<Listing> shell = waitFor(showsShell);
    ASSERT_TRUE(shell);
    terminate(shell->pid);

    launch(QStringLiteral("first-run-again"));
    std::optional<Listing> again = waitFor(showsShell);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->shows(QStringLiteral("welcome.getStarted")));
    terminate(again->pid);
}

}  // namespace morvane::binary_test
