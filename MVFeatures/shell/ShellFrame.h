// The outer layout of everything the main window shows: a content column at
// most 1440 pixels wide, centred on the surface colour; in it a sidebar and
// the main area side by side (or the main area alone) and an overlay layer
// over both. Everything inside the column reads `mvCompactWidth`, which the
// frame alone writes; a widget outside it reads false.
//
// The frame recomputes its layout from its own size on every resize; the
// sidebar builder is called again with the sidebar's width whenever that
// width changes, and the overlays are told the width too.
#pragma once

#include <QWidget>

#include <functional>

namespace mvfeatures {

class ShellFrame final : public QWidget {
    Q_OBJECT

public:
    // Builds the sidebar for a width; the frame owns what it returns and
    // replaces it when the width changes.
    using SidebarBuilder = std::function<QWidget*(qreal width, QWidget* parent)>;
    // Builds the overlay layer once; it is told the sidebar width on every
    // layout pass through `sidebarWidthChanged`.
    using Builder = std::function<QWidget*(QWidget* parent)>;

    ShellFrame(bool showsSidebar, SidebarBuilder sidebar, const Builder& main, const Builder& overlays,
               QWidget* parent = nullptr);

    bool showsSidebar() const { return showsSidebar_; }
    // The values of the last layout pass.
    qreal contentWidth() const { return contentWidth_; }
    bool isCompact() const { return compact_; }
    qreal sidebarWidth() const { return sidebarWidth_; }

    // The centred column that holds the sidebar, the main area and the
    // overlays.
    QWidget* column() const { return column_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* main() const { return main_; }
    QWidget* overlays() const { return overlays_; }

    // Builds the sidebar anew for the current width.
    void rebuildSidebar();

signals:
    void sidebarWidthChanged(qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    bool showsSidebar_;
    SidebarBuilder buildSidebar_;
    QWidget* column_;
    QWidget* sidebar_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* overlays_ = nullptr;
    qreal contentWidth_ = 0;
    bool compact_ = false;
    qreal sidebarWidth_ = 0;
};

}  // namespace mvfeatures
