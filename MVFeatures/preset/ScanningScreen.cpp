/*
 * Shows a running scan: the step and stage, the current folder, two counters, the list of stages
 * and a cancel button. The constructor builds the widgets once, except the stage list, and then
 * binds render() to a view model derived from the store's state. From then on data flows one way,
 * from state to model to widgets, and the only call back into the store is the cancel. render()
 * rewrites the texts each time but replaces the stage list only when the steps differ.
 */
#include "MVFeatures/preset/ScanningScreen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::preset::AppStore;
using mvcore::preset::ScanStepModel;
using mvcore::preset::ScanViewModel;

namespace {

// A counter: its value in semibold, a space, its label dimmed.
MVText* scanCounterText(QWidget* parent) {
    // Starts empty; render() supplies the value through setLead() and the label through setText().
    auto* counter = new MVText(QString(), parent);
    counter->setFont(MVFont::body());
    counter->setNumeric(true);
    counter->mvCSSLineSpacing(13, QFont::Normal, false, 1.35);
    counter->setColor(MVColorToken::text2);
    return counter;
}

MVStageState scanStageState(ScanStepModel::Mark mark) {
    switch (mark) {
        case ScanStepModel::Mark::done: return MVStageState::done;
        case ScanStepModel::Mark::current: return MVStageState::current;
        case ScanStepModel::Mark::waiting: return MVStageState::waiting;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new mark is added without a case.
    return MVStageState::waiting;
}

}  // namespace

ScanningScreen::ScanningScreen(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    // The click handler captures this weak pointer by value, so a click after the store is gone
    // does nothing.
    const QPointer<AppStore> held(&store_);
    cancel_ = new MVButton(localized("Cancel Scan"),
                           MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt});
    connect(cancel_, &QAbstractButton::clicked, this, [held] {
        if (held) held->cancelScan();
    });
    // The preset disk's name, whatever the state holds.
    toolbar_ = new SectionToolbar(localized("Scanning Macintosh HD"), std::nullopt, cancel_, this);

    column_ = new QWidget;
    columnStack_ = new QVBoxLayout(column_);
    columnStack_->setContentsMargins(0, 0, 0, 0);
    columnStack_->setSpacing(24);

    status_ = new QWidget(column_);
    auto* block = new QVBoxLayout(status_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(10);
    stepLabel_ = new MVText(QString(), status_);
    stepLabel_->mvCSSText(11, QFont::DemiBold).setColor(MVColorToken::text3);
    // Read back after mvCSSText() so that the size and weight set there survive and only the
    // letter spacing is added: 0.22 for a size of 11, or 0.02 of the size. Styling the label again
    // after this could lose the spacing.
    QFont tracked = stepLabel_->font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 0.22);
    stepLabel_->setFont(tracked);
    block->addWidget(stepLabel_);
    stageName_ = new MVText(QString(), status_);
    stageName_->mvCSSText(20, QFont::DemiBold).setColor(MVColorToken::text);
    block->addWidget(stageName_);
    // Created without a value, and render() never gives it one, so the bar tells that a scan runs
    // but not how far it has come.
    bar_ = new MVProgressBar(std::nullopt, localized("Scan in progress"), status_);
    block->addWidget(bar_);

    folderLine_ = new QWidget(status_);
    auto* folderRow = new QHBoxLayout(folderLine_);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(8);
    folderRow->addWidget(new MVIconView(MVIcon::folder_open, 15, MVColorToken::text3, false, folderLine_), 0,
                         Qt::AlignVCenter);
    folder_ = new MVText(QString(), folderLine_);
    folder_->setFont(LiveScanProgressBlock::locationFont());
    folder_->mvLineHeight(12, QFont::Normal, true, 1.35).setColor(MVColorToken::text2);
    // One line, cut at its end; the icon keeps its room.
    folder_->setElideMode(Qt::ElideRight);
    // Ignored leaves the text's own width out of the layout, so a long path cannot widen the
    // column. The stretch of 1 below then hands the label whatever the icon leaves.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderRow->addWidget(folder_, 1, Qt::AlignVCenter);
    block->addWidget(folderLine_);

    auto* counters = new QWidget(status_);
    auto* counterRow = new QHBoxLayout(counters);
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->setSpacing(24);
    files_ = scanCounterText(counters);
    found_ = scanCounterText(counters);
    counterRow->addWidget(files_, 0, Qt::AlignVCenter);
    counterRow->addWidget(found_, 0, Qt::AlignVCenter);
    // Takes up the spare width, keeping the two counters together at the leading edge, 24 apart,
    // instead of spreading them over the row.
    counterRow->addStretch(1);
    block->addWidget(counters);
    mvAccessibilityCombined(status_);
    mvAccessibilityUpdatesFrequently(status_);
    // Item 0 of the column. render() counts on this place when it inserts the first stage list at
    // 1.
    columnStack_->addWidget(status_);

    auto* noteRow = new QWidget(column_);
    auto* noteLine = new QHBoxLayout(noteRow);
    noteLine->setContentsMargins(0, 0, 0, 0);
    noteLine->setSpacing(8);
    noteLine->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text2, false, noteRow), 0,
                        Qt::AlignTop);
    note_ =
        new MVText(QStringLiteral("Nothing is changed during a scan. You can keep working or browse other "
                                  "sections. Duplicates are confirmed by comparing file contents, which can "
                                  "take longer on large folders."),
                   noteRow);
    note_->mvText(MVTextStyle::caption).mvLineHeight(MVTextStyle::caption).setColor(MVColorToken::text2);
    wrapping(*note_);
    noteLine->addWidget(note_, 1, Qt::AlignTop);
    // Item 1 until the first stage list is inserted there, which moves the note to 2. Another
    // widget added between the status and the note would end up below the stages unless the index
    // in render() changes too.
    columnStack_->addWidget(noteRow);

    page_ = new detail::ScreenPage(
        new detail::ColumnBox(column_, maxColumnWidth, true, QMargins(24, 32, 24, 32)), this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(toolbar_);
    // The stretch gives the page all the height the toolbar does not use.
    frame->addWidget(page_, 1);

    // Bound last, because render() writes to the labels and the column without null checks and so
    // must not run before they exist. The first function reads the state into a model; the second
    // sees only that model.
    binding_ = bindToStore<ScanViewModel>(
        this, store_, [](const AppStore& from) { return ScanViewModel(from.state()); },
        [this](const ScanViewModel& model) { render(model); });
}

void ScanningScreen::render(const ScanViewModel& model) {
    stepLabel_->setText(model.stepLabel);
    stageName_->setText(model.stageName);
    folder_->setText(model.currentPath);
    // With a filesLabel of "1,204" the counter reads "1,204 files checked", the number in the
    // strong style and the rest in the counter's own colour.
    files_->setLead(model.filesLabel, MVTextStyle::bodyStrong, MVColorToken::text);
    files_->setText(localized("files checked"));
    found_->setLead(model.foundLabel, MVTextStyle::bodyStrong, MVColorToken::text);
    found_->setText(localized("found so far"));

    // Path and counters can change far more often than the steps, so the rows are left alone while
    // their labels, results and marks stay equal.
    if (shownSteps_ == model.steps) return;
    shownSteps_ = model.steps;
    std::vector<MVStageRow*> rows;
    for (const ScanStepModel& step : model.steps)
        rows.push_back(new MVStageRow(step.label, step.result, scanStageState(step.mark)));
    // The place has to be read before the old list is discarded, as it cannot be looked up
    // afterwards. With no list yet, 1 is the gap between the status at 0 and the note.
    const int index = stages_ != nullptr ? columnStack_->indexOf(stages_) : 1;
    detail::discard(stages_);
    stages_ = new MVStageList(rows, column_);
    // Going back in at the same index keeps the order status, stages, note; addWidget() would put
    // the list under the note.
    columnStack_->insertWidget(index, stages_);
}

}  // namespace mvfeatures::preset
