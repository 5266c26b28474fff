// Small pieces the settings screens share: the titled, filled frame of the
// settings window's sections; `SettingsSection`, a title over its content;
// `SettingsCard`, a bordered, rounded card that holds rows; and
// `SettingsAppearanceSection`, the "Appearance" block with the Theme choice.
// None keeps state: the host gives the values and bindings.
#pragma once

#include <QString>
#include <QWidget>

#include "MVCore/foundation/Routes.h"
#include "MVDesignSystem/controls/MVBinding.h"

class QVBoxLayout;

namespace mvdesign {
class MVButton;
class MVSegmentedControlWidget;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

// The settings window's section: the title (a heading) over the content,
// padded 16, on the secondary surface in a rounded rectangle of radius 8.
// It adds no identifier and no grouping of its own.
class SettingsSectionFrame final : public QWidget {
    Q_OBJECT

public:
    // `content` (may be null) is taken over.
    SettingsSectionFrame(const QString& title, QWidget* content, QWidget* parent = nullptr);

    mvdesign::MVText* titleView() const { return title_; }
    // Where the content goes; more may be added below it.
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvdesign::MVText* title_;
    QVBoxLayout* layout_;
};

// A title in 13 semibold with the 1.35 line height, a heading, over the
// content, 6 apart, the full width.
class SettingsSection final : public QWidget {
    Q_OBJECT

public:
    SettingsSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    mvdesign::MVText* titleView() const { return title_; }

private:
    mvdesign::MVText* title_;
};

// The content inset 1 from an outline of radius 8 stroked in the strong
// separator colour; no background of its own.
class SettingsCard final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCard(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Appearance": a card with one row, "Theme" and a small segmented control
// of System, Light and Dark that carries `accessibilityIdentifier`.
class SettingsAppearanceSection final : public QWidget {
    Q_OBJECT

public:
    SettingsAppearanceSection(mvdesign::MVBinding<mvcore::ThemePreference> theme,
                              const QString& accessibilityIdentifier, QWidget* parent = nullptr);

    mvdesign::MVSegmentedControlWidget* control() const { return control_; }
    // Shows the binding's value again after the host's storage changed.
    void refresh();

private:
    mvdesign::MVSegmentedControlWidget* control_;
};

// The settings window's secondary small button named `identifier` (none
// when empty).
mvdesign::MVButton* settingsButton(const QString& title, const QString& identifier, QWidget* parent);

}  // namespace mvfeatures
