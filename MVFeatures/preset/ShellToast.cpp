/*
 * Dresses one toast value of the store as a toast widget. The kind of the toast chooses the
 * fallback icon and the follow-up buttons, and each button, like the close callback, calls an
 * operation of the store through a guarded pointer.
 */
#include "MVFeatures/preset/ShellToast.h"

#include <vector>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/preset/SettingsScreen.h"

namespace mvfeatures::preset {

using mvcore::preset::AppStore;
using mvcore::preset::Toast;
using mvdesign::MVToastAction;

namespace {

// Each action reaches the store only while it is there.
std::vector<MVToastAction> actionsFor(AppStore& store, const Toast& toast) {
    QPointer<AppStore> held(&store);
    // Wraps a store operation without arguments as a button callback. The pointer is tested at the
    // click, not when the toast is built.
    const auto call = [held](void (AppStore::*operation)()) {
        return [held, operation] {
            if (held) (held.data()->*operation)();
        };
    };
    if (toast.kind == Toast::Kind::restore)
        return {MVToastAction{localized("Scan Now"), true, call(&AppStore::startScan)}};
    // Every kind other than restore gets these two buttons.
    return {MVToastAction{localized("Undo"), false, call(&AppStore::undoExclude)},
            MVToastAction{localized("Manage…"), false, call(&AppStore::toastSettings)}};
}

mvdesign::MVIcon toastIcon(const Toast& toast) {
    return iconOr(toast.icon(),
                  toast.kind == Toast::Kind::restore ? mvdesign::MVIcon::history : mvdesign::MVIcon::block);
}

}  // namespace

// The base is built before toast_, so its arguments read the parameter and not the member.
ShellToast::ShellToast(AppStore& store, const Toast& toast, QWidget* parent)
    : MVToast(
          toastIcon(toast), toast.title(), toast.text(), actionsFor(store, toast),
          [held = QPointer<AppStore>(&store)] {
              if (held) held->closeToast();
          },
          parent),
      toast_(toast) {
    setObjectName(QStringLiteral("shell.toast"));
    // The name means this class's constant, 620, which hides QWidget's maximumWidth().
    setMaximumWidth(maximumWidth);
    // The title gives way before the buttons do, at its end.
    titleView()->setElideMode(Qt::ElideRight);
    mvAccessibilityContainer(this);
    mvAccessibilityUpdatesFrequently(this);
}

}  // namespace mvfeatures::preset
