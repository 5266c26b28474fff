// The row and header chrome every list and table of the screens shares:
// `D2Row` (one selectable row with hover, current-row and keyboard-cursor
// states), `D2TableHeader` (the strip above a table), `D2HeaderLabel` (a
// plain column caption) and `D2SortHeader` (a clickable, keyboard-operable
// caption showing the sort direction). The caller gives every metric; the
// only state of their own is a row's hover flag. None sets an
// accessibility identifier: the screens do.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {
class MVHoverTracker;
}

namespace mvfeatures {

class D2Row : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString navID READ navID)

public:
    // The cursor ring's stroke, inside the row's edge.
    static constexpr qreal ringWidth = 2;
    // Spacing between the cells.
    static constexpr int cellSpacing = 10;

    // `content` are the cells, left to right. Without `isCursor` the
    // keyboard cursor follows `isCurrent`.
    D2Row(bool isCurrent, qreal minHeight, mvdesign::MVAdaptiveStyle background, qreal leading, qreal trailing,
          qreal verticalPadding, std::function<void()> onSelect, std::optional<bool> isCursor, QString navID,
          const QList<QWidget*>& content, QWidget* parent = nullptr);

    bool isCurrent() const { return isCurrent_; }
    void setCurrent(bool isCurrent);
    std::optional<bool> isCursor() const { return isCursor_; }
    void setIsCursor(std::optional<bool> isCursor);
    QString navID() const { return navID_; }
    bool hovering() const;
    // Whether the cursor ring shows now: the list has focus and the cursor
    // stands here.
    bool ringShown() const;
    // The fill behind the cells: current over hover over the resting one.
    mvdesign::MVAdaptiveStyle fill() const;
    // Draws the whole row, its fill, cells and separator, at `opacity`; the
    // cursor ring laid over it stays opaque, so a faded row still shows
    // where the keys go.
    void setRowOpacity(qreal opacity);
    qreal rowOpacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Overlay;

    bool isCurrent_;
    qreal minHeight_;
    mvdesign::MVAdaptiveStyle background_;
    std::function<void()> onSelect_;
    std::optional<bool> isCursor_;
    QString navID_;
    mvdesign::MVHoverTracker* hover_;
    Overlay* overlay_;
    qreal opacity_ = 1;
};

// The strip above a table: 28 high plus the separator line below it, on
// the surface colour.
class D2TableHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentHeight = 28;

    D2TableHeader(qreal leading, qreal trailing, qreal spacing, const QList<QWidget*>& content,
                  QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A column caption that sorts nothing: 11-pixel semibold secondary text on
// one line, read as a heading.
class D2HeaderLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int fontSize = 11;

    D2HeaderLabel(QString text, bool trailingAligned, QWidget* parent = nullptr);

    QString text() const { return text_; }
    bool trailingAligned() const { return trailingAligned_; }
    // The width `text` takes as a caption, uncut.
    static int naturalWidth(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool trailingAligned_;
};

// A column caption that sorts: the label and, for the active column, an
// arrow pointing down for descending and up for ascending. A click, Space
// or Return runs the action. With `reservesArrowSpace` the arrow's room is
// kept while inactive, so captions do not move when the sort moves;
// otherwise the arrow overlaps the free side of the caption. It has no
// pressed or hover look of its own; focus given by the keyboard shows the
// design system's focus ring around the caption.
class D2SortHeader : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int arrowSize = 14;
    static constexpr int arrowSpacing = 2;
    static constexpr qreal focusRingRadius = 4;

    D2SortHeader(QString label, bool active, bool descending, bool trailingAligned, bool reservesArrowSpace,
                 qreal fontSize, std::function<void()> action, QWidget* parent = nullptr);

    QString label() const { return text(); }
    bool active() const { return active_; }
    bool descending() const { return descending_; }
    bool trailingAligned() const { return trailingAligned_; }
    bool reservesArrowSpace() const { return reservesArrowSpace_; }
    void setSort(bool active, bool descending);
    // "ascending" or "descending" for the active column, else "Not sorted";
    // or what the caller set in their place.
    QString accessibleValue() const;
    // A value read in place of the direction word, for a table that words
    // its sort itself; none gives the direction word back.
    void setAccessibleValue(std::optional<QString> value);
    // The arrow drawn: down for descending, up for ascending; none while
    // inactive.
    std::optional<mvdesign::MVIcon> arrow() const;
    // Where the arrow is drawn (also while inactive with reserved room).
    QRectF arrowFrame() const;
    // Runs the action, as a click does.
    void activate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QFont captionFont() const;
    int textWidth() const;

    bool active_;
    bool descending_;
    bool trailingAligned_;
    bool reservesArrowSpace_;
    qreal fontSize_;
    std::function<void()> action_;
    std::optional<QString> accessibleValue_;
};

}  // namespace mvfeatures
