// The centred block the state views share: an optional top view, a title,
// an explanation that wraps, an optional primary button 6 points further
// down; at most 380 wide, padded by 32, centred in whatever it is given.
#pragma once

#include <functional>
#include <optional>

#include <QtWidgets/QWidget>

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures::detail {

struct StateBlockParts {
    QWidget* column = nullptr;
    mvdesign::MVText* title = nullptr;
    mvdesign::MVText* text = nullptr;
    mvdesign::MVButton* button = nullptr;
};

// Builds the block into `host` (which gets the layout); `top` may be null.
StateBlockParts buildStateBlock(QWidget* host, QWidget* top, const QString& title, const QString& text,
                                const std::optional<QString>& button, std::function<void()> action);

}  // namespace mvfeatures::detail
