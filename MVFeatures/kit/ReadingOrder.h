// The order in which a screen is read, for the keyboard: Tab goes through a
// part of the window as its layouts place the controls, row after row and
// along a row, whatever order the screen built them in. A screen builds
// parts of itself later (a status line on its first render, the rows of a
// list whenever the list changes) and Qt chains a new control at the end of
// the window's focus chain, so without this Tab would reach those controls
// last, after the foot of the page.
//
// Children that no layout places (a canvas's tiles, an overlay) keep the
// order they have among themselves in the chain (a container that takes no
// focus, where its first control stands) and come after their laid-out
// siblings.
// Main thread only.
#pragma once

#include <initializer_list>
#include <vector>

class QWidget;

namespace mvfeatures {

// The controls inside each of `parts` in turn (a part itself included)
// that can take focus, each part's in the order its layouts read them.
std::vector<QWidget*> mvReadingOrder(std::initializer_list<QWidget*> parts);

}  // namespace mvfeatures
