/*
 * Drives repaints of animated widgets from one shared timer, which runs only while a subscribed
 * widget is visible and says it needs frames. Each tick requests a repaint of those widgets;
 * reconsider() then decides whether the timer goes on, as it does after changes to the
 * subscriptions, the clock, a widget's visibility or the environment.
 */
#include "MVDesignSystem/controls/MVAnimationDriver.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvdesign {

namespace {

// 2001-01-01 00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceDate = 978'307'200'000;

}  // namespace

MVAnimationDriver::MVAnimationDriver(QObject* parent) : QObject(parent), clock_(&MVAnimationDriver::wallClock) {
    timer_.setInterval(frameInterval);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MVAnimationDriver::tick);
}

MVAnimationDriver& MVAnimationDriver::shared() {
    // Owned by the application, so its timer goes with the event loop.
    static QPointer<MVAnimationDriver> driver;
    // The QPointer turns null when the application deletes the driver, so a later call makes a new
    // one.
    if (driver.isNull()) driver = new MVAnimationDriver(QCoreApplication::instance());
    return *driver;
}

double MVAnimationDriver::now() const { return clock_(); }

void MVAnimationDriver::setClock(Clock clock) {
    clock_ = std::move(clock);
    // Widgets that need no frames are repainted too, since what they drew may depend on the old
    // clock.
    for (const Subscription& subscription : subscriptions_) {
        if (subscription.widget) subscription.widget->update();
    }
    reconsider();
}

double MVAnimationDriver::wallClock() {
    // Seconds with a fraction: 1500 ms past the reference date gives 1.5.
    return double(QDateTime::currentMSecsSinceEpoch() - referenceDate) / 1000.0;
}

void MVAnimationDriver::subscribe(QWidget* subscriber, std::function<bool()> needsFrames) {
    subscriptions_.push_back({subscriber, std::move(needsFrames)});
    subscriber->installEventFilter(this);
    // A widget announces its end while still looking alive to a QPointer.
    connect(subscriber, &QObject::destroyed, this, [this, subscriber] {
        // Erased before reconsider(), so needsFrames is not called for a widget being destroyed.
        std::erase_if(subscriptions_, [subscriber](const Subscription& each) { return each.widget.data() == subscriber; });
        reconsider();
    });
    reconsider();
}

void MVAnimationDriver::unsubscribe(QWidget* subscriber) {
    subscriber->removeEventFilter(this);
    // Drops every entry of the widget, so one call undoes repeated subscriptions.
    std::erase_if(subscriptions_, [subscriber](const Subscription& each) { return each.widget == subscriber; });
    reconsider();
}

bool MVAnimationDriver::wantsFrame(const Subscription& subscription) const {
    // The order matters: needsFrames runs only for a living, visible widget.
    return subscription.widget && subscription.widget->isVisible() && subscription.needsFrames();
}

void MVAnimationDriver::reconsider() {
    std::erase_if(subscriptions_, [](const Subscription& each) { return each.widget.isNull(); });
    const bool needed = std::any_of(subscriptions_.begin(), subscriptions_.end(),
                                    [this](const Subscription& each) { return wantsFrame(each); });
    // Starting a running QTimer restarts its interval, so without the isActive() check frequent
    // calls would put off the next tick.
    if (needed && !timer_.isActive()) timer_.start();
    if (!needed && timer_.isActive()) timer_.stop();
}

bool MVAnimationDriver::eventFilter(QObject*, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide || type == environmentChangeEvent()) reconsider();
    // The event is only observed; false lets the widget still receive it.
    return false;
}

void MVAnimationDriver::tick() {
    for (const Subscription& subscription : subscriptions_) {
        if (wantsFrame(subscription)) subscription.widget->update();
    }
    reconsider();
}

}  // namespace mvdesign
