// The apps screen builds its panels again for each new model; a keyboard
// user who toggled a check box or pressed a button inside one keeps the
// focus on the same control of the new panel.
#pragma once

#include <QtWidgets/QWidget>

#include <optional>

namespace mvfeatures::preset {

// Which of a panel's focusable controls has the focus: its position among
// them, in child order.
struct FocusPlace {
    std::optional<int> index;
};

// Where the focus is in `panel` (may be null); nothing when it is elsewhere.
FocusPlace focusPlace(const QWidget* panel);
// Gives the focus to the control at the same position in `panel`, or the
// last one when it has fewer.
void restoreFocus(QWidget* panel, const FocusPlace& place);

}  // namespace mvfeatures::preset
