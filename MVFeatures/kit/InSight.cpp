#include "MVFeatures/kit/InSight.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <utility>

#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/SheetFocusMemory.h"

namespace mvfeatures {

namespace {

// Room left between the line and the edge of the view it was brought to.
constexpr int sightMargin = 8;

}  // namespace

void mvBringIntoSight(QWidget* widget) {
    if (widget == nullptr) return;
    const QPointer<QWidget> held(widget);
    afterScreensSettle(widget, [held] {
        // Where the line stands once its page has been laid out again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (held.isNull() || !held->isVisible()) return;
        mvScrollIntoView(held, 0, sightMargin);
    });
}

QCoro::Task<> mvThenBringIntoSight(QCoro::Task<> choice, QPointer<QWidget> answer) {
    co_await std::move(choice);
    // The screens show the answer on their next render, after this.
    if (!answer.isNull()) mvBringIntoSight(answer);
}

}  // namespace mvfeatures
