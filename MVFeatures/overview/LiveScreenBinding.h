// How a screen follows the store. A screen renders a view-model value it is
// given; the binding builds that value from the store and hands it over
// again whenever the store says something changed. Progress reaches the
// store many times a second, and one change often brings others in the same
// turn of the event loop, so the binding rebuilds at most once per turn: the
// first change of a turn asks for a rebuild on the next turn, and the
// changes after it in the same turn join that request. A rebuilt value equal
// to the one shown is not rendered again.
//
// Screens update the widgets they keep in place when they render (a text is
// set, a bar moves, a row list is rebuilt only when its rows changed), so a
// widget that stays keeps its hover, its keyboard focus and its scroll
// position.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mvfeatures {

// Coalesces the store's change signals into one call of `refresh` on the
// next turn of the event loop. A child of its owner; it ends with it, and it
// does nothing once the store is gone. Any store with a `changed()` signal
// can be followed: the live one and the preset one share this queue.
class StoreRenderQueue final : public QObject {
    Q_OBJECT

public:
    template <class Store>
    StoreRenderQueue(Store& store, std::function<void()> refresh, QObject* owner)
        : StoreRenderQueue(static_cast<QObject*>(&store), std::move(refresh), owner) {
        // The store relays the changes of everything it owns, so its one
        // signal covers all a screen reads.
        connect(&store, &Store::changed, this, &StoreRenderQueue::request);
    }

    // Asks for a refresh on the next turn, once however often it is asked.
    void request();
    bool isPending() const { return pending_; }
    // Runs a requested refresh now.
    void flush();
    // Stops following the store for good: a screen on its way out (hidden,
    // its deletion posted) has nobody to render for, and its pending
    // refresh would build and lay out a page never shown again.
    void stop();
    // Stops every queue of `screen`'s, its own and its children's.
    static void stopAll(QObject& screen);
    // How many refreshes ran: for tests that count rebuilds.
    int refreshes() const { return refreshes_; }

signals:
    // After each refresh that ran, whether it rendered or not.
    void refreshed();

private:
    StoreRenderQueue(QObject* store, std::function<void()> refresh, QObject* owner);
    void run();

    QPointer<QObject> store_;
    std::function<void()> refresh_;
    bool pending_ = false;
    int refreshes_ = 0;
};

// Builds a value from the store with `build` and hands it to `render` now
// and after every change of the store, at most once per turn and only when
// it differs from the value rendered last. The queue it returns is a child
// of `screen`.
template <class Value, class Store>
StoreRenderQueue* bindToStore(QObject* screen, Store& store,
                              std::type_identity_t<std::function<Value(const Store&)>> build,
                              std::type_identity_t<std::function<void(const Value&)>> render) {
    auto shown = std::make_shared<std::optional<Value>>();
    QPointer<Store> held(&store);
    auto refresh = [held, shown, build = std::move(build), render = std::move(render)] {
        if (!held) return;
        Value value = build(*held);
        if (*shown == value) return;
        *shown = std::move(value);
        render(**shown);
    };
    refresh();
    return new StoreRenderQueue(store, std::move(refresh), screen);
}

}  // namespace mvfeatures
