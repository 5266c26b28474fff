// A value a test owns behind a control's binding, counting the writes.
#pragma once

#include "MVDesignSystem/controls/MVBinding.h"

namespace mvdesign::testing {

template <typename T>
struct Storage {
    T value{};
    int writes = 0;

    MVBinding<T> binding() {
        return {[this] { return value; },
                [this](const T& next) {
                    value = next;
                    ++writes;
                }};
    }
};

}  // namespace mvdesign::testing
