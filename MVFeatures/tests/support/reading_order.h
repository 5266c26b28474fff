// Whether Tab goes round a window in the order its page is read: a part of
// the window at a time (the column of the screen before the sidebar, say),
// and within a part from the top down, and along a line from left to right.
// The check is drawn from where the stops stand, not from how the screen
// built or chained them, so a control built after the rest, or a row built
// anew, that Tab reaches out of turn is caught wherever it stands.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <vector>

#include "support/drawn_whole.h"
#include "support/focus_rings.h"

namespace mvfeatures::testing {

// The index of the innermost of `parts` that holds `stop`; -1 for none.
inline int readingPartOf(const QWidget* stop, const std::vector<const QWidget*>& parts) {
    int found = -1;
    for (int index = 0; index < int(parts.size()); ++index) {
        const QWidget* part = parts[std::size_t(index)];
        if (part == nullptr || (part != stop && !part->isAncestorOf(stop))) continue;
        if (found < 0 || parts[std::size_t(found)]->isAncestorOf(part)) found = index;
    }
    return found;
}

// Where `widget` stands in `window` with every page that holds it scrolled
// to its top: a page reads the same however far it is scrolled.
inline QRect unscrolledFrameIn(const QWidget& widget, const QWidget& window) {
    QRect frame = frameIn(widget, window);
    for (const QWidget* up = widget.parentWidget(); up != nullptr && up != &window; up = up->parentWidget()) {
        const auto* page = qobject_cast<const QAbstractScrollArea*>(up);
        if (page == nullptr) continue;
        frame.translate(page->horizontalScrollBar()->value(), page->verticalScrollBar()->value());
    }
    return frame;
}

// Whether `next` is read after `previous`, both frames in one window's
// coordinates: on a line of its own below it, or on the same line (the two
// share a height) and not to its left.
inline bool readAfter(const QRect& previous, const QRect& next) {
    const bool sameLine = next.top() <= previous.bottom() && previous.top() <= next.bottom();
    if (sameLine) return next.left() >= previous.left();
    return next.top() > previous.bottom();
}

// Checks that `stops`, in Tab order, follow the reading order of the
// window's `parts`, listed in the order they are read (a stop belongs to the
// innermost part that holds it): Tab never goes back to a part it has left,
// and within a part never goes up, nor left along a line, on the page as it
// lies unscrolled.
inline void expectReadingOrder(const QWidget& window, const std::vector<QWidget*>& stops,
                               const std::vector<const QWidget*>& parts, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    QStringList walked;
    for (const QWidget* stop : stops) walked.append(describeFocus(stop));
    SCOPED_TRACE(("Tab order: " + walked.join(QStringLiteral(" → "))).toStdString());
    ASSERT_FALSE(stops.empty()) << "a page without a stop";
    int part = -1;
    const QWidget* previous = nullptr;
    for (const QWidget* stop : stops) {
        const int inPart = readingPartOf(stop, parts);
        ASSERT_GE(inPart, 0) << describeFocus(stop).toStdString() << " lies in none of the page's parts";
        if (inPart != part) {
            EXPECT_GT(inPart, part) << "Tab goes back to an earlier part of the window at "
                                    << describeFocus(stop).toStdString();
            part = inPart;
        } else if (previous != nullptr) {
            const QRect before = unscrolledFrameIn(*previous, window);
            const QRect after = unscrolledFrameIn(*stop, window);
            EXPECT_TRUE(readAfter(before, after))
                << "Tab goes from " << describeFocus(previous).toStdString() << " at (" << before.x() << ", "
                << before.y() << ") back to " << describeFocus(stop).toStdString() << " at (" << after.x()
                << ", " << after.y() << ")";
        }
        previous = stop;
    }
}

// Walks the window's focus chain from where the focus is and checks it
// against the reading order of `parts`; the stops, in Tab order.
inline std::vector<QWidget*> checkTabFollowsReadingOrder(QWidget& window,
                                                         const std::vector<const QWidget*>& parts,
                                                         const QString& name,
                                                         const std::function<void()>& settle = settleFocus) {
    const std::vector<QWidget*> stops = walkTabChain(window, settle);
    expectReadingOrder(window, stops, parts, name);
    return stops;
}

}  // namespace mvfeatures::testing
