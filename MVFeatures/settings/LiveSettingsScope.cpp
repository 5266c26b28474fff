/*
 * Builds and refreshes the settings controls for what a scan covers: the area switches, the
 * remembered scan folders, the exclusions and the check of saved locations. buildScope creates the
 * widgets and records them in scope_; renderScope later fills them from the controller's snapshot,
 * and does nothing until both scope_ and a snapshot exist. Clicks go the other way, to the
 * controller or, for removing an exclusion, to the view's requestExclusionRemoval. The click
 * handlers don't write the new value into the widgets, so what the user sees follows the stored
 * state at the next renderScope. The location rows are rebuilt only when their list of paths
 * changes; otherwise just their status and buttons are updated.
 */
#include "MVFeatures/settings/LiveSettingsScope.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "MVCore/foundation/RawValues.h"
#include "MVCore/preferences/LivePreferencesController.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/InSight.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/settings/LiveSettingsView.h"
#include "MVFeatures/settings/SettingsBlocks.h"

namespace mvfeatures {

using mvcore::LiveLocationCheck;
using mvcore::ScopeKey;

namespace {

// The scanMode text that means custom folders. renderScope treats any other text as the startup
// disk.
const QString customFolders = QStringLiteral("custom_folders");

// The scan areas in the order shown, with the label and the path each
// shows. The paths are the areas' names as the user knows them; which area
// a folder belongs to is the engine's decision.
struct ScopeArea {
    ScopeKey key;
    // Plain C strings let the table below be constexpr; they become QStrings when the rows are
    // built.
    const char* label;
    const char* path;
};
// The position in this table ties a switch to its area: buildScanAreas stores the box of entry i
// in parts.areas[i], and renderScope reads entry i's key to set that same box. Reordering moves
// both together, but a new entry also needs a slot in parts.areas.
constexpr std::array<ScopeArea, 4> scopeAreas = {{
    {ScopeKey::home, "Home folder", "~"},
    {ScopeKey::apps, "Applications", "/Applications"},
    {ScopeKey::lib, "Shared caches", "/Library/Caches"},
    {ScopeKey::ext, "External drives", "/Volumes"},
}};

// Common maker of this page's wrapped texts. The parent may be null when the caller puts the text
// into a layout, which then adopts it.
mvdesign::MVText* scopeText(const QString& text, const QFont& font, mvdesign::MVColorToken color,
                            QWidget* parent) {
    auto* view = new mvdesign::MVText(text, parent);
    view->setFont(font);
    view->setColor(color);
    wrapping(*view);
    return view;
}

mvdesign::MVText* scopeCaption(const QString& text, QWidget* parent) {
    return scopeText(text, mvdesign::MVFont::caption(), mvdesign::MVColorToken::text2, parent);
}

mvdesign::MVText* scopeBodyText(const QString& text, QWidget* parent) {
    return scopeText(text, mvdesign::MVFont::body(), mvdesign::MVColorToken::text, parent);
}

// A checkbox with its label beside it: a click on the label toggles the box
// as a click on the box does, while the box is enabled.
class LabelledCheckbox final : public QWidget {
public:
    // The box and the label may come without a parent: adding them to the layout installed on this
    // row makes them its children, so they are deleted with it and box_ stays valid for the row's
    // life.
    LabelledCheckbox(mvdesign::MVCheckbox* box, QWidget* label, QWidget* parent)
        : QWidget(parent), box_(box) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // The box sits level with the label's first line.
        row->addWidget(box, 0, Qt::AlignTop);
        row->addWidget(label, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release has to land inside the row, so pressing and then dragging off cancels the
        // click, as with a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            box_->toggle();
            event->accept();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    // Accepting the press is what brings the matching release here. QWidget's default ignores a
    // press, which would pass it and the release on to the parent, and mouseReleaseEvent would not
    // run.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    mvdesign::MVCheckbox* box_;
};

// Keeps the order and any duplicates, so entry i of the result is location i; renderLocationLines
// relies on the order when it compares lists.
QStringList pathsOf(const std::vector<mvengine::RememberedLocation>& locations) {
    QStringList paths;
    paths.reserve(qsizetype(locations.size()));
    for (const mvengine::RememberedLocation& location : locations)
        paths.append(QString::fromStdString(location.path));
    return paths;
}

}  // namespace

// Finds the status line for one saved location among the results of the last check. The first
// result that matches in both path and kind decides. A folder that is both a scan folder and an
// exclusion has a separate result for each, so the kind keeps them from being mixed up.
SettingsLocationStatus settingsLocationStatus(const std::vector<LiveLocationCheck>& checks,
                                              const QString& path, LiveLocationCheck::Kind kind) {
    const std::string stored = path.toStdString();
    for (const LiveLocationCheck& check : checks) {
        // The paths are compared exactly, as UTF-8 text: "/Data" and "/Data/" count as different
        // locations, and the second would fall through to the unchecked status.
        if (check.kind != kind || check.location.path != stored) continue;
        // Only an unchanged location gets the quiet colour; every other validity is shown as a
        // warning, including any value added to the enum later.
        return {check.message(), check.validity == mvengine::LocationValidity::UnchangedCandidate
                                     ? mvdesign::MVColorToken::text2
                                     : mvdesign::MVColorToken::warn};
    }
    // No matching result is a normal state, not a problem, so it keeps the secondary colour.
    return {QStringLiteral("Not checked in this session."), mvdesign::MVColorToken::text2};
}

// The path and the kind are fixed for the life of the row; only the status changes, through
// setStatus. Another path therefore needs another row, which renderLocationLines makes.
SettingsLocationRow::SettingsLocationRow(const QString& path, LiveLocationCheck::Kind kind,
                                         const SettingsLocationStatus& status, QWidget* parent)
    : QWidget(parent), path_(path), kind_(kind) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    pathView_ = new mvdesign::MVText(path, this);
    pathView_->setFont(mvdesign::MVFont::caption());
    pathView_->setColor(mvdesign::MVColorToken::text);
    // Cutting from the left keeps the end of the path, where the folder's own name stands. Two
    // long paths under the same parent can still be told apart.
    pathView_->setLineLimit(2).setElideMode(Qt::ElideLeft);
    pathView_->setSelectable(true);
    // A shortened path still names the whole location to assistive tools.
    pathView_->setAccessibleName(path);
    stack->addWidget(pathView_);
    statusView_ = new mvdesign::MVText(status.text, this);
    statusView_->setFont(mvdesign::MVFont::caption());
    statusView_->setColor(status.color);
    wrapping(*statusView_);
    stack->addWidget(statusView_);
}

// The text and the colour come as a pair from settingsLocationStatus and are replaced together, so
// a warning colour cannot outlast its message.
void SettingsLocationRow::setStatus(const SettingsLocationStatus& status) {
    statusView_->setText(status.text);
    statusView_->setColor(status.color);
}

SettingsLocationRow* LiveSettingsView::locationRow(const QString& path, LiveLocationCheck::Kind kind,
                                                   QWidget* parent) const {
    return new SettingsLocationRow(path, kind, settingsLocationStatus(controller_.scopeChecks(), path, kind),
                                   parent);
}

void LiveSettingsView::buildScope() {
    // Has to come first: both builders below dereference scope_ to record their widgets.
    scope_ = new SettingsScopeParts(this);
    scanAreasPlace_->addWidget(buildScanAreas());
    buildLocations();
}

// Builds the section with every box off and enabled as a mere starting state; the real values, the
// caption and the disabled state come from renderScope. The caller places the returned frame.
QWidget* LiveSettingsView::buildScanAreas() {
    SettingsScopeParts& parts = *scope_;
    auto* frame = new SettingsSectionFrame(QStringLiteral("Scan scope"), nullptr, settingGroup_);
    parts.scanAreas = frame;
    QVBoxLayout* rows = frame->contentLayout();
    // Left empty because the wording depends on the scan mode, which renderScope knows.
    parts.areasCaption = scopeCaption({}, frame);
    rows->addWidget(parts.areasCaption);

    // The handlers hold the controller weakly, so a click after it is gone does nothing instead of
    // reaching a dead object.
    const QPointer<mvcore::LivePreferencesController> held(&controller_);
    for (std::size_t index = 0; index < scopeAreas.size(); ++index) {
        const ScopeArea& area = scopeAreas[index];
        const QString label = QString::fromUtf8(area.label);
        // No parent yet: the LabelledCheckbox made below adopts this widget and the box through
        // its layout.
        auto* labels = new QWidget;
        auto* stack = new QVBoxLayout(labels);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(scopeBodyText(label, labels));
        stack->addWidget(scopeCaption(QString::fromUtf8(area.path), labels));
        auto* box = new mvdesign::MVCheckbox(mvdesign::MVCheckState::off, label, true);
        box->setObjectName(QStringLiteral("live-settings-scope-") + mvcore::rawValue(area.key));
        const ScopeKey key = area.key;
        // Asks for the opposite of what the box shows: a box that is off requests true, one that
        // is on requests false. The box itself is set from the controller in renderScope. Using
        // the box as the context object ends the connection with it, which keeps the captured raw
        // pointer valid.
        QObject::connect(box, &mvdesign::MVCheckbox::toggled, box, [held, key, box] {
            if (held) static_cast<void>(held->setScope(key, box->state() != mvdesign::MVCheckState::on));
        });
        rows->addWidget(new LabelledCheckbox(box, labels, frame));
        parts.areas[index] = box;
    }

    const QString expanded = QStringLiteral("Show the item list expanded in confirmations");
    auto* box = new mvdesign::MVCheckbox(mvdesign::MVCheckState::off, expanded, true);
    box->setObjectName(QStringLiteral("live-settings-confirm-expanded"));
    // Works as the area switches do: the request is the opposite of the shown state, and
    // renderScope sets the box from the stored preference.
    QObject::connect(box, &mvdesign::MVCheckbox::toggled, box, [held, box] {
        if (held) static_cast<void>(held->setConfirmExpanded(box->state() != mvdesign::MVCheckState::on));
    });
    rows->addWidget(new LabelledCheckbox(box, scopeBodyText(expanded, nullptr), frame));
    parts.confirmExpanded = box;
    return frame;
}

// Builds the two location sections, then the warning and the check button, in the order they stand
// on the page. The lists start empty; renderLocationLines fills rootLines and exclusionLines,
// which are separate layouts so that rows can come and go without disturbing the texts and buttons
// around them.
void LiveSettingsView::buildLocations() {
    SettingsScopeParts& parts = *scope_;
    const QPointer<mvcore::LivePreferencesController> held(&controller_);
    // The handlers below keep copies of this shared pointer, so the picker lives at least as long
    // as the buttons that open it.
    const std::shared_ptr<mvcore::FolderPicking> picker = folderPicker_;

    auto* roots = new SettingsSectionFrame(QStringLiteral("Remembered scan folders"), nullptr, settingGroup_);
    QVBoxLayout* rootRows = roots->contentLayout();
    parts.startupDisk = settingsButton(QStringLiteral("Use Startup Disk"),
                                       QStringLiteral("live-settings-startup-disk"), roots);
    QObject::connect(parts.startupDisk, &QAbstractButton::clicked, parts.startupDisk, [held] {
        if (held) static_cast<void>(held->useStartupDisk());
    });
    rootRows->addWidget(parts.startupDisk, 0, Qt::AlignLeft);
    parts.startupDiskLine = scopeCaption(
        QStringLiteral("Current scope: startup disk. Remembered custom folders are inactive."), roots);
    rootRows->addWidget(parts.startupDiskLine);
    rootRows->addWidget(
        scopeCaption(QStringLiteral("Remembered locations are not access grants. Their identities "
                                    "and access are checked again before scanning."),
                     roots));
    parts.noRoots = scopeBodyText(QStringLiteral("No folders remembered."), roots);
    rootRows->addWidget(parts.noRoots);
    parts.rootLines = new QVBoxLayout;
    parts.rootLines->setContentsMargins(0, 0, 0, 0);
    parts.rootLines->setSpacing(12);
    rootRows->addLayout(parts.rootLines);
    parts.chooseRoots = settingsButton(QStringLiteral("Choose Scan Folders…"),
                                       QStringLiteral("live-settings-choose-roots"), roots);
    // One refusal line serves both sections. It starts under the scan folders, and renderScope
    // moves it below the opener whose choice was refused. It must exist before opensPicker, which
    // copies a pointer to it.
    parts.refusal = scopeBodyText({}, roots);
    parts.refusal->setColor(mvdesign::MVColorToken::warn);
    parts.refusal->setObjectName(QStringLiteral("live-settings-location-refusal"));
    parts.refusal->hide();
    const QPointer<QWidget> refusal(parts.refusal);
    // Focus comes back to each picker's button once the picker closes, and
    // the reason of a refusal stands under it, in sight.
    using Choice = QCoro::Task<mvcore::FolderPickerOutcome> (mvcore::LivePreferencesController::*)(
        std::shared_ptr<mvcore::FolderPicking>);
    // Connects an opener to a controller method given as a member pointer, so both pickers share
    // the same handling of focus and refusal. The frame is captured as a raw pointer; the opener
    // sits inside it, so the connection goes when the frame does.
    const auto opensPicker = [held, picker, refusal](QAbstractButton* opener, QWidget* frame, Choice choose) {
        QObject::connect(opener, &QAbstractButton::clicked, opener, [held, picker, refusal, frame, choose] {
            // Without a controller or a picker the click does nothing.
            if (!held || !picker) return;
            keepFocusAcross(frame,
                            [&] { return mvThenBringIntoSight(endOf((held->*choose)(picker)), refusal); });
        });
    };
    opensPicker(parts.chooseRoots, roots, &mvcore::LivePreferencesController::chooseScanFolders);
    rootRows->addWidget(parts.chooseRoots, 0, Qt::AlignLeft);
    rootRows->addWidget(parts.refusal);
    // Kept, like exclusionFrameRows below, so that renderScope can move the refusal line between
    // the two columns.
    parts.rootFrameRows = rootRows;
    locationsPlace_->addWidget(roots);

    auto* exclusions =
        new SettingsSectionFrame(QStringLiteral("Excluded from scans"), nullptr, settingGroup_);
    QVBoxLayout* exclusionRows = exclusions->contentLayout();
    exclusionRows->addWidget(
        scopeCaption(QStringLiteral("Excluded files and folders are omitted from scanning. If an "
                                    "exclusion changes or cannot be checked, scanning stays "
                                    "blocked until you review it."),
                     exclusions));
    parts.noExclusions = scopeBodyText(QStringLiteral("No exclusions."), exclusions);
    exclusionRows->addWidget(parts.noExclusions);
    parts.exclusionLines = new QVBoxLayout;
    parts.exclusionLines->setContentsMargins(0, 0, 0, 0);
    parts.exclusionLines->setSpacing(12);
    exclusionRows->addLayout(parts.exclusionLines);
    parts.addExclusion = settingsButton(QStringLiteral("Add Exclusion…"),
                                        QStringLiteral("live-settings-add-exclusion"), exclusions);
    // The refusal passed along is the same widget as for the scan folders, although it is built in
    // the other section.
    opensPicker(parts.addExclusion, exclusions, &mvcore::LivePreferencesController::chooseExclusions);
    exclusionRows->addWidget(parts.addExclusion, 0, Qt::AlignLeft);
    parts.exclusionFrameRows = exclusionRows;
    locationsPlace_->addWidget(exclusions);
    parts.warning = scopeBodyText({}, settingGroup_);
    parts.warning->setColor(mvdesign::MVColorToken::warn);
    parts.warning->setObjectName(QStringLiteral("live-settings-scope-warning"));
    locationsPlace_->addWidget(parts.warning);
    parts.check = settingsButton(QStringLiteral("Check Saved Locations"),
                                 QStringLiteral("live-settings-check-scope"), settingGroup_);
    // The result is dropped here; what the user sees of the check comes from scopeChecks and
    // scopeMessage, which renderScope reads.
    QObject::connect(parts.check, &QAbstractButton::clicked, parts.check, [held] {
        if (held) static_cast<void>(held->scopeCandidate());
    });
    locationsPlace_->addWidget(parts.check, 0, Qt::AlignLeft);
}

// Brings one list of rows in line with the given paths. If the paths are the same in the same
// order, the existing widgets stay, and with them focus and selected text. Any difference, even
// just in order, rebuilds all the rows of that kind: going from "/a", "/b" to "/a" discards two
// rows and makes one. The status and the button state are updated in either case.
void LiveSettingsView::renderLocationLines(const QStringList& paths, LiveLocationCheck::Kind kind) {
    SettingsScopeParts& parts = *scope_;
    const bool roots = kind == LiveLocationCheck::Kind::root;
    // These are references into scope_, so the changes below, including the assignment to shown,
    // are what the next render compares against.
    QStringList& shown = roots ? parts.rootPaths : parts.exclusionPaths;
    std::vector<SettingsLocationLine>& lines = roots ? parts.roots : parts.exclusions;
    QVBoxLayout* place = roots ? parts.rootLines : parts.exclusionLines;
    if (paths != shown || lines.size() != std::size_t(paths.size())) {
        for (SettingsLocationLine& line : lines) {
            // Focus parked on a button that goes has nowhere to come back to.
            if (parkedFocus_ && line.line->isAncestorOf(parkedFocus_)) parkedFocus_ = nullptr;
            // Comes after the focus test, which still needs the widget and its children.
            detail::discardWidget(line.line);
        }
        lines.clear();
        const QPointer<LiveSettingsView> view(this);
        const QPointer<mvcore::LivePreferencesController> held(&controller_);
        for (const QString& path : paths) {
            auto* line = new QWidget;
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            SettingsLocationRow* locationView = locationRow(path, kind, line);
            row->addWidget(locationView, 1, Qt::AlignTop);
            mvdesign::MVButton* button =
                settingsButton(roots ? QStringLiteral("Forget") : QStringLiteral("Remove…"), {}, line);
            if (roots) {
                button->setAccessibleName(QStringLiteral("Forget scan folder ") + path);
                // The path is captured as a copy. It refers to an entry of the caller's list, a
                // local of renderScope that is gone by the time of the click.
                QObject::connect(button, &QAbstractButton::clicked, button, [held, path] {
                    if (held) static_cast<void>(held->removeRoot(path));
                });
            } else {
                // The buttons in a list all read the same, so the accessible name adds the path to
                // tell them apart.
                button->setAccessibleName(QStringLiteral("Review removal of exclusion ") + path);
                // Forget calls the controller directly, but removing an exclusion goes through the
                // view first, because it widens what gets scanned.
                QObject::connect(button, &QAbstractButton::clicked, button, [view, path] {
                    if (view) view->requestExclusionRemoval(path);
                });
            }
            row->addWidget(button, 0, Qt::AlignTop);
            place->addWidget(line);
            // Shown now, not on the layout's later turn: for one pass the
            // page would lack the new rows while losing the placeholder,
            // and a page scrolled near its end would be cut back.
            line->show();
            lines.push_back({line, locationView, button});
        }
        // Recorded only once the rows match, so an unchanged list skips the rebuild next time.
        shown = paths;
    }
    const bool canEdit = controller_.canEdit();
    // Runs on every render, since a new check or a change of canEdit can come without any change
    // in the paths.
    for (SettingsLocationLine& line : lines) {
        line.row->setStatus(settingsLocationStatus(controller_.scopeChecks(), line.row->path(), kind));
        setPartEnabled(line.button, canEdit);
    }
}

// Returns a copy of the rows as of the last renderScope, and an empty list before the section is
// built or first rendered.
std::vector<mvcore::ExclusionRowModel> LiveSettingsView::exclusionRows() const {
    return scope_ != nullptr ? scope_->exclusionRows : std::vector<mvcore::ExclusionRowModel>{};
}

// Writes the current state into the widgets made by buildScope and may be called any number of
// times. Without a snapshot it returns early and leaves the widgets as they were.
void LiveSettingsView::renderScope() {
    if (scope_ == nullptr) return;
    const auto& snapshot = controller_.snapshot();
    if (!snapshot) return;
    SettingsScopeParts& parts = *scope_;
    const mvengine::Preferences& preferences = snapshot->preferences;
    const bool custom = QString::fromStdString(preferences.scanMode) == customFolders;
    const bool canEdit = controller_.canEdit();

    // Scan scope: the whole section follows `canEdit`; the area switches
    // apply only to custom folders.
    parts.areasCaption->setText(
        custom ? QStringLiteral(
                     "Saved scan folders are scanned only while their area is on. Turning an area off "
                     "never removes a folder or its exclusions.")
               : QStringLiteral(
                     "The startup disk is scanned by default. These area switches apply only to custom "
                     "folders. Exclusions always apply."));
    setPartEnabled(parts.scanAreas, canEdit);
    for (std::size_t index = 0; index < scopeAreas.size(); ++index) {
        parts.areas[index]->setOn(controller_.isScopeOn(scopeAreas[index].key));
        // A switch takes input only with custom folders and while editing is allowed. With the
        // startup disk it is disabled even when canEdit is true, yet it still shows its stored
        // value.
        parts.areas[index]->setIsDisabled(!custom || !canEdit);
    }
    parts.confirmExpanded->setOn(preferences.confirmExpanded);
    parts.confirmExpanded->setIsDisabled(!canEdit);

    // Remembered scan folders and exclusions: readable whatever the phase;
    // each button follows `canEdit` on its own.
    parts.startupDisk->setVisible(custom);
    setPartEnabled(parts.startupDisk, canEdit);
    parts.startupDiskLine->setVisible(!custom);
    const QStringList roots = pathsOf(preferences.roots);
    parts.noRoots->setVisible(roots.isEmpty());
    renderLocationLines(roots, LiveLocationCheck::Kind::root);
    setPartEnabled(parts.chooseRoots, canEdit);

    // Built from the stored exclusions together with removal_, and kept so that exclusionRows
    // returns the same rows the page shows.
    parts.exclusionRows = mvcore::liveExclusionRows(preferences.exclusions, removal_);
    QStringList exclusions;
    // The row's id is used as its path from here on. It has to equal the path in the check
    // results, or the row would read as not checked.
    for (const mvcore::ExclusionRowModel& row : parts.exclusionRows) exclusions.append(row.id());
    parts.noExclusions->setVisible(exclusions.isEmpty());
    renderLocationLines(exclusions, LiveLocationCheck::Kind::exclusion);
    setPartEnabled(parts.addExclusion, canEdit);

    const std::optional<QString> refusal = controller_.locationRefusal();
    const bool ofExclusions = controller_.locationRefusalChosen() == mvcore::ChosenLocation::exclusion;
    // Any choice other than an exclusion puts the refusal under the scan folders.
    QVBoxLayout* besideOpener = ofExclusions ? parts.exclusionFrameRows : parts.rootFrameRows;
    // indexOf gives -1 when the line is not in this column. Moving it only then leaves it
    // untouched on ordinary renders; addWidget appends it at the end, right below the opener,
    // which is the last item of both columns.
    if (besideOpener->indexOf(parts.refusal) < 0) {
        // Taken from under the other opener; shown at once in its new place
        // so that the page never lacks it for a pass.
        besideOpener->addWidget(parts.refusal);
    }
    parts.refusal->setText(refusal.value_or(QString()));
    // Visibility follows whether there is a refusal, so the line disappears once the controller no
    // longer reports one.
    parts.refusal->setVisible(refusal.has_value());
    const std::optional<QString>& message = controller_.scopeMessage();
    parts.warning->setText(message.value_or(QString()));
    parts.warning->setVisible(message.has_value());
    setPartEnabled(parts.check, canEdit);
}

}  // namespace mvfeatures
