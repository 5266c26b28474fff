// The layout rules of the window's content: the content column is at most
// 1440 pixels wide, a content width of 1100 or less is compact, and the
// sidebar is 204 pixels wide when compact, 232 otherwise. The compact
// threshold is the window's minimum width, so a window at its minimum is
// compact.
#pragma once

#include <algorithm>

#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvfeatures::ShellLayout {

inline constexpr qreal compactMaxWidth = 1100;

constexpr bool isCompact(qreal width) { return width <= compactMaxWidth; }
constexpr qreal contentWidth(qreal forWindow) { return std::min(forWindow, mvdesign::MVSize::window.width()); }
constexpr qreal sidebarWidth(bool compact) {
    return compact ? mvdesign::MVSize::sidebarCompact : mvdesign::MVSize::sidebar;
}

}  // namespace mvfeatures::ShellLayout
