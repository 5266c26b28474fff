/*
 * Gives marked gallery widgets their own accessible interface. Marking stores a kind as a dynamic
 * property on the widget and installs the factory once; when Qt later asks for an interface, the
 * factory reads that property and answers with an `Element`, or declines. The element works out
 * its name at each query, so later text changes are read too.
 */
#include "MVDesignSystem/gallery/GalleryAccessibility.h"

#include <mutex>

#include <QtCore/QVariant>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVText.h"

namespace mvdesign::gallery {

namespace {

constexpr const char* kindProperty = "mvdesignGalleryAccessibility";

enum class Kind { heading = 1, combined = 2 };

// An element whose texts are all in its name.
class Element : public QAccessibleWidget {
public:
    Element(QWidget* widget, Kind kind)
        : QAccessibleWidget(widget, kind == Kind::heading ? QAccessible::Heading : QAccessible::StaticText),
          kind_(kind) {}

    // An accessible name set on the widget wins over the computed one. A heading that is not an
    // `MVText` and has no such name reads as empty.
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        if (kind_ == Kind::heading) {
            if (auto* text = qobject_cast<MVText*>(widget())) return text->paragraph();
            return {};
        }
        return combinedTexts(widget()).join(QStringLiteral(", "));
    }

    // Reports no children, since their texts are already in the name and would be read twice.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    Kind kind_;
};

QAccessibleInterface* galleryInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    const QVariant kind = object->property(kindProperty);
    // Null passes the object on to the factories installed earlier.
    if (!kind.isValid()) return nullptr;
    return new Element(static_cast<QWidget*>(object), static_cast<Kind>(kind.toInt()));
}

void install() {
    static std::once_flag installed;
    // Factories installed later are asked first, so the design system's
    // goes in before this one.
    std::call_once(installed, [] {
        installAccessibleInterfaces();
        QAccessible::installFactory(galleryInterface);
    });
}

// Mark a widget before its interface is first requested, because Qt caches interfaces per object.
void mark(QWidget* widget, Kind kind) {
    install();
    widget->setProperty(kindProperty, int(kind));
}

// A named child stands for its whole subtree: a child named "A" holding the text "x", followed by
// the text "B", gives "A", "B". Child windows and empty texts are skipped, but hidden widgets are
// included.
void collect(const QWidget* widget, QStringList& texts) {
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        if (childWidget == nullptr || childWidget->isWindow()) continue;
        if (!childWidget->accessibleName().isEmpty()) {
            texts.append(childWidget->accessibleName());
            continue;
        }
        if (auto* text = qobject_cast<MVText*>(childWidget)) {
            if (!text->paragraph().isEmpty()) texts.append(text->paragraph());
            continue;
        }
        collect(childWidget, texts);
    }
}

}  // namespace

void markHeading(QWidget* text) {
    mark(text, Kind::heading);
}

void markCombined(QWidget* widget) {
    mark(widget, Kind::combined);
}

QStringList combinedTexts(const QWidget* widget) {
    QStringList texts;
    collect(widget, texts);
    return texts;
}

}  // namespace mvdesign::gallery
