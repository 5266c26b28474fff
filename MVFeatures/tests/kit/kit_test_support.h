// Helpers shared by the kit's tests: key presses with modifiers and
// repeats, a manual clock, and rows of plain text cells.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <chrono>

#include "MVCore/foundation/Date.h"

namespace mvfeatures::testing {

// One key press (and its release, unless it is an auto-repeat); whether the
// press was accepted by the widget or any parent.
inline bool sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {}, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QCoreApplication::sendEvent(widget, &press);
    if (!autoRepeat) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, false);
        QCoreApplication::sendEvent(widget, &release);
    }
    return press.isAccepted();
}

// A clock that moves only when told to.
struct ManualClock {
    mvcore::Date now = mvcore::Date{} + std::chrono::hours(24 * 365 * 50);
    void advance(double seconds) {
        now += std::chrono::duration_cast<mvcore::Date::duration>(std::chrono::duration<double>(seconds));
    }
    auto function() {
        return [this] { return now; };
    }
};

// A cell of a fixed size that draws its text, standing in for a screen's
// cell.
class TextCell : public QWidget {
public:
    TextCell(QString text, QSize size, QWidget* parent = nullptr) : QWidget(parent), text_(std::move(text)), size_(size) {}
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QColor(0x1D, 0x1D, 0x1F));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
    QSize size_;
};

}  // namespace mvfeatures::testing
