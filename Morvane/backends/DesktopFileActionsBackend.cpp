#include "Morvane/backends/DesktopFileActionsBackend.h"

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

#include "Morvane/backends/PreviewWindow.h"

namespace morvane {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString fileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");
// A file manager that has not answered by then is taken as absent.
constexpr int fileManagerTimeoutMs = 5000;

}  // namespace

DesktopFileActionsBackend::DesktopFileActionsBackend(QDBusConnection bus, UrlOpener openUrl)
    : bus_(std::move(bus)),
      openUrl_(openUrl ? std::move(openUrl) : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })) {}

DesktopFileActionsBackend::~DesktopFileActionsBackend() {
    delete previewWindow_.data();
}

void DesktopFileActionsBackend::reveal(const QList<QUrl>& items) {
    if (items.isEmpty()) return;
    if (!bus_.isConnected()) {
        openFolders(items);
        emit revealHandled(false);
        return;
    }
    QStringList uris;
    for (const QUrl& item : items) uris.append(item.toString(QUrl::FullyEncoded));
    QDBusMessage call =
        QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface, QStringLiteral("ShowItems"));
    call << uris << QString();  // no start-up notification id
    // Never blocks the main thread: the answer, or the bus's error when no
    // file manager owns the name, arrives later.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, fileManagerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, items](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const bool byFileManager = !finished->isError();
        if (!byFileManager) openFolders(items);
        emit revealHandled(byFileManager);
    });
}

// Without a file manager the items cannot be selected; their folders are
// opened instead, each once, in the order of the items.
void DesktopFileActionsBackend::openFolders(const QList<QUrl>& items) {
    QList<QUrl> folders;
    for (const QUrl& item : items) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(item.toLocalFile()).path());
        if (!folders.contains(folder)) folders.append(folder);
    }
    for (const QUrl& folder : folders) openUrl_(folder);
}

QCoro::Task<bool> DesktopFileActionsBackend::openFolderInFinder(QUrl folder) {
    co_return openUrl_(folder);
}

bool DesktopFileActionsBackend::preview(const QUrl& item) {
    if (previewWindow_.isNull()) {
        previewWindow_ = new PreviewWindow();
        previewWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    return previewWindow_->showItem(item.toLocalFile());
}

bool DesktopFileActionsBackend::copy(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setText(text);
    return clipboard->text() == text;
}

}  // namespace morvane
