#include "MVCore/store/LiveExclusionToast.h"

namespace mvcore {

QString LiveExclusionToast::subject() const {
    // The count is spelled in plain digits whatever the locale.
    return name ? QStringLiteral("\u201C") + *name + QStringLiteral("\u201D is excluded")
                : QString::number(count) + QStringLiteral(" items are excluded");
}

QString LiveExclusionToast::consequence() {
    return QStringLiteral("It won\u2019t be scanned, counted or suggested for removal.");
}

QString LiveExclusionToast::announcement() const {
    return subject() + QStringLiteral(". ") + consequence() + QStringLiteral(" Undo is available.");
}

}  // namespace mvcore
