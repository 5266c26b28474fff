// The widths of the platform's pop-ups and text fields that the screens
// give a fixed width. Those widths were chosen for another platform's font;
// with the font drawn here a label or a value can need more, and a pop-up
// would cut its label or a field its number. So a screen's width is the
// least such a control takes: it grows to what the control's longest text
// needs at its own font and style. The Old Files filter form sizes every
// pop-up and field of fixed width through these.
#pragma once

#include <QtCore/QStringList>

class QComboBox;
class QLineEdit;

namespace mvfeatures {

// The width at which the pop-up's face shows each of `labels` whole, at the
// pop-up's font and style.
int popUpWidthFor(const QComboBox& popUp, const QStringList& labels);

// The width at which the one-line field shows each of `texts` whole (a
// value, or the placeholder of an empty field), at its font and style.
int fieldWidthFor(const QLineEdit& field, const QStringList& texts);

// Fixes the pop-up's width to `width`, or to what the longest of `labels`
// needs where that is more. Without labels, its items are measured: give
// every label it may show where its items change.
void fitPopUpWidth(QComboBox* popUp, int width, const QStringList& labels = {});

// Fixes the field's width to `width`, or to what the longest of `texts`
// needs where that is more.
void fitFieldWidth(QLineEdit* field, int width, const QStringList& texts);

}  // namespace mvfeatures
