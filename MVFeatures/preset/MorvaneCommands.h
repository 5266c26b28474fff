// The preset interface's menus: "Settings…" on Ctrl+, and the "Go" menu's
// nine sections on Ctrl+1 to Ctrl+9, each leading the preset store to a
// route. Every item is enabled exactly while the store allows shortcuts:
// never on the first-run pages or under a sheet, always beside the drawn
// open panel. The menus are the live interface's, built by the same code.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVDesignSystem/tokens/MVIcon.h"

class QAction;
class QMenuBar;

namespace mvcore::preset {
class AppStore;
}

namespace mvfeatures::preset {

// One entry of the Go menu; the menu shows the title only, the icon
// travels with the entry.
struct SidebarSection {
    mvcore::Route route = mvcore::Route::overview;
    QString title{};
    mvdesign::MVIcon icon = mvdesign::MVIcon::donut_small;

    // The nine entries in menu order: Overview to Old Files.
    static const std::vector<SidebarSection>& all();
    // The icon of a name; `donut_small` for a name that is no icon.
    static mvdesign::MVIcon iconNamed(const QString& name);

    bool operator==(const SidebarSection&) const = default;
};

class MorvaneCommands final : public QObject {
    Q_OBJECT

public:
    // Adds the menus to `menuBar`; they do nothing once the store is gone.
    MorvaneCommands(mvcore::preset::AppStore& store, QMenuBar& menuBar, QObject* parent = nullptr);

    QAction* settingsAction() const { return settings_; }
    const std::vector<QAction*>& goActions() const { return go_; }

    // Enables the items as the store stands now.
    void refresh();

private:
    QPointer<mvcore::preset::AppStore> store_;
    QAction* settings_ = nullptr;
    std::vector<QAction*> go_;
};

}  // namespace mvfeatures::preset
