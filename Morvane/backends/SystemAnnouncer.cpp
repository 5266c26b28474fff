#include "Morvane/backends/SystemAnnouncer.h"

#include <QAccessibleInterface>
#include <QGuiApplication>
#include <QRect>

namespace morvane {

namespace {

// The live region: a notification whose name is the last message.
//
// Why these events: the desktop's bridge to the accessibility bus (AT-SPI)
// in Qt 6.4 forwards no `Alert` event at all, and has no announcement event
// nor any way to mark an object as a live region with a politeness. What it
// does forward is a name change (object:property-change:accessible-name,
// after which the reader asks the object for its name) and a show
// (object:state-changed:showing). A screen reader presents a notification
// that shows whether or not it has the focus, which is the closest the
// bridge comes to the high priority the announcement asks for.
class LiveRegion final : public QAccessibleInterface {
public:
    explicit LiveRegion(QObject* source) : source_(source) {}

    void setMessage(QString message) { message_ = std::move(message); }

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
        return kind == QAccessible::Name ? message_ : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }

private:
    QObject* source_;
    QString message_;
};

}  // namespace

SystemAnnouncer::SystemAnnouncer(Poster post)
    : post_(post ? std::move(post) : Poster([](QAccessibleEvent* event) { QAccessible::updateAccessibility(event); })) {
    source_.setObjectName(QStringLiteral("announcement"));
    // The layer owns a registered interface until it is deleted by its id.
    region_ = QAccessible::registerAccessibleInterface(new LiveRegion(&source_));
}

SystemAnnouncer::~SystemAnnouncer() {
    QAccessible::deleteAccessibleInterface(region_);
}

bool SystemAnnouncer::isScreenReaderActive() const {
    return QAccessible::isActive();
}

void SystemAnnouncer::announce(const QString& message) {
    auto* region = static_cast<LiveRegion*>(QAccessible::accessibleInterface(region_));
    region->setMessage(message);
    QAccessibleEvent renamed(region, QAccessible::NameChanged);
    post_(&renamed);
    QAccessibleEvent shown(region, QAccessible::ObjectShow);
    post_(&shown);
}

}  // namespace morvane
