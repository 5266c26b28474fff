// The small filled tag "Kept" that the duplicates screen shows on the row
// of a group's keeper copy, where the other copies offer "Keep This Copy".
// It has no action; assistive technology reads it as "Kept copy".
#pragma once

#include "MVFeatures/kit/KitChrome.h"

namespace mvfeatures {

class KeeperLabel : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int labelHeight = 22;

    explicit KeeperLabel(QWidget* parent = nullptr);
};

}  // namespace mvfeatures
