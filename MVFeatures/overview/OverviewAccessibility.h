// What assistive technology reads of the overview's own views: the usage
// bar is one image read as its description; a section row is one button
// read as its label, whose press opens the section; the sections table lists
// only its section rows (its header row is left out).
#pragma once

namespace mvfeatures {

// Installs the factory once; the views call it before anything asks for
// their elements.
void installOverviewAccessibility();

}  // namespace mvfeatures
