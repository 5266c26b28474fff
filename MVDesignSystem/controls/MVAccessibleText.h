// The design system's accessible interfaces: the text views and status
// labels are one static-text element each, named by the text as shown (or
// by the accessible name a screen gave it), with no children; and a plain
// widget holding them lists only its children that are elements, since an
// icon view is a child widget that is none.
#pragma once

namespace mvdesign {

// Installs the accessibility factory once; the text views, status labels
// and icon views call it before anything asks for their interfaces.
void installAccessibleInterfaces();

}  // namespace mvdesign
