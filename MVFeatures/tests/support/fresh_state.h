// What one screen test leaves in the application must not decide the next:
// a double click sent by QTest leaves its button held (QTest sends no
// release after it), so the next test's pointer moves become drags that
// enter nothing; the cursor stays where the last test put it, so a move to
// that same point sends no event and gives no hover; a window, a popup or
// a grab left behind takes the pointer or the keys; the first window of the
// process makes the application active, which it then stays. Before every
// test of the screens' suite, `resetScreenTestState` puts all of that back.
#pragma once

namespace mvfeatures::testing {

// Makes the application active as an earlier test's window would have,
// deletes what waits for deletion, hides the top-level windows still shown,
// closes popups, releases the mouse and keyboard grabs, lets go of every
// mouse button QTest or the application still holds, and moves the cursor
// off every window (what was under it is left).
void resetScreenTestState();

}  // namespace mvfeatures::testing
