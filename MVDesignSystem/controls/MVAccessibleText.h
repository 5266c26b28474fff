// The accessible form of the design system's text views and status labels:
// one static-text element named by the text as shown (or by the accessible
// name a screen gave it), with no children.
#pragma once

namespace mvdesign {

// Installs the accessibility factory once; the text views call it.
void installAccessibleTextInterfaces();

}  // namespace mvdesign
