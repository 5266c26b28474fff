// The main window's menus: "Morvane" with "Settings…" (Ctrl+,) and
// "Quit Morvane" (Ctrl+Q), and "Go" with one item per sidebar section on
// Ctrl+1 to Ctrl+9. Every command only calls the shell view model, which
// owns the routing rules; the items follow its enabling rules, so they are
// inert while onboarding runs or a sheet is open.
#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace mvcore {
class LiveShellViewModel;
}

namespace mvfeatures {

class LiveMorvaneCommands final : public QObject {
    Q_OBJECT

public:
    // Adds the menus to `menuBar`; `quit` asks the application to quit.
    // The view model outlives the commands.
    LiveMorvaneCommands(mvcore::LiveShellViewModel& shell, std::function<void()> quit, QMenuBar& menuBar,
                        QObject* parent = nullptr);

    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    const std::vector<QAction*>& goActions() const { return go_; }

    // Enables the items as the view model stands now.
    void refresh();

    // A title as a menu item's text (`commandMenuText`).
    static QString menuText(const QString& title);

private:
    mvcore::LiveShellViewModel& shell_;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    std::vector<QAction*> go_;
};

}  // namespace mvfeatures
