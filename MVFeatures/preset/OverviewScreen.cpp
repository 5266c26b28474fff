/*
 * Lays out the overview page and fills it from a model derived from the preset store's state. The
 * constructor builds the parts that stay, with empty texts, and binds to the store last. Each
 * render then updates those parts in place, while the banner and the empty card are created and
 * discarded as the model asks. Buttons, links and table rows send their actions straight to the
 * store, and the changes come back through the binding.
 */
#include "MVFeatures/preset/OverviewScreen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/overview/LiveOverviewActions.h"
#include "MVFeatures/overview/LiveOverviewSections.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewDiskSection.h"
#include "MVFeatures/overview/OverviewEmptyCard.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/preset/PresetPressable.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::Route;
using mvcore::preset::AppStore;
using mvcore::preset::OverviewViewModel;

namespace {

// The caption line box: 12 × 1.35.
constexpr int overviewFooterHeight = 17;

}  // namespace

OverviewScreen::OverviewScreen(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    // The click handlers hold this weak pointer instead of using the `store_` reference, so a
    // click after the store is destroyed does nothing.
    const QPointer<AppStore> held(&store_);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    summary_ =
        new MVButton(localized("Scan Summary"),
                     MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt}, buttons);
    scan_ = new MVButton(QString(), MVButtonStyle{MVButtonKind::primary, MVButtonSize::regular, std::nullopt},
                         buttons);
    scanIcon_ = addRadarIcon(scan_);
    buttonRow->addWidget(summary_, 0, Qt::AlignVCenter);
    buttonRow->addWidget(scan_, 0, Qt::AlignVCenter);
    connect(summary_, &QAbstractButton::clicked, this, [held] {
        if (held) held->go(Route::summary);
    });
    connect(scan_, &QAbstractButton::clicked, this, [held] {
        if (held) held->startScan();
    });
    toolbar_ = new SectionToolbar(localized("Overview"), std::nullopt, buttons, this);

    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(24, 20, 24, 24);
    stack_->setSpacing(20);
    // Starts with an empty model; `render` supplies the real one. The section stays in the stack
    // for good, which lets the empty card be placed relative to it.
    disk_ = new OverviewDiskSection({}, content);
    stack_->addWidget(disk_);

    // The sections table with its heading, note and footer.
    auto* sections = new QWidget(content);
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    heading_ = new SectionHeading(QString(), QString(), sections);
    column->addWidget(heading_);
    focusNote_ = new MVText(QString(), sections);
    focusNote_->mvCSSText(MVTextStyle::caption).setColor(MVColorToken::text2);
    wrapping(*focusNote_);
    column->addWidget(focusNote_);
    table_ = new OverviewSectionsTable(QString(), sections);
    column->addWidget(table_);
    footer_ = new QWidget(sections);
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(4);
    footerText_ = new MVText(QString(), footer_);
    footerText_->mvCSSTextStyle(MVTextStyle::caption).setColor(MVColorToken::text2);
    settings_ = new OnboardingLinkButton(
        localized("Change in Settings"), overviewFooterHeight,
        [held] {
            if (held) held->go(Route::settings);
        },
        footer_);
    settings_->setFont(MVFont::caption());
    footerRow->addWidget(footerText_, 0, Qt::AlignVCenter);
    footerRow->addWidget(settings_, 0, Qt::AlignVCenter);
    footerRow->addStretch(1);
    column->addWidget(footer_);
    stack_->addWidget(sections);
    // The stretch takes up spare height, so a short page stays at the top.
    stack_->addStretch(1);

    page_ = new detail::ScreenPage(content, this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(toolbar_);
    frame->addWidget(page_, 1);

    // The binding comes after the whole layout because `render` writes to almost every widget made
    // above without checking for null.
    binding_ = bindToStore<OverviewViewModel>(
        this, store_, [](const AppStore& from) { return OverviewViewModel(from.state()); },
        [this](const OverviewViewModel& model) { render(model); });
}

// Brings the page in line with `model`. The banner goes first because it reads the previous model
// from `shown_`, which is replaced only at the end. The tab order follows once all parts exist.
void OverviewScreen::render(const OverviewViewModel& model) {
    summary_->setVisible(!model.notScanned);
    setRadarScanLabel(scan_, scanIcon_, model.scanLabel);
    renderBanner(model);
    disk_->render(model.disk());

    if (!model.notScanned) {
        // `empty_` has to be null after this, or a later return to the unscanned state would
        // update a discarded card instead of making a new one.
        detail::discard(empty_);
    } else if (empty_ == nullptr) {
        const QPointer<AppStore> held(&store_);
        empty_ = new OverviewEmptyCard(
            model.emptyTitle, localized("Scan Disk"),
            localized("A scan reads file sizes and dates in the folders you allowed. Nothing is changed or "
                      "removed during a scan."),
            true, QStringLiteral("overview.empty.scan"),
            [held] {
                if (held) held->startScan();
            },
            stack_->parentWidget());
        // The position is taken from the disk section because the banner shifts it: without a
        // banner the card goes in at index 1, with one at index 2.
        stack_->insertWidget(stack_->indexOf(disk_) + 1, empty_);
    } else {
        // The card is kept and updated in place. Its message doesn't depend on the model, so the
        // text already shown is passed back in.
        empty_->render(model.emptyTitle, localized("Scan Disk"), empty_->messageView()->text(), true);
    }

    heading_->titleView()->setText(model.modulesTitle);
    heading_->metaView()->setText(model.scanMeta);
    focusNote_->setText(model.focusNote);
    focusNote_->setVisible(!model.focusNote.isEmpty());
    const QPointer<AppStore> held(&store_);
    // The table receives a fresh navigation handler with each render, guarded by the weak pointer
    // like the other handlers.
    table_->render(model.modules, [held](Route route) {
        if (held) held->go(route);
    });
    // Before the first scan there are no totals to show, so the table is given none instead of
    // zeros.
    table_->renderTotals(model.notScanned ? std::nullopt
                                          : std::optional(OverviewSectionsTable::Totals{
                                                model.totalFound, model.totalSelected, model.overlapNote}));
    footerText_->setText(
        localized("Sizes are estimates. Space is freed only after items leave the Trash. Preselected: %1.")
            .arg(model.levelLabel));
    footer_->setVisible(!model.notScanned);
    chainInReadingOrder();
    shown_ = model;
}

void OverviewScreen::chainInReadingOrder() {
    // The banner, the empty card and the table's rows are made on a render,
    // after the footer's link: put every stop back in the page's order.
    std::vector<QWidget*> order{scan_};
    // The casts give the list a single element type. The parts stand in the order they have on the
    // page, so the empty card comes between the disk section and the table.
    for (QWidget* part :
         {static_cast<QWidget*>(banner_), static_cast<QWidget*>(disk_), static_cast<QWidget*>(empty_),
          static_cast<QWidget*>(table_), static_cast<QWidget*>(settings_)}) {
        // A part may hold several stops or none; they are added in the order the helper returns
        // them.
        const std::vector<QWidget*> stops = tabStopsWithin(part);
        order.insert(order.end(), stops.begin(), stops.end());
    }
    chainTabOrder(order);
}

// An unchanged banner is left alone, which keeps its widget and any focus inside it across
// renders. On the first render `shown_` is empty, so the comparison is skipped. A changed banner
// is replaced, not updated, and a model without one just removes it.
void OverviewScreen::renderBanner(const OverviewViewModel& model) {
    if (shown_ && shown_->banner == model.banner) return;
    detail::discard(banner_);
    if (!model.banner) return;
    const QPointer<AppStore> held(&store_);
    banner_ = new SectionBanner(
        *model.banner,
        [held](mvcore::ViewAction action) {
            if (held) held->perform(action);
        },
        stack_->parentWidget());
    // One container, its buttons reachable, that updates often.
    mvAccessibilityContainer(banner_);
    mvAccessibilityUpdatesFrequently(banner_);
    // Index 0 puts the banner above the disk section, whatever else the stack holds.
    stack_->insertWidget(0, banner_);
}

}  // namespace mvfeatures::preset
