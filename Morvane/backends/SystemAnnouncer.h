// Speaks a status message to a screen reader through the platform's
// accessibility layer: a live region of its own (an accessible notification
// that belongs to the application) takes the message as its name and shows
// itself. Posted whether or not a screen reader runs (the layer drops it when
// none listens).
#pragma once

#include <QAccessible>
#include <QObject>

#include <functional>

#include "MVCore/foundation/AccessibilityAnnouncer.h"

namespace morvane {

class SystemAnnouncer final : public mvcore::AccessibilityAnnouncer {
public:
    using Poster = std::function<void(QAccessibleEvent*)>;

    // `post` hands an event to the accessibility layer
    // (QAccessible::updateAccessibility); tests pass their own, since the
    // offscreen platform has no layer that would hand it on.
    explicit SystemAnnouncer(Poster post = nullptr);
    ~SystemAnnouncer() override;
    SystemAnnouncer(const SystemAnnouncer&) = delete;
    SystemAnnouncer& operator=(const SystemAnnouncer&) = delete;

    bool isScreenReaderActive() const override;
    void announce(const QString& message) override;

private:
    Poster post_;
    // The object the live region stands for.
    QObject source_;
    // The live region, registered with the layer for the announcer's life;
    // its name stays the last message, for a screen reader that asks for it
    // after the events.
    QAccessible::Id region_ = 0;
};

}  // namespace morvane
