// The vocabulary of sheet focus: which control opened the sheet on screen, so
// that a keyboard user lands back on it when the sheet closes.
#pragma once

#include <optional>

namespace mvfeatures {

// The controls that open sheets.
enum class SheetInvoker {
    review,        // the review button of a destructive operation's bar
    clearHistory,  // the history toolbar's clear button
};

// The buttons a sheet focuses first.
enum class SheetFocusTarget { cancel, stop, done };

// The invoker to give focus back to when the current sheet closes; absent
// when there is none.
struct SheetFocusReturn {
    std::optional<SheetInvoker> invoker;

    bool operator==(const SheetFocusReturn&) const = default;
};

}  // namespace mvfeatures
