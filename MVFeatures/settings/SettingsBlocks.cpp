/*
 * Lays out the shared settings pieces and paints the rounded fill or outline behind them. The
 * pieces nest: the appearance block puts its row into a `SettingsCard` and that card into a
 * `SettingsSection`. The theme value stays with the host; the segmented control gets the host's
 * binding, and `refresh()` makes the control show it again.
 */
#include "MVFeatures/settings/SettingsBlocks.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "MVCore/view_models/SettingsAppearanceViewModel.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

using mvcore::ThemePreference;

namespace {

// Shared by the filled frame and the outlined card, so that their corners match.
constexpr qreal settingsCornerRadius = 8;

using SettingsThemeControl = mvdesign::MVSegmentedControl<ThemePreference>;

}  // namespace

// Adding `content` to the layout makes the frame its parent, which is how it is taken over; null
// leaves the title alone. The title sits in the same layout, at index 0, so code that walks or
// empties `contentLayout()` meets it first.
SettingsSectionFrame::SettingsSectionFrame(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
    title_ = new mvdesign::MVText(title, this);
    title_->setFont(mvdesign::MVFont::bodyStrong());
    mvAccessibilityHeading(title_);
    layout_->addWidget(title_);
    if (content != nullptr) layout_->addWidget(content);
}

// The fill covers the whole widget, margins included, so the 16 of padding shows the surface
// colour around the children.
void SettingsSectionFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), settingsCornerRadius, settingsCornerRadius);
    painter.fillPath(card, mvdesign::MVColor::surface2().resolve(this));
}

SettingsSection::SettingsSection(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // No margins, so the title lines up with the host's edge; any padding comes from the content
    // itself.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title_ = new mvdesign::MVText(title, this);
    title_->mvCSSText(13, QFont::DemiBold);
    mvAccessibilityHeading(title_);
    layout->addWidget(title_);
    if (content != nullptr) layout->addWidget(content);
}

SettingsCard::SettingsCard(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // The inset equals the outline's width of 1. Children paint over their parent, so without it a
    // child that fills its area could cover the line.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    if (content != nullptr) layout->addWidget(content);
}

// No clip: the rows inside draw no background of their own, and a widget
// mask would cut the outline's corners without antialiasing.
void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const mvdesign::MVBorder border{mvdesign::MVShape::roundedRectangle(settingsCornerRadius),
                                    mvdesign::MVColorToken::sepStrong, 1};
    border.paint(painter, QRectF(rect()), this);
}

SettingsAppearanceSection::SettingsAppearanceSection(mvdesign::MVBinding<ThemePreference> theme,
                                                     const QString& accessibilityIdentifier, QWidget* parent)
    : QWidget(parent) {
    // Created without a parent: the card's layout adopts the row, and the section's layout adopts
    // the card.
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 10, 12, 10);
    rowLayout->setSpacing(12);
    auto* label = new mvdesign::MVText(QStringLiteral("Theme"), row);
    label->setFont(mvdesign::MVFont::body());
    rowLayout->addWidget(label, 1);
    // The options come from the model for the current value; only their
    // values and labels reach the control, always System, Light, Dark.
    std::vector<SettingsThemeControl::Option> options;
    // Reads the binding while it is still whole; `theme` is moved into the control below, so this
    // has to come first. The model is a local that ends with the constructor, and the options keep
    // the values taken from it.
    const mvcore::SettingsAppearanceViewModel model(theme.get());
    for (const auto& option : model.themes) {
        options.push_back({option.value, option.label});
    }
    auto* control = new SettingsThemeControl(QStringLiteral("Theme"), std::move(options), std::move(theme),
                                             mvdesign::MVSegmentedSize::small, row);
    control->setObjectName(accessibilityIdentifier);
    rowLayout->addWidget(control);
    // Kept as the untemplated base class, which lets the header do with a forward declaration.
    control_ = control;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsSection(QStringLiteral("Appearance"), new SettingsCard(row), this));
}

void SettingsAppearanceSection::refresh() {
    // The cast is valid because the constructor is the only place that sets `control_`, and it
    // stores a `SettingsThemeControl`. A different control type there needs the same change here.
    static_cast<SettingsThemeControl*>(control_)->refresh();
}

// Nothing is connected here; the caller attaches the click handler.
mvdesign::MVButton* settingsButton(const QString& title, const QString& identifier, QWidget* parent) {
    auto* button = new mvdesign::MVButton(
        title, mvdesign::MVButtonStyle{mvdesign::MVButtonKind::secondary, mvdesign::MVButtonSize::small, {}},
        parent);
    if (!identifier.isEmpty()) button->setObjectName(identifier);
    return button;
}

}  // namespace mvfeatures
