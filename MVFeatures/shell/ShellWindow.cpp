/*
 * Names the main window, restores its stored frame and keeps it from falling below a minimum size.
 * style installs the size policy; restoreFrame applies the stored frame and then leaves a saver
 * behind. Both helpers are event filters owned by the window and end with it. Stored frames
 * measure y upward from the bottom of the primary screen and Qt measures it downward, so
 * toPlacement and fromPlacement stand between the two.
 */
#include "MVFeatures/shell/ShellWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QToolBar>

#include <algorithm>
#include <cmath>

#include "MVCore/foundation/SettingsFile.h"

namespace mvfeatures {

namespace {

// Holds the autosave name last restored on the window, so that a repeated restoreFrame with that
// name returns early.
constexpr const char* autosaveProperty = "mvFrameAutosaveName";

// Saves the window's frame under its autosave name on every move and resize.
class FrameAutosaver final : public QObject {
public:
    FrameAutosaver(QWidget* window, QString name, QRect primary, std::shared_ptr<QSettings> defaults)
        : QObject(window), window_(window), key_(ShellWindow::autosaveKey(name)), primary_(primary),
          defaults_(std::move(defaults)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A settings file that does not read whole is left as it is: the
        // settings object would write back only what it could read.
        if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            mvcore::SettingsFile::readsWhole(defaults_->fileName())) {
            // geometry() leaves out the window's border, as does the setGeometry that restores it,
            // so both sides measure the same rectangle.
            defaults_->setValue(key_,
                                WindowPlacement::autosavedText(ShellWindow::toPlacement(window_->geometry(), primary_)));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    QString key_;
    QRect primary_;
    std::shared_ptr<QSettings> defaults_;
};

bool compositorPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

namespace ShellWindow {

QString autosaveKey(const QString& name) { return QStringLiteral("NSWindow Frame ") + name; }

// Flips the vertical axis about the primary screen's bottom edge. With a primary screen of 1920 by
// 1080 at 0,0, a window at 100,50 of 1200 by 800 gets y 1080 - 850 = 230; fromPlacement turns it
// back into 1080 - 230 - 800 = 50.
PlacementRect toPlacement(const QRect& rect, const QRect& primary) {
    const double base = primary.y() + primary.height();
    return {double(rect.x()), base - (rect.y() + rect.height()), double(rect.width()), double(rect.height())};
}

QRect fromPlacement(const PlacementRect& rect, const QRect& primary) {
    const double base = primary.y() + primary.height();
    const int width = int(std::lround(rect.width));
    const int height = int(std::lround(rect.height));
    return {int(std::lround(rect.x)), int(std::lround(base - rect.y - rect.height)), width, height};
}

// Can be called again: the toolbar and the size policy are looked up among the direct children and
// made only if absent. The central widget must be set beforehand to receive its accessible name.
void style(QMainWindow& window) {
    window.setObjectName(QString::fromLatin1(mainIdentifier));
    window.setWindowTitle(QStringLiteral("Morvane"));
    if (QWidget* content = window.centralWidget()) content->setAccessibleName(QStringLiteral("Morvane"));
    if (!window.findChild<QToolBar*>(QString::fromLatin1(toolbarIdentifier), Qt::FindDirectChildrenOnly)) {
        auto* toolbar = new QToolBar(&window);
        toolbar->setObjectName(QString::fromLatin1(toolbarIdentifier));
        toolbar->setMovable(false);
        toolbar->setFloatable(false);
        // Keeps the hidden toolbar out of the main window's context menu, which could otherwise
        // show it.
        toolbar->toggleViewAction()->setVisible(false);
        toolbar->setVisible(false);
        window.addToolBar(toolbar);
    }
    window.setMinimumSize(int(WindowPlacement::minimumWidth), int(WindowPlacement::minimumHeight));
    if (!window.findChild<ShellWindowMinimumPolicy*>(QString(), Qt::FindDirectChildrenOnly)) {
        new ShellWindowMinimumPolicy(&window);
    }
}

void restoreFrame(QMainWindow& window, std::shared_ptr<QSettings> defaults) {
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    const QRect primary = primaryScreen ? primaryScreen->geometry() : QRect();
    std::vector<QRect> visibleFrames;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        // The primary screen goes first, whatever its place in Qt's list, and that order carries
        // through to WindowPlacement::resolve.
        if (screen == primaryScreen) visibleFrames.insert(visibleFrames.begin(), screen->availableGeometry());
        else visibleFrames.push_back(screen->availableGeometry());
    }
    restoreFrame(window, QString::fromLatin1(frameAutosaveName), primary, visibleFrames, std::move(defaults));
}

void restoreFrame(QMainWindow& window, const QString& autosaveName, const QRect& primary,
                  const std::vector<QRect>& visibleFrames, std::shared_ptr<QSettings> defaults) {
    if (window.property(autosaveProperty).toString() == autosaveName) return;
    const QVariant stored = defaults->value(autosaveKey(autosaveName));
    // A stored value of another type counts as no stored frame.
    const std::optional<QString> text =
        stored.typeId() == QMetaType::QString ? std::optional(stored.toString()) : std::nullopt;
    std::vector<PlacementRect> screens;
    for (const QRect& frame : visibleFrames) screens.push_back(toPlacement(frame, primary));
    const QRect target = fromPlacement(
        WindowPlacement::resolve(WindowPlacement::parseAutosavedFrame(text), screens), primary);

    window.setProperty(autosaveProperty, autosaveName);
    // A Wayland client cannot choose its own position, so only the size is applied there.
    if (compositorPlacesWindows()) {
        if (window.size() != target.size()) window.resize(target.size());
    } else if (window.geometry() != target) {
        window.setGeometry(target);
    }
    // Comes last, so that this saver writes nothing before the stored frame has been read and
    // applied.
    new FrameAutosaver(&window, autosaveName, primary, std::move(defaults));
}

}  // namespace ShellWindow

ShellWindowMinimumPolicy::ShellWindowMinimumPolicy(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    enforceFrame();
}

bool ShellWindowMinimumPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) enforceFrame();
    return QObject::eventFilter(watched, event);
}

// Grows the window to the larger of its own minimum and the fixed one, each axis separately: with
// a minimum width of 1100, a width of 900 becomes 1100 while a sufficient height stays.
void ShellWindowMinimumPolicy::enforceFrame() {
    if (enforcing_ || !window_) return;
    const int minimumWidth = std::max(window_->minimumWidth(), int(WindowPlacement::minimumWidth));
    const int minimumHeight = std::max(window_->minimumHeight(), int(WindowPlacement::minimumHeight));
    const QSize size = window_->size();
    const QSize wanted(std::max(size.width(), minimumWidth), std::max(size.height(), minimumHeight));
    if (wanted == size) return;
    // The resize can send a Resize event straight back to eventFilter; the flag stops that nested
    // call.
    enforcing_ = true;
    // Qt keeps the top-left corner where it is on a resize.
    window_->resize(wanted);
    enforcing_ = false;
}

}  // namespace mvfeatures
