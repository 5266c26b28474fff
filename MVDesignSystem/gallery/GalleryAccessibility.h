// What assistive technology reads of the gallery: its titles are headings,
// and a token row or a map item is one element read as its parts together.
// Marked widgets are answered by the gallery's own accessible-interface
// factory; everything else keeps the design system's interfaces.
#pragma once

#include <QtCore/QStringList>

class QWidget;

namespace mvdesign::gallery {

// The text is a heading.
void markHeading(QWidget* text);
// The widget is one element read as the texts and labels inside it.
void markCombined(QWidget* widget);
// What a combined element reads: the accessible names and the texts of the
// widgets inside it, in child order, depth first.
QStringList combinedTexts(const QWidget* widget);

}  // namespace mvdesign::gallery
