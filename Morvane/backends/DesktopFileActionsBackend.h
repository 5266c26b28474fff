// The desktop's side of the core's file actions: reveal through the file
// manager's `org.freedesktop.FileManager1` interface on the session bus
// (falling back to opening the items' folders when no file manager answers),
// open a folder with the desktop's handler, preview in a window of our own,
// and copy text to the clipboard. Everything runs on the main thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <functional>

#include "MVCore/foundation/FileActions.h"

namespace morvane {

class PreviewWindow;

class DesktopFileActionsBackend final : public QObject, public mvcore::FileActionsBackend {
    Q_OBJECT

public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // `bus` is where the file manager is asked (the session bus); `openUrl`
    // opens a folder with the desktop's handler (QDesktopServices).
    explicit DesktopFileActionsBackend(QDBusConnection bus = QDBusConnection::sessionBus(),
                                       UrlOpener openUrl = nullptr);
    ~DesktopFileActionsBackend() override;

    void reveal(const QList<QUrl>& items) override;
    QCoro::Task<bool> openFolderInFinder(QUrl folder) override;
    bool preview(const QUrl& item) override;
    bool copy(const QString& text) override;

    // The window of the last preview, if it is still open.
    PreviewWindow* previewWindow() const { return previewWindow_; }

signals:
    // A reveal has been handed on: to the file manager, or, when none
    // answered, to the desktop's handler as the items' folders.
    void revealHandled(bool byFileManager);

private:
    void openFolders(const QList<QUrl>& items);

    QDBusConnection bus_;
    UrlOpener openUrl_;
    QPointer<PreviewWindow> previewWindow_;
};

}  // namespace morvane
