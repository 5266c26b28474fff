// The preset interface's sidebar: the shared sidebar column over the preset
// store. The items, their badges and tips and the disk block come from the
// preset shell model rebuilt on every change of the store; the Settings item
// is always shown and enabled, its tip names its shortcut. Choosing an item
// sends the store to its route. It holds no state: a change of the items'
// states is taken in place (hover and focus stay), other changes build the
// column anew.
#pragma once

#include <QWidget>

#include "MVFeatures/shell/SidebarChrome.h"

namespace mvcore::preset {
struct AppState;
class AppStore;
}  // namespace mvcore::preset

namespace mvfeatures::preset {

class Sidebar final : public QWidget {
    Q_OBJECT

public:
    // The volume the disk block names.
    static QString volumeName() { return QStringLiteral("Macintosh HD"); }

    // What the column shows for a state at a width.
    static SidebarChrome::Fields fields(const mvcore::preset::AppState& state, qreal width);

    Sidebar(mvcore::preset::AppStore& store, qreal width, QWidget* parent = nullptr);

    SidebarChrome* chrome() const { return chrome_; }

private:
    void render(const SidebarChrome::Fields& fields);

    mvcore::preset::AppStore& store_;
    SidebarChrome* chrome_ = nullptr;
};

}  // namespace mvfeatures::preset
