// The Old Files filter form over a store whose filters live in memory: the
// draft seeded from the saved filters, the age buttons, exact unit changes,
// the whole-number fields in the user's locale, the pattern field, the
// pickers' requests, the used window, Apply and Reset with the error line
// they leave, disabled while a save waits, and the pop-ups and fields at
// their longest texts in both window sizes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "MVCore/foundation/PathText.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/sections/LiveOldFilesFilters.h"
#include "MVFeatures/sections/LiveOldFilesScreen.h"
#include "sections/old_files_support.h"
#include "support/keyboard_rule.h"

namespace mvfeatures {
namespace {

using Bound = LiveOldFilesFilterForm::Bound;
using mvcore::FolderPickerPurpose;
using mvcore::OldFilesSize;
using mvcore::OldFilesSizeUnit;
using testing::OldFilesRig;
using testing::SectionHost;

// Sizes are saved in bytes while the form works in units, and a unit here is a power of two: 100 *
// mebibyte is 104,857,600 bytes and reads back as exactly 100 MB.
constexpr std::uint64_t mebibyte = 1'048'576;
constexpr std::uint64_t gibibyte = 1'073'741'824;

// The default locale for the life of the value.
class LocaleScope {
public:
    // The old default is copied in the initializer list, before the body replaces it. The
    // destructor puts it back on every way out of the scope, including the early return of a
    // failed ASSERT, so a test's locale can't leak into the tests after it.
    explicit LocaleScope(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// The form shown over the rig, its saved filters loaded first.
struct FormFixture {
    // Members are destroyed in reverse order, so the host goes before the rig, whose store and
    // picker the form was given. Keep the rig declared first. The form pointer is only a handle to
    // what the host was given, and nothing here deletes it.
    OldFilesRig rig;
    SectionHost host;
    LiveOldFilesFilterForm* form = nullptr;

    explicit FormFixture(std::optional<mvengine::OldFilesSettings> saved = std::nullopt)
        : rig(std::move(saved)) {
        // The load is started and then settled before the form is built, so the form finds the
        // saved filters at once; the first test expects seeded() straight after this constructor.
        // With no settings passed, the rig is left to its own starting filters.
        static_cast<void>(rig.app->loadOldFilesIfNeeded());
        settle();
        form = host.place(new LiveOldFilesFilterForm(rig.store(), rig.picker));
    }

    void settle() { SectionHost::settle(); }
    template <class W = QWidget>
    W* find(const QString& identifier) const {
        // findChild returns null when nothing carries the identifier. click() checks for that, but
        // kindOf() and shownMessage() use the result directly, so their identifiers must exist in
        // the window.
        return host.window->findChild<W*>(identifier);
    }
    void click(const QString& identifier) {
        auto* button = find<QAbstractButton>(identifier);
        // A failed ASSERT returns from this helper only; the test that called it goes on, with the
        // failure recorded. It also needs the helper to return void.
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Types into a field and presses Return.
    void enter(QLineEdit* field, const QString& text) {
        // Selecting everything first makes the typed text replace the old one instead of being
        // inserted into it. Return then commits the edit. An empty text would type nothing and
        // leave the old value in place, so this helper can't clear a field.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    void pickUnit(Bound bound, OldFilesSizeUnit unit) {
        // The row to activate is the unit's position among the units offered now, so it moves with
        // the list: GB is row 1 when only MB and GB are offered, and row 2 when bytes come before
        // them.
        const std::vector<OldFilesSizeUnit> offered = form->offeredUnits(bound);
        const auto at = std::find(offered.begin(), offered.end(), unit);
        ASSERT_NE(at, offered.end());
        // The signal is emitted by hand because QComboBox sends activated only for a user's
        // choice, not for setCurrentIndex. Emitting it doesn't move the pop-up's own row, so
        // whatever the pop-up shows afterwards was set by the form.
        emit form->unitPicker(bound)->activated(int(at - offered.begin()));
        settle();
    }
    mvdesign::MVButtonKind kindOf(const QString& identifier) const {
        return find<mvdesign::MVButton>(identifier)->buttonStyle().kind;
    }
    QString shownMessage() const {
        auto* line = find<mvdesign::MVText>(QStringLiteral("live.oldfiles.formerror"));
        // isVisibleTo asks whether the line would show if the window did, so the answer doesn't
        // depend on the window being on screen. A hidden line reads as an empty string, whatever
        // text it still holds.
        return line->isVisibleTo(host.window.get()) ? line->text() : QString();
    }
    // These are the filters the model holds, not the form's draft; comparing the two tells whether
    // an edit is still pending.
    const mvcore::OldFilesFilters& saved() const { return rig.app->oldFiles().filters(); }
};

mvengine::OldFilesSettings settings(std::uint64_t minBytes, std::uint64_t maxBytes, std::uint32_t days) {
    // Only these three fields are set. Folders, exclusions and the rest keep the values that a new
    // OldFilesSettings starts with.
    mvengine::OldFilesSettings value;
    value.minBytes = minBytes;
    value.maxBytes = maxBytes;
    value.ageDays = days;
    return value;
}

TEST(LiveOldFilesFilterForm, SavedFiltersSeedTheDraftAndACustomAgeShowsItsField) {
    // Each size is shown in the largest unit that holds it exactly: 10 * gibibyte comes up as 10
    // GB, not 10,240 MB, while 100 MB is no whole number of GB and stays in MB. An age of 400 days
    // has no button of its own, so it has to seed the form as a custom age.
    FormFixture fixture(settings(100 * mebibyte, 10 * gibibyte, 400));
    LiveOldFilesFilterForm& form = *fixture.form;
    EXPECT_TRUE(form.seeded());
    EXPECT_EQ(form.draft(), fixture.saved());
    EXPECT_EQ(form.amountField(Bound::minimum)->text(), QStringLiteral("100"));
    EXPECT_EQ(form.unitPicker(Bound::minimum)->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(form.amountField(Bound::maximum)->text(), QStringLiteral("10"));
    EXPECT_EQ(form.unitPicker(Bound::maximum)->currentText(), QStringLiteral("GB"));
    EXPECT_TRUE(form.customAge());
    EXPECT_EQ(fixture.kindOf(QStringLiteral("live.oldfiles.age.custom")), mvdesign::MVButtonKind::primary);
    EXPECT_EQ(fixture.kindOf(QStringLiteral("live.oldfiles.age.180")), mvdesign::MVButtonKind::secondary);
    ASSERT_TRUE(form.customDaysField()->isVisibleTo(fixture.host.window.get()));
    EXPECT_EQ(form.customDaysField()->text(), QLocale().toString(400));
    EXPECT_FALSE(form.applyButton()->isEnabled()) << "draft and model agree";

    fixture.click(QStringLiteral("live.oldfiles.age.180"));
    EXPECT_FALSE(form.customAge());
    EXPECT_EQ(form.draft().age.days, 180);
    EXPECT_EQ(fixture.kindOf(QStringLiteral("live.oldfiles.age.180")), mvdesign::MVButtonKind::primary);
    EXPECT_FALSE(form.customDaysField()->isVisibleTo(fixture.host.window.get()));
    EXPECT_TRUE(form.applyButton()->isEnabled());

    // Custom only shows the field; the age stays until a number is entered.
    fixture.click(QStringLiteral("live.oldfiles.age.custom"));
    EXPECT_TRUE(form.customAge());
    EXPECT_EQ(form.draft().age.days, 180);
    // Zero is a readable number but below the range, so it is raised to 1 and the field is
    // rewritten to match. Unreadable text, by contrast, is dropped in the amount fields.
    fixture.enter(form.customDaysField(), QStringLiteral("0"));
    EXPECT_EQ(form.draft().age.days, 1) << "never fewer than one day";
    EXPECT_EQ(form.customDaysField()->text(), QStringLiteral("1"));
    // 400 is the saved age. Apply goes by whether the draft's values differ from the saved ones,
    // not by whether a control was touched, so typing the old value back disables it again.
    fixture.enter(form.customDaysField(), QStringLiteral("400"));
    EXPECT_FALSE(form.applyButton()->isEnabled()) << "the edit undone";
}

TEST(LiveOldFilesFilterForm, AUnitChangeIsExactOrKeepsTheSizeWithAMessage) {
    // 1536 MB is 1.5 GB, so it loads in MB and can't be turned into GB without rounding. The
    // refused change must leave the amount, the unit and the pop-up's row all as they were.
    FormFixture fixture(settings(1536 * mebibyte, 10 * gibibyte, 180));
    LiveOldFilesFilterForm& form = *fixture.form;
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{1536, OldFilesSizeUnit::mb}));
    fixture.pickUnit(Bound::minimum, OldFilesSizeUnit::gb);
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{1536, OldFilesSizeUnit::mb}));
    EXPECT_EQ(form.unitPicker(Bound::minimum)->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(fixture.shownMessage(),
              QStringLiteral("This size is not a whole number of GB. The value was kept unchanged."));

    // 2048 MB is exactly 2 GB, so the same unit change now goes through. The message outlives the
    // amount edit and is cleared only by the change that succeeds.
    fixture.enter(form.amountField(Bound::minimum), QStringLiteral("2048"));
    EXPECT_TRUE(form.message().has_value()) << "editing an amount leaves the message";
    fixture.pickUnit(Bound::minimum, OldFilesSizeUnit::gb);
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{2, OldFilesSizeUnit::gb}));
    EXPECT_EQ(form.amountField(Bound::minimum)->text(), QStringLiteral("2"));
    EXPECT_EQ(fixture.shownMessage(), QString());
    EXPECT_FALSE(form.message().has_value());
}

TEST(LiveOldFilesFilterForm, BytesAreOfferedOnlyWhileTheSizeIsInBytes) {
    // Five bytes fit neither MB nor GB as a whole number, so the minimum loads in bytes and its
    // pop-up gains a third row. The maximum is in GB and keeps two rows, so the offer is made for
    // each bound on its own.
    FormFixture fixture(settings(5, 10 * gibibyte, 180));
    LiveOldFilesFilterForm& form = *fixture.form;
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{5, OldFilesSizeUnit::byte}));
    EXPECT_EQ(form.offeredUnits(Bound::minimum),
              (std::vector{OldFilesSizeUnit::byte, OldFilesSizeUnit::mb, OldFilesSizeUnit::gb}));
    ASSERT_EQ(form.unitPicker(Bound::minimum)->count(), 3);
    EXPECT_EQ(form.unitPicker(Bound::minimum)->itemText(0), QStringLiteral("bytes"));
    EXPECT_EQ(form.unitPicker(Bound::minimum)->currentIndex(), 0);
    EXPECT_EQ(form.unitPicker(Bound::maximum)->count(), 2);

    fixture.pickUnit(Bound::minimum, OldFilesSizeUnit::mb);
    EXPECT_EQ(fixture.shownMessage(),
              QStringLiteral("This size is not a whole number of MB. The value was kept unchanged."));
    // 2,097,152 is 2 × 1,048,576, so the change to MB is exact. Once the size has left bytes that
    // row goes, and MB moves from row 1 to row 0.
    fixture.enter(form.amountField(Bound::minimum), QStringLiteral("2097152"));
    fixture.pickUnit(Bound::minimum, OldFilesSizeUnit::mb);
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{2, OldFilesSizeUnit::mb}));
    EXPECT_EQ(form.offeredUnits(Bound::minimum), (std::vector{OldFilesSizeUnit::mb, OldFilesSizeUnit::gb}));
    ASSERT_EQ(form.unitPicker(Bound::minimum)->count(), 2);
    EXPECT_EQ(form.unitPicker(Bound::minimum)->currentText(), QStringLiteral("MB"));
}

TEST(LiveOldFilesFilterForm, WholeNumbersAreReadInTheLocale) {
    // A case without a value is a text that must be refused; a number outside the range is not
    // refused but brought to the limit.
    struct Case {
        const char* locale;
        const char* text;
        std::optional<std::int64_t> value;
    };
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // The same mark means different things by locale: the dot in "1.5" is a decimal point in C, so
    // the text is refused, while "1.536" in German or Turkish is a grouped 1536. Surrounding
    // spaces are ignored, but letters after the digits spoil the whole text. Twenty nines exceed
    // the largest signed 64-bit value and come back as that value, with or without group
    // separators.
    const std::vector<Case> cases = {
        {"C", "1536", 1536},
        {"C", " 42 ", 42},
        {"C", "-5", -5},
        {"C", "99999999999999999999", largest},
        {"C", "9223372036854775807", largest},
        {"C", "abc", std::nullopt},
        {"C", "12abc", std::nullopt},
        {"C", "1.5", std::nullopt},
        {"C", "", std::nullopt},
        {"de_DE", "1.536", 1536},
        {"de_DE", "99.999.999.999.999.999.999", largest},
        {"de_DE", "1,5", std::nullopt},
        {"tr_TR", "1.536", 1536},
        {"tr_TR", "-7", -7},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.locale) + " " + each.text);
        const std::optional<std::int64_t> read =
            parseWholeNumber(QString::fromUtf8(each.text), QLocale(QString::fromLatin1(each.locale)));
        if (!each.value) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        // The ASSERT keeps the next line from dereferencing an empty optional when a text that
        // should be read was refused.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, *each.value);
    }
}

TEST(LiveOldFilesFilterForm, TheAmountFieldsStoreWholeNumbersAndShowTheStoredValueAgain) {
    // The locale is set before the fixture exists, so the form is built, read and formatted in
    // German throughout. Being declared first, it is also restored last, after the form has gone.
    const LocaleScope german(QLocale(QStringLiteral("de_DE")));
    FormFixture fixture;
    LiveOldFilesFilterForm& form = *fixture.form;
    fixture.enter(form.amountField(Bound::minimum), QStringLiteral("1.536"));
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{1536, OldFilesSizeUnit::mb}));
    EXPECT_EQ(form.amountField(Bound::minimum)->text(), QStringLiteral("1.536"));

    // A text that is no number changes nothing in the draft, and the field goes back to showing
    // the stored amount, grouped as the locale writes it. Without that the field would show one
    // thing and the draft hold another.
    fixture.enter(form.amountField(Bound::minimum), QStringLiteral("many"));
    EXPECT_EQ(form.draft().minSize.amount, 1536u) << "no number: dropped";
    EXPECT_EQ(form.amountField(Bound::minimum)->text(), QStringLiteral("1.536"));

    // A negative amount is read as a number and raised to 0, with the unit kept. Zero is let into
    // the draft here; it is refused only when Apply is pressed.
    fixture.enter(form.amountField(Bound::maximum), QStringLiteral("-5"));
    EXPECT_EQ(form.draft().maxSize, (OldFilesSize{0, OldFilesSizeUnit::gb}));
    EXPECT_EQ(form.amountField(Bound::maximum)->text(), QStringLiteral("0"));

    // The draft's amount is unsigned, but typed numbers stop at the largest signed 64-bit value,
    // which is what both the draft and the field must show.
    fixture.enter(form.amountField(Bound::maximum), QStringLiteral("99999999999999999999"));
    EXPECT_EQ(form.draft().maxSize.amount, std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(form.amountField(Bound::maximum)->text(), QStringLiteral("9.223.372.036.854.775.807"));
}

TEST(LiveOldFilesFilterForm, APatternIsTrimmedAddedOnceAndTheFieldEmptied) {
    mvengine::OldFilesSettings saved;
    // A single saved exclusion replaces the default list, so the whole list can be compared after
    // each step.
    saved.exclusions = {".Trash"};
    FormFixture fixture(saved);
    LiveOldFilesFilterForm& form = *fixture.form;
    QLineEdit* field = form.patternField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Exclusion pattern"));
    EXPECT_FALSE(form.addPatternButton()->isEnabled());

    QTest::keyClicks(field, QStringLiteral("  .git\t"));
    EXPECT_TRUE(form.addPatternButton()->isEnabled());
    // Return in this field must not add the pattern, unlike in the amount fields, where it commits
    // the edit. Only the button adds, and it trims the blanks first.
    QTest::keyClick(field, Qt::Key_Return);
    fixture.settle();
    EXPECT_EQ(form.draft().exclusions, (std::vector<std::string>{".Trash"})) << "Return adds nothing";
    QTest::mouseClick(form.addPatternButton(), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(form.draft().exclusions, (std::vector<std::string>{".Trash", ".git"}));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(form.newExclusion(), QString());
    EXPECT_EQ(form.chipTexts(FolderPickerPurpose::exclusions), (QStringList{".Trash", ".git"}));

    // Once trimmed this equals a pattern already listed, so the list stays at two entries. The
    // field is emptied all the same, as after an addition.
    field->setText(QStringLiteral(" .git "));
    QTest::mouseClick(form.addPatternButton(), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(form.draft().exclusions.size(), 2u);
    EXPECT_EQ(field->text(), QString());

    // The button's state follows the trimmed text, so blanks alone count as nothing to add.
    field->setText(QStringLiteral(" \t  "));
    EXPECT_FALSE(form.addPatternButton()->isEnabled());
}

TEST(LiveOldFilesFilterForm, ThePickersAskForTheirPurposeAndAppendWhatIsNew) {
    FormFixture fixture;
    LiveOldFilesFilterForm& form = *fixture.form;
    // The picker's answer is set before the click that asks for it. "~" is in the list already and
    // the other two paths are new, so the draft must end with three folders and not with "~"
    // twice.
    fixture.rig.picker->answer = {QStringLiteral("~"), QStringLiteral("/data/a"), QStringLiteral("/data/b")};
    fixture.click(QStringLiteral("live.oldfiles.folders.add"));
    ASSERT_EQ(fixture.rig.picker->requests.size(), 1u);
    EXPECT_EQ(fixture.rig.picker->requests[0],
              mvcore::FolderPickerRequest(FolderPickerPurpose::scanFolders, QStringList()));
    EXPECT_FALSE(fixture.rig.picker->requests[0].canChooseFiles);
    EXPECT_EQ(fixture.rig.picker->requests[0].prompt, QStringLiteral("Choose"));
    EXPECT_EQ(form.draft().roots, (std::vector<std::string>{"~", "/data/a", "/data/b"}));

    fixture.rig.picker->answer = {QStringLiteral("/data/movies")};
    fixture.click(QStringLiteral("live.oldfiles.exclusions.add"));
    ASSERT_EQ(fixture.rig.picker->requests.size(), 2u);
    // This refers into the recorded requests, which grow with each click on a picker button, so it
    // must not be used after the next one.
    const mvcore::FolderPickerRequest& exclusions = fixture.rig.picker->requests[1];
    EXPECT_EQ(exclusions.purpose, FolderPickerPurpose::exclusions);
    // The request was made before "/data/movies" was added, but the chips are read after it. The
    // first twelve chips are the exclusions as they stood when the picker was asked.
    EXPECT_EQ(exclusions.disabledPaths, form.chipTexts(FolderPickerPurpose::exclusions).mid(0, 12));
    EXPECT_TRUE(exclusions.canChooseFiles);
    EXPECT_EQ(exclusions.prompt, QStringLiteral("Exclude"));
    EXPECT_EQ(form.draft().exclusions.back(), "/data/movies");

    // An empty answer stands for a cancelled picker: the draft must stay equal to the copy taken
    // here, and no message may appear.
    fixture.rig.picker->answer = {};
    const mvcore::OldFilesFilters before = form.draft();
    fixture.click(QStringLiteral("live.oldfiles.folders.add"));
    EXPECT_EQ(form.draft(), before) << "cancelled";
    EXPECT_EQ(fixture.shownMessage(), QString());
}

// A folder whose name is not UTF-8 cannot be kept in the filters; it is
// left out, the others chosen with it are taken, and the form says why.
TEST(LiveOldFilesFilterForm, AChosenNameThatIsNotUtf8IsLeftOutWithItsReason) {
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The literal is split because a hex
    // escape takes in every hex digit that follows: joined up, the "Ba" and "d" of "Bad" would be
    // read as part of the escape.
    const QString bad = mvcore::PathText::fromBytes("/data/\xff\xfe" "Bad");
    for (const char* button : {"live.oldfiles.folders.add", "live.oldfiles.exclusions.add"}) {
        SCOPED_TRACE(button);
        // A new fixture for each button, so that neither the list nor the message of the first
        // round can make the second one pass.
        FormFixture fixture;
        LiveOldFilesFilterForm& form = *fixture.form;
        const mvcore::OldFilesFilters before = form.draft();
        // The refused name comes first, so the test also shows that a refusal doesn't end the loop
        // over the rest of the choice: exactly one entry is added, and it is the good one.
        fixture.rig.picker->answer = {bad, QStringLiteral("/data/a")};
        fixture.click(QString::fromLatin1(button));
        const bool folders = QString::fromLatin1(button).contains(QLatin1String("folders"));
        const std::vector<std::string>& list = folders ? form.draft().roots : form.draft().exclusions;
        const std::vector<std::string>& earlier = folders ? before.roots : before.exclusions;
        ASSERT_EQ(list.size(), earlier.size() + 1);
        EXPECT_EQ(list.back(), "/data/a");
        EXPECT_EQ(fixture.shownMessage(),
                  QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion"));
    }
}

// The reason stays through a cancelled picker and goes with the next
// choice taken whole, from either button; a refusal again brings it back.
// What a unit change said is no refusal: a good choice leaves it.
TEST(LiveOldFilesFilterForm, AChoiceTakenWholeClearsTheRefusalOfAnEarlierOne) {
    const QString why = QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion");
    const QString bad = mvcore::PathText::fromBytes(
        "/data/\xff\xfe"
        "Bad");
    // The two loops give four pairs, so the reason is shown to be shared by both buttons: a
    // refusal from the folders button is cleared by a good choice from the exclusions button, and
    // the other way round.
    for (const char* refusing : {"live.oldfiles.folders.add", "live.oldfiles.exclusions.add"}) {
        for (const char* taking : {"live.oldfiles.folders.add", "live.oldfiles.exclusions.add"}) {
            SCOPED_TRACE(std::string(refusing) + " refuses, then " + taking + " takes");
            // The minimum of 1536 MB is there for the end of the round, where a change to GB has
            // to fail and leave its own message.
            FormFixture fixture(settings(1536 * mebibyte, 10 * gibibyte, 180));
            fixture.rig.picker->answer = {bad};
            fixture.click(QString::fromLatin1(refusing));
            ASSERT_EQ(fixture.shownMessage(), why);
            fixture.rig.picker->answer = {};
            fixture.click(QString::fromLatin1(taking));
            EXPECT_EQ(fixture.shownMessage(), why) << "a cancelled picker changes nothing";

            fixture.rig.picker->answer = {QStringLiteral("/data/good")};
            fixture.click(QString::fromLatin1(taking));
            EXPECT_EQ(fixture.shownMessage(), QString());
            EXPECT_FALSE(fixture.form->message().has_value());

            fixture.rig.picker->answer = {bad};
            fixture.click(QString::fromLatin1(taking));
            EXPECT_EQ(fixture.shownMessage(), why);

            // The unit change's own message replaces the reason and stays.
            fixture.pickUnit(Bound::minimum, OldFilesSizeUnit::gb);
            const QString unit =
                QStringLiteral("This size is not a whole number of GB. The value was kept unchanged.");
            ASSERT_EQ(fixture.shownMessage(), unit);
            // This path hasn't been chosen before in the round, so it is a real addition even when
            // both loops are on the same button and "/data/good" is already in its list.
            fixture.rig.picker->answer = {QStringLiteral("/data/other")};
            fixture.click(QString::fromLatin1(refusing));
            EXPECT_EQ(fixture.shownMessage(), unit);
        }
    }
}

TEST(LiveOldFilesFilterForm, TheUsedWindowTogglesSetNowAndClearTheirBound) {
    FormFixture fixture;
    LiveOldFilesFilterForm& form = *fixture.form;
    QWidget* window = fixture.host.window.get();
    EXPECT_FALSE(form.usedFromPicker()->isVisibleTo(window));
    // Turning a bound on gives it the rig's fixed time, so the expected second is known exactly.
    // The other bound must stay unset and its date field hidden, since the two are independent.
    QTest::mouseClick(form.usedFromToggle(), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(form.draft().usedFromSecs, testing::oldFilesNow);
    EXPECT_EQ(form.draft().usedToSecs, std::nullopt);
    ASSERT_TRUE(form.usedFromPicker()->isVisibleTo(window));
    EXPECT_EQ(form.usedFromPicker()->date(), QDateTime::fromSecsSinceEpoch(testing::oldFilesNow).date());
    EXPECT_FALSE(form.usedToPicker()->isVisibleTo(window));
    EXPECT_EQ(form.usedFromToggle()->state(), mvdesign::MVCheckState::on);

    // A picked day keeps the bound's time of day.
    const QDate day(2025, 1, 2);
    // The signal hands the form a day as a user's pick would.
    emit form.usedFromPicker()->userDateChanged(day);
    fixture.settle();
    // Both sides are compared as local clock time. Comparing seconds modulo a day could fail where
    // the clocks change between the two dates.
    const QDateTime picked = QDateTime::fromSecsSinceEpoch(*form.draft().usedFromSecs);
    EXPECT_EQ(picked.date(), day);
    EXPECT_EQ(picked.time(), QDateTime::fromSecsSinceEpoch(testing::oldFilesNow).time());

    // Turning the bound off drops it altogether, picked day included, instead of keeping the value
    // behind a hidden field.
    QTest::mouseClick(form.usedFromToggle(), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(form.draft().usedFromSecs, std::nullopt);
    EXPECT_FALSE(form.usedFromPicker()->isVisibleTo(window));
}

TEST(LiveOldFilesFilterForm, ApplyShowsTheRejectionsInOrderAndKeepsTheDraft) {
    FormFixture fixture;
    LiveOldFilesFilterForm& form = *fixture.form;
    // One edit breaks two rules: -5 becomes 0 GB, which is below the default minimum of 20 MB and
    // also not greater than zero. The message must hold both sentences in this order, and the
    // write count of 0 shows that nothing reached the store.
    fixture.enter(form.amountField(Bound::maximum), QStringLiteral("-5"));
    fixture.click(QStringLiteral("live.oldfiles.apply"));
    EXPECT_EQ(fixture.shownMessage(),
              QStringLiteral("The minimum size must not be larger than the maximum size. "
                             "The maximum size must be greater than zero."));
    EXPECT_EQ(form.draft().maxSize.amount, 0u);
    EXPECT_EQ(fixture.rig.settings->inner->writeCount(), 0);

    // A valid maximum again, so that the missing folder is the only rule left to break and its
    // sentence must stand alone.
    fixture.enter(form.amountField(Bound::maximum), QStringLiteral("2"));
    // The only folder's chip: its remove button is named for the item.
    QAbstractButton* removeHome = nullptr;
    for (QAbstractButton* button : fixture.host.window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Remove ~")) removeHome = button;
    }
    ASSERT_NE(removeHome, nullptr);
    QTest::mouseClick(removeHome, Qt::LeftButton);
    fixture.settle();
    EXPECT_TRUE(form.draft().roots.empty());
    fixture.click(QStringLiteral("live.oldfiles.apply"));
    EXPECT_EQ(fixture.shownMessage(), QStringLiteral("Choose at least one folder to search."));
    // The rejected draft keeps its empty folder list; bringing back the saved folder here would
    // throw away the user's edit.
    EXPECT_TRUE(form.draft().roots.empty());
}

TEST(LiveOldFilesFilterForm, ApplyAndResetWaitDisabledForTheSaveAndThenShowTheSavedFilters) {
    FormFixture fixture(settings(100 * mebibyte, 10 * gibibyte, 400));
    LiveOldFilesFilterForm& form = *fixture.form;
    fixture.enter(form.amountField(Bound::minimum), QStringLiteral("2048"));
    ASSERT_TRUE(form.applyButton()->isEnabled());

    // With hold set, the write stays pending until release(), which gives the test time to look at
    // the form in the middle of a save.
    fixture.rig.settings->hold = true;
    fixture.click(QStringLiteral("live.oldfiles.apply"));
    EXPECT_EQ(fixture.rig.settings->waiting, 1);
    EXPECT_TRUE(form.isSaving());
    EXPECT_FALSE(form.applyButton()->isEnabled());
    EXPECT_FALSE(form.resetButton()->isEnabled());
    // A second press while the first waits starts nothing.
    static_cast<void>(form.apply());
    fixture.settle();
    EXPECT_EQ(fixture.rig.settings->waiting, 1);

    fixture.rig.settings->release();
    fixture.settle();
    EXPECT_EQ(fixture.rig.settings->inner->writeCount(), 1);
    EXPECT_FALSE(form.isSaving());
    EXPECT_EQ(fixture.shownMessage(), QString());
    // Reseeded from the saved filters: 2048 MB reads 2 GB.
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{2, OldFilesSizeUnit::gb}));
    EXPECT_EQ(form.amountField(Bound::minimum)->text(), QStringLiteral("2"));
    EXPECT_FALSE(form.applyButton()->isEnabled());
    EXPECT_TRUE(form.resetButton()->isEnabled());

    // Reset: the defaults, saved at once, even with nothing else changed.
    fixture.click(QStringLiteral("live.oldfiles.reset"));
    EXPECT_EQ(fixture.rig.settings->inner->writeCount(), 2);
    EXPECT_EQ(form.draft(), mvcore::OldFilesFilters::defaults());
    EXPECT_EQ(form.amountField(Bound::minimum)->text(), QStringLiteral("20"));
    EXPECT_EQ(form.unitPicker(Bound::minimum)->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(form.amountField(Bound::maximum)->text(), QStringLiteral("2"));
    EXPECT_EQ(form.unitPicker(Bound::maximum)->currentText(), QStringLiteral("GB"));
    EXPECT_EQ(fixture.kindOf(QStringLiteral("live.oldfiles.age.180")), mvdesign::MVButtonKind::primary);
    EXPECT_FALSE(form.customAge());
    EXPECT_EQ(form.dateRulePicker()->currentText(), QStringLiteral("Last opened and modified"));
    EXPECT_EQ(form.usedFromToggle()->state(), mvdesign::MVCheckState::off);
    EXPECT_EQ(form.usedToToggle()->state(), mvdesign::MVCheckState::off);
    EXPECT_EQ(form.groupPicker()->currentText(), QStringLiteral("No grouping"));
    EXPECT_EQ(form.chipTexts(FolderPickerPurpose::scanFolders), QStringList{QStringLiteral("~")});
    EXPECT_EQ(form.chipTexts(FolderPickerPurpose::exclusions).size(), 12);
    fixture.click(QStringLiteral("live.oldfiles.reset"));
    EXPECT_EQ(fixture.rig.settings->inner->writeCount(), 3) << "saved again at the defaults";
}

// By keyboard: Apply is disabled by its own press, and Reset beside it
// while the filters save. The focus waits for Reset, not on the exclusion
// pattern before them, and Reset takes it, with its ring, once the save
// has returned.
TEST(LiveOldFilesFilterForm, ApplyByKeyboardLeavesTheFocusOnResetOnceSaved) {
    FormFixture fixture(settings(100 * mebibyte, 10 * gibibyte, 400));
    LiveOldFilesFilterForm& form = *fixture.form;
    // The screen around the form keeps the focus of a control that goes.
    mvKeepFocusWithin(fixture.host.window.get());
    fixture.enter(form.amountField(Bound::minimum), QStringLiteral("2048"));
    ASSERT_TRUE(form.applyButton()->isEnabled());
    testing::KeyboardWalk walk(*fixture.host.window, QStringLiteral("Old Files filters"),
                               [&fixture] { fixture.settle(); });
    ASSERT_EQ(walk.tabTo(QStringLiteral("live.oldfiles.apply")), form.applyButton());

    fixture.rig.settings->hold = true;
    // Space presses the focused button, and the save that this starts disables the very control
    // that holds the focus.
    QTest::keyClick(form.applyButton(), Qt::Key_Space);
    fixture.settle();
    ASSERT_TRUE(form.isSaving());
    ASSERT_FALSE(form.resetButton()->isEnabled());
    QWidget* meanwhile = QApplication::focusWidget();
    // While both buttons are disabled the focus may be nowhere or on some other control, but not
    // on a text field, where the user's next keys would be typed into a filter. inherits() also
    // catches subclasses of QLineEdit.
    EXPECT_TRUE(meanwhile == nullptr || !meanwhile->inherits("QLineEdit"))
        << testing::describeFocus(meanwhile).toStdString();

    fixture.rig.settings->release();
    fixture.settle();
    ASSERT_FALSE(form.isSaving());
    walk.check(QStringLiteral("the filters were saved"));
    EXPECT_EQ(QApplication::focusWidget(), form.resetButton())
        << testing::describeFocus(QApplication::focusWidget()).toStdString();
}

TEST(LiveOldFilesFilterForm, ASaveThatMeetsAnotherWriterShowsTheNoticeAndTheSavedValues) {
    FormFixture fixture;
    LiveOldFilesFilterForm& form = *fixture.form;
    // The other write lands after the form was loaded, so the form's save starts from values that
    // are no longer the stored ones. The new age only makes the draft differ so that Apply can be
    // pressed; it is lost, and the form shows the other writer's 50 MB and 90 days.
    fixture.rig.settings->inner->simulateExternalWrite(settings(50 * mebibyte, 4 * gibibyte, 90));
    fixture.click(QStringLiteral("live.oldfiles.age.365"));
    fixture.click(QStringLiteral("live.oldfiles.apply"));
    EXPECT_EQ(
        fixture.shownMessage(),
        QStringLiteral("Settings changed elsewhere - your edit was not saved, showing the saved values."));
    EXPECT_EQ(form.draft().minSize, (OldFilesSize{50, OldFilesSizeUnit::mb}));
    EXPECT_EQ(form.draft().age.days, 90);
}

TEST(LiveOldFilesFilterForm, TheOpenFormWithAMessageInEachAppearance) {
    OldFilesRig rig;
    SectionHost host;
    auto* screen = host.place(new LiveOldFilesScreen(rig.store(), rig.picker));
    // The filters must be shown before the form is asked for, as the check for null below relies
    // on it.
    screen->setShowsFilters(true);
    host.settle();
    LiveOldFilesFilterForm* form = screen->filterForm();
    ASSERT_NE(form, nullptr);
    // 20 MB is no whole number of GB.
    emit form->unitPicker(Bound::minimum)->activated(1);
    ASSERT_TRUE(form->message().has_value());
    QTest::mouseClick(host.window->findChild<QAbstractButton*>(QStringLiteral("live.oldfiles.age.custom")),
                      Qt::LeftButton);
    host.settle();
    // A window grows when its content needs more room than it has, so an unchanged size shows that
    // the form with its message still fits.
    EXPECT_EQ(host.window->size(), testing::sectionArea) << "the form fits the window";
    EXPECT_EQ(form->messageView()->shownText(),
              QStringLiteral("This size is not a whole number of GB. The value was kept unchanged."));
    host.grabAll(QStringLiteral("oldfiles-form-message"));
}

// Every rejection at once: the longest message the form can show.
void rejectEverything(LiveOldFilesFilterForm& form, SectionHost& host) {
    const auto enter = [&](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        host.settle();
    };
    // Zero breaks two rules, as the default minimum is 20 MB. This helper counts on a form at its
    // defaults: that minimum, no used window, and "~" as the only folder.
    enter(form.amountField(Bound::maximum), QStringLiteral("0"));
    // A custom age keeps its field in the bounds row.
    QTest::mouseClick(host.window->findChild<QAbstractButton*>(QStringLiteral("live.oldfiles.age.custom")),
                      Qt::LeftButton);
    host.settle();
    enter(form.customDaysField(), QStringLiteral("500"));
    QTest::mouseClick(form.usedFromToggle(), Qt::LeftButton);
    QTest::mouseClick(form.usedToToggle(), Qt::LeftButton);
    host.settle();
    // Both toggles have just set their bound to the same moment, and a picked day keeps the time
    // of day, so the days alone decide the order: the window starts a year after it ends.
    emit form.usedFromPicker()->userDateChanged(QDate(2026, 3, 1));
    emit form.usedToPicker()->userDateChanged(QDate(2025, 3, 1));
    host.settle();
    for (QAbstractButton* button : host.window->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Remove ~")) QTest::mouseClick(button, Qt::LeftButton);
    }
    host.settle();
    QTest::mouseClick(form.applyButton(), Qt::LeftButton);
    host.settle();
}

// The longest error wraps in all the width the action row leaves free and
// is never cut; the pop-ups show their labels whole; chips keep their own
// height in both lists.
TEST(LiveOldFilesFilterForm, TheLongestErrorWrapsInTheFreeWidthAndNothingIsCutMidWord) {
    struct Area {
        QSize size;
        const char* name;
    };
    // The names are the widths of the whole window, and the sizes are those of the section inside
    // it: 896 × 708 goes with 1100 × 760. The name also ends up in the picture's file name.
    for (const Area& area : {Area{testing::sectionArea, "1440"}, Area{{896, 708}, "1100"}}) {
        SCOPED_TRACE(area.name);
        OldFilesRig rig;
        SectionHost host;
        // The window gets its size before the screen is placed in it, so the form is laid out for
        // this width from the start.
        host.window->resize(area.size);
        auto* screen = host.place(new LiveOldFilesScreen(rig.store(), rig.picker));
        screen->setShowsFilters(true);
        host.settle();
        LiveOldFilesFilterForm* form = screen->filterForm();
        ASSERT_NE(form, nullptr);
        rejectEverything(*form, host);
        ASSERT_TRUE(form->message().has_value());
        // One full stop for each broken rule: minimum above maximum, maximum of zero, used window
        // reversed, no folder. Fewer would mean that the message isn't at its longest and the
        // checks below prove less.
        EXPECT_GE(form->message()->count(QLatin1Char('.')), 4) << form->message()->toStdString();

        mvdesign::MVText* message = form->messageView();
        ASSERT_TRUE(message->isVisibleTo(host.window.get()));
        EXPECT_EQ(message->shownText(), *form->message());
        // U+2026 is the ellipsis, the mark that shortened text ends in.
        EXPECT_FALSE(message->shownText().contains(QChar(0x2026)));
        // All the free width: from the Add Pattern button to Reset, each
        // 8 away.
        const QRect line = message->geometry();
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A button at
        // left 0 and 100 wide has its right at 99; with the message at 108 the gap is 108 - 99 - 1
        // = 8.
        EXPECT_EQ(line.left() - form->addPatternButton()->geometry().right() - 1, 8);
        EXPECT_EQ(form->resetButton()->geometry().left() - line.right() - 1, 8);
        // Every line fits the width, and the height holds them all.
        const QFontMetricsF metrics(message->font());
        // The height of 10,000 is only a limit that the text won't reach, so the result depends on
        // the width alone. Wrapping happens between words, so a single word too wide for the line
        // would make the rectangle wider than the line and fail the next check.
        const QRectF wrapped = metrics.boundingRect(QRectF(0, 0, line.width(), 10'000),
                                                    Qt::TextWordWrap | Qt::AlignLeft, *form->message());
        EXPECT_LE(wrapped.width(), line.width());
        // One and a half lines lies clear of both one line and two, so rounding in the font's
        // measures can't tip the result.
        EXPECT_GT(wrapped.height(), metrics.lineSpacing() * 1.5) << "the message wraps";
        EXPECT_GE(message->height(), message->heightForWidth(line.width()));

        // Every pop-up shows its label whole, the date rule's longest too.
        ASSERT_EQ(form->dateRulePicker()->currentText(), QStringLiteral("Last opened and modified"));
        for (QComboBox* popUp : host.window->findChildren<QComboBox*>()) {
            if (!popUp->isVisibleTo(host.window.get())) continue;
            // The text on the pop-up's face is compared with the full label, so a label shortened
            // to fit fails here.
            EXPECT_EQ(popUpFaceText(popUp), popUp->currentText());
        }

        // Chips: each as tall as it asks, the same in both lists.
        std::vector<int> heights;
        for (QAbstractButton* button : host.window->findChildren<QAbstractButton*>()) {
            if (!button->accessibleName().startsWith(QStringLiteral("Remove "))) continue;
            QWidget* chip = button->parentWidget();
            EXPECT_EQ(chip->height(), chip->sizeHint().height()) << button->accessibleName().toStdString();
            heights.push_back(chip->height());
        }
        // min_element and max_element return the end of an empty range, which must not be
        // dereferenced, so the test stops here when no chip was found.
        ASSERT_FALSE(heights.empty());
        EXPECT_EQ(*std::min_element(heights.begin(), heights.end()),
                  *std::max_element(heights.begin(), heights.end()));
        host.grabAll(QStringLiteral("oldfiles-form-longest-error-") + QLatin1String(area.name));
    }
}

// What the pop-up's style asks for to show `label` whole at its font.
int styleWidthFor(const QComboBox& popUp, const QString& label) {
    QStyleOptionComboBox option;
    // initFrom fills in what every widget has, such as its state, font metrics and palette. The
    // frame and the label belong to combo boxes and are set by hand, or the style would measure
    // without them.
    option.initFrom(&popUp);
    option.frame = popUp.hasFrame();
    option.currentText = label;
    const QFontMetrics metrics(popUp.font());
    // The style is handed the bare size of the text and adds its own frame, arrow and padding, so
    // the answer fits whichever platform style the test runs under.
    return popUp.style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option,
                           QSize(metrics.horizontalAdvance(label), metrics.height()), &popUp)
        .width();
}

// Whether the field shows all of its text: with the cursor at the end the
// line has not scrolled, so the cursor stands as far from the start as the
// text is wide. The field works out its scroll as it paints.
bool showsWholeText(QLineEdit& field) {
    // The cursor's position is put back before returning, so that measuring leaves the field as it
    // was found.
    const int kept = field.cursorPosition();
    const auto cursorLeft = [&](int position) {
        field.setCursorPosition(position);
        // repaint() paints at once, where update() would wait for the event loop and leave the old
        // scroll in place. It does nothing on a hidden widget, so the field must be showing.
        field.repaint();
        return field.inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int start = cursorLeft(0);
    const int end = cursorLeft(int(field.text().size()));
    cursorLeft(kept);
    // In a field with room for 70, a text 100 wide scrolls when the cursor goes to the end, so the
    // cursor travels at most about 70 and the answer is false. With room for 120 it travels the
    // full 100. The width is cut to a whole number because the cursor's rectangle is in whole
    // pixels.
    return end - start >= int(QFontMetricsF(field.font()).horizontalAdvance(field.text()));
}

// The widget's rectangle in its window.
QRect inWindow(const QWidget* widget) {
    // geometry() is relative to the parent, and these controls sit at different depths, so they
    // are mapped to the window before being compared with its rectangle.
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

// Each fixed-width pop-up and field of the form at its longest: the units
// with "bytes", the largest numbers the fields show, every date rule and
// grouping, and the pattern field's placeholder. At 1440 × 960 and at
// 1100 × 760 each shows its text whole at this platform's font, keeps at
// least the width it was designed with, and the rows still fit the window
// without overlapping.
TEST(LiveOldFilesFilterForm, EachPopUpAndFieldShowsItsLongestTextWholeAtBothWindowSizes) {
    struct Area {
        QSize size;
        const char* name;
    };
    // Formatted in the default locale, like the fields themselves, so that any group separators
    // count towards the longest text.
    const QString largest = QLocale().toString(std::numeric_limits<qlonglong>::max());
    for (const Area& area : {Area{testing::sectionArea, "1440"}, Area{{896, 708}, "1100"}}) {
        SCOPED_TRACE(area.name);
        // 1000 bytes is no whole number of MB: the smallest size is in bytes.
        OldFilesRig rig(settings(1000, 2 * gibibyte, 180));
        SectionHost host;
        host.window->resize(area.size);
        auto* screen = host.place(new LiveOldFilesScreen(rig.store(), rig.picker));
        screen->setShowsFilters(true);
        host.settle();
        LiveOldFilesFilterForm* form = screen->filterForm();
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->draft().minSize.unit, OldFilesSizeUnit::byte);
        const auto enter = [&](QLineEdit* field, const QString& text) {
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            host.settle();
        };
        // Twenty nines overflow in all three number fields, and each then shows the largest number
        // it can hold, which is checked against `largest` below.
        enter(form->amountField(Bound::minimum), QStringLiteral("99999999999999999999"));
        enter(form->amountField(Bound::maximum), QStringLiteral("99999999999999999999"));
        QTest::mouseClick(
            host.window->findChild<QAbstractButton*>(QStringLiteral("live.oldfiles.age.custom")),
            Qt::LeftButton);
        host.settle();
        enter(form->customDaysField(), QStringLiteral("99999999999999999999"));
        // Both bounds are turned on so that their date fields take up room as well, which fills
        // the used window's row.
        QTest::mouseClick(form->usedFromToggle(), Qt::LeftButton);
        QTest::mouseClick(form->usedToToggle(), Qt::LeftButton);
        host.settle();
        form->patternField()->clearFocus();
        host.settle();

        struct Fixed {
            QWidget* control;
            int designed;
        };
        QComboBox* rule = form->dateRulePicker();
        QComboBox* grouping = form->groupPicker();
        // For the date rule and the grouping the designed width is that of the widget around the
        // pop-up, not of the pop-up itself, so their parents are listed.
        const std::vector<Fixed> designed = {
            {form->unitPicker(Bound::minimum), 72},  {form->unitPicker(Bound::maximum), 72},
            {form->amountField(Bound::minimum), 80}, {form->amountField(Bound::maximum), 80},
            {form->customDaysField(), 70},           {rule->parentWidget(), 260},
            {grouping->parentWidget(), 240},         {form->patternField(), 260},
        };
        // The rows the controls stand in: the bounds and the used window.
        const std::vector<QWidget*> rows = {rule->parentWidget()->parentWidget(),
                                            grouping->parentWidget()->parentWidget()};

        for (int index = 0; index < rule->count(); ++index) {
            emit rule->activated(index);
            host.settle();
            SCOPED_TRACE(rule->currentText().toStdString());
            // The pop-up's rows must follow the order of selectableDateRules, since the row number
            // is used as the index into it.
            ASSERT_EQ(form->draft().dateRule, mvcore::selectableDateRules[std::size_t(index)]);
            EXPECT_EQ(host.window->size(), area.size) << "the form fits the window";

            for (QComboBox* popUp : form->findChildren<QComboBox*>()) {
                ASSERT_TRUE(popUp->isVisibleTo(host.window.get()));
                const int shown = popUp->currentIndex();
                for (int item = 0; item < popUp->count(); ++item) {
                    // Each label is put on the face in turn to be measured. setCurrentIndex
                    // doesn't emit activated, the signal that stands for a user's choice, and the
                    // row shown before is restored after the loop so that the pop-up agrees with
                    // the draft again.
                    popUp->setCurrentIndex(item);
                    const QString label = popUp->currentText();
                    EXPECT_EQ(popUpFaceText(popUp), label) << popUp->accessibleName().toStdString();
                    EXPECT_GE(popUp->width(), styleWidthFor(*popUp, label)) << label.toStdString();
                }
                popUp->setCurrentIndex(shown);
            }
            // "bytes" is offered now; it keeps its room when it goes.
            EXPECT_EQ(form->unitPicker(Bound::minimum)->itemText(0), QStringLiteral("bytes"));
            EXPECT_EQ(form->unitPicker(Bound::maximum)->width(), form->unitPicker(Bound::minimum)->width());
            // The maximum is not in bytes, so the loop above never measured that label on this
            // pop-up; it is asked for by name.
            EXPECT_GE(form->unitPicker(Bound::maximum)->width(),
                      styleWidthFor(*form->unitPicker(Bound::maximum), QStringLiteral("bytes")));

            for (QLineEdit* field : {form->amountField(Bound::minimum), form->amountField(Bound::maximum),
                                     form->customDaysField()}) {
                ASSERT_EQ(field->text(), largest);
                EXPECT_TRUE(showsWholeText(*field)) << field->accessibleName().toStdString();
            }
            QLineEdit* pattern = form->patternField();
            ASSERT_TRUE(pattern->text().isEmpty());
            // showsWholeText() measures a field's text and not its placeholder, so the placeholder
            // is put in as text for the moment. It has to be cleared again, or the check for an
            // empty field fails at the next date rule.
            pattern->setText(pattern->placeholderText());
            EXPECT_TRUE(showsWholeText(*pattern)) << "the placeholder";
            pattern->clear();

            for (const Fixed& fixed : designed) {
                EXPECT_GE(fixed.control->width(), fixed.designed)
                    << fixed.control->accessibleName().toStdString();
                EXPECT_TRUE(host.window->rect().contains(inWindow(fixed.control)))
                    << fixed.control->accessibleName().toStdString();
            }
            for (QWidget* shownRow : rows) {
                std::vector<QWidget*> items;
                // Only direct children are compared: they share the row's coordinates, so their
                // geometries can be set against each other, and deeper widgets lie inside their
                // own parents and would overlap them by design.
                for (QWidget* item : shownRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (item->isVisibleTo(host.window.get())) items.push_back(item);
                }
                for (std::size_t first = 0; first < items.size(); ++first) {
                    EXPECT_TRUE(host.window->rect().contains(inWindow(items[first])));
                    // Starting at first + 1 compares each pair once and never an item with itself:
                    // four items make six comparisons.
                    for (std::size_t second = first + 1; second < items.size(); ++second)
                        EXPECT_FALSE(items[first]->geometry().intersects(items[second]->geometry()));
                }
            }
            host.grabAll(QStringLiteral("oldfiles-form-longest-values-") + QLatin1String(area.name) +
                         QStringLiteral("-rule") + QString::number(index));
        }
    }
}

// The saved folder's chip beside the exclusions' chips: the same height,
// although only the exclusions scroll.
TEST(LiveOldFilesFilterForm, TheSavedFolderChipIsAsTallAsTheExclusionChips) {
    FormFixture fixture;
    // Empty means that no chip for "~" was found, which a height of 0 could not tell apart from a
    // chip that was never laid out.
    std::optional<int> folderChip;
    std::vector<int> exclusionChips;
    for (QAbstractButton* button : fixture.host.window->findChildren<QAbstractButton*>()) {
        if (!button->accessibleName().startsWith(QStringLiteral("Remove "))) continue;
        const int height = button->parentWidget()->height();
        if (button->accessibleName() == QStringLiteral("Remove ~")) {
            folderChip = height;
        } else {
            exclusionChips.push_back(height);
        }
    }
    ASSERT_TRUE(folderChip.has_value());
    // The fixed count makes sure that the loop below really compares something; with no exclusion
    // chips it would pass without a check.
    ASSERT_EQ(exclusionChips.size(), 12u);
    for (const int height : exclusionChips) EXPECT_EQ(height, *folderChip);
    // Equal heights alone would also pass if every chip were stretched by the same amount, so the
    // height gets an upper limit too.
    EXPECT_LT(*folderChip, 30);
}

}  // namespace
}  // namespace mvfeatures
