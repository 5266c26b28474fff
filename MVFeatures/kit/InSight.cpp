#include "MVFeatures/kit/InSight.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QScrollArea>

#include <utility>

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
        // The innermost page first, then each page around it.
        for (QWidget* up = held->parentWidget(); up != nullptr; up = up->parentWidget()) {
            auto* page = qobject_cast<QScrollArea*>(up);
            if (page == nullptr || page->widget() == nullptr || !page->widget()->isAncestorOf(held)) continue;
            page->ensureWidgetVisible(held, 0, sightMargin);
        }
    });
}

QCoro::Task<> mvThenBringIntoSight(QCoro::Task<> choice, QPointer<QWidget> answer) {
    co_await std::move(choice);
    // The screens show the answer on their next render, after this.
    if (!answer.isNull()) mvBringIntoSight(answer);
}

}  // namespace mvfeatures
