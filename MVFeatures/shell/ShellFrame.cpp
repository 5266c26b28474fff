/*
 * Lays out a centred column with a sidebar, a main area and an overlay layer by setting geometry
 * by hand. The constructor builds the main area and the overlays once; layOut then runs there and
 * on each resize, derives the widths, rebuilds the sidebar if its width changed and places the
 * children. The overlays must stay topmost, so they are raised again after a sidebar is built.
 */
#include "MVFeatures/shell/ShellFrame.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/shell/ShellLayout.h"

namespace mvfeatures {

namespace {

// The main area's own surface, under its content.
class MainArea final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), mvdesign::MVColor::surface().resolve(this));
    }
};

}  // namespace

ShellFrame::ShellFrame(bool showsSidebar, SidebarBuilder sidebar, const Builder& main, const Builder& overlays,
                       QWidget* parent)
    : QWidget(parent), showsSidebar_(showsSidebar), buildSidebar_(std::move(sidebar)), column_(new QWidget(this)) {
    if (showsSidebar_) {
        auto* area = new MainArea(column_);
        main_ = area;
        QWidget* content = main(area);
        auto* layout = new QVBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
    } else {
        main_ = main(column_);
    }
    overlays_ = overlays(column_);
    overlays_->raise();
    layOut();
}

void ShellFrame::rebuildSidebar() {
    if (!showsSidebar_ || !buildSidebar_) return;
    QWidget* previous = std::exchange(sidebar_, buildSidebar_(sidebarWidth_, column_));
    // Deleted from the event loop, so a rebuild started by a control inside the old sidebar can
    // finish first; hidden now so that the two do not show together.
    if (previous != nullptr) previous->deleteLater();
    if (previous != nullptr) previous->hide();
    sidebar_->setGeometry(0, 0, int(std::lround(sidebarWidth_)), column_->height());
    sidebar_->show();
    overlays_->raise();
}

void ShellFrame::layOut() {
    const qreal offered = width();
    const qreal content = ShellLayout::contentWidth(offered);
    const bool compact = ShellLayout::isCompact(content);
    const qreal sidebar = ShellLayout::sidebarWidth(compact);
    // Must be compared before sidebarWidth_ is overwritten below. A frame without a sidebar counts
    // as changed on each pass, so it emits the signal each time.
    const bool widthChanged = sidebar != sidebarWidth_ || sidebar_ == nullptr;
    contentWidth_ = content;
    sidebarWidth_ = sidebar;
    // compact_ starts false, so the property check makes the first pass write the value even when
    // the content is not compact.
    if (compact != compact_ || !column_->property(mvdesign::mvCompactWidth.name()).isValid()) {
        compact_ = compact;
        mvdesign::mvCompactWidth.set(column_, compact);
    }

    const int columnWidth = int(std::lround(content));
    // In a window 1500 wide the column is 1440 at x 30, with a sidebar of 232 and a main area of
    // 1208.
    column_->setGeometry((width() - columnWidth) / 2, 0, columnWidth, height());
    if (showsSidebar_ && widthChanged) rebuildSidebar();
    const int sidebarPixels = showsSidebar_ ? int(std::lround(sidebar)) : 0;
    if (sidebar_ != nullptr) sidebar_->setGeometry(0, 0, sidebarPixels, height());
    main_->setGeometry(sidebarPixels, 0, columnWidth - sidebarPixels, height());
    overlays_->setGeometry(0, 0, columnWidth, height());
    if (widthChanged) emit sidebarWidthChanged(sidebar);
}

void ShellFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::surface().resolve(this));
}

void ShellFrame::resizeEvent(QResizeEvent*) { layOut(); }

}  // namespace mvfeatures
