// The settings window over a store whose settings live in a temporary
// folder: its status line through the phases, the appearance choice, the
// privacy card over a consent store whose saves the test holds, the
// background-scan block, and the confirmation that removes an exclusion.
// Each state is grabbed in the three appearances.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/preferences/BackgroundScans.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/settings/LiveSettingsView.h"
#include "MVFeatures/settings/SettingsBlocks.h"
#include "MVFeatures/shell/AppAppearance.h"
#include "MVFeatures/shell/BackgroundScanViews.h"
#include "consent/ConsentFakes.h"
#include "root/RootFixture.h"
#include "store/StoreTestSupport.h"
#include "support/appearances.h"

namespace mvfeatures {
namespace {

using mvcore::PreferencesFailed;
using mvcore::PreferencesFailure;
using mvcore::testing::finish;
using mvcore::testing::settle;

// Bundles a settings view with the store, shell and consent model it needs. Members are built in
// the order they are declared, so shell can take store.app and consent can take consentStore and
// gate. The view's callbacks write into this object, so a fixture has to stay where it was built
// and must outlive the view.
struct SettingsFixture {
    mvcore::testing::StoreWithSettings store;
    mvcore::LiveShellViewModel shell{*store.app};
    std::shared_ptr<mvcore::testing::ScriptedStore> consentStore =
        std::make_shared<mvcore::testing::ScriptedStore>();
    std::shared_ptr<mvcore::UsageDataGate> gate =
        std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::testing::RecordingSink>());
    // The time comes from the test's at() function rather than the system clock, which lets the
    // privacy test expect the fixed text "Last choice: Jan 5, 2025".
    std::unique_ptr<mvcore::UsageDataConsentModel> consent = std::make_unique<mvcore::UsageDataConsentModel>(
        consentStore, gate, nullptr, nullptr, nullptr, [] { return mvcore::testing::at(); });
    int cancels = 0;
    int closes = 0;
    std::vector<bool> modalChanges;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Not owned here: adding the view to the host's layout makes it a child of the host, so it
    // dies with the host and this pointer must not be used after host.reset().
    LiveSettingsView* view = nullptr;

    // With loaded false the controller starts in the idle phase. With show false the host stays
    // hidden, so a test can connect to signals or change the store before the view first appears.
    explicit SettingsFixture(bool loaded = true, bool automaticallyLoad = false, bool show = true)
        : store(loaded) {
        view = new LiveSettingsView(
            store.controller(), automaticallyLoad, nullptr, &store.app->reminders(), &store.app->access(),
            consent.get(), &store.app->backgroundScans(), [this] { ++cancels; }, [this] { ++closes; },
            [this](bool open) {
                // Each change is recorded and also passed on to the shell, so a test can check
                // both the order of openings and closings and the resulting modalDepth().
                modalChanges.push_back(open);
                if (open) {
                    shell.presentModal();
                } else {
                    shell.dismissModal();
                }
            });
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        host->resize(1208, 907);
        if (show) {
            host->show();
            // Qt reports a focus widget only for an active window, and the appearance test reads
            // QApplication::focusWidget().
            QApplication::setActiveWindow(host.get());
        }
        settle();
    }
    // The host, and the view with it, goes first while the store, shell and consent model are
    // still alive. The settle() then lets work left by that destruction run before those members
    // are destroyed. A test that has already reset the host is fine, since resetting an empty
    // unique_ptr does nothing.
    ~SettingsFixture() {
        host.reset();
        settle();
    }

    template <class W = QWidget>
    W* find(const QString& identifier) const {
        return host->findChild<W*>(identifier);
    }
    // Several widgets may share an identifier, and one visible match is enough. Visibility is
    // judged relative to the host, so the answer does not depend on the host itself being shown.
    // With no match the result is false, so a false result covers both a hidden part and one that
    // was not built.
    bool shows(const QString& identifier) const {
        const QList<QWidget*> found = host->findChildren<QWidget*>(identifier);
        return std::any_of(found.begin(), found.end(),
                           [this](const QWidget* widget) { return widget->isVisibleTo(host.get()); });
    }
    QString text(const QString& identifier) const {
        auto* view = find<mvdesign::MVText>(identifier);
        return view != nullptr ? view->text() : QStringLiteral("<none>");
    }
    // Takes disabled ancestors below the host into account, so a control inside a disabled group
    // counts as disabled even if its own flag was not touched. A widget that is not found also
    // reads as disabled.
    bool enabled(const QString& identifier) const {
        QWidget* widget = find(identifier);
        return widget != nullptr && widget->isEnabledTo(host.get());
    }
    // ASSERT_NE needs a function returning void, and it leaves only this helper: the calling test
    // carries on after the failure is recorded. QAbstractButton::click() does nothing on a
    // disabled button, so the effect still has to be checked by the caller.
    void click(const QString& identifier) {
        auto* button = find<QAbstractButton>(identifier);
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        button->click();
        settle();
    }
    // Looks the control up on each call, which lets a test compare the result with an earlier
    // pointer and see whether the view kept the same control.
    mvdesign::MVSegmentedControlWidget* theme() const {
        return find<mvdesign::MVSegmentedControlWidget>(QStringLiteral("live-settings-theme"));
    }
    void grab(const QString& name) { static_cast<void>(testing::grabAppearances(*host, name)); }
};

TEST(LiveSettingsView, IdleShowsReloadOnlyAndLoadsNothingByItself) {
    SettingsFixture fixture(false);
    EXPECT_TRUE(std::holds_alternative<mvcore::PreferencesIdle>(fixture.store.controller().phase()));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-idle")),
              QStringLiteral("Settings have not been loaded."));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-reload")));
    EXPECT_TRUE(fixture.enabled(QStringLiteral("live-settings-reload")));
    // Without a snapshot: no appearance, no background block.
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-theme")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.settings")));
    // The usage toggle depends on the consent model and not on loaded preferences, so it is there
    // even in the idle phase.
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-usage-toggle")));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-version")), QStringLiteral("Morvane 0.1.0"));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.settings.back")));
    fixture.grab(QStringLiteral("live-settings-idle"));

    fixture.click(QStringLiteral("live.settings.back"));
    // The view only reports the wish to close through its callback. The host stays open, so the
    // test can go on to use the reload button.
    EXPECT_EQ(fixture.closes, 1);

    // A first load of a folder with no document: the defaults.
    fixture.click(QStringLiteral("live-settings-reload"));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-ready")),
              QStringLiteral("Using defaults. Changes will be saved locally."));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-theme")));
    EXPECT_TRUE(fixture.shows(QStringLiteral("background.settings")));
    fixture.grab(QStringLiteral("live-settings-ready-defaults"));
}

TEST(LiveSettingsView, LoadsOnAppearingOnlyWhenAskedAndOnlyOnce) {
    for (const bool automatically : {false, true}) {
        // The host is left hidden so that the phaseChanged connection below exists before the view
        // first appears; otherwise an automatic load could start uncounted.
        SettingsFixture fixture(false, automatically, false);
        int loads = 0;
        // Counts entries into the loading phase instead of looking at the final phase, because a
        // second load would end in the same ready state and go unnoticed.
        QObject::connect(&fixture.store.controller(), &mvcore::LivePreferencesController::phaseChanged, [&] {
            if (std::holds_alternative<mvcore::PreferencesLoading>(fixture.store.controller().phase())) {
                ++loads;
            }
        });
        fixture.host->show();
        settle();
        // The second appearance is the point here: with automatic loading the count must stay at 1
        // after hide and show, and without it the count stays at 0.
        fixture.host->hide();
        fixture.host->show();
        settle();
        EXPECT_EQ(loads, automatically ? 1 : 0) << automatically;
    }
}

TEST(LiveSettingsView, HidingStopsTheLoadOnAppearingBeforeItBegins) {
    SettingsFixture fixture(false, true, false);
    // There must be no settle() between show and hide. One would let the event loop turn, and the
    // load would begin before hiding could stop it.
    fixture.host->show();
    fixture.host->hide();
    settle();
    // The task had not reached the controller when its token stopped it.
    EXPECT_TRUE(std::holds_alternative<mvcore::PreferencesIdle>(fixture.store.controller().phase()));
}

// The load and the permissions' check that the view starts as it appears
// wait for the event loop's next turn, and end inside the view's destructor
// when it goes first: at the application's exit no turn comes, and nothing
// of them may be left waiting for one. The resumptions still posted are
// dropped here as the exit drops them; a task still waiting would then be
// lost with its frame, which the leak checker finds.
TEST(LiveSettingsView, WhatItStartsAsItAppearsEndsWithItWithoutAnotherTurn) {
    {
        SettingsFixture fixture(false, true, false);
        fixture.host->show();
        fixture.host.reset();
        // This has to come before the block ends, because the fixture's destructor calls settle(),
        // which would deliver the posted resumptions and let a waiting task finish after all.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
#if defined(__SANITIZE_ADDRESS__)
    // Runs after the block so that the fixture's own memory is already released. The recoverable
    // check returns nonzero when it finds leaks and lets the process continue, so the failure is
    // reported as an ordinary expectation.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a task of the view outlived it";
#endif
}

TEST(LiveSettingsView, AFailureHidesTheSettingGroupUntilReloaded) {
    SettingsFixture fixture;
    // Segment 2 is Dark. This save gives the store a document holding "dark", which the reload at
    // the end of the test must bring back.
    fixture.theme()->choose(2);
    settle();
    EXPECT_EQ(fixture.store.folders.stored().preferences.theme, "dark");
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-ready")),
              QStringLiteral("Settings are saved locally."));
    fixture.grab(QStringLiteral("live-settings-ready-saved"));

    // Another window saved meanwhile: the next edit is a conflict.
    mvengine::LocalPreferencesStore other = fixture.store.folders.otherHandle();
    // The second handle loads the revision left by the dark save and saves on top of it. The
    // controller still holds the older revision, so its next save is refused as a conflict instead
    // of overwriting staleDays.
    mvengine::PreferencesSnapshot current = other.load().value();
    current.preferences.staleDays = 14;
    ASSERT_TRUE(other.save(current.revision, current.preferences).has_value());
    fixture.theme()->choose(1);
    settle();

    EXPECT_EQ(fixture.store.controller().phase(),
              mvcore::PreferencesPhase(PreferencesFailed{PreferencesFailure::conflict}));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-error")));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-error")),
              QStringLiteral("Settings changed elsewhere. Reload before making another change."));
    // The heading is looked for by its wording and colour among all texts, so both must match on
    // the same widget.
    const QList<mvdesign::MVText*> texts = fixture.host->findChildren<mvdesign::MVText*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const mvdesign::MVText* text) {
        return text->text() == QStringLiteral("Settings need attention") &&
               text->color() == mvdesign::MVColorToken::danger;
    }));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-theme")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.settings")));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-usage-toggle")));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-version")), QStringLiteral("Morvane 0.1.0"));
    fixture.grab(QStringLiteral("live-settings-failed"));

    fixture.click(QStringLiteral("live-settings-reload"));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-theme")));
    EXPECT_TRUE(fixture.shows(QStringLiteral("background.settings")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-error")));
    // Choosing segment 1 was refused and did not reach the store, so the reload selects segment 2
    // again.
    EXPECT_TRUE(fixture.theme()->isSegmentSelected(2)) << "the theme stored before the conflict";
}

TEST(LiveSettingsView, AppearanceOffersSystemLightDarkAndKeepsFocusAcrossASave) {
    SettingsFixture fixture;
    mvdesign::MVSegmentedControlWidget* theme = fixture.theme();
    ASSERT_NE(theme, nullptr);
    ASSERT_EQ(theme->count(), 3);
    EXPECT_EQ(theme->segment(0)->title(), QStringLiteral("System"));
    EXPECT_EQ(theme->segment(1)->title(), QStringLiteral("Light"));
    EXPECT_EQ(theme->segment(2)->title(), QStringLiteral("Dark"));
    EXPECT_TRUE(theme->isSegmentSelected(1));
    EXPECT_EQ(theme->segmentedSize(), mvdesign::MVSegmentedSize::small);

    theme->setFocus();
    settle();
    // Asserted before the save, because the later focus check would prove nothing if the control
    // had not held the focus to begin with.
    ASSERT_EQ(QApplication::focusWidget(), theme);
    theme->choose(2);
    settle();
    EXPECT_EQ(fixture.store.folders.stored().preferences.theme, "dark");
    // Compares pointers: a control rebuilt during the save would look the same but would have lost
    // the keyboard focus.
    EXPECT_EQ(fixture.theme(), theme) << "the control stays through the save";
    EXPECT_TRUE(theme->isSegmentSelected(2));
    EXPECT_EQ(QApplication::focusWidget(), theme);

    // A scan holds the preferences: no reload, no theme change.
    fixture.store.controller().setScanActive(true);
    settle();
    EXPECT_FALSE(fixture.enabled(QStringLiteral("live-settings-reload")));
    EXPECT_FALSE(fixture.enabled(QStringLiteral("live-settings-theme")));
    fixture.grab(QStringLiteral("live-settings-scan-active"));
    fixture.store.controller().setScanActive(false);
    settle();
    EXPECT_TRUE(fixture.enabled(QStringLiteral("live-settings-reload")));
    EXPECT_TRUE(fixture.enabled(QStringLiteral("live-settings-theme")));
}

TEST(LiveSettingsView, AStoredThemeOutsideTheThreeShowsLight) {
    using mvcore::ThemePreference;
    // The store refuses such a text on save and on load; the window still
    // shows one that reaches it as Light rather than nothing.
    const std::vector<std::pair<const char*, ThemePreference>> cases = {
        {"light", ThemePreference::light},   {"dark", ThemePreference::dark},
        {"system", ThemePreference::system}, {"Dark", ThemePreference::light},
        {"sepia", ThemePreference::light},   {"", ThemePreference::light},
    };
    // Matching is exact, including case: "dark" gives dark, while "Dark" and "sepia" fall back to
    // light.
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(LiveSettingsView::shownTheme(QString::fromLatin1(stored)), shown) << stored;
    }
    EXPECT_EQ(LiveSettingsView::shownTheme(std::nullopt), ThemePreference::light);
}

TEST(LiveSettingsView, PrivacyCardFollowsTheConsentThroughSavesAndFailures) {
    SettingsFixture fixture;
    auto* toggle = fixture.find<mvdesign::MVSwitch>(QStringLiteral("live-settings-usage-toggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-usage-state")),
              QStringLiteral("Off. You haven’t decided yet. Nothing is collected or sent."));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-usage-last")), QStringLiteral("No choice made yet"));
    EXPECT_FALSE(fixture.enabled(QStringLiteral("live-settings-usage-withdraw")));
    EXPECT_FALSE(fixture.enabled(QStringLiteral("live-settings-usage-reset")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-usage-status")));
    fixture.grab(QStringLiteral("live-settings-privacy-undecided"));

    // Switching on with the save held.
    fixture.consentStore->holds = true;
    toggle->toggle();
    settle();
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-usage-status")), QStringLiteral("Saving…"));
    // All three privacy controls are locked while a save is pending, so a second choice cannot be
    // made before the first one is settled.
    EXPECT_FALSE(fixture.enabled(QStringLiteral("live-settings-usage-toggle")));
    EXPECT_FALSE(fixture.enabled(QStringLiteral("live-settings-usage-withdraw")));
    EXPECT_FALSE(fixture.enabled(QStringLiteral("live-settings-usage-reset")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-usage-retry")));
    fixture.grab(QStringLiteral("live-settings-privacy-saving"));
    fixture.consentStore->release();
    settle();
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-usage-status")),
              QStringLiteral("Usage data is now shared. Nothing from before you turned this on was sent."));
    EXPECT_EQ(fixture.find<mvdesign::MVText>(QStringLiteral("live-settings-usage-status"))->color(),
              mvdesign::MVColorToken::text2);
    EXPECT_TRUE(fixture.enabled(QStringLiteral("live-settings-usage-toggle")));
    EXPECT_TRUE(fixture.enabled(QStringLiteral("live-settings-usage-withdraw")));
    EXPECT_EQ(fixture.text(QStringLiteral("live-settings-usage-last")),
              QStringLiteral("Last choice: Jan 5, 2025"));

    // A refused withdrawal: collection stops, the error offers Try Again.
    fixture.consentStore->holds = false;
    fixture.consentStore->failing = true;
    fixture.click(QStringLiteral("live-settings-usage-withdraw"));
    auto* status = fixture.find<mvdesign::MVText>(QStringLiteral("live-settings-usage-status"));
    EXPECT_TRUE(
        status->text().startsWith(QStringLiteral("Couldn’t save this setting. Morvane stopped collecting")));
    EXPECT_EQ(status->color(), mvdesign::MVColorToken::danger);
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-usage-retry")));
    EXPECT_TRUE(fixture.enabled(QStringLiteral("live-settings-usage-toggle")));
    fixture.grab(QStringLiteral("live-settings-privacy-failed"));

    // Counted after the failed withdrawal, so the retry must add exactly one save. That save must
    // have granted false: Try Again repeats the refused withdrawal, not the earlier switching on.
    const std::size_t saves = fixture.consentStore->saves.size();
    fixture.consentStore->failing = false;
    fixture.click(QStringLiteral("live-settings-usage-retry"));
    ASSERT_EQ(fixture.consentStore->saves.size(), saves + 1);
    EXPECT_FALSE(fixture.consentStore->saves.back().granted);
    EXPECT_FALSE(fixture.shows(QStringLiteral("live-settings-usage-retry")));
    EXPECT_TRUE(fixture.text(QStringLiteral("live-settings-usage-status"))
                    .startsWith(QStringLiteral("Usage data is off.")));
}

TEST(LiveSettingsView, BackgroundBlockReadsTheCoordinatorAndCancelsABackgroundScan) {
    SettingsFixture fixture(false);
    // The fixture starts unloaded so that these values can be written through another handle
    // first. The reload then reads them as a stored document, and no conflict arises because the
    // controller holds no older revision.
    mvengine::LocalPreferencesStore other = fixture.store.folders.otherHandle();
    mvengine::PreferencesSnapshot current = other.load().value();
    current.preferences.backgroundScanChoice = "disabled";
    current.preferences.backgroundScanIntervalHours = 8;
    ASSERT_TRUE(other.save(current.revision, current.preferences).has_value());
    fixture.click(QStringLiteral("live-settings-reload"));

    EXPECT_TRUE(fixture.enabled(QStringLiteral("background.settings.enabled")));
    EXPECT_FALSE(fixture.find<mvdesign::MVSwitch>(QStringLiteral("background.settings.enabled"))->isOn());
    auto* interval =
        fixture.find<mvdesign::MVSegmentedControlWidget>(QStringLiteral("background.settings.interval"));
    ASSERT_NE(interval, nullptr);
    // The interval is locked while background scans are off, yet it still shows the stored value.
    // The same pointer is used again below, after the switch has been turned on.
    EXPECT_FALSE(interval->isEnabledTo(fixture.host.get()));
    EXPECT_TRUE(interval->isSegmentSelected(3)) << "the stored eight hours";
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.save-error")));
    EXPECT_FALSE(fixture.shows(QStringLiteral("background.settings.cancel")));
    fixture.grab(QStringLiteral("live-settings-background-off"));

    // Switching on saves the choice; the picker follows.
    fixture.find<mvdesign::MVSwitch>(QStringLiteral("background.settings.enabled"))->toggle();
    settle();
    EXPECT_EQ(fixture.store.folders.stored().preferences.backgroundScanChoice, "enabled");
    EXPECT_TRUE(interval->isEnabledTo(fixture.host.get()));
    // Segment 4 stands for 24 hours, just as segment 3 showed the stored 8 above.
    interval->choose(4);
    settle();
    EXPECT_EQ(fixture.store.folders.stored().preferences.backgroundScanIntervalHours, 24u);

    // The coordinator is told directly that a scan began, so the cancel button appears without a
    // scan being run. Clicking it is seen through the cancels counter.
    fixture.store.app->backgroundScans().scanBegan(true);
    settle();
    ASSERT_TRUE(fixture.shows(QStringLiteral("background.settings.cancel")));
    fixture.grab(QStringLiteral("live-settings-background-running"));
    fixture.click(QStringLiteral("background.settings.cancel"));
    EXPECT_EQ(fixture.cancels, 1);
}

TEST(BackgroundScanSettingsSection, ASaveErrorTakesARowOnlyWhileThereIsOne) {
    bool enabled = true;
    mvcore::BackgroundScanInterval interval = mvcore::BackgroundScanInterval::hourly;
    BackgroundScanSettingsSection section(
        mvdesign::MVBinding<bool>::to(enabled),
        mvdesign::MVBinding<mvcore::BackgroundScanInterval>::to(interval),
        {.canChangeSchedule = true, .statusText = QStringLiteral("Next scan soon.")}, [] {});
    mvdesign::setTheme(&section, mvdesign::MVTheme::light);
    section.resize(700, section.sizeHint().height());
    // Layouts cache their size hints, so the cache is dropped before each reading. Otherwise a
    // height from before apply() could be compared with itself.
    const auto height = [&section] {
        section.layout()->invalidate();
        return section.layout()->sizeHint().height();
    };
    const int without = height();
    auto* error = section.findChild<BackgroundScanSaveError*>(QStringLiteral("background.save-error"));
    ASSERT_NE(error, nullptr);
    // The error row exists from the start and is merely hidden, so the pointer stays valid through
    // both apply() calls below.
    EXPECT_FALSE(error->isVisibleTo(&section));

    const QString message =
        QStringLiteral("Settings changed elsewhere. Reload before making another change.");
    section.apply({.canChangeSchedule = false,
                   .statusText = QStringLiteral("Background scans paused. ") + message,
                   .saveErrorText = message});
    EXPECT_TRUE(error->isVisibleTo(&section));
    EXPECT_EQ(error->text(), message);
    EXPECT_EQ(error->color(), mvdesign::MVColorToken::danger);
    EXPECT_GT(height(), without + 12);
    EXPECT_FALSE(section.findChild<QWidget*>(QStringLiteral("background.settings.enabled"))->isEnabled());
    EXPECT_FALSE(
        section.findChild<QWidget*>(QStringLiteral("background.settings.interval"))->isEnabledTo(&section));
    static_cast<void>(testing::grabAppearances(section, QStringLiteral("background-settings-save-error")));

    // Leaving out saveErrorText gives an empty error, which hides the row again. The height must
    // then match the first reading exactly, as leftover spacing would make it larger.
    section.apply({.canChangeSchedule = true, .statusText = QStringLiteral("Next scan soon.")});
    EXPECT_EQ(height(), without) << "no gap is left";
}

TEST(LiveSettingsView, RemovingAnExclusionAsksFirstAndCountsAsAModal) {
    SettingsFixture fixture;
    const QString kept = fixture.store.folders.folder(QStringLiteral("Kept"));
    finish(fixture.store.controller().addExclusions({kept}));
    settle();
    ASSERT_EQ(fixture.store.folders.stored().preferences.exclusions.size(), 1u);

    // Declining comes first because it must leave the exclusion in place for the second round. In
    // the other order there would be nothing left to remove.
    for (const bool removing : {false, true}) {
        fixture.view->requestExclusionRemoval(kept);
        settle();
        // Fetched anew in each round, since confirmation() returns null once a box has been
        // answered. The request returns while the box is still open, so the test can inspect and
        // click it.
        QMessageBox* box = fixture.view->confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(fixture.view->removal(), std::optional(kept));
        EXPECT_EQ(fixture.shell.modalDepth(), 1);
        EXPECT_EQ(box->text(), QStringLiteral("Remove this exclusion?"));
        EXPECT_EQ(
            box->informativeText(),
            QStringLiteral("After removal, a future scan may include this location. No files will be changed "
                           "now."));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        QPushButton* remove = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Remove Exclusion"))
                remove = qobject_cast<QPushButton*>(button);
        }
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
        // The default button is the one Enter presses, so a stray key press must not remove the
        // exclusion.
        EXPECT_NE(box->defaultButton(), remove);
        if (removing) {
            remove->click();
        } else {
            // Closing the box without choosing a button counts as declining: the stored list keeps
            // its one entry.
            box->close();
        }
        settle();
        EXPECT_EQ(fixture.view->confirmation(), nullptr);
        EXPECT_EQ(fixture.view->removal(), std::nullopt);
        EXPECT_EQ(fixture.shell.modalDepth(), 0);
        EXPECT_EQ(fixture.store.folders.stored().preferences.exclusions.size(), removing ? 0u : 1u)
            << removing;
    }
    // Two rounds, each with one opening and one closing. A missing or doubled notification would
    // leave the shell's modal depth wrong.
    EXPECT_EQ(fixture.modalChanges, (std::vector<bool>{true, false, true, false}));
}

TEST(LiveSettingsView, MissingModelsHideOnlyTheirParts) {
    mvcore::testing::StoreWithSettings store;
    LiveSettingsView view(store.controller(), false, nullptr, nullptr, nullptr, nullptr, nullptr, {}, {}, {});
    view.resize(1208, 907);
    view.show();
    settle();
    // These parts are not built at all without their models or callbacks, so the search gives
    // null. That is stricter than shows(), which would also accept a hidden widget.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("live-settings-usage-toggle")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("background.settings")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("live.settings.back")), nullptr);
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("live-settings-theme"))->isVisibleTo(&view));
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("live-settings-ready"))->isVisibleTo(&view));
}

TEST(LiveSettingsView, TheShellsWindowSavesDarkForTheRootAndGoesBackToTheOverview) {
    testing::RootFixture fixture;
    fixture.show();
    settle();
    auto* skip = fixture.window->findChild<QAbstractButton*>(QStringLiteral("welcome.skipSetup"));
    ASSERT_NE(skip, nullptr);
    // Setup is skipped before going to the settings route, so that the shell's window is past its
    // welcome step.
    skip->click();
    settle();
    fixture.shell.go(mvcore::Route::settings);
    settle();
    ASSERT_TRUE(fixture.shows(QStringLiteral("live-settings-ready")));
    EXPECT_TRUE(fixture.shows(QStringLiteral("background.settings")));
    EXPECT_TRUE(fixture.shows(QStringLiteral("live-settings-usage-toggle")));
    auto* theme =
        fixture.window->findChild<mvdesign::MVSegmentedControlWidget*>(QStringLiteral("live-settings-theme"));
    ASSERT_NE(theme, nullptr);
    theme->choose(2);
    settle();
    EXPECT_EQ(fixture.store.folders.stored().preferences.theme, "dark");
    ASSERT_FALSE(fixture.reconciled.empty());
    // The choice made in the settings view has to reach the root: the last appearance it
    // reconciled must carry the text "dark", which AppAppearance::name then turns into the dark
    // theme.
    EXPECT_EQ(fixture.reconciled.back(), (AppearanceInput{QStringLiteral("dark"), false}));
    EXPECT_EQ(AppAppearance::name(fixture.reconciled.back().theme), mvdesign::MVTheme::dark);

    auto* back = fixture.window->findChild<QAbstractButton*>(QStringLiteral("live.settings.back"));
    ASSERT_NE(back, nullptr);
    back->click();
    settle();
    // Here the back button is wired to the real shell, so the click changes the route instead of
    // raising a counter as in SettingsFixture.
    EXPECT_EQ(fixture.shell.route(), mvcore::Route::overview);
    EXPECT_TRUE(fixture.shows(QStringLiteral("live.overview")));
}

}  // namespace
}  // namespace mvfeatures
