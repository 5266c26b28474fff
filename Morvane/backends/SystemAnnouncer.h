// Speaks a status message to a screen reader through the platform's
// accessibility layer: an alert whose text is the message. Posted whether or
// not a screen reader runs (the layer drops it when none listens).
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
    // (QAccessible::updateAccessibility); tests pass their own.
    explicit SystemAnnouncer(Poster post = nullptr);
    ~SystemAnnouncer() override;

    bool isScreenReaderActive() const override;
    void announce(const QString& message) override;

private:
    void dropLastAnnouncement();

    Poster post_;
    // The object the alerts are raised on.
    QObject source_;
    // The last alert stays readable until the next one, for a screen reader
    // that asks for its text after the event.
    QAccessible::Id lastAnnouncement_ = 0;
};

}  // namespace morvane
