#include "MVCore/store/LiveExclusionToast.h"

namespace mvcore {

QString LiveExclusionToast::announcement() const {
    // The count is spelled in plain digits whatever the locale.
    const QString subject = name ? QStringLiteral("\u201C") + *name + QStringLiteral("\u201D is excluded")
                                 : QString::number(count) + QStringLiteral(" items are excluded");
    return subject +
           QStringLiteral(". It won\u2019t be scanned, counted or suggested for removal. Undo is available.");
}

}  // namespace mvcore
