/*
 * Joins a burst of requests into one refresh: `request` raises a flag and posts `run`, and `run`,
 * whether posted or called by `flush`, does nothing when the flag is down.
 */
#include "MVFeatures/overview/LiveScreenBinding.h"

#include <QMetaObject>

namespace mvfeatures {

StoreRenderQueue::StoreRenderQueue(QObject* store, std::function<void()> refresh, QObject* owner)
    : QObject(owner), store_(store), refresh_(std::move(refresh)) {}

void StoreRenderQueue::request() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &StoreRenderQueue::run, Qt::QueuedConnection);
}

void StoreRenderQueue::flush() { run(); }

void StoreRenderQueue::stop() {
    if (store_) disconnect(store_, nullptr, this, nullptr);
    store_.clear();
    pending_ = false;
}

void StoreRenderQueue::stopAll(QObject& screen) {
    for (StoreRenderQueue* queue : screen.findChildren<StoreRenderQueue*>()) queue->stop();
}

void StoreRenderQueue::run() {
    if (!pending_) return;
    // Lowered before the refresh, so a change signalled while it runs posts another run instead of
    // being lost.
    pending_ = false;
    if (!store_) return;
    ++refreshes_;
    refresh_();
    emit refreshed();
}

}  // namespace mvfeatures
