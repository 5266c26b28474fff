// The toast of the preset shell: what an exclusion change did and the
// follow-up it offers. After an exclusion, "Undo" and "Manage…"; after an
// exclusion was lifted, "Scan Now"; always the Dismiss button. It shows one
// toast value of the preset store and calls the store back; the store
// decides when a toast comes and goes. At most 620 wide: a long title stays
// on one line and ends in an ellipsis, the message wraps.
#pragma once

#include <QPointer>

#include "MVCore/preset/PresetStateValues.h"
#include "MVDesignSystem/controls/MVToast.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvfeatures::preset {

class ShellToast : public mvdesign::MVToast {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 620;

    ShellToast(mvcore::preset::AppStore& store, const mvcore::preset::Toast& toast,
               QWidget* parent = nullptr);

    const mvcore::preset::Toast& toast() const { return toast_; }

private:
    mvcore::preset::Toast toast_;
};

}  // namespace mvfeatures::preset
