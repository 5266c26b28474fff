#include "MVFeatures/kit/TableScrolling.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

namespace mvfeatures {

bool movesCurrentRow(const QKeyEvent* event) {
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return true;
        default: return false;
    }
}

namespace {

// Follows the bar: it shows, hides and takes its width as the rows change
// and as the list is laid out.
class ScrollBarReserve final : public QObject {
public:
    ScrollBarReserve(QWidget* header, QAbstractScrollArea* rows)
        : QObject(header), header_(header), rows_(rows), bar_(rows->verticalScrollBar()) {
        bar_->installEventFilter(this);
        // The rows narrow when the bar comes and widen when it goes; a list
        // off screen meanwhile tells its rows' area when it shows again.
        rows->viewport()->installEventFilter(this);
        follow();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Resize:
            case QEvent::StyleChange: follow(); break;
            default: break;
        }
        return false;
    }

private:
    void follow() {
        if (!header_ || !rows_ || !bar_) return;
        // Whether the list shows it, whether or not the list itself is on
        // screen yet; as wide as the list makes it (its hint, also before
        // the list is first laid out).
        const int reserved = bar_->isVisibleTo(rows_) ? bar_->sizeHint().width() : 0;
        QMargins margins = header_->contentsMargins();
        if (margins.right() == reserved) return;
        margins.setRight(reserved);
        header_->setContentsMargins(margins);
    }

    QPointer<QWidget> header_;
    QPointer<QAbstractScrollArea> rows_;
    QPointer<QScrollBar> bar_;
};

}  // namespace

void reserveScrollBarWidth(QWidget* header, QAbstractScrollArea* rows) {
    new ScrollBarReserve(header, rows);
}

}  // namespace mvfeatures
