/*
 * Builds the Cancel and scan buttons and keeps them in step with the store. A change of the store
 * becomes a small model value, which render applies to both buttons; a click goes the other way,
 * to the store, and does not touch the buttons itself. The radar icon is laid over the scan button
 * by hand, outside a layout, so its place is worked out again with each label.
 */
#include "MVFeatures/overview/LiveOverviewActions.h"

#include <QHBoxLayout>
#include <QPointer>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveScreenBinding.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

constexpr int iconSide = 15;
constexpr int iconGap = 4;

}  // namespace

MVIconView* addRadarIcon(MVButton* button) {
    auto* icon = new MVIconView(MVIcon::radar, iconSide, MVColorToken::onAccent, false, button);
    // Mouse events pass through the icon to the button beneath it, so the button reacts the same
    // over the icon as over its label.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

void setRadarScanLabel(MVButton* button, MVIconView* icon, const QString& label) {
    button->setText(label);
    button->setFixedWidth(QWIDGETSIZE_MAX);
    // With a size hint of 80 the width is 80 + 2 * (15 + 4) = 118. A label 50 wide then starts at
    // (118 - 50) / 2 = 34 and the icon at 34 - 4 - 15 = 15, which leaves the gap of 4 before the
    // text.
    const int width = button->sizeHint().width() + 2 * (iconSide + iconGap);
    button->setFixedWidth(width);
    const QFontMetricsF metrics(
        MVFont::system(button->buttonStyle().fontSize(), button->buttonStyle().fontWeight()));
    const int x = int((width - metrics.horizontalAdvance(label)) / 2 - iconGap - iconSide);
    icon->setGeometry(x, (int(button->buttonStyle().height()) - iconSide) / 2, iconSide, iconSide);
}

LiveOverviewActionsModel LiveOverviewActionsModel::of(const mvcore::LiveAppStore& store) {
    const mvcore::LiveOverviewViewModel overview(store);
    return {overview.scanning, overview.scanLabel, overview.canPerformPrimaryAction};
}

LiveOverviewActions::LiveOverviewActions(mvcore::LiveAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("LiveOverviewActions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    cancel_ = new MVButton(localized("Cancel"), MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt},
                           this);
    cancel_->setObjectName(QStringLiteral("live.overview.cancel"));
    scan_ = new MVButton(QString(), MVButtonStyle{MVButtonKind::primary, MVButtonSize::regular, std::nullopt}, this);
    scan_->setObjectName(QStringLiteral("live.overview.scan"));
    icon_ = addRadarIcon(scan_);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    row->addWidget(scan_, 0, Qt::AlignVCenter);

    // The pointer turns null when the store is destroyed, so a click after that does nothing.
    const QPointer<mvcore::LiveAppStore> held(&store_);
    connect(cancel_, &QAbstractButton::clicked, this, [held] {
        if (held) held->cancel();
    });
    connect(scan_, &QAbstractButton::clicked, this, [held] {
        // The store may have changed since the render: ask it again.
        if (held && mvcore::LiveOverviewViewModel(*held).canPerformPrimaryAction) (void)held->startScan({});
    });
    // A scan's start disables "Scan" and shows "Cancel"; its end hides
    // "Cancel" again: the focus goes from one to the other.
    mvKeepFocusWithin(this, [this](const FocusLoss& lost) -> QWidget* {
        if (lost.control == scan_) return cancel_;
        if (lost.control == cancel_) return scan_;
        return nullptr;
    });
    // Bound last: render uses both buttons and the icon, so they must exist before a model
    // arrives.
    binding_ = bindToStore<LiveOverviewActionsModel>(this, store_, &LiveOverviewActionsModel::of,
                                                     [this](const LiveOverviewActionsModel& model) { render(model); });
}

void LiveOverviewActions::render(const LiveOverviewActionsModel& model) {
    cancel_->setVisible(model.scanning);
    setRadarScanLabel(scan_, icon_, model.scanLabel);
    scan_->setEnabled(model.canScan);
}

}  // namespace mvfeatures
