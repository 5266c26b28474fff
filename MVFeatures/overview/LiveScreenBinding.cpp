#include "MVFeatures/overview/LiveScreenBinding.h"

#include <QMetaObject>

#include "MVCore/store/LiveAppStore.h"

namespace mvfeatures {

StoreRenderQueue::StoreRenderQueue(mvcore::LiveAppStore& store, std::function<void()> refresh, QObject* owner)
    : QObject(owner), store_(&store), refresh_(std::move(refresh)) {
    // The store relays the changes of the scan state and of every model it
    // owns, so its one signal covers all a screen reads.
    connect(&store, &mvcore::LiveAppStore::changed, this, &StoreRenderQueue::request);
}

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
    pending_ = false;
    if (!store_) return;
    ++refreshes_;
    refresh_();
    emit refreshed();
}

}  // namespace mvfeatures
