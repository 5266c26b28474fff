// The focus that Qt hands on from a control disabled or hidden while it has
// it. The focus-ring overlay takes that move back (it is not the user's: a
// key would then operate a control nobody chose, unseen), so focus goes back
// to the window; the handler set here is then told which control lost it,
// so that the screens can give it to a control they choose once they have
// followed the change. With no handler, nothing stays focused and the next
// Tab starts from the window.
#pragma once

#include <functional>

class QWidget;

namespace mvdesign {

// One handler per application, replacing the one before; an empty one is
// told nothing. Main thread only.
void mvSetFocusHandOff(std::function<void(QWidget* lost)> handler);

}  // namespace mvdesign
