// Lets the core speak a short status message to a screen reader (the live
// store announces its exclusion toast through it) and ask whether one runs.
// The system announcer is a widget-layer backend of the application; the
// store uses a silent one when it is given none.
#pragma once

#include <QString>
#include <QStringList>

namespace mvcore {

class AccessibilityAnnouncer {
public:
    virtual ~AccessibilityAnnouncer() = default;
    virtual bool isScreenReaderActive() const = 0;
    virtual void announce(const QString& message) = 0;
};

class SilentAnnouncer final : public AccessibilityAnnouncer {
public:
    bool isScreenReaderActive() const override { return false; }
    void announce(const QString&) override {}
};

// Keeps every message in order, duplicates included.
class MockAnnouncer final : public AccessibilityAnnouncer {
public:
    explicit MockAnnouncer(bool screenReaderActive = false) : screenReaderActive(screenReaderActive) {}

    bool isScreenReaderActive() const override { return screenReaderActive; }
    void announce(const QString& message) override { announcements_.append(message); }
    const QStringList& announcements() const { return announcements_; }

    bool screenReaderActive;

private:
    QStringList announcements_;
};

}  // namespace mvcore
