// The first run's access and usage-data pages over fixed contents, at the
// window's 1440 × 960: which parts each content shows and in what order,
// the Full Disk Access badge, the folder table, the footer's buttons and
// the Return key, the consent page's equal choices, its saving and its
// failure. Each state is grabbed in the three appearances.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "MVCore/consent/ConsentCopy.h"
#include "MVCore/consent/UsageDataScreenModels.h"
#include "MVCore/view_models/AccessViewModels.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVTheme.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/onboarding/AccessStepView.h"
#include "MVFeatures/onboarding/AnalyticsStepView.h"
#include "MVFeatures/onboarding/FdaBadge.h"
#include "MVFeatures/kit/ToneColor.h"
#include "support/appearances.h"
#include "support/grab.h"

namespace mvfeatures {
namespace {

using mvcore::AccessStepContent;
using mvcore::Tone;
using mvdesign::MVColorToken;

// Handling one event can post another, such as a layout request after a child is shown, so the
// queue is run eight times. No time is waited for: a timer that is not yet due stays pending.
void settle() {
    for (int round = 0; round < 8; ++round) QCoreApplication::processEvents();
}

// A page in a shown window of the first run's size.
template <class View>
struct PageHost {
    // Owns the whole page. Once the constructor has put the view into the window's layout, the
    // view is a child of the window and is deleted with it, so `view` is a plain pointer that must
    // not be deleted.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    View* view = nullptr;

    // Takes a view made with `new` and hands it to the window. The view is laid out and shown by
    // the time this returns, so a test can measure positions at once.
    explicit PageHost(View* made) : view(made) {
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the page fills the full 1440 × 960, so its own corner is the window's
        // corner.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        // The theme is fixed rather than taken from the system, because the badge test compares
        // pixels with a colour of the light theme.
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        window->resize(1440, 960);
        window->show();
        // Qt gives keyboard focus only inside the active window, and pressReturn() picks its
        // target by the focus widget.
        QApplication::setActiveWindow(window.get());
        settle();
    }

    template <class W = QWidget>
    W* find(const QString& identifier) const {
        // Searches all levels below the window by object name. The result is null both when no
        // widget has the name and when the one that has it is not a `W`.
        return window->findChild<W*>(identifier);
    }
    // A null widget counts as not shown, so tests can ask about a part without caring whether the
    // view hides it or never made it. A widget inside a hidden parent is not shown either.
    bool shows(const QWidget* widget) const { return widget != nullptr && widget->isVisibleTo(window.get()); }
    bool shows(const QString& identifier) const { return shows(find(identifier)); }
    // Where a widget stands in the window.
    QRect placed(const QWidget* widget) const {
        // QRect's right and bottom are the last pixels inside: a widget at y 100 with height 20
        // has bottom 119. The strict comparisons in the tests therefore accept parts that touch
        // (119 < 120) and refuse parts that overlap by a pixel.
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
    // The widget has to exist here, since its position is read at once. Tests that expect a part
    // to be gone use shows() instead.
    QRect placed(const QString& identifier) const { return placed(find(identifier)); }
    // The shown text views whose text is `text`.
    mvdesign::MVText* text(const QString& text) const {
        // The whole string has to match, and hidden views are passed over. Null thus means that
        // the reader cannot see this text, even if a hidden view still holds it.
        for (auto* view : window->findChildren<mvdesign::MVText*>()) {
            if (view->text() == text && view->isVisibleTo(window.get())) return view;
        }
        return nullptr;
    }
    void pressReturn() {
        // The key goes where a real one would: to the focused widget, or to the window when
        // nothing has focus. A key press that the focused widget ignores travels up through its
        // parents, which is how a default button can still get it.
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key_Return);
        settle();
    }
    void grab(const QString& name) { static_cast<void>(testing::grabAppearances(*window, name)); }
};

// --- the access page ---

AccessStepContent accessContent() {
    // The base state, with access not yet on. The other access contents are edited copies of it,
    // so a change here reaches nearly all the tests of this page.
    AccessStepContent content;
    content.startupDisk = true;
    content.liveScope = true;
    content.folders = {
        {QStringLiteral("Startup disk"), QStringLiteral("/"), QStringLiteral("Default scope"),
         QStringLiteral("hard_drive"), Tone::secondary},
        {QStringLiteral("External drives"), QStringLiteral("/Volumes"), QStringLiteral("Not included"),
         QStringLiteral("remove"), Tone::secondary},
    };
    content.fdaStatus = QStringLiteral("Unknown");
    content.fdaIcon = QStringLiteral("close");
    content.fdaTone = Tone::secondary;
    content.needsFullDiskAccess = true;
    content.showsLimited = true;
    content.footNote = QStringLiteral(
        "You can continue. Protected locations may be skipped until Full Disk "
        "Access is on.");
    return content;
}

// Folders and scope stay as in the base. Clearing `needsFullDiskAccess` is what the tests expect
// to remove the steps and the settings button, and clearing `showsLimited` to remove the limited
// choice.
AccessStepContent granted() {
    AccessStepContent content = accessContent();
    content.fdaStatus = QStringLiteral("On");
    content.fdaIcon = QStringLiteral("check");
    content.fdaTone = Tone::ok;
    content.needsFullDiskAccess = false;
    content.showsLimited = false;
    content.footNote = QStringLiteral(
        "Access is on. Unreadable and excluded locations can still be skipped; "
        "scan results report coverage.");
    return content;
}

// Access is still needed while waiting, so the steps and the settings button stay and the waiting
// row joins them. Icon and tone are those of the base.
AccessStepContent waiting() {
    AccessStepContent content = accessContent();
    content.fdaStatus = QStringLiteral("Waiting");
    content.fdaWaiting = true;
    return content;
}

// How often each callback of the page ran. Tests compare exact counts, so a callback that runs
// twice for one click fails as well as one that never runs.
struct AccessCalls {
    int chooseFolders = 0;
    int openSystemSettings = 0;
    int continueLimited = 0;
    int continueFull = 0;
};

struct AccessPage : PageHost<AccessStepView> {
    // Shared with the callbacks inside the view, so the counters live as long as either side can
    // still use them.
    std::shared_ptr<AccessCalls> calls;

    // The view is built for the base class, before the member `calls` exists. The callbacks
    // therefore capture the parameter `counts`, and `calls` takes the same pointer afterwards. The
    // default argument is evaluated per call, so each page starts from its own zeros.
    explicit AccessPage(const AccessStepContent& content,
                        std::shared_ptr<AccessCalls> counts = std::make_shared<AccessCalls>())
        : PageHost(new AccessStepView(content,
                                      {.chooseFolders = [counts] { ++counts->chooseFolders; },
                                       .openSystemSettings = [counts] { ++counts->openSystemSettings; },
                                       .continueLimited = [counts] { ++counts->continueLimited; },
                                       .continueFull = [counts] { ++counts->continueFull; }},
                                      QStringLiteral("STEP 2 OF 3"))),
          calls(counts) {}

    FdaBadge* badge() const { return find<FdaBadge>(QStringLiteral("access.fdaStatus")); }
    // Returns the rows as the reader sees them, from top to bottom. Hidden rows are left out, so
    // the size is the number of folders on screen.
    std::vector<AccessFolderRow*> rows() const {
        std::vector<AccessFolderRow*> shown;
        for (auto* row : window->findChildren<AccessFolderRow*>()) {
            if (row->isVisibleTo(window.get())) shown.push_back(row);
        }
        // findChildren() follows the object tree, which need not match the layout. Sorting by the
        // top edge makes the order a statement about the screen.
        std::sort(shown.begin(), shown.end(),
                  [this](auto* a, auto* b) { return placed(a).top() < placed(b).top(); });
        return shown;
    }
};

TEST(AccessStepView, EachContentShowsItsTitleAndTheCardPartsInOrder) {
    struct Case {
        const char* name;
        AccessStepContent content;
        const char* title;
        bool steps;
        bool waitingRow;
        bool openSettings;
        bool checkedJustNow;
    };
    // Only the scope flag differs from the base, while the folders still list the startup disk.
    // The other title must therefore come from `liveScope` and not from the folder list.
    AccessStepContent chosen = accessContent();
    chosen.liveScope = false;
    const std::vector<Case> cases = {
        {"access-unknown", accessContent(), "Prepare your scan", true, false, true, false},
        {"access-waiting", waiting(), "Prepare your scan", true, true, true, false},
        {"access-granted", granted(), "Prepare your scan", false, false, false, true},
        {"access-chosen-folders", chosen, "Choose what Morvane can scan", true, false, true, false},
    };
    for (const Case& item : cases) {
        // Names the case in a failure message, since all the cases run through the same lines.
        SCOPED_TRACE(item.name);
        AccessPage page(item.content);
        mvdesign::MVText* title = page.text(QString::fromUtf8(item.title));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(page.view->content(), item.content);
        // The expected text comes from the view's own function, so this checks which intro the
        // scope selects and leaves its wording open.
        EXPECT_NE(page.text(AccessStepView::intro(item.content.liveScope)), nullptr);
        EXPECT_NE(page.text(QStringLiteral("STEP 2 OF 3")), nullptr);

        mvdesign::MVText* summary = page.text(QStringLiteral(
            "Needed for Mail, Safari and data some apps keep in ~/Library/Containers. Without it, those "
            "locations are skipped and listed as skipped after each scan."));
        ASSERT_NE(summary, nullptr);
        mvdesign::MVText* first = page.text(QStringLiteral("1."));
        mvdesign::MVText* second = page.text(QStringLiteral("2."));
        mvdesign::MVText* third = page.text(QStringLiteral("3."));
        mvdesign::MVText* waitingText =
            page.text(QStringLiteral("Waiting for you to turn on access in System Settings…"));
        EXPECT_EQ(first != nullptr && second != nullptr && third != nullptr, item.steps);
        EXPECT_EQ(page.text(QStringLiteral("Go to Privacy & Security › Full Disk Access.")) != nullptr,
                  item.steps);
        EXPECT_EQ(waitingText != nullptr, item.waitingRow);
        EXPECT_EQ(page.shows(QStringLiteral("access.openSystemSettings")), item.openSettings);
        EXPECT_EQ(page.text(QStringLiteral("Checked just now")) != nullptr, item.checkedJustNow);

        // Summary, steps, waiting row, button: top to bottom.
        std::vector<int> tops = {page.placed(summary).top()};
        // The third number is the last of the steps. With the order of the three checked further
        // down, a part below it is below the whole list.
        if (item.steps) tops.push_back(page.placed(third).top());
        if (item.waitingRow) tops.push_back(page.placed(waitingText).top());
        if (item.openSettings) tops.push_back(page.placed(QStringLiteral("access.openSystemSettings")).top());
        // Holds only the parts this case shows: four tops for access-waiting, but just the
        // summary's for access-granted. Printing the list shows which part is out of place.
        EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end())) << ::testing::PrintToString(tops);
        if (item.steps) {
            EXPECT_LT(page.placed(first).top(), page.placed(second).top());
            EXPECT_LT(page.placed(second).top(), page.placed(third).top());
        }
        page.grab(QString::fromUtf8(item.name));
    }
}

TEST(AccessStepView, TheWaitingRowIsOneElementThatUpdatesFrequently) {
    AccessPage page(waiting());
    mvdesign::MVText* text =
        page.text(QStringLiteral("Waiting for you to turn on access in System Settings…"));
    ASSERT_NE(text, nullptr);
    // The row is reached through its text, so this relies on the text being a direct child of the
    // row. Finding the spinner under the same parent confirms that it is the right widget.
    QWidget* row = text->parentWidget();
    ASSERT_NE(row->findChild<mvdesign::MVSpinner*>(), nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(element, nullptr);
    // The row itself carries the sentence as its name, so a screen reader can read it as one thing
    // rather than as a spinner and a text.
    EXPECT_EQ(element->text(QAccessible::Name), text->text());
    // Qt's accessibility state for an object whose appearance changes often.
    EXPECT_TRUE(element->state().animated);
}

TEST(AccessStepView, TheBadgeIsOneElementAndOnlyOkDrawsTheOkColours) {
    struct Case {
        Tone tone;
        const char* icon;
        mvdesign::MVIcon drawn;
        bool on;
    };
    // The info case has the same check icon as the ok case and still must not count as on, so the
    // tone decides and not the icon. The danger case has an icon name that is not known and must
    // fall back to `close`.
    const std::vector<Case> cases = {
        {Tone::ok, "check", mvdesign::MVIcon::check, true},
        {Tone::secondary, "close", mvdesign::MVIcon::close, false},
        {Tone::info, "check", mvdesign::MVIcon::check, false},
        {Tone::danger, "no_such_icon", mvdesign::MVIcon::close, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(int(item.tone));
        AccessStepContent content = accessContent();
        // The word stays "Off" even in the ok case, which shows that on() does not depend on the
        // status text.
        content.fdaStatus = QStringLiteral("Off");
        content.fdaTone = item.tone;
        content.fdaIcon = QString::fromUtf8(item.icon);
        AccessPage page(content);
        FdaBadge* badge = page.badge();
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->on(), item.on);
        EXPECT_EQ(badge->height(), 20);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(badge);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Full Disk Access: Off"));
        // Without accessible children the icon and the word are not read out a second time after
        // the badge's own name.
        EXPECT_EQ(element->childCount(), 0);
        auto* icon = badge->findChild<mvdesign::MVIconView*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon(), item.drawn);
        EXPECT_EQ(icon->iconSize(), 13);
        // Info and danger get the same grey text colour as secondary here. The badge has only two
        // looks and does not follow the table of toneColor().
        EXPECT_EQ(icon->color(), item.on ? MVColorToken::ok : MVColorToken::text2);
        auto* word = badge->findChild<mvdesign::MVText*>();
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(word->color(), item.on ? MVColorToken::ok : MVColorToken::text2);

        // The capsule's fill, in its padding left of the icon.
        const QImage image = mvdesign::testing::grab(*page.window, QStringLiteral("access-badge"));
        const QRect placed = page.placed(badge);
        // Five pixels in from the left edge at half height, clear of the rounded ends' corners.
        // With top 100 and height 20 the sampled line is y 109, as QRect rounds the centre down.
        const QColor fill = image.pixelColor(placed.left() + 5, placed.center().y());
        const QColor expected =
            item.on ? QColor(233, 245, 236) : mvdesign::MVAdaptiveStyle{MVColorToken::track}.resolve(badge);
        // An ok badge has to match the green with a tolerance of 2. For the other tones it is
        // enough that the fill is not that green.
        if (item.on) {
            EXPECT_TRUE(mvdesign::testing::near(fill, expected, 2)) << fill.name().toStdString();
        } else {
            EXPECT_FALSE(mvdesign::testing::near(fill, QColor(233, 245, 236), 2))
                << fill.name().toStdString();
        }
    }
}

TEST(AccessStepView, FolderRowsKeepTheirOrderSharedNamesAndOneHairlineBetweenRows) {
    AccessStepContent content = accessContent();
    content.startupDisk = false;
    // The first two folders share a name and differ in path, so rows told apart by name alone
    // would lose one. The third is too long for its row and has an unknown icon.
    content.folders = {
        {QStringLiteral("Projects"), QStringLiteral("~/work/Projects"), QStringLiteral("Allowed"),
         QStringLiteral("check_circle"), Tone::ok},
        {QStringLiteral("Projects"), QStringLiteral("/srv/Projects"), QStringLiteral("Allowed"),
         QStringLiteral("check_circle"), Tone::ok},
        {QStringLiteral("A very long folder name that does not fit on the row at all, not even close, no"),
         QStringLiteral("/a/very/long/path/that/goes/on/and/on/and/on/and/on/and/on/and/on/and/on"),
         QStringLiteral("Odd"), QStringLiteral("not_an_icon"), Tone::warn},
        {QStringLiteral("External drives"), QStringLiteral("/Volumes"), QStringLiteral("Not included"),
         QStringLiteral("remove"), Tone::secondary},
    };
    AccessPage page(content);
    const std::vector<AccessFolderRow*> rows = page.rows();
    ASSERT_EQ(rows.size(), 4u) << "two folders with one name both show";
    // The rows come sorted by position, so comparing them index by index with the content proves
    // the order on screen.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rows[index]->folder(), content.folders[index]);
        EXPECT_EQ(rows[index]->hairline() != nullptr, index > 0);
        // Each row after the first is one pixel taller because it carries the hairline above it:
        // 36, then 36 + 1 = 37. Four rows take 36 + 3 × 37 = 147 pixels.
        EXPECT_EQ(rows[index]->height(), index == 0 ? 36 : 37);
        if (rows[index]->hairline() != nullptr) {
            // The line lies on the row's top edge over its full width, so it separates the row
            // from the one above.
            EXPECT_EQ(rows[index]->hairline()->geometry(), QRect(0, 0, rows[index]->width(), 1));
        }
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(rows[index]);
        ASSERT_NE(element, nullptr);
        // Only part of the name is checked: the status has to be spoken too, not just shown as a
        // coloured icon.
        EXPECT_TRUE(element->text(QAccessible::Name).contains(content.folders[index].status));
    }
    // Checks that the first row holds no separator at all, beyond hairline() being null.
    EXPECT_EQ(rows[0]->findChildren<mvdesign::MVSeparator*>().size(), 0u);

    // The long row stays on one line, cut at its end; its unknown icon is
    // drawn as `remove` in the tone's colour.
    auto* names = rows[2]->findChildren<mvdesign::MVText*>().front();
    EXPECT_EQ(names->lead(), content.folders[2].name);
    EXPECT_EQ(names->text(), content.folders[2].path);
    // A text whose height depended on its width would wrap and make the row taller than 37.
    EXPECT_FALSE(names->hasHeightForWidth());
    // Only the drawn text is cut and ends in an ellipsis (U+2026). text() still returns the full
    // path, as checked above.
    EXPECT_TRUE(names->shownText().endsWith(QChar(0x2026))) << names->shownText().toStdString();
    EXPECT_EQ(names->font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(names->font().pixelSize(), 11);
    EXPECT_EQ(names->color(), MVColorToken::text3);
    const QList<mvdesign::MVIconView*> icons = rows[2]->findChildren<mvdesign::MVIconView*>();
    // The order in the list is the order of the children: the folder's icon first, then the status
    // icon.
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[0]->icon(), mvdesign::MVIcon::folder);
    EXPECT_TRUE(icons[0]->filled());
    EXPECT_EQ(icons[1]->icon(), mvdesign::MVIcon::remove);
    EXPECT_EQ(icons[1]->color(), MVColorToken::warn);
    page.grab(QStringLiteral("access-folder-rows"));
}

// Pins the colour of each tone listed, so a changed mapping fails here by name rather than as a
// shifted colour on some page.
TEST(AccessStepView, ToneColoursFollowTheirTable) {
    const std::vector<std::pair<Tone, MVColorToken>> table = {
        {Tone::info, MVColorToken::accentText}, {Tone::warn, MVColorToken::warn},
        {Tone::ok, MVColorToken::ok},           {Tone::danger, MVColorToken::danger},
        {Tone::secondary, MVColorToken::text2}, {Tone::primary, MVColorToken::text},
        {Tone::tertiary, MVColorToken::text3},
    };
    // The tone is printed as a number, since a scoped enum has no stream output of its own.
    for (const auto& [tone, token] : table) EXPECT_EQ(toneColor(tone), token) << int(tone);
}

TEST(AccessStepView, FooterOffersLimitedAccessOnlyWhenAskedAndReturnClicksAnEnabledContinue) {
    AccessPage offered(accessContent());
    ASSERT_TRUE(offered.shows(QStringLiteral("access.continueLimited")));
    EXPECT_LT(offered.placed(QStringLiteral("access.continueLimited")).right(),
              offered.placed(QStringLiteral("access.continue")).left());
    // click() triggers a button without moving the focus to it, unlike a real mouse click. The
    // later Return therefore tests the default button and not the button clicked last.
    offered.find<QAbstractButton>(QStringLiteral("access.continueLimited"))->click();
    offered.find<QAbstractButton>(QStringLiteral("access.chooseFolders"))->click();
    offered.find<QAbstractButton>(QStringLiteral("access.openSystemSettings"))->click();
    EXPECT_EQ(offered.calls->continueLimited, 1);
    EXPECT_EQ(offered.calls->chooseFolders, 1);
    EXPECT_EQ(offered.calls->openSystemSettings, 1);
    // Checked before Return is pressed, so the single call counted below can only come from the
    // key.
    EXPECT_EQ(offered.calls->continueFull, 0);
    offered.pressReturn();
    EXPECT_EQ(offered.calls->continueFull, 1) << "Continue is the window's default button";
    EXPECT_EQ(offered.calls->continueLimited, 1);

    // Access is on but continuing is blocked, which separates the disabled state from the missing
    // access. The mouse and the Return key both have to be stopped.
    AccessStepContent blocked = granted();
    blocked.continueDisabled = true;
    AccessPage page(blocked);
    EXPECT_FALSE(page.shows(QStringLiteral("access.continueLimited")));
    auto* proceed = page.find<QAbstractButton>(QStringLiteral("access.continue"));
    ASSERT_TRUE(page.shows(proceed));
    EXPECT_FALSE(proceed->isEnabled());
    QTest::mouseClick(proceed, Qt::LeftButton);
    page.pressReturn();
    EXPECT_EQ(page.calls->continueFull, 0);
    page.grab(QStringLiteral("access-continue-disabled"));

    // The same page takes an enabling content in place.
    page.view->setContent(granted());
    settle();
    EXPECT_TRUE(proceed->isEnabled());
    EXPECT_EQ(page.find<QAbstractButton>(QStringLiteral("access.continue")), proceed);
    page.pressReturn();
    EXPECT_EQ(page.calls->continueFull, 1);
}

TEST(AccessStepView, AChangedContentIsShownInPlace) {
    AccessPage page(accessContent());
    // Kept from before the update. Getting the same pointer afterwards shows that the badge was
    // changed and not rebuilt.
    FdaBadge* badge = page.badge();
    page.view->setContent(granted());
    settle();
    EXPECT_EQ(page.badge(), badge);
    EXPECT_EQ(badge->status(), QStringLiteral("On"));
    EXPECT_FALSE(page.shows(QStringLiteral("access.openSystemSettings")));
    EXPECT_NE(page.text(QStringLiteral("Checked just now")), nullptr);

    AccessStepContent chosen = granted();
    chosen.liveScope = false;
    // Drops "External drives" and leaves the startup disk, so one row must remain and the removed
    // folder's row must no longer be visible.
    chosen.folders.pop_back();
    page.view->setContent(chosen);
    settle();
    EXPECT_NE(page.text(QStringLiteral("Choose what Morvane can scan")), nullptr);
    // The old title has to go, not merely be joined by the new one.
    EXPECT_EQ(page.text(QStringLiteral("Prepare your scan")), nullptr);
    EXPECT_EQ(page.rows().size(), 1u);
}

// A folder the settings cannot keep: the reason shows under the folders,
// in the warning colour, until the content no longer has one.
TEST(AccessStepView, ARefusedFolderIsExplainedUnderTheFolders) {
    // Starts from a content without a refusal, so the same page goes through absent, shown and
    // absent again.
    AccessPage page(granted());
    EXPECT_FALSE(page.shows(QStringLiteral("access.refusal")));
    AccessStepContent refused = granted();
    refused.refusal = QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion");
    page.view->setContent(refused);
    settle();
    ASSERT_TRUE(page.shows(QStringLiteral("access.refusal")));
    auto* refusal = page.find<mvdesign::MVText>(QStringLiteral("access.refusal"));
    EXPECT_EQ(refusal->text(), *refused.refusal);
    EXPECT_EQ(refusal->color(), mvdesign::MVColorToken::warn);
    const std::vector<AccessFolderRow*> rows = page.rows();
    ASSERT_FALSE(rows.empty());
    // The two comparisons place the text between the last folder row and the Full Disk Access
    // badge, close to the folders it speaks of.
    EXPECT_GT(page.placed(refusal).top(), page.placed(rows.back()).bottom());
    EXPECT_LT(page.placed(refusal).bottom(), page.placed(QStringLiteral("access.fdaStatus")).top());
    page.grab(QStringLiteral("access-refused-folder"));

    page.view->setContent(granted());
    settle();
    EXPECT_FALSE(page.shows(QStringLiteral("access.refusal")));
}

// --- the usage-data page ---

mvcore::AnalyticsStepContent consentContent(mvcore::UsageDataConsentModel::Phase phase) {
    // The content comes from the real view model with the English copy, so the page is tested with
    // the texts and flags that a phase really produces.
    return mvcore::LiveAnalyticsStepViewModel{mvcore::ConsentCopy{.language = mvcore::ConsentLanguage::en},
                                              phase}
        .content();
}

struct ConsentCalls {
    int allow = 0;
    int notNow = 0;
    int retry = 0;
    int learnMore = 0;
};

struct ConsentPage : PageHost<AnalyticsStepView> {
    std::shared_ptr<ConsentCalls> calls;

    // Built like AccessPage: the callbacks hold `counts` because `calls` is set only after the
    // view exists.
    explicit ConsentPage(const mvcore::AnalyticsStepContent& content,
                         std::shared_ptr<ConsentCalls> counts = std::make_shared<ConsentCalls>())
        : PageHost(new AnalyticsStepView(content, {.allow = [counts] { ++counts->allow; },
                                                   .notNow = [counts] { ++counts->notNow; },
                                                   .retry = [counts] { ++counts->retry; },
                                                   .learnMore = [counts] { ++counts->learnMore; }})),
          calls(counts) {}

    mvdesign::MVButton* button(const char* identifier) const {
        return find<mvdesign::MVButton>(QString::fromUtf8(identifier));
    }
};

TEST(AnalyticsStepView, TheTwoChoicesShareOneStyleAndReturnTakesNeither) {
    ConsentPage page(consentContent(mvcore::UsageDataConsentModel::Idle{}));
    mvdesign::MVButton* allow = page.button("analytics.allow");
    mvdesign::MVButton* notNow = page.button("analytics.notNow");
    ASSERT_NE(allow, nullptr);
    ASSERT_NE(notNow, nullptr);
    EXPECT_EQ(allow->text(), QStringLiteral("Allow Usage Data"));
    EXPECT_EQ(notNow->text(), QStringLiteral("Not Now"));
    // Both buttons are compared with one value, so a difference in kind, size or the last number
    // fails. With both secondary, neither choice is put forward.
    const mvdesign::MVButtonStyle style{mvdesign::MVButtonKind::secondary, mvdesign::MVButtonSize::regular,
                                        16};
    EXPECT_EQ(allow->buttonStyle(), style);
    EXPECT_EQ(notNow->buttonStyle(), style);
    EXPECT_EQ(allow->height(), notNow->height());
    EXPECT_LT(page.placed(notNow).right(), page.placed(allow).left());
    EXPECT_FALSE(page.shows(QStringLiteral("analytics.error")));
    // The spinner may be hidden or absent while nothing is being saved, and shows() accepts both.
    EXPECT_FALSE(page.shows(page.window->findChild<mvdesign::MVSpinner*>()));

    // Return is pressed twice: first with the focus on Allow, then with the focus on the window,
    // where a default button would answer. Consent must not follow from a stray key in either
    // case.
    allow->setFocus();
    page.pressReturn();
    page.window->setFocus();
    page.pressReturn();
    EXPECT_EQ(page.calls->allow, 0);
    EXPECT_EQ(page.calls->notNow, 0);
    // Real clicks still count, so the zeros above are due to the key being ignored and not to
    // buttons that do nothing.
    QTest::mouseClick(notNow, Qt::LeftButton);
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_EQ(page.calls->notNow, 1);
    EXPECT_EQ(page.calls->allow, 1);

    // The link belongs to the card, under its second hairline.
    auto* learnMore = page.find<QAbstractButton>(QStringLiteral("analytics.learnMore"));
    ASSERT_NE(learnMore, nullptr);
    EXPECT_EQ(learnMore->text(), QStringLiteral("Learn More"));
    EXPECT_EQ(learnMore->height(), 24);
    // The search starts at the link's parent, the card, so separators elsewhere on the page are
    // not counted.
    const QList<mvdesign::MVSeparator*> cardLines =
        learnMore->parentWidget()->findChildren<mvdesign::MVSeparator*>();
    ASSERT_EQ(cardLines.size(), 2);
    EXPECT_LT(page.placed(cardLines[1]).bottom(), page.placed(learnMore).top());
    // Equal input gives equal text, so a fresh content can be used to look up what the page shows.
    mvdesign::MVText* network = page.text(consentContent(mvcore::UsageDataConsentModel::Idle{}).network);
    mvdesign::MVText* never = page.text(consentContent(mvcore::UsageDataConsentModel::Idle{}).never);
    ASSERT_NE(network, nullptr);
    ASSERT_NE(never, nullptr);
    // Compared with the design system's fonts rather than with numbers, so the test follows a
    // change of weight there and still requires the emphasis.
    EXPECT_EQ(network->font().weight(), mvdesign::MVFont::bodyStrong().weight());
    EXPECT_EQ(never->font().weight(), mvdesign::MVFont::body().weight());
    page.grab(QStringLiteral("analytics-plain"));
}

TEST(AnalyticsStepView, SavingDisablesBothChoicesButNotTheLink) {
    ConsentPage page(consentContent(mvcore::UsageDataConsentModel::Saving{}));
    auto* spinner = page.window->findChild<mvdesign::MVSpinner*>();
    ASSERT_TRUE(page.shows(spinner));
    EXPECT_LT(page.placed(spinner).right(), page.placed(page.button("analytics.notNow")).left());
    EXPECT_FALSE(page.button("analytics.notNow")->isEnabled());
    EXPECT_FALSE(page.button("analytics.allow")->isEnabled());
    QTest::mouseClick(page.button("analytics.allow"), Qt::LeftButton);
    auto* learnMore = page.find<QAbstractButton>(QStringLiteral("analytics.learnMore"));
    // The link is clicked while both choices are disabled: reading about usage data must stay
    // possible during saving.
    QTest::mouseClick(learnMore, Qt::LeftButton);
    EXPECT_EQ(page.calls->learnMore, 1) << "one call per click";
    EXPECT_EQ(page.calls->allow, 0);
    page.grab(QStringLiteral("analytics-saving"));
}

TEST(AnalyticsStepView, AnErrorTakesARowBetweenTheNotesAndTheChoicesOnlyWhileThereIsOne) {
    const mvcore::AnalyticsStepContent plain = consentContent(mvcore::UsageDataConsentModel::Idle{});
    ConsentPage page(plain);
    mvdesign::MVText* skipNote = page.text(plain.skipNote);
    ASSERT_NE(skipNote, nullptr);
    // Measured before there is an error. The test later expects the choices to move down from here
    // and then return to exactly this place.
    const int choicesTop = page.placed(page.button("analytics.notNow")).top();

    // The choice that could not be saved was to turn usage data on, so the message has to say that
    // it is still off.
    const mvcore::AnalyticsStepContent failed =
        consentContent(mvcore::UsageDataConsentModel::Failed{.wantedOn = true});
    page.view->setContent(failed);
    settle();
    auto* error = page.find<mvdesign::MVText>(QStringLiteral("analytics.error"));
    ASSERT_TRUE(page.shows(error));
    EXPECT_EQ(error->text(),
              QStringLiteral("Couldn’t save this setting. Usage data is still off. Nothing was sent."));
    EXPECT_EQ(error->color(), MVColorToken::danger);
    mvdesign::MVButton* retry = page.button("analytics.retry");
    ASSERT_TRUE(page.shows(retry));
    EXPECT_EQ(retry->text(), QStringLiteral("Try Again"));
    EXPECT_EQ(retry->buttonStyle().size, mvdesign::MVButtonSize::small);
    EXPECT_GT(page.placed(error).top(), page.placed(skipNote).bottom());
    EXPECT_LT(page.placed(error).bottom(), page.placed(page.button("analytics.notNow")).top());
    EXPECT_GT(page.placed(page.button("analytics.notNow")).top(), choicesTop);
    // The error and the retry label share their first baseline, give or
    // take a pixel of rounding.
    const QFontMetricsF label(mvdesign::MVFont::system(12, QFont::Normal));
    // The label's line is centred in the button and its baseline lies one ascent below the line's
    // top. A button 24 high with a line of 14 and an ascent of 11 would have it at (24 − 14) / 2 +
    // 11 = 16 below its own top.
    const qreal retryBaseline =
        page.placed(retry).top() + (retry->height() - label.height()) / 2 + label.ascent();
    EXPECT_NEAR(page.placed(error).top() + error->firstBaseline(), retryBaseline, 1.5);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(page.calls->retry, 1);
    page.grab(QStringLiteral("analytics-failed"));

    page.view->setContent(plain);
    settle();
    EXPECT_FALSE(page.shows(QStringLiteral("analytics.error")));
    // Back on the same pixel row, so the error's row gives up its height and spacing and leaves no
    // gap.
    EXPECT_EQ(page.placed(page.button("analytics.notNow")).top(), choicesTop) << "nothing takes its place";
}

}  // namespace
}  // namespace mvfeatures
