// Whether a text view shows all of its text where it stands: not cut with an
// ellipsis, as tall as the lines it lays out at its width, and inside the
// part of the window its ancestors leave in sight. A row of a name above its
// reason also keeps the reason below the name's last line.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVText.h"

namespace mvfeatures::testing {

// A file name of 114 characters without a space, a hyphen or any other place
// to break between words.
inline const QString unbrokenName = QStringLiteral(
    "IMG20250101WhiteboardPhotoQuarterlyPlanningSessionConferenceRoomB"
    "ExportedFromTheSharedAlbumsHighResolutionCopy.jpg");

// The widget's frame in `root`'s coordinates.
inline QRect frameIn(const QWidget& widget, const QWidget& root) {
    return {widget.mapTo(&root, QPoint()), widget.size()};
}

// The part of `widget`'s frame, in `root`'s coordinates, that its ancestors
// up to `root` leave in sight (a scroll area's viewport, a capped list).
inline QRect sightIn(const QWidget& widget, const QWidget& root) {
    QRect sight = frameIn(widget, root);
    for (const QWidget* ancestor = widget.parentWidget(); ancestor != nullptr && ancestor != &root;
         ancestor = ancestor->parentWidget()) {
        sight &= frameIn(*ancestor, root);
    }
    return sight & root.rect();
}

inline ::testing::AssertionResult drawnWhole(const mvdesign::MVText& text, const QWidget& root) {
    const auto failure = [&text]() {
        return ::testing::AssertionFailure() << '"' << text.paragraph().toStdString() << "\" ";
    };
    if (!text.isVisibleTo(&root)) return failure() << "is hidden";
    if (text.shownText() != text.paragraph()) {
        return failure() << "is shown as \"" << text.shownText().toStdString() << '"';
    }
    const int needed = text.heightForWidth(text.width());
    if (text.height() < needed) {
        return failure() << "is " << text.height() << " high, its lines at width " << text.width() << " need "
                         << needed;
    }
    const QRect frame = frameIn(text, root);
    const QRect sight = sightIn(text, root);
    if (sight != frame) {
        return failure() << "lies at (" << frame.x() << ", " << frame.y() << ", " << frame.width() << " × "
                         << frame.height() << ") but only (" << sight.x() << ", " << sight.y() << ", "
                         << sight.width() << " × " << sight.height() << ") is in sight";
    }
    return ::testing::AssertionSuccess();
}

// A name above its reason, both drawn whole, the reason below the name's
// last line; the name takes at least `lines` lines.
inline ::testing::AssertionResult nameAboveReason(const mvdesign::MVText& name, const mvdesign::MVText& reason,
                                                  const QWidget& root, int lines = 2) {
    if (::testing::AssertionResult whole = drawnWhole(name, root); !whole) return whole;
    if (::testing::AssertionResult whole = drawnWhole(reason, root); !whole) return whole;
    const QRect named = frameIn(name, root);
    const QRect reasoned = frameIn(reason, root);
    if (reasoned.top() <= named.bottom()) {
        return ::testing::AssertionFailure() << "the reason's top " << reasoned.top()
                                             << " is not below the name's bottom " << named.bottom();
    }
    const int oneLine = name.sizeHint().height();
    if (named.height() < lines * oneLine - oneLine / 2) {
        return ::testing::AssertionFailure() << "the name is " << named.height() << " high, less than " << lines
                                             << " lines of " << oneLine;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace mvfeatures::testing
