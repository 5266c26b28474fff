// One choice of a set the screens offer as segments or radio buttons: the
// value it stands for, its label, and whether it is the current choice.
#pragma once

#include <QString>

namespace mvcore {

template <class Value>
struct OptionModel {
    Value value{};
    QString label;
    bool isOn = false;

    bool operator==(const OptionModel&) const = default;
};

}  // namespace mvcore
