// What every result table of the screens shares about moving through and
// scrolling its rows: the keys that move the current row, and the header
// that keeps its columns over the rows' columns while the rows scroll.
#pragma once

class QAbstractScrollArea;
class QKeyEvent;
class QWidget;

namespace mvfeatures {

// Up, Down, Home, End, Page Up and Page Down, alone or from the keypad:
// each table moves its current row with them, so the keyboard reaches every
// row of a list that is a single stop of the Tab chain.
bool movesCurrentRow(const QKeyEvent* event);

// Keeps room at the trailing end of `header` as wide as the vertical scroll
// bar of `rows` while that bar shows. The bar narrows the rows, not the
// header: without this the trailing columns of the rows end left of their
// captions once a list is long enough to scroll. `header` lays its cells
// out in its contents rectangle; both live as long as each other.
void reserveScrollBarWidth(QWidget* header, QAbstractScrollArea* rows);

}  // namespace mvfeatures
