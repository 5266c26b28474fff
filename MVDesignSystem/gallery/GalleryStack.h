// The gallery's building blocks of layout: stacks (box layouts without
// margins and with the given gap between items, as the pages nest many of
// them) and paragraphs that wrap.
#pragma once

#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVText.h"

namespace mvdesign::gallery {

template <class Layout>
Layout* stack(QWidget* widget, int spacing, int margin = 0) {
    auto* layout = new Layout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// The text wraps and takes the height its width needs. A text keeps a
// fixed height by default, which a box layout would hold to one line.
inline MVText* wrapping(MVText* text) {
    text->setWraps(true);
    QSizePolicy policy = text->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Preferred);
    text->setSizePolicy(policy);
    return text;
}

}  // namespace mvdesign::gallery
