// A property of a core model that tells its observers only about real
// changes. Every model of the core stores its observed state in these, so
// writing a value equal to the stored one never re-renders a screen.
//
// A model whose operations change several properties at once gives them one
// `ObservationBatch` and opens an `ObservationBatch::Scope` around each such
// operation: the properties then store their values at once but hold their
// notifications back until the outermost scope ends, when every changed
// property's signal is emitted (in the order of the first change, each
// once) and then the model's `changed()` once. Signals are synchronous, so
// without this a slot on the first field's signal would see the other
// fields still holding the previous state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mvcore {

// The notifications of one model's observed properties. Outside a scope a
// change is announced at once: its field's signal, then `changed()`.
class ObservationBatch {
public:
    // `changed` emits the model's signal that follows every change.
    explicit ObservationBatch(std::function<void()> changed) : changed_(std::move(changed)) {}

    ObservationBatch(const ObservationBatch&) = delete;
    ObservationBatch& operator=(const ObservationBatch&) = delete;

    // Holds the batch's notifications back while it lives; scopes nest, and
    // the outermost one delivers them when it ends.
    class [[nodiscard]] Scope {
    public:
        explicit Scope(ObservationBatch& batch) : batch_(batch) { ++batch_.depth_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() {
            if (--batch_.depth_ == 0) batch_.deliver();
        }

    private:
        ObservationBatch& batch_;
    };

    Scope scope() { return Scope(*this); }

    // A property identified by `key` changed; `fieldChanged` (which may be
    // empty) emits its own signal.
    void fieldChanged(const void* key, const std::function<void()>& fieldChanged) {
        if (depth_ == 0) {
            const std::weak_ptr<bool> alive = alive_;
            if (fieldChanged) fieldChanged();
            if (!alive.expired()) changed_();
            return;
        }
        const bool pending = std::any_of(pending_.begin(), pending_.end(),
                                         [key](const Pending& entry) { return entry.key == key; });
        if (!pending) pending_.push_back({key, fieldChanged});
    }

private:
    struct Pending {
        const void* key;
        std::function<void()> fieldChanged;
    };

    // A slot may change the model again (its own operation then delivers
    // by itself) or even destroy it, so the pending list is taken first and
    // the batch's life is checked after every signal.
    void deliver() {
        if (pending_.empty()) return;
        std::vector<Pending> pending = std::exchange(pending_, {});
        const std::weak_ptr<bool> alive = alive_;
        for (const Pending& entry : pending) {
            if (entry.fieldChanged) entry.fieldChanged();
            if (alive.expired()) return;
        }
        changed_();
    }

    std::function<void()> changed_;
    std::vector<Pending> pending_;
    std::size_t depth_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <class T>
class ObservedProperty {
public:
    // `notify` runs after every change of the stored value, typically a
    // lambda that emits the model's signal.
    ObservedProperty(T initial, std::function<void()> notify)
        : value_(std::move(initial)), notify_(std::move(notify)) {}

    // Announces its changes through `batch`; `fieldChanged` emits the
    // property's own signal, when it has one.
    ObservedProperty(T initial, ObservationBatch& batch, std::function<void()> fieldChanged = {})
        : value_(std::move(initial)),
          notify_([this, &batch, fieldChanged = std::move(fieldChanged)] { batch.fieldChanged(this, fieldChanged); }) {}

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

    // Changes the stored value in place through `change` (called with a
    // reference to it) and notifies, whether or not the value differs
    // afterwards: for a change the observers must hear even when it left the
    // value as it was (a selection of nothing, a row already selected).
    template <class F>
    void edit(F&& change) {
        std::forward<F>(change)(value_);
        notify_();
    }

private:
    T value_;
    std::function<void()> notify_;
};

}  // namespace mvcore
