#include "MVFeatures/overview/OverviewWidgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures::detail {

using namespace mvdesign;

void discardWidget(QWidget* widget) {
    if (widget == nullptr) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

MVText* styledText(const QString& text, MVTextStyle style, MVColorToken color, bool wraps, QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->mvText(style).setColor(color);
    if (wraps) wrapping(*view);
    return view;
}

namespace {

// The page's surface, sized for the width the page shows. A scroll area
// measures a content with wrapping text at the content's own preferred
// width, narrower than the page: the text wraps more there, and the page
// would scroll with nothing below its content.
class PageSurface final : public ChromeBox {
public:
    explicit PageSurface(const QScrollArea& page) : page_(page) {}

    QSize sizeHint() const override { return atPageWidth(ChromeBox::sizeHint()); }
    QSize minimumSizeHint() const override { return atPageWidth(ChromeBox::minimumSizeHint()); }

private:
    QSize atPageWidth(QSize size) const {
        if (!hasHeightForWidth()) return size;
        const int width = std::max(size.width(), page_.viewport()->width());
        return {size.width(), heightForWidth(width)};
    }

    const QScrollArea& page_;
};

}  // namespace

ScreenPage::ScreenPage(QWidget* content, QWidget* parent, ContentHeight height) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // A scroll view, not a stop of the Tab chain: focused, it would show
    // nothing, and Tab goes on to the first control of the screen.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The surface colour lies under the whole page, scrolled or not.
    auto* surface = new PageSurface(*this);
    surface->setFill(MVColorToken::surface);
    auto* fill = new QVBoxLayout(surface);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    fill->addWidget(content);
    if (height == ContentHeight::own) fill->addStretch(1);
    setWidget(surface);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ScreenPage::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // A page is laid out while its screen is built, before it is shown and
    // its texts are measured in their fonts; shown with the scroll bar of
    // that first measure, it would be drawn twice, with the bar and then
    // without it. The bar is decided again now, before the first paint.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

bool ScreenPage::focusNextPrevChild(bool next) {
    // Qt hands the focus of a control it disables or hides on as a Tab
    // would, even while another window is active (a picker), and a scroll
    // area then scrolls to wherever it lands: far up the page once the rest
    // of a section is disabled too. That move is not the user's (the focus
    // ring takes it back), so the page stays where it was; a real Tab, from
    // a control still shown and enabled, scrolls to the next one as ever.
    const QWidget* current = window()->focusWidget();
    if (current != nullptr && (!current->isEnabled() || !current->isVisible()))
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}

ColumnBox::ColumnBox(QWidget* column, int maxWidth, bool centred, QMargins margins, QWidget* parent)
    : QWidget(parent), column_(column), maxWidth_(maxWidth), centred_(centred), margins_(margins) {
    column_->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect ColumnBox::columnRect(int width) const {
    const int available = std::max(0, width - margins_.left() - margins_.right());
    const int columnWidth = std::min(available, maxWidth_);
    const int x = margins_.left() + (centred_ ? (available - columnWidth) / 2 : 0);
    const int height =
        column_->hasHeightForWidth() ? column_->heightForWidth(columnWidth) : column_->sizeHint().height();
    return {x, margins_.top(), columnWidth, std::max(height, column_->minimumSizeHint().height())};
}

QSize ColumnBox::sizeHint() const {
    const int width = std::min(column_->sizeHint().width(), maxWidth_) + margins_.left() + margins_.right();
    return {width, heightForWidth(width)};
}

QSize ColumnBox::minimumSizeHint() const {
    return {margins_.left() + margins_.right(),
            heightForWidth(maxWidth_ + margins_.left() + margins_.right())};
}

int ColumnBox::heightForWidth(int width) const {
    return columnRect(width).height() + margins_.top() + margins_.bottom();
}

void ColumnBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    column_->setGeometry(columnRect(width()));
}

bool ColumnBox::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        column_->setGeometry(columnRect(width()));
    }
    return QWidget::event(event);
}

}  // namespace mvfeatures::detail
