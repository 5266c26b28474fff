// A two-way binding to a value the owner of a control keeps. A control
// shows the value its owner sets and reports each write through a signal;
// the binding joins both to the owner's storage: the control starts from
// what `get` reads, each write goes through `set`, and the control then
// shows what `get` reads again, so storage that refuses a write (a constant
// binding) keeps the control where it was.
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QObject>

namespace mvdesign {

template <typename T>
struct MVBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // Reads and writes a variable that outlives the control.
    static MVBinding to(T& storage) {
        return {[&storage] { return storage; }, [&storage](const T& value) { storage = value; }};
    }
    // Always `value`; writes are ignored.
    static MVBinding constant(T value) {
        return {[value] { return value; }, [](const T&) {}};
    }
};

// Joins `binding` to a control: shows the binding's value with `show` now,
// and on each `written` signal stores the value and shows what the binding
// then holds.
template <typename T, typename Control, typename Show, typename Written>
void mvBind(Control* control, MVBinding<T> binding, Show show, Written written) {
    (control->*show)(binding.get());
    QObject::connect(control, written, control, [control, binding, show](const T& value) {
        binding.set(value);
        (control->*show)(binding.get());
    });
}

}  // namespace mvdesign
