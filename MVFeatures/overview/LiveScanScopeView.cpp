/*
 * Turns the store's state into a plain value and shows that value as the scope block. Data goes
 * one way: the binding calls `ScanScopeModel::of` on the store, and `render` writes the result
 * into the widgets, creating or discarding those that exist only at times. Control goes back
 * through the buttons, which start operations on the store and set no text or flag here
 * themselves. The view holds the store by plain reference, so the store must outlive any press of
 * a button.
 */
#include "MVFeatures/overview/LiveScanScopeView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

#include "MVCore/foundation/FolderPicker.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/InSight.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetFocusMemory.h"
#include "MVFeatures/overview/LiveScreenBinding.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// The tests run in order of precedence: a running scan hides whatever an older snapshot would say,
// and without a snapshot there is no line at all. The finished wording needs complete coverage,
// nothing skipped and a completed terminal together. Complete coverage with a skippedCount of 1,
// or with no terminal set, therefore reads as a partial scan.
std::optional<QString> coverageLine(const mvcore::LiveAppStore& store) {
    if (store.isScanning()) return localized("Scanning included locations\u2026");
    const auto& snapshot = store.state().snapshot();
    if (!snapshot) return std::nullopt;
    const auto& terminal = store.state().terminal();
    const bool completed =
        terminal.has_value() && std::holds_alternative<mvengine::ScanTerminalCompleted>(*terminal);
    if (snapshot->coverage == mvengine::Coverage::Complete && snapshot->skippedCount == 0 && completed) {
        return localized("Scan finished. Coverage is limited to readable, included locations.");
    }
    return localized("Partial scan. Some locations were skipped or unreadable.");
}

// The text starts empty and belongs to `parent`; the caller still has to put it into a layout.
MVText* captionText(QWidget* parent) {
    auto* text = new MVText(QString(), parent);
    wrapping(text->mvText(MVTextStyle::caption).setColor(MVColorToken::text2));
    return text;
}

const MVButtonStyle secondaryRegular{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt};

// Takes a widget out of the block at once (it is no longer found by its
// identifier) and frees it on a later turn.
template <class W>
void discard(W*& widget) {
    if (widget == nullptr) return;
    widget->hide();
    // Without a parent the widget leaves its layout and the child searches now, while deleteLater
    // keeps the object alive for a click handler of its own that may still be on the stack.
    // Nulling the caller's pointer is what tells a later render to build a new one.
    widget->setParent(nullptr);
    widget->deleteLater();
    widget = nullptr;
}

}  // namespace

ScanScopeModel ScanScopeModel::of(const mvcore::LiveAppStore& store) {
    ScanScopeModel model;
    model.title = store.resultScopeTitle();
    // With a session the block describes the scope of that scan.
    model.showsStartupNote = store.state().sessionID().has_value()
                                 ? store.scannedStartupDisk().value_or(store.isStartupDisk())
                                 : store.isStartupDisk();
    // The paths stay empty while the note applies, so a change of paths hidden behind the note
    // causes no new render.
    if (!model.showsStartupNote) model.paths = store.resultScopePaths();
    model.coverage = coverageLine(store);
    // This follows the present choice, not the scanned scope, so the two flags can differ. If a
    // session scanned the startup disk and folders were chosen since, showsStartupNote is true and
    // this is false: the note stays, and the block offers "Use Startup Disk".
    model.chosenStartupDisk = store.isStartupDisk();
    model.buttonsEnabled = !store.isScanning() && store.canChooseFolders();
    if (const std::optional<mvcore::ScanScopeFeedback> feedback = store.scopeFeedback()) {
        model.feedback = feedback->message;
        model.offersSelectAll = std::find(feedback->actions.begin(), feedback->actions.end(),
                                          mvcore::ScanScopeFeedback::Action::selectAll) != feedback->actions.end();
        // Asks about preparing() and not canChooseFolders(), so Select All need not be enabled
        // together with the other two buttons.
        model.selectAllEnabled = !store.isScanning() && !store.preparing();
    } else {
        // Absent while a scan runs; the overview's value is built only when
        // it can say something.
        if (!store.isScanning()) model.blockedReason = mvcore::LiveOverviewViewModel(store).scanBlockedReason;
    }
    // Set apart from the branches above: an error can show beside feedback or a blocked reason.
    model.errorMessage = store.errorMessage();
    return model;
}

LiveScanScopeView::LiveScanScopeView(mvcore::LiveAppStore& store,
                                     std::shared_ptr<mvcore::FolderPicking> folderPicker, const QString& identifier,
                                     QWidget* parent)
    : QWidget(parent), store_(store), folderPicker_(std::move(folderPicker)), identifier_(identifier) {
    setObjectName(identifier + QStringLiteral(".scope"));
    mvAccessibilityContainer(this);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);

    // The scope row: what is covered, then the buttons at its top.
    row_ = new QHBoxLayout;
    row_->setSpacing(16);
    auto* description = new QVBoxLayout;
    description->setSpacing(4);
    title_ = new MVText(QString(), this);
    title_->mvCSSText(MVTextStyle::bodyStrong).setColor(MVColorToken::text);
    description->addWidget(title_);
    note_ = captionText(this);
    note_->setText(localized("External drives are not included. Exclusions are preserved."));
    description->addWidget(note_);
    // A widget of its own, so the list hides as one and `pathViews` can find the texts as its
    // direct children. Another MVText placed directly in it would be taken for a path, and removed
    // at the next rebuild.
    pathList_ = new QWidget(this);
    auto* paths = new QVBoxLayout(pathList_);
    paths->setContentsMargins(0, 0, 0, 0);
    paths->setSpacing(4);
    description->addWidget(pathList_);
    coverage_ = captionText(this);
    description->addWidget(coverage_);
    // The stretch of 1 gives spare width to the description, so long paths get the room and the
    // buttons keep their own width.
    row_->addLayout(description, 1);

    change_ = new MVButton(QString(), secondaryRegular, this);
    change_->setObjectName(identifier_ + QStringLiteral(".change"));
    row_->addWidget(change_, 0, Qt::AlignTop);
    stack_->addLayout(row_);
    // The feedback row, the reason and the error line come after it.
    reason_ = captionText(this);
    stack_->addWidget(reason_);
    error_ = captionText(this);
    stack_->addWidget(error_);
    // A host that gives the block more height than it needs keeps it at
    // the top.
    stack_->addStretch(1);

    // Each press starts the store's operation and lets it run: the task
    // ends by itself and nothing holds or awaits it.
    // Focus comes back to the button once the picker closes, and a
    // refusal's reason is brought into sight.
    connect(change_, &QAbstractButton::clicked, this, [this] {
        keepFocusAcross(this,
                        [this] { return mvThenBringIntoSight(store_.chooseFolders(folderPicker_), error_); });
    });

    // Has to come last: bindToStore renders a first value before it returns, and render uses every
    // permanent widget made above. binding_ is still null during that first render. The queue is a
    // child of this view, so the captured `this` does not outlive it.
    binding_ = bindToStore<ScanScopeModel>(this, store_, &ScanScopeModel::of,
                                           [this](const ScanScopeModel& model) { render(model); });
}

// Serves both the startup button and Select All, so selecting all means going back to the startup
// disk, not listing more folders. The returned value is dropped; the outcome shows when the store
// reports a change.
void LiveScanScopeView::useStartupDisk() { (void)store_.useStartupDisk(); }

// Reads the widget tree, so there is no second list to keep in step. Children come in the order
// they were added, which is the order of the model's paths, and discarded texts have already lost
// their parent.
std::vector<MVText*> LiveScanScopeView::pathViews() const {
    const QList<MVText*> texts = pathList_->findChildren<MVText*>(QString(), Qt::FindDirectChildrenOnly);
    return {texts.begin(), texts.end()};
}

void LiveScanScopeView::render(const ScanScopeModel& model) {
    // Must be worked out before shown_ is overwritten below, or the old and new paths would always
    // be equal and the list would never be rebuilt.
    const bool pathsChanged = !rendered_ || model.paths != shown_.paths;
    shown_ = model;
    rendered_ = true;

    title_->setText(model.title);
    note_->setVisible(model.showsStartupNote);
    if (pathsChanged) {
        // One selectable text per path, keyed by the path: rebuilt only
        // when the paths change, so a selection survives other changes.
        for (MVText* old : pathList_->findChildren<MVText*>(QString(), Qt::FindDirectChildrenOnly)) discard(old);
        for (const QString& path : model.paths) {
            auto* text = captionText(pathList_);
            text->setText(path);
            text->setSelectable(true);
            pathList_->layout()->addWidget(text);
        }
    }
    // A hidden list takes no spacing in the column, so an empty one leaves no gap above the
    // coverage line.
    pathList_->setVisible(!model.showsStartupNote && !model.paths.isEmpty());
    coverage_->setText(model.coverage.value_or(QString()));
    coverage_->setVisible(model.coverage.has_value());

    change_->setText(model.chosenStartupDisk ? localized("Choose Folders\u2026") : localized("Change\u2026"));
    change_->setEnabled(model.buttonsEnabled);
    // The startup-disk button and the feedback row exist only while shown.
    if (model.chosenStartupDisk) {
        discard(startup_);
    } else if (startup_ == nullptr) {
        startup_ = new MVButton(localized("Use Startup Disk"), secondaryRegular, this);
        startup_->setObjectName(identifier_ + QStringLiteral(".startup"));
        row_->addWidget(startup_, 0, Qt::AlignTop);
        connect(startup_, &QAbstractButton::clicked, this, &LiveScanScopeView::useStartupDisk);
    }
    // Outside the branches, so that a button made just now and one kept from an earlier render
    // both follow the flag.
    if (startup_ != nullptr) startup_->setEnabled(model.buttonsEnabled);

    if (!model.feedback) {
        // The feedback text and Select All are children of the row and are freed with it. discard
        // clears only the row's pointer, so the other two are cleared by hand; left set, they
        // would dangle.
        discard(feedbackRow_);
        feedback_ = nullptr;
        selectAll_ = nullptr;
    } else {
        if (feedbackRow_ == nullptr) {
            feedbackRow_ = new QWidget(this);
            mvAccessibilityContainer(feedbackRow_);
            auto* line = new QHBoxLayout(feedbackRow_);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            feedback_ = captionText(feedbackRow_);
            feedback_->setObjectName(identifier_ + QStringLiteral(".feedback"));
            line->addWidget(feedback_, 1, Qt::AlignVCenter);
            // Looking up the reason's index puts a rebuilt row back between the scope row and the
            // reason each time, where appending would drop it below the stretch.
            stack_->insertWidget(stack_->indexOf(reason_), feedbackRow_);
        }
        feedback_->setText(*model.feedback);
        if (!model.offersSelectAll) {
            discard(selectAll_);
        } else if (selectAll_ == nullptr) {
            selectAll_ = new MVButton(localized("Select All"), secondaryRegular, feedbackRow_);
            selectAll_->setObjectName(identifier_ + QStringLiteral(".selectAll"));
            feedbackRow_->layout()->addWidget(selectAll_);
            connect(selectAll_, &QAbstractButton::clicked, this, &LiveScanScopeView::useStartupDisk);
        }
        if (selectAll_ != nullptr) selectAll_->setEnabled(model.selectAllEnabled);
    }
    // `of` never fills both, but render is public and takes any model; with both set, feedback
    // wins.
    const bool showsReason = !model.feedback && model.blockedReason;
    reason_->setText(showsReason ? *model.blockedReason : QString());
    reason_->setVisible(showsReason);
    error_->setText(model.errorMessage.value_or(QString()));
    error_->setVisible(model.errorMessage.has_value());
}

}  // namespace mvfeatures
