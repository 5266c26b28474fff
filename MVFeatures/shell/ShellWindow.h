// The main window's look and rules once it exists: its identifiers, one
// hidden toolbar, a minimum of 1100 × 760 that holds even when someone lowers
// the window's own minimum, and the placement saved under
// "NSWindow Frame MorvaneMainWindow" in the settings file, restored on the
// screens present now and saved again on every move and resize.
#pragma once

#include <QObject>
#include <QRect>

#include <memory>
#include <vector>

#include "MVFeatures/shell/WindowPlacement.h"

class QMainWindow;
class QSettings;

namespace mvfeatures {

namespace ShellWindow {

inline constexpr const char* mainIdentifier = "mv-main-window";
inline constexpr const char* frameAutosaveName = "MorvaneMainWindow";
inline constexpr const char* toolbarIdentifier = "mv-main-toolbar";

// The settings key of a saved frame: "NSWindow Frame " and the name.
QString autosaveKey(const QString& name);

// Identifier, title and accessible name, the hidden toolbar, the minimum
// content size and the minimum policy. Idempotent: a second call adds no
// toolbar and no policy.
void style(QMainWindow& window);

// Restores the saved frame onto the screens present now (the primary one
// first) and from then on saves it on every move and resize. Once per window:
// a window already saving under the name is left alone. Where the compositor
// places windows itself only the size is applied.
void restoreFrame(QMainWindow& window, std::shared_ptr<QSettings> defaults);
// The same over given screens: `primary` is the primary screen's geometry,
// which fixes the bottom-left origin the saved frame is measured from, and
// `visibleFrames` the available geometry of each screen, primary first; all
// in Qt's global coordinates.
void restoreFrame(QMainWindow& window, const QString& autosaveName, const QRect& primary,
                  const std::vector<QRect>& visibleFrames, std::shared_ptr<QSettings> defaults);

// Between Qt's coordinates (y growing downwards) and the saved frame's
// (origin at the primary screen's bottom left, y growing upwards).
PlacementRect toPlacement(const QRect& rect, const QRect& primary);
QRect fromPlacement(const PlacementRect& rect, const QRect& primary);

}  // namespace ShellWindow

// Keeps the window at least 1100 × 760, or its own minimum when that is
// larger: a resize below it snaps back with the top-left corner kept. Lives
// as long as the window (it is the window's child).
class ShellWindowMinimumPolicy final : public QObject {
    Q_OBJECT

public:
    explicit ShellWindowMinimumPolicy(QWidget* window);
    void enforceFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool enforcing_ = false;
};

}  // namespace mvfeatures
