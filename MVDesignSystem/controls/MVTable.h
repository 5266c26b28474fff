// The blocks of the item lists: a table row that gives the caller's cells a
// fixed height, striping, hover, selection, keyboard-focus and disabled
// looks and accessibility actions; the header strip of column titles; and
// the rounded, bordered container that stacks them.
//
// A row selects, navigates and reacts to nothing by itself: the screen
// decides its state and whether its keyboard cursor is on it, and attaches
// its own gestures to the whole row. The row only tracks the pointer over
// it for its hover look. Its drawing is one routine over a rectangle and a
// look, so that an item view's delegate paints long lists the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVInteraction.h"

class QBoxLayout;
class QPainter;

namespace mvdesign {

class MVHoverTracker;
class MVTopLayer;

enum class MVRowState : std::uint8_t {
    normal,
    selected,
    disabled,
};

// A named action assistive technology offers on a row; `perform` runs on
// the main thread.
struct MVRowAction {
    QString name;
    std::function<void()> perform;
};

// Fills a row's or a header's cell layout, once, when it is built.
using MVCellBuilder = std::function<void(QBoxLayout* cells)>;

// What a row draws: its state and stripe, and the hover and focus looks
// after the drawn-state rule.
struct MVTableRowLook {
    MVRowState state = MVRowState::normal;
    bool isAlternate = false;
    bool hover = false;
    bool focus = false;

    bool operator==(const MVTableRowLook&) const = default;
};

class MVTableRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int focusBorderWidth = 2;
    static constexpr int selectionBarWidth = 3;

    MVTableRow(MVRowState state, bool isAlternate, bool isFocused, qreal horizontalPadding,
               std::vector<MVRowAction> accessibilityActions, const MVCellBuilder& content, QWidget* parent = nullptr);

    MVRowState state() const { return state_; }
    void setState(MVRowState state);
    bool isAlternate() const { return isAlternate_; }
    void setAlternate(bool isAlternate);
    bool isFocused() const { return isFocused_; }
    void setFocused(bool isFocused);
    const std::vector<MVRowAction>& accessibilityActions() const { return actions_; }

    // The look after the drawn-state rule: hover only on a normal row
    // unless forced; focus from `isFocused` unless forced; never pressed.
    static MVTableRowLook look(MVRowState state, bool isAlternate, bool isFocused, bool hovering,
                               std::optional<MVInteraction> forced);
    MVTableRowLook look() const;
    // The foreground of the cells that set none: `text3` when disabled.
    static MVColorToken foreground(MVRowState state);

    // The row in `bounds` as `drawing` resolves colours and settings: the
    // background under the cells, then the focus border and selection bar
    // over them. `paint` draws both, for a delegate that draws its cells
    // between them.
    // The fill `paintBackground` paints.
    static QColor backgroundColor(const MVTableRowLook& look, const QWidget* drawing);
    static void paintBackground(QPainter& painter, const QRectF& bounds, const MVTableRowLook& look,
                                const QWidget* drawing);
    static void paintOverlay(QPainter& painter, const QRectF& bounds, const MVTableRowLook& look,
                             const QWidget* drawing);
    static void paint(QPainter& painter, const QRectF& bounds, const MVTableRowLook& look, const QWidget* drawing);

    // The texts of the cells in order, each cell read as its accessibility
    // element (or, for a plain widget, the elements inside it).
    QStringList cellTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    MVRowState state_;
    bool isAlternate_;
    bool isFocused_;
    std::vector<MVRowAction> actions_;
    MVHoverTracker* hover_;
    MVTopLayer* overlay_;
};

// The strip of column titles over a list: 26 high, titles in the 12-pixel
// semibold system font in `text2`, on the toolbar colour with a hairline
// along its bottom. Reads as a heading.
class MVTableHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 10;
    static constexpr int titleSize = 12;

    explicit MVTableHeader(const MVCellBuilder& content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Stacks a header and rows without gaps, clipped to a rounded rectangle of
// radius 8 and framed by a 1-pixel `sep` border over the content.
class MVListContainer : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal borderWidth = 1;

    explicit MVListContainer(const MVCellBuilder& content, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace mvdesign
