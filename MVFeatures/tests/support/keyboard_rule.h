// The rule keyboard focus keeps in every window of the screens, checked
// after each key a test presses as the user would: something has the focus,
// and it is a control the user can see and work from: shown and not under a
// sheet it is no part of, enabled, a Tab stop (not an area holding the focus
// for a control still disabled), whole inside the part of the window its
// scrolling pages leave in sight, and drawn with its ring, which only focus
// the keyboard gave shows. A control that goes or is disabled hands the
// focus on by the same rule; a test that knows the control named to take it
// says so (`KeyboardWalk::press` with an expected control).
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/TableRows.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "support/drawn_whole.h"
#include "support/focus_rings.h"

namespace mvfeatures::testing {

// How many of the four sides of `bounds` (in `window`) show one of `colors` within
// `inside` pixels inside to `outside` pixels outside their middle, in a grab
// of just that part of the window.
inline int sidesShowing(QWidget& window, const QRect& bounds, const std::vector<QColor>& colors, int inside,
                        int outside) {
    const QRect around = bounds.adjusted(-outside - 1, -outside - 1, outside + 1, outside + 1) & window.rect();
    const QImage image = window.grab(around).toImage();
    const qreal scale = image.width() > 0 && around.width() > 0 ? qreal(image.width()) / around.width() : 1;
    const auto found = [&](QPoint edge, QPoint outward) {
        for (int distance = -inside; distance <= outside; ++distance) {
            const QPoint at = ((edge + outward * distance) - around.topLeft()) * scale;
            if (!image.rect().contains(at)) continue;
            const QColor pixel = image.pixelColor(at);
            if (std::any_of(colors.begin(), colors.end(),
                            [&pixel](const QColor& color) { return mvdesign::testing::near(pixel, color, 24); }))
                return true;
        }
        return false;
    };
    const QPoint centre = bounds.center();
    const std::array<bool, 4> sides = {found({centre.x(), bounds.top()}, {0, -1}),
                                       found({centre.x(), bounds.bottom()}, {0, 1}),
                                       found({bounds.left(), centre.y()}, {-1, 0}),
                                       found({bounds.right(), centre.y()}, {1, 0})};
    return int(std::count(sides.begin(), sides.end(), true));
}

// Why the focused control shows no ring in `window` as drawn now; empty when
// it shows one. Each kind of control draws the focus its own way: the design
// system's ring outside the control, in the focus colour or, for the
// sidebar's items and rows, the accent (a line edit's around itself or
// around the field that holds it); a list's border inside its current row;
// a map tile's ring inside the tile, or its selection in place of it.
inline QString missingRing(QWidget& window, QWidget* focused) {
    if (auto* tile = qobject_cast<TreemapCell*>(focused))
        return tile->showsFocusRing() || tile->c().isSelected ? QString() : QStringLiteral("draws no ring");
    if (auto* list = qobject_cast<KeyboardListScroll*>(focused)) {
        const auto* row = list->cursorID() ? qobject_cast<const D2Row*>(list->rowView(*list->cursorID())) : nullptr;
        return row != nullptr && row->ringShown() ? QString() : QStringLiteral("shows no cursor row");
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(focused)) {
        const QModelIndex current = view->currentIndex();
        if (!current.isValid()) return QStringLiteral("has no current row to show the focus on");
        const QRect row = view->visualRect(current).translated(view->viewport()->mapTo(&window, QPoint()));
        const int sides = sidesShowing(window, row, {mvdesign::MVColor::accent().resolve(view)}, 2, 0);
        return sides >= 3 ? QString() : QStringLiteral("shows its current row's ring on %1 sides").arg(sides);
    }
    const auto sidesAround = [&window](const QWidget* ringed) {
        const QRect bounds(ringed->mapTo(&window, QPoint()), ringed->size());
        return sidesShowing(window, bounds,
                            {mvdesign::MVColor::focus().resolve(ringed), mvdesign::MVColor::accent().resolve(ringed)},
                            0, ringReach);
    };
    int sides = sidesAround(focused);
    if (sides < 4 && qobject_cast<QLineEdit*>(focused) != nullptr && focused->parentWidget() != nullptr)
        sides = std::max(sides, sidesAround(focused->parentWidget()));
    return sides == 4 ? QString() : QStringLiteral("shows its ring on %1 sides").arg(sides);
}

// What breaks the rule in `window` now; empty when it holds.
inline QString focusRuleBreak(QWidget& window) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || focused->window() != window.window()) return QStringLiteral("nothing has the focus");
    const QString what = describeFocus(focused);
    if (!focused->isVisible()) return what + QStringLiteral(" is hidden");
    if (!focused->isEnabled()) return what + QStringLiteral(" is disabled");
    if ((focused->focusPolicy() & Qt::TabFocus) == 0) return what + QStringLiteral(" is no Tab stop");
    for (SheetBackdrop* backdrop : window.findChildren<SheetBackdrop*>()) {
        if (backdrop->isVisible() && !backdrop->isAncestorOf(focused))
            return what + QStringLiteral(" is under a sheet");
    }
    const QRect frame = frameIn(*focused, window);
    const QRect sight = sightIn(*focused, window);
    if (sight != frame) {
        return what + QStringLiteral(" shows only (%1, %2) %3 × %4 of (%5, %6) %7 × %8")
                          .arg(sight.x())
                          .arg(sight.y())
                          .arg(sight.width())
                          .arg(sight.height())
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height());
    }
    if (!mvdesign::mvHasKeyboardFocus(focused)) return what + QStringLiteral(" has focus the keyboard did not give");
    const QString ring = missingRing(window, focused);
    return ring.isEmpty() ? QString() : what + QLatin1Char(' ') + ring;
}

// Works a window by keyboard alone and checks the rule after every key,
// each failure naming the window's surface and the key.
class KeyboardWalk {
public:
    KeyboardWalk(QWidget& window, QString surface, std::function<void()> settle = settleFocus)
        : window_(window), surface_(std::move(surface)), settle_(std::move(settle)) {}

    // Presses `key` where the focus is (on the window when nothing has it),
    // lets the screens follow, and checks the rule; the focused control.
    QWidget* press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* from = QApplication::focusWidget();
        const QString before = describeFocus(from);
        QTest::keyClick(from != nullptr ? from : &window_, Qt::Key(key), modifiers);
        settle_();
        check(QStringLiteral("%1 on %2").arg(keyName(key, modifiers), before));
        return QApplication::focusWidget();
    }
    // The same, and the focus must then be on `expected`.
    QWidget* press(int key, const QWidget* expected) {
        QWidget* now = press(key);
        EXPECT_EQ(now, expected) << surface_.toStdString() << ": " << keyName(key, {}).toStdString()
                                 << " left the focus on " << describeFocus(now).toStdString() << ", not on "
                                 << describeFocus(expected).toStdString();
        return now;
    }
    // Checks the rule after a change that was no key (a scan that ends, a
    // save that returns), described by `after`.
    // A break is also grabbed, as "keyboard-rule-<surface>-<n>", to be
    // looked at.
    void check(const QString& after) {
        const QString broken = focusRuleBreak(window_);
        EXPECT_TRUE(broken.isEmpty()) << surface_.toStdString() << ", after " << after.toStdString() << ": "
                                      << broken.toStdString();
        if (broken.isEmpty()) return;
        QString name = QStringLiteral("keyboard-rule-%1-%2").arg(surface_).arg(++breaks_);
        for (QChar& each : name)
            if (!each.isLetterOrNumber() && each != u'-') each = u'_';
        mvdesign::testing::grab(window_, name);
    }

    // Tab from where the focus is until it comes round to a stop it has been
    // on, then Shift-Tab as many times back; the stops Tab reached, in order.
    std::vector<QWidget*> goRound() {
        std::vector<QWidget*> stops;
        for (int presses = 0; presses < 120 && breaks_ < maximumBreaks; ++presses) {
            QWidget* focused = press(Qt::Key_Tab);
            if (focused == nullptr || std::find(stops.begin(), stops.end(), focused) != stops.end()) break;
            stops.push_back(focused);
        }
        for (std::size_t back = 0; back < stops.size() && breaks_ < maximumBreaks; ++back)
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        return stops;
    }

    // Tab until the control `identifier` has the focus; it, or null.
    QWidget* tabTo(const QString& identifier) {
        for (int presses = 0; presses < 120; ++presses) {
            QWidget* focused = QApplication::focusWidget();
            if (focused != nullptr && focused->objectName() == identifier) return focused;
            press(Qt::Key_Tab);
        }
        ADD_FAILURE() << surface_.toStdString() << ": Tab never reached " << identifier.toStdString();
        return nullptr;
    }

    int breaks() const { return breaks_; }

private:
    // Past this many, a broken window would only repeat itself.
    static constexpr int maximumBreaks = 6;

    static QString keyName(int key, Qt::KeyboardModifiers modifiers) {
        switch (key) {
            case Qt::Key_Tab: return QStringLiteral("Tab");
            case Qt::Key_Backtab: return QStringLiteral("Shift-Tab");
            case Qt::Key_Space: return QStringLiteral("Space");
            case Qt::Key_Return: return QStringLiteral("Return");
            case Qt::Key_Escape: return QStringLiteral("Escape");
            default: return QKeySequence(int(modifiers) | key).toString();
        }
    }

    QWidget& window_;
    QString surface_;
    std::function<void()> settle_;
    int breaks_ = 0;
};

}  // namespace mvfeatures::testing
