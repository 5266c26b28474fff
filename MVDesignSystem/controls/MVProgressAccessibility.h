// The accessible interfaces of the progress indicators, stage lists,
// legend items, toasts, notification cards and panel rows, asked for by
// the design system's one accessibility factory (MVAccessibleText.h).
#pragma once

#include <QtCore/QString>

class QAccessibleInterface;
class QObject;

namespace mvdesign::detail {

// The interface for an object of one of those classes; null for any other.
QAccessibleInterface* progressAccessibleInterface(const QString& className, QObject* object);

}  // namespace mvdesign::detail
