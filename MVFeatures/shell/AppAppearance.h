// The application's light or dark appearance. The theme the user chose lives
// in the preferences, which load only after the window shows; so the last
// theme applied is also kept in the settings file as a launch hint, applied
// before any window exists, and brought up to date once the preferences are
// known.
#pragma once

#include <memory>
#include <optional>

#include <QtCore/QString>

#include "MVDesignSystem/tokens/MVTheme.h"

class QSettings;

namespace mvfeatures {

// What the appearance is set on: the application, in tests a recorder.
// Nothing means following the system.
class AppearanceTarget {
public:
    virtual ~AppearanceTarget() = default;
    virtual std::optional<mvdesign::MVTheme> appearance() const = 0;
    virtual void setAppearance(std::optional<mvdesign::MVTheme> appearance) = 0;
};

// The launch hint: the theme text last applied with persistence, under
// "mv.appearance.launchHint".
class AppearanceHint {
public:
    static constexpr const char* key = "mv.appearance.launchHint";

    explicit AppearanceHint(std::shared_ptr<QSettings> defaults) : defaults_(std::move(defaults)) {}

    void store(const QString& theme);
    void clear();
    // The entry when it holds a text; nothing otherwise.
    std::optional<QString> load() const;

private:
    std::shared_ptr<QSettings> defaults_;
};

namespace AppAppearance {

// "dark" and "light", exactly as written; anything else follows the system.
std::optional<mvdesign::MVTheme> name(const std::optional<QString>& theme);
// Sets the target's appearance; with `persist` and a theme, stores the theme
// text unchanged in the hint ("system" too).
void apply(const std::optional<QString>& theme, AppearanceTarget& target, AppearanceHint& hint, bool persist);
// Brings appearance and hint in line with the loaded preferences: a theme is
// applied and stored; none after a failed load removes the hint and follows
// the system; none while still loading changes nothing.
void reconcile(const std::optional<QString>& theme, bool loadFailed, AppearanceTarget& target,
               AppearanceHint& hint);
// Applies the stored hint and writes nothing.
void applyLaunchHint(AppearanceTarget& target, AppearanceHint& hint);

}  // namespace AppAppearance

}  // namespace mvfeatures
