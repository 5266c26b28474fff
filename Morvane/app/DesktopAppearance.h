// The application's appearance on the desktop: light or dark when the user
// chose one, otherwise the desktop's own preference, read from the desktop
// portal's "org.freedesktop.appearance" settings ("color-scheme" 1 dark,
// 2 light) and, without a portal or a preference, from the lightness of the
// platform palette's window colour. The portal's "contrast" setting (1 high)
// becomes the design system's increased contrast. Changes the portal
// announces are followed while the application follows the system. The
// application palette follows both, so that Qt's own widgets (menus,
// scroll bars, message boxes, the folder picker) match the design.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

#include "MVFeatures/shell/AppAppearance.h"


namespace morvane {

class DesktopAppearance final : public QObject, public mvfeatures::AppearanceTarget {
    Q_OBJECT

public:
    // Reads the portal on `bus` once, waiting at most `timeoutMs` for it.
    explicit DesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 1000,
                               QObject* parent = nullptr);

    std::optional<mvdesign::MVTheme> appearance() const override { return override_; }
    // Sets the theme of the whole application: the given one, or the
    // desktop's when nothing is given.
    void setAppearance(std::optional<mvdesign::MVTheme> appearance) override;

    // The desktop's preference as last read.
    mvdesign::MVTheme systemTheme() const;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<unsigned> readSetting(const QString& key);
    void applyContrast();
    void apply();
    void applyPalette();

    QDBusConnection bus_;
    int timeoutMs_;
    std::optional<mvdesign::MVTheme> override_;
    std::optional<unsigned> colorScheme_;
    std::optional<unsigned> contrast_;
};

}  // namespace morvane
