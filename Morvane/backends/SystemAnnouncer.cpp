#include "Morvane/backends/SystemAnnouncer.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QGuiApplication>
#include <QRect>

namespace morvane {

namespace {

// A transient alert carrying one message; the accessibility layer reads its
// name.
class Announcement final : public QAccessibleInterface {
public:
    Announcement(QObject* source, QString message) : source_(source), message_(std::move(message)) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return source_; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(QGuiApplication::instance());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name || kind == QAccessible::Description ? message_ : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::AlertMessage; }
    QAccessible::State state() const override { return {}; }

private:
    QObject* source_;
    QString message_;
};

}  // namespace

SystemAnnouncer::SystemAnnouncer(Poster post)
    : post_(post ? std::move(post) : Poster([](QAccessibleEvent* event) { QAccessible::updateAccessibility(event); })) {
    source_.setObjectName(QStringLiteral("announcement"));
}

SystemAnnouncer::~SystemAnnouncer() {
    dropLastAnnouncement();
}

void SystemAnnouncer::dropLastAnnouncement() {
    if (lastAnnouncement_ != 0) QAccessible::deleteAccessibleInterface(lastAnnouncement_);
    lastAnnouncement_ = 0;
}

bool SystemAnnouncer::isScreenReaderActive() const {
    return QAccessible::isActive();
}

void SystemAnnouncer::announce(const QString& message) {
    dropLastAnnouncement();
    // The layer owns a registered interface until it is deleted by its id.
    auto* announcement = new Announcement(&source_, message);
    lastAnnouncement_ = QAccessible::registerAccessibleInterface(announcement);
    QAccessibleEvent alert(announcement, QAccessible::Alert);
    post_(&alert);
}

}  // namespace morvane
