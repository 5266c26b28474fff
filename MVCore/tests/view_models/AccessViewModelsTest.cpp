// The access page's rows and Full Disk Access fields, and the permissions
// rows read from the access and reminder models.
#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>
#include <vector>

#include "../preferences/PreferencesTestSupport.h"
#include "AsyncTestSupport.h"
#include "MVCore/preferences/ScanReminders.h"
#include "MVCore/view_models/AccessViewModels.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using Status = FullDiskAccessStatus;

// Returns the content alone, since the view model itself is a temporary. The default home is the
// directory that the expected paths shorten to "~", so a test that passes another home gets its
// roots shown in full.
AccessStepContent contentOf(const std::vector<QString>& roots, Status status, bool waiting, bool startupDisk,
                            const QString& home = QStringLiteral("/home/u")) {
    return LiveOnboardingAccessViewModel(roots, status, waiting, startupDisk, home).content;
}

// This row closes every expected list, whichever scope is chosen, and it never takes part in what
// counts as allowed.
const AccessFolderModel externalDrives{"External drives", "/Volumes", "Not included", "remove",
                                       Tone::secondary};

TEST(AccessViewModelsTest, TheStartupDiskWithAccessGivesTwoRowsAndNothingToDo) {
    // The root given here is the home folder, yet the expected rows name "/" instead: with the
    // startup disk chosen, the roots have no influence on the list.
    const AccessStepContent content = contentOf({QStringLiteral("/home/u")}, Status::Granted, false, true);
    const std::vector<AccessFolderModel> rows{
        {"Startup disk", "/", "Default scope", "hard_drive", Tone::secondary}, externalDrives};
    EXPECT_EQ(content.folders, rows) << "the roots are not used for the startup disk";
    EXPECT_TRUE(content.startupDisk);
    EXPECT_TRUE(content.liveScope);
    EXPECT_FALSE(content.showsLimited);
    EXPECT_FALSE(content.continueDisabled);
    EXPECT_FALSE(content.needsFullDiskAccess);
    EXPECT_EQ(content.fdaStatus, "On");
    EXPECT_EQ(content.fdaIcon, "check");
    EXPECT_EQ(content.fdaTone, Tone::ok);
    // The hint of the granted permissions row further down expects this same sentence, so a new
    // wording has to be changed in both tests.
    EXPECT_EQ(content.footNote,
              "Access is on. Unreadable and excluded locations can still be skipped; scan results report "
              "coverage.");
}

TEST(AccessViewModelsTest, ChosenFoldersWithoutRootsCannotContinue) {
    // Access is granted on purpose of the case: what disables continuing here is the empty list of
    // roots, not a missing permission.
    const AccessStepContent content = contentOf({}, Status::Granted, false, false);
    // Without roots the page lists fixed suggestions, none of them allowed yet. As soon as there
    // is one root, the suggestions give way to the roots themselves, as the next test shows.
    const std::vector<AccessFolderModel> rows{
        {"Home folder", "~", "Not allowed yet", "radio_button_unchecked", Tone::secondary},
        {"Desktop, Documents, Downloads", "~/Desktop  ~/Documents  ~/Downloads", "Not allowed yet",
         "radio_button_unchecked", Tone::secondary},
        {"Applications", "/Applications", "Not allowed yet", "radio_button_unchecked", Tone::secondary},
        externalDrives};
    EXPECT_EQ(content.folders, rows);
    EXPECT_TRUE(content.showsLimited) << "even with access granted";
    EXPECT_TRUE(content.continueDisabled);
    EXPECT_FALSE(content.startupDisk);
}

TEST(AccessViewModelsTest, RootsAreNamedAndShownRelativeToTheHome) {
    // Each root is a case of its own: the home itself, a folder inside it with a trailing slash,
    // the file system's root, a sibling whose path starts with the same characters as the home,
    // and a path with doubled slashes.
    const AccessStepContent content =
        contentOf({QStringLiteral("/home/u"), QStringLiteral("/home/u/Projects/"), QStringLiteral("/"),
                   QStringLiteral("/home/user2/Music"), QStringLiteral("/srv//data//")},
                  Status::Denied, false, false);
    // The rows keep the order of the roots. The name is the last part that is not empty, so
    // "/srv//data//" gives "data", while the path keeps its slashes as they were passed. "/" has
    // no such part and is named by itself.
    const std::vector<AccessFolderModel> rows{
        {"Home folder", "~", "Allowed", "check_circle", Tone::ok},
        {"Projects", "~/Projects/", "Allowed", "check_circle", Tone::ok},
        {"/", "/", "Allowed", "check_circle", Tone::ok},
        {"Music", "/home/user2/Music", "Allowed", "check_circle", Tone::ok},
        {"data", "/srv//data//", "Allowed", "check_circle", Tone::ok},
        externalDrives};
    EXPECT_EQ(content.folders, rows) << "a longer name sharing the home's prefix is not inside it";
    EXPECT_TRUE(content.showsLimited);
    // One root is enough to continue, even with access denied. The missing access shows only in
    // the limited notice and the foot note.
    EXPECT_FALSE(content.continueDisabled);
    EXPECT_EQ(content.footNote,
              "You can continue. Protected locations may be skipped until Full Disk Access is on.");

    // Roots with access and chosen folders: nothing limited.
    EXPECT_FALSE(contentOf({QStringLiteral("/srv")}, Status::Granted, false, false).showsLimited);

    // A home of "/" or none shows every root unchanged.
    for (const QString& home : {QStringLiteral("/"), QString()}) {
        // Both homes are prefixes of every absolute path, so a plain prefix comparison would
        // shorten "/srv" as well. The name must be "u" and not "Home folder", because the root no
        // longer equals the home.
        const AccessStepContent plain = contentOf({QStringLiteral("/home/u"), QStringLiteral("/srv")},
                                                  Status::Granted, false, false, home);
        EXPECT_EQ(plain.folders[0].path, "/home/u");
        EXPECT_EQ(plain.folders[0].name, "u");
        EXPECT_EQ(plain.folders[1].path, "/srv");
    }
}

// The startup disk is chosen in every case, which takes the roots out of play: the limited notice
// then depends on access alone.
TEST(AccessViewModelsTest, FullDiskAccessFieldsFollowTheStatusAndWaiting) {
    struct Case {
        Status status;
        bool waiting;
        const char* text;
        // Expected value, which differs from the flag passed in: a grant that has arrived ends the
        // waiting even if the flag is still set.
        bool fdaWaiting;
    };
    // The order of precedence is granted, then waiting, then the bare status. Granted with the
    // flag set still reads "On", while Denied and Unknown both read "Waiting" once it is set.
    const std::vector<Case> cases{
        {Status::Granted, false, "On", false},   {Status::Granted, true, "On", false},
        {Status::Denied, false, "Off", false},   {Status::Unknown, false, "Unknown", false},
        {Status::Denied, true, "Waiting", true}, {Status::Unknown, true, "Waiting", true},
    };
    // The set merges two contents only if they compare equal and hash alike, so its size checks
    // both. The six cases fall into four: On, Off, Unknown and Waiting.
    std::unordered_set<AccessStepContent> distinct;
    for (const Case& test : cases) {
        const AccessStepContent content = contentOf({}, test.status, test.waiting, true);
        const bool granted = test.status == Status::Granted;
        EXPECT_EQ(content.fdaStatus, QString::fromUtf8(test.text));
        EXPECT_EQ(content.fdaWaiting, test.fdaWaiting);
        // Icon and tone know just two states. Off, Unknown and Waiting look the same here and
        // differ only in their text.
        EXPECT_EQ(content.fdaIcon, granted ? "check" : "close");
        EXPECT_EQ(content.fdaTone, granted ? Tone::ok : Tone::secondary);
        EXPECT_EQ(content.needsFullDiskAccess, !granted);
        EXPECT_EQ(content.showsLimited, !granted);
        distinct.insert(content);
    }
    EXPECT_EQ(distinct.size(), 4u) << "granted reads the same whether or not the flag is still set, and so "
                                      "does waiting, whatever the status";
}

// The provider answers the status a test sets; nothing opens.
class ScriptedAccess final : public AccessProvider {
public:
    // Can be changed while a model is using the provider. The last test does so and expects the
    // next check to pick it up.
    Status status = Status::Unknown;
    // Derived from the status, so the two answers of the provider cannot contradict each other.
    bool hasFullDiskAccess() const override { return status == Status::Granted; }
    FullDiskAccessStatus fullDiskAccessStatus() const override { return status; }
    // The callback is dropped without being called, and the caller gets a null handle, so it has
    // nothing to cancel.
    std::shared_ptr<MVCancellable> openFullDiskAccessSettings(std::function<void()>) override {
        return nullptr;
    }
};

// Answers the authorization a test sets and counts the questions.
class ScriptedCenter final : public ScanReminderCenter {
public:
    // The models do not know this value until they ask. A fresh fixture therefore reads "Not asked
    // yet" although the center would already answer unavailable.
    ReminderAuthorization current = ReminderAuthorization::unavailable;
    // Counts calls of authorization() only; requestAuthorization() gives the same answer but
    // leaves the count alone.
    int asked = 0;
    QCoro::Task<ReminderAuthorization> authorization() override {
        ++asked;
        co_return current;
    }
    QCoro::Task<ReminderAuthorization> requestAuthorization() override { co_return current; }
    QCoro::Task<bool> schedule(ReminderSchedule) override { co_return true; }
    QCoro::Task<> cancel() override { co_return; }
};

// Keeps each address it is asked to open and reports failure, so nothing opens during the tests.
class RecordingOpener final : public SystemSettingsOpener {
public:
    bool open(const QUrl& pane) override {
        opened.append(pane);
        // The last test expects this false to come back from openNotificationSettings(), which
        // shows that the opener's own answer is passed on.
        return false;
    }
    QList<QUrl> opened;
};

// Members are initialized in the order they are declared. The reminder model takes the center and
// the opener, so both must stay above it. The access model is held by pointer because it is built
// later, in the constructor's body, and destroyed before the other members.
struct Permissions {
    std::shared_ptr<ScriptedAccess> provider = std::make_shared<ScriptedAccess>();
    std::shared_ptr<ScriptedCenter> center = std::make_shared<ScriptedCenter>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<LiveAccessModel> access;
    LiveReminderModel reminders{center, nullptr, opener, nullptr, nullptr};

    // `remembered`: access was granted in an earlier run.
    Permissions(Status status, bool remembered) {
        // The status has to be in place before the model is built: the tests read the row and
        // wasRevoked() straight after construction, with no check in between.
        provider->status = status;
        access = std::make_unique<LiveAccessModel>(provider, nullptr, nullptr,
                                                   std::make_shared<InMemoryFullDiskAccessMemory>(remembered),
                                                   2.0, std::make_shared<ManualScheduler>());
    }
    // The access model goes first and the pending events are run after it, while the provider, the
    // center and the reminder model are still alive. The members themselves are destroyed only
    // once this body has ended.
    ~Permissions() {
        access.reset();
        testing::drainEvents();
    }
    // Makes a new view on each call. What a check learns is kept in the two models behind it, so a
    // test can check through one view and read the result through the next.
    LivePermissionsViewModel model() { return {*access, reminders}; }
};

TEST(AccessViewModelsTest, TheFullDiskAccessRowSaysWhetherAGrantWasRevoked) {
    // Shared by the two denied cases. A revocation puts one sentence in front of this text, and a
    // plain denial shows it alone.
    const QString skip = QStringLiteral(
        "Scans skip protected folders such as Mail and Safari. Turn Morvane on in System Settings, then "
        "check again.");
    // Denied now and granted in an earlier run: both are needed for a revocation.
    Permissions revoked(Status::Denied, true);
    ASSERT_TRUE(revoked.access->wasRevoked());
    EXPECT_EQ(revoked.model().fullDiskAccess(),
              (PermissionRow{"Full Disk Access", "Off", false,
                             QStringLiteral("Access was turned off since Morvane last ran. ") + skip,
                             QStringLiteral("Open Full Disk Access Settings")}));

    // The same status without the remembered grant, so the hint loses its opening sentence.
    Permissions denied(Status::Denied, false);
    EXPECT_EQ(denied.model().fullDiskAccess().hint, skip);

    // With access on, the text for opening the settings is absent, as there is nothing left to
    // turn on.
    Permissions granted(Status::Granted, true);
    EXPECT_EQ(
        granted.model().fullDiskAccess(),
        (PermissionRow{"Full Disk Access", "On", true,
                       QStringLiteral("Access is on. Unreadable and excluded locations can still be skipped; "
                                      "scan results report coverage."),
                       std::nullopt}));

    // The earlier grant is remembered here too, so it is the unknown status alone that keeps this
    // from counting as revoked. The row still offers the settings.
    Permissions unknown(Status::Unknown, true);
    EXPECT_FALSE(unknown.access->wasRevoked()) << "an unknown status is never a revocation";
    EXPECT_EQ(unknown.model().fullDiskAccess(),
              (PermissionRow{"Full Disk Access", "Unknown", false,
                             QStringLiteral("Morvane could not check this. Scans treat protected folders as "
                                            "unreadable until it can."),
                             QStringLiteral("Open Full Disk Access Settings")}));

    // Both texts are static and depend on no model, so whoever shows them must ask wasRevoked()
    // first.
    EXPECT_EQ(LivePermissionsViewModel::revokedTitle(), "Full Disk Access is off.");
    EXPECT_EQ(LivePermissionsViewModel::revokedMessage(),
              "Morvane could read protected folders such as Mail and Safari before. Scans now skip them and "
              "results "
              "may be incomplete.");
}

TEST(AccessViewModelsTest, TheNotificationRowFollowsTheReminderPermissionAfterCheckingAgain) {
    // No question has been put to the center yet, which is why the row below does not reflect its
    // answer.
    Permissions permissions(Status::Unknown, false);
    EXPECT_EQ(
        permissions.model().notifications(),
        (PermissionRow{"Notifications", "Not asked yet", false,
                       QStringLiteral("macOS asks the first time a reminder is turned on."), std::nullopt}));

    struct Case {
        ReminderAuthorization authorization;
        PermissionRow row;
    };
    // Only a denial offers to open the settings. Unavailable has a hint but no way to act on it,
    // and granted needs neither.
    const std::vector<Case> cases{
        {ReminderAuthorization::unavailable,
         {"Notifications", "Not available", false,
          QStringLiteral("Notifications are not available in this build."), std::nullopt}},
        {ReminderAuthorization::granted, {"Notifications", "On", true, std::nullopt, std::nullopt}},
        {ReminderAuthorization::denied,
         {"Notifications", "Off", false,
          QStringLiteral(
              "Notifications are turned off for Morvane, so scan reminders cannot be delivered. Turn them "
              "on in System Settings, then check again."),
          QStringLiteral("Open Notification Settings")}},
    };
    // One fixture serves all the cases, so each check also has to replace the row left by the case
    // before.
    for (const Case& test : cases) {
        permissions.center->current = test.authorization;
        // Taken anew in each round, so that the comparison below means exactly one question for
        // one check.
        const int asked = permissions.center->asked;
        testing::finish(permissions.model().checkAgain());
        EXPECT_EQ(permissions.center->asked, asked + 1);
        EXPECT_EQ(permissions.model().notifications(), test.row);
    }

    // Checking again reads access too.
    permissions.provider->status = Status::Granted;
    // The fixture began with an unknown status, so "On" can only come from this check reading the
    // provider again.
    testing::finish(permissions.model().checkAgain());
    EXPECT_EQ(permissions.model().fullDiskAccess().status, "On");

    // The settings pane opener answers for the notification settings.
    EXPECT_FALSE(permissions.model().openNotificationSettings());
    // Counts the request only; which pane was asked for is not compared.
    EXPECT_EQ(permissions.opener->opened.size(), 1);
}

}  // namespace
}  // namespace mvcore
