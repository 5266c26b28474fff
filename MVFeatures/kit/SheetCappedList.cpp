#include "MVFeatures/kit/SheetCappedList.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"

namespace mvfeatures {

using namespace mvdesign;

SheetCappedList::SheetCappedList(int count, qreal maxHeight, qreal radius,
                                 const std::optional<MVPaletteColor>& background,
                                 const std::function<QWidget*(int)>& row, QWidget* parent)
    : QWidget(parent), maxHeight_(maxHeight), radius_(radius), background_(background) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // It only scrolls the rows; it is no Tab stop of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);

    rows_ = new QWidget;
    rows_->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(rows_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (int index = 0; index < std::max(0, count); ++index) {
        // Hairlines only between rows.
        if (index > 0) {
            stack->addWidget(new MVSeparator(false, false, rows_));
            ++separators_;
        }
        if (QWidget* built = row ? row(index) : nullptr) stack->addWidget(built);
    }
    scroll_->setWidget(rows_);
    // The scroll area fills what it holds; the list's own fill shows here.
    rows_->setAutoFillBackground(false);
    rows_->installEventFilter(this);
}

int SheetCappedList::rowsHeight(int width) const {
    QLayout* stack = rows_->layout();
    if (stack->hasHeightForWidth()) return stack->totalHeightForWidth(std::max(0, width));
    return stack->totalSizeHint().height();
}

int SheetCappedList::heightForWidth(int width) const {
    const int rows = rowsHeight(width - 2);
    return int(std::min<qreal>(maxHeight_, rows)) + 2;
}

QSize SheetCappedList::sizeHint() const {
    // Its height at the width it has once laid out, else at its rows' own
    // width: a layout holds the list to this height (its vertical policy is
    // Fixed), and rows whose names wrap are taller in a narrower list than
    // at their own one-line width.
    const int natural = rows_->layout()->totalSizeHint().width() + 2;
    return {natural, heightForWidth(width() > 0 ? width() : natural)};
}

QSize SheetCappedList::minimumSizeHint() const { return {2, 2}; }

void SheetCappedList::followRows() {
    const bool overflows = maxHeight_ + tolerance < rowsHeight(width() - 2);
    if (overflows != overflows_) {
        overflows_ = overflows;
        scroll_->setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
}

void SheetCappedList::resizeEvent(QResizeEvent* event) {
    scroll_->setGeometry(rect().adjusted(1, 1, -1, -1));
    // At another width the rows wrap into other heights: the height it
    // asks for follows.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
    // Rows poking into the corners are cut to the box's rounding.
    if (radius_ > 1) {
        const QPainterPath corners = MVShape::roundedRectangle(radius_ - 1).path(QRectF(scroll_->rect()));
        scroll_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    } else {
        scroll_->clearMask();
    }
    followRows();
    QWidget::resizeEvent(event);
}

bool SheetCappedList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rows_ && event->type() == QEvent::LayoutRequest) {
        // Rows added, grown or rewrapped: the box and the scrolling follow.
        updateGeometry();
        followRows();
    }
    // Scrolling is off while everything fits.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel && !overflows_) return true;
    return QWidget::eventFilter(watched, event);
}

void SheetCappedList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(radius_);
    if (background_) painter.fillPath(shape.path(bounds), background_->resolve(this));
    MVBorder{shape, MVColorToken::sep, 1}.paint(painter, bounds, this);
}

}  // namespace mvfeatures
