/*
 * Checks how a stored launch hint and a loaded theme decide the appearance override of a target,
 * and which hint is stored afterwards. The tests open new settings objects on one ini file in a
 * temporary folder, so that a hint is read back through another object than the one that stored
 * it. A recording target takes the override and counts the calls.
 */
#include "MVFeatures/shell/AppAppearance.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mvfeatures {
namespace {

using mvdesign::MVTheme;

// Records every appearance set, starting from an override that shows
// whether anything was set at all.
class RecordingTarget final : public AppearanceTarget {
public:
    std::optional<MVTheme> appearance() const override { return current; }
    void setAppearance(std::optional<MVTheme> appearance) override {
        current = appearance;
        ++sets;
    }
    std::optional<MVTheme> current = MVTheme::light;
    // Counts calls, not changes: loading "light" over the initial light leaves the value as it
    // was, and only the count of 1 shows that it was applied.
    int sets = 0;
};

class AppAppearanceTest : public ::testing::Test {
protected:
    // Each call opens a new object on the same file. A temporary one writes its changes out when
    // it is destroyed, at the end of the statement that made it.
    std::shared_ptr<QSettings> settings() {
        return std::make_shared<QSettings>(folder_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }
    // What a later launch reads from the file.
    std::optional<QString> storedHint() { return AppearanceHint(settings()).load(); }

    QTemporaryDir folder_;
    RecordingTarget target_;
};

TEST_F(AppAppearanceTest, LaunchAppliesTheHintWithoutWritingIt) {
    AppearanceHint none(settings());
    AppAppearance::applyLaunchHint(target_, none);
    EXPECT_EQ(target_.current, std::nullopt) << "no hint follows the system";
    EXPECT_EQ(storedHint(), std::nullopt);

    settings()->setValue(QStringLiteral("mv.appearance.launchHint"), QStringLiteral("dark"));
    // Taken once "dark" is written and before the hint is applied. Storing the same "dark" again
    // would leave the text equal, so the file's time is what can give a write away.
    const QDateTime written = QFileInfo(folder_.filePath(QStringLiteral("settings.ini"))).lastModified();
    AppearanceHint hint(settings());
    AppAppearance::applyLaunchHint(target_, hint);
    EXPECT_EQ(target_.current, MVTheme::dark);
    EXPECT_EQ(storedHint(), QStringLiteral("dark"));
    EXPECT_EQ(QFileInfo(folder_.filePath(QStringLiteral("settings.ini"))).lastModified(), written);
}

TEST_F(AppAppearanceTest, AHintThatIsNoTextFollowsTheSystem) {
    // A list reads back as a list and not as one string, even though its first entry alone would
    // be a valid hint.
    settings()->setValue(QStringLiteral("mv.appearance.launchHint"), QStringList{QStringLiteral("dark"), QStringLiteral("x")});
    AppearanceHint hint(settings());
    EXPECT_EQ(hint.load(), std::nullopt);
    AppAppearance::applyLaunchHint(target_, hint);
    EXPECT_EQ(target_.current, std::nullopt);
}

TEST_F(AppAppearanceTest, ReconcileAppliesAndKeepsTheLoadedTheme) {
    struct Case {
        std::optional<QString> theme;
        bool loadFailed;
        std::optional<MVTheme> appearance;
        std::optional<QString> hint;  // after the call, the hint having been "light"
        int sets;
    };
    const Case cases[] = {
        {QStringLiteral("dark"), false, MVTheme::dark, QStringLiteral("dark"), 1},
        {QStringLiteral("light"), true, MVTheme::light, QStringLiteral("light"), 1},
        {QStringLiteral("system"), false, std::nullopt, QStringLiteral("system"), 1},
        // Letter case matters: no override, stored unchanged.
        {QStringLiteral("Dark"), false, std::nullopt, QStringLiteral("Dark"), 1},
        // Still loading: nothing changes.
        {std::nullopt, false, MVTheme::light, QStringLiteral("light"), 0},
        // Failed load: the hint goes, the system rules.
        {std::nullopt, true, std::nullopt, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        AppearanceHint hint(settings());
        // The cases share one file, so each puts the hint back to "light" first.
        hint.store(QStringLiteral("light"));
        // A new target for each case, so that the count starts at 0.
        RecordingTarget target;
        AppAppearance::reconcile(c.theme, c.loadFailed, target, hint);
        const std::string name = c.theme ? c.theme->toStdString() : "<none>";
        EXPECT_EQ(target.current, c.appearance) << name;
        EXPECT_EQ(target.sets, c.sets) << name;
        EXPECT_EQ(storedHint(), c.hint) << name;
    }
}

TEST_F(AppAppearanceTest, ApplyingNoThemeStoresNothingEvenWhenAskedTo) {
    AppearanceHint hint(settings());
    hint.store(QStringLiteral("dark"));
    // The last argument asks for storing. With no theme the override still goes from light to
    // none, but the earlier "dark" stays, unlike in reconcile() after a failed load.
    AppAppearance::apply(std::nullopt, target_, hint, true);
    EXPECT_EQ(target_.current, std::nullopt);
    EXPECT_EQ(storedHint(), QStringLiteral("dark"));
}

}  // namespace
}  // namespace mvfeatures
