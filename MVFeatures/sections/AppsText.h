// Text helpers of the apps screen. Paths of applications and their data
// often run long without a space, and a text view only wraps where it may
// break a line: `breakAll` gives it a chance between any two characters.
#pragma once

#include <QtCore/QString>

namespace mvfeatures::AppsText {

// The text with a zero-width space (U+200B) between every two neighbouring
// characters; a character is a grapheme cluster, so an emoji or a letter
// with its combining marks stays whole. It draws like the input. The empty
// text and a one-character text come back unchanged.
QString breakAll(const QString& text);

}  // namespace mvfeatures::AppsText
