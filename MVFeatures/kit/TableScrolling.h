// What every result table of the screens shares about moving through its
// rows: the keys that move the current row.
#pragma once

class QKeyEvent;

namespace mvfeatures {

// Up, Down, Home, End, Page Up and Page Down, alone or from the keypad:
// each table moves its current row with them, so the keyboard reaches every
// row of a list that is a single stop of the Tab chain.
bool movesCurrentRow(const QKeyEvent* event);

}  // namespace mvfeatures
