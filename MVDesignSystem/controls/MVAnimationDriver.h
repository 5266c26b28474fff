// The one animation driver of the process: a single timer at frame rate
// that repaints the widgets that need frames, running only while at least
// one of them is visible and wants a frame (it is not stilled by reduce
// motion or static animations, and its animation is not over).
//
// Frames are computed from the driver's clock alone, in seconds since
// 1 January 2001, 00:00 UTC, so everything that pulses on screen pulses
// together. Tests fix the clock and never wait for a frame.
#pragma once

#include <functional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

class QWidget;

namespace mvdesign {

class MVAnimationDriver : public QObject {
public:
    using Clock = std::function<double()>;

    // Milliseconds between frames (60 a second).
    static constexpr int frameInterval = 16;

    static MVAnimationDriver& shared();

    // The frame time now, from the driver's clock.
    double now() const;
    // Replaces the clock; nothing restores the wall clock.
    void setClock(Clock clock);
    // Seconds since 1 January 2001, 00:00 UTC, from the system clock.
    static double wallClock();

    // `subscriber` is repainted on every frame while it is visible and
    // `needsFrames` says so; the driver looks again whenever the subscriber
    // shows, hides or its environment changes, and after every frame.
    void subscribe(QWidget* subscriber, std::function<bool()> needsFrames);
    void unsubscribe(QWidget* subscriber);
    // Starts or stops the timer by what the subscribers need now.
    void reconsider();

    bool isRunning() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MVAnimationDriver(QObject* parent);

    struct Subscription {
        QPointer<QWidget> widget;
        std::function<bool()> needsFrames;
    };

    bool wantsFrame(const Subscription& subscription) const;
    void tick();

    QTimer timer_;
    Clock clock_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace mvdesign
