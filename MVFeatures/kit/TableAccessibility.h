// The accessible elements of the lists and tables of the screens, from one
// factory: the keyboard list is a list named "Results"; a row is a list
// item, selected while it is the current row; a sort caption is a column
// header with a press action, valued by its sort direction; a header label
// is a heading.
#pragma once

namespace mvfeatures {

// Installs the factory once, after the design system's; the components
// call it before anything asks for their elements.
void installTableAccessibility();

}  // namespace mvfeatures
