// A property of a core model that tells its observers only about real
// changes. Every model of the core stores its observed state in these, so
// writing a value equal to the stored one never re-renders a screen.
#pragma once

#include <functional>
#include <utility>

namespace mvcore {

template <class T>
class ObservedProperty {
public:
    // `notify` runs after every change of the stored value, typically a
    // lambda that emits the model's signal.
    ObservedProperty(T initial, std::function<void()> notify)
        : value_(std::move(initial)), notify_(std::move(notify)) {}

    ObservedProperty(const ObservedProperty&) = delete;
    ObservedProperty& operator=(const ObservedProperty&) = delete;

    const T& get() const { return value_; }
    const T* operator->() const { return &value_; }

    // Stores the value and notifies when it differs from the stored one;
    // answers whether it did.
    bool set(T value) {
        if (value == value_) return false;
        value_ = std::move(value);
        notify_();
        return true;
    }

private:
    T value_;
    std::function<void()> notify_;
};

}  // namespace mvcore
