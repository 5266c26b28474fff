/*
 * Checks the texts and flags that the privacy card and the usage data step show for a given
 * consent state. Apart from the last test, the view models are plain values: a test fills in the
 * copy, the choice and the save phase, calls content() and compares the result. Fields left out
 * keep their defaults, which stand for an undecided user with sharing off. The last test builds
 * the card from a live consent model and rebuilds it whenever the model signals a change.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "AsyncTestSupport.h"
#include "ConsentFakes.h"
#include "MVCore/consent/UsageDataScreenModels.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using Model = UsageDataConsentModel;
using Phase = Model::Phase;

// Used for expected texts with characters outside ASCII, such as the curly apostrophe, the
// ellipsis and the accented letters.
QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// One hour east of UTC, so that the evening of 4 January in UTC is already
// 5 January where the user is.
const QTimeZone testZone(3600);
const ConsentCopy english{.language = ConsentLanguage::en, .timeZone = testZone};

// 23:30 UTC on 4 January is 00:30 on 5 January in testZone, so a date line that ignored the zone
// would show the wrong day.
Date lateOnTheFourth() {
    using namespace std::chrono;
    return Date(sys_days{2025y / January / 4} + 23h + 30min);
}

TEST(UsageDataScreenModelsTest, AnUndecidedUserSeesTheUnsetCard) {
    const PrivacyCardContent card = LivePrivacyViewModel{.copy = english}.content();
    EXPECT_EQ(card.stateText, utf8("Off. You haven’t decided yet. Nothing is collected or sent."));
    EXPECT_EQ(card.lastChoice, QStringLiteral("No choice made yet"));
    EXPECT_FALSE(card.withdrawEnabled);
    EXPECT_FALSE(card.resetEnabled);
    EXPECT_EQ(card.status, std::nullopt);
    EXPECT_FALSE(card.showsRetry);
    EXPECT_FALSE(card.isError);
    EXPECT_FALSE(card.isOn);
    EXPECT_EQ(card.title, QStringLiteral("Privacy"));
    EXPECT_EQ(card.toggleLabel, QStringLiteral("Share Usage Data"));

    // Sharing is off here as well; hasDecided alone removes the sentence about not having decided.
    const PrivacyCardContent declined = LivePrivacyViewModel{.copy = english, .hasDecided = true}.content();
    EXPECT_EQ(declined.stateText, QStringLiteral("Off. Nothing is collected or sent."));
}

TEST(UsageDataScreenModelsTest, TheUsageDataPageShowsAFailedSaveWithRetry) {
    const AnalyticsStepContent withdrawal =
        LiveAnalyticsStepViewModel{.copy = english, .phase = Model::Failed{.wantedOn = false}}.content();
    EXPECT_EQ(withdrawal.error, utf8("Couldn’t save this setting. Morvane stopped collecting for now but couldn’t "
                                     "save the setting. Try again so it stays off after a restart."));
    EXPECT_TRUE(withdrawal.showsRetry);
    EXPECT_EQ(withdrawal.retryLabel, QStringLiteral("Try Again"));
    EXPECT_EQ(withdrawal.eyebrow, utf8("STEP 3 OF 3 · OPTIONAL"));
    EXPECT_EQ(withdrawal.allow, QStringLiteral("Allow Usage Data"));

    // The same failure in the other direction: wantedOn is what the user asked for, so a failed
    // grant must say that sharing is still off, and a failed withdrawal that collecting has
    // stopped only for now.
    const AnalyticsStepContent grant =
        LiveAnalyticsStepViewModel{.copy = english, .phase = Model::Failed{.wantedOn = true}}.content();
    // Must be a fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(grant.error.has_value());
    EXPECT_TRUE(grant.error->endsWith(QStringLiteral(". Usage data is still off. Nothing was sent.")));
}

TEST(UsageDataScreenModelsTest, ThePhaseSetsErrorsStatusAndSaving) {
    // One row drives both screens. stepError also stands for the retry button on each screen and
    // for the card's error flag, while status is the card's line alone; nullopt means that no line
    // is shown.
    struct Case {
        const char* name;
        Phase phase;
        bool stepError;
        bool saving;
        std::optional<const char*> status;
    };
    const std::vector<Case> cases = {
        {"idle", Model::Idle{}, false, false, std::nullopt},
        {"saving", Model::Saving{}, false, true, "Saving…"},
        {"saved on", Model::SavedOn{}, false, false,
         "Usage data is now shared. Nothing from before you turned this on was sent."},
        {"saved off", Model::SavedOff{}, false, false,
         "Usage data is off. Nothing more will be collected or sent, and unsent data on this Mac was deleted. Data "
         "sent earlier isn’t deleted automatically."},
        {"failed on", Model::Failed{.wantedOn = true}, true, false,
         "Couldn’t save this setting. Usage data is still off. Nothing was sent."},
        {"failed off", Model::Failed{.wantedOn = false}, true, false,
         "Couldn’t save this setting. Morvane stopped collecting for now but couldn’t save the setting. Try again "
         "so it stays off after a restart."},
    };
    for (const Case& test : cases) {
        const AnalyticsStepContent step = LiveAnalyticsStepViewModel{.copy = english, .phase = test.phase}.content();
        EXPECT_EQ(step.error.has_value(), test.stepError) << test.name;
        EXPECT_EQ(step.showsRetry, test.stepError) << test.name;
        EXPECT_EQ(step.saving, test.saving) << test.name;

        // Sharing stays on and decided in every row, even "saved off", so that differences between
        // the cards come from the phase alone. The state text below is therefore the same each
        // time.
        const PrivacyCardContent card =
            LivePrivacyViewModel{.copy = english, .isOn = true, .hasDecided = true, .phase = test.phase}.content();
        // The expected text is turned into a QString so that contents are compared. For "idle" the
        // result must be nullopt, and an empty string would fail.
        EXPECT_EQ(card.status, test.status ? std::optional<QString>(utf8(*test.status)) : std::nullopt) << test.name;
        EXPECT_EQ(card.isError, test.stepError) << test.name;
        EXPECT_EQ(card.showsRetry, test.stepError) << test.name;
        EXPECT_EQ(card.saving, test.saving) << test.name;
        // Only a save under way disables the two buttons. After a failure they stay enabled, next
        // to the retry.
        EXPECT_EQ(card.withdrawEnabled, !test.saving) << test.name;
        EXPECT_EQ(card.resetEnabled, !test.saving) << test.name;
        EXPECT_EQ(card.stateText,
                  QStringLiteral("On. Usage summaries and error and crash reports are shared. File names, paths and "
                                 "file contents are excluded."))
            << test.name;
    }
}

TEST(UsageDataScreenModelsTest, TheResetNoticeShowsOnlyWhileOn) {
    const PrivacyCardContent on =
        LivePrivacyViewModel{.copy = english, .isOn = true, .hasDecided = true, .installIDWasReset = true}.content();
    EXPECT_EQ(on.resetNotice, QStringLiteral("Install ID reset. The old ID and any unsent data were deleted."));
    // Differs from the card above only in isOn: the reset flag is still set, but with sharing off
    // it must give no notice.
    const PrivacyCardContent off =
        LivePrivacyViewModel{.copy = english, .hasDecided = true, .installIDWasReset = true}.content();
    EXPECT_EQ(off.resetNotice, std::nullopt);
}

// Run under other process locales too: the line follows only the copy's
// language and zone.
TEST(UsageDataScreenModelsTest, TheLastChoiceIsTheDayInTheLanguagesMediumForm) {
    struct Case {
        ConsentLanguage language;
        const char* line;
    };
    const Case cases[] = {
        {ConsentLanguage::en, "Last choice: Jan 5, 2025"},
        {ConsentLanguage::de, "Letzte Auswahl: 05.01.2025"},
        {ConsentLanguage::fr, "Dernier choix : 5 janv. 2025"},
        {ConsentLanguage::es, "Última elección: 5 ene 2025"},
    };
    for (const Case& test : cases) {
        // Each language is checked twice, once through the copy's own function and once through
        // the card, which must pass the same line on unchanged.
        const ConsentCopy copy{.language = test.language, .timeZone = testZone};
        EXPECT_EQ(copy.lastChoice(lateOnTheFourth()), utf8(test.line));
        const PrivacyCardContent card =
            LivePrivacyViewModel{.copy = copy, .hasDecided = true, .lastChoice = lateOnTheFourth()}.content();
        EXPECT_EQ(card.lastChoice, utf8(test.line));
    }
    // The same instant with UTC as the zone falls on 4 January, which shows that the day comes
    // from the copy's zone and not from a fixed one.
    const ConsentCopy utc{.language = ConsentLanguage::en, .timeZone = QTimeZone::utc()};
    EXPECT_EQ(utc.lastChoice(lateOnTheFourth()), QStringLiteral("Last choice: Jan 4, 2025"));
}

TEST(UsageDataScreenModelsTest, ThePrivacyCardRebuiltOnEachChangeFollowsAGrant) {
    auto gate = std::make_shared<UsageDataGate>(std::make_shared<DiscardingUsageEventSink>());
    Model model(std::make_shared<InMemoryUsageDataConsentStore>(), gate, nullptr, nullptr, nullptr);
    PrivacyCardContent card = LivePrivacyViewModel::from(english, model).content();
    // The card is a snapshot of the model, so the handler replaces it as a whole; without this it
    // would keep the undecided texts from before the grant.
    QObject::connect(&model, &Model::changed, [&] { card = LivePrivacyViewModel::from(english, model).content(); });

    // Waits until the grant has finished. The checks below then also require that a change was
    // signalled after the final phase was set, or the card would still show an earlier one.
    EXPECT_TRUE(QCoro::waitFor(model.grant()));
    EXPECT_EQ(card.stateText, QStringLiteral("On. Usage summaries and error and crash reports are shared. File "
                                             "names, paths and file contents are excluded."));
    EXPECT_EQ(card.status,
              QStringLiteral("Usage data is now shared. Nothing from before you turned this on was sent."));
    EXPECT_TRUE(card.withdrawEnabled);
    // No date is compared, only that the text for an undecided user has gone.
    EXPECT_NE(card.lastChoice, QStringLiteral("No choice made yet"));
}

}  // namespace
}  // namespace mvcore
