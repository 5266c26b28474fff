// The accessibility identifier of an item-view row. A widget carries its
// identifier as its object name; the rows of a long list are not widgets,
// so the list's model answers this role with the identifier of each row,
// and tests and the test probe read it from there.
#pragma once

#include <QtCore/Qt>

namespace mvdesign {

// A model role of its own, clear of the roles Qt defines and of the small
// offsets from Qt::UserRole that models usually take.
inline constexpr int MVAccessibilityIdRole = Qt::UserRole + 0x4D56;

}  // namespace mvdesign
