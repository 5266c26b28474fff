/*
 * Turns a theme text into an appearance on a target and keeps the last persisted text in a
 * settings entry. At launch the stored text is read and applied without a write. Later the text
 * from the preferences is applied and written back, so the next launch starts from it. Both paths
 * meet in `apply`.
 */
#include "MVFeatures/shell/AppAppearance.h"

#include <QtCore/QSettings>

#include "MVCore/foundation/SettingsFile.h"

namespace mvfeatures {

void AppearanceHint::store(const QString& theme) {
    mvcore::SettingsFile::change(*defaults_,
                                 [&theme](QSettings& defaults) { defaults.setValue(QString::fromLatin1(key), theme); });
}

void AppearanceHint::clear() {
    mvcore::SettingsFile::change(*defaults_, [](QSettings& defaults) { defaults.remove(QString::fromLatin1(key)); });
}

std::optional<QString> AppearanceHint::load() const {
    const QVariant value = defaults_->value(QString::fromLatin1(key));
    // The settings file keeps texts as texts; a list or a number written
    // there by hand is no hint.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

namespace AppAppearance {

std::optional<mvdesign::MVTheme> name(const std::optional<QString>& theme) {
    if (!theme) return std::nullopt;
    if (*theme == QLatin1String("dark")) return mvdesign::MVTheme::dark;
    if (*theme == QLatin1String("light")) return mvdesign::MVTheme::light;
    return std::nullopt;
}

void apply(const std::optional<QString>& theme, AppearanceTarget& target, AppearanceHint& hint, bool persist) {
    // No theme leaves the hint untouched; only `reconcile` after a failed load removes it.
    if (!theme) {
        target.setAppearance(std::nullopt);
        return;
    }
    // A text such as "system" maps to no theme, so the target follows the system, yet the text
    // itself is still stored.
    target.setAppearance(name(theme));
    if (persist) hint.store(*theme);
}

void reconcile(const std::optional<QString>& theme, bool loadFailed, AppearanceTarget& target,
               AppearanceHint& hint) {
    // A theme wins over `loadFailed`: with both given, the hint is stored, not cleared.
    if (theme) {
        apply(theme, target, hint, true);
    } else if (loadFailed) {
        hint.clear();
        target.setAppearance(std::nullopt);
    }
}

void applyLaunchHint(AppearanceTarget& target, AppearanceHint& hint) { apply(hint.load(), target, hint, false); }

}  // namespace AppAppearance

}  // namespace mvfeatures
