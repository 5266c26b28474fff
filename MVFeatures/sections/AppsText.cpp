/*
 * Walks the text's grapheme boundaries and copies it piece by piece, with a break point before
 * each piece but the first.
 */
#include "MVFeatures/sections/AppsText.h"

#include <QtCore/QTextBoundaryFinder>

namespace mvfeatures::AppsText {

QString breakAll(const QString& text) {
    constexpr QChar zeroWidthSpace(0x200B);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    QString broken;
    broken.reserve(text.size() * 2);
    qsizetype start = 0;
    // Past the end the finder returns -1, which stops the loop, at once for empty text.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (start > 0) broken.append(zeroWidthSpace);
        broken.append(QStringView(text).mid(start, end - start));
        start = end;
    }
    return broken;
}

}  // namespace mvfeatures::AppsText
