// The four actions the result screens offer on the items they show: reveal
// in the file manager, preview, copy the path, open the Trash. Screens reach
// them through `FileActionsService`. The live implementation never trusts a
// path as given: it asks the engine what the host should do with the request
// (off the main thread) and only then performs the platform step through a
// `FileActionsBackend` that the application supplies. An item that
// disappeared since the scan is therefore no error: its closest existing
// folder is opened instead, or the caller hears that the item is missing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/RawValues.h"
#include "MVEngine/FileActions.h"

namespace mvcore {

struct FileActionReveal {
    QStringList paths;
    bool operator==(const FileActionReveal&) const = default;
};
struct FileActionQuickLook {
    QString path;
    bool operator==(const FileActionQuickLook&) const = default;
};
struct FileActionCopyPath {
    QString path;
    bool operator==(const FileActionCopyPath&) const = default;
};
struct FileActionOpenTrash {
    bool operator==(const FileActionOpenTrash&) const = default;
};
// What a screen asked for.
using FileAction = std::variant<FileActionReveal, FileActionQuickLook, FileActionCopyPath, FileActionOpenTrash>;

enum class FileActionOutcome : std::uint8_t { done, revealedParent, itemMissing, unavailable };
template <>
struct RawValueTable<FileActionOutcome> {
    static constexpr RawValueCase<FileActionOutcome> cases[] = {
        {FileActionOutcome::done, "done"},
        {FileActionOutcome::revealedParent, "revealedParent"},
        {FileActionOutcome::itemMissing, "itemMissing"},
        {FileActionOutcome::unavailable, "unavailable"},
    };
};

// The service the screens call, on the main thread. No error crosses it:
// every failure is an outcome.
class FileActionsService {
public:
    virtual ~FileActionsService() = default;
    virtual QCoro::Task<FileActionOutcome> revealInFinder(QStringList paths) = 0;
    virtual QCoro::Task<FileActionOutcome> quickLook(QString path) = 0;
    virtual QCoro::Task<FileActionOutcome> copyPath(QString path) = 0;
    virtual QCoro::Task<FileActionOutcome> openTrash() = 0;
};

// Turns a request into the plan the host carries out.
class FileActionResolving {
public:
    virtual ~FileActionResolving() = default;
    virtual QCoro::Task<mvengine::FileActionPlan> resolve(mvengine::FileActionRequest request) = 0;
};

// The platform steps, supplied by the application; called on the main thread.
class FileActionsBackend {
public:
    virtual ~FileActionsBackend() = default;
    // Shows the items selected in a file-manager window.
    virtual void reveal(const QList<QUrl>& items) = 0;
    // True when the file manager opened the folder.
    virtual QCoro::Task<bool> openFolderInFinder(QUrl folder) = 0;
    // True when the preview was shown.
    virtual bool preview(const QUrl& item) = 0;
    // True when the clipboard took the text.
    virtual bool copy(const QString& text) = 0;
};

// Asks the engine, on the engine call pool, so that its file-system checks
// never run on the main thread.
class EngineFileActionResolver final : public FileActionResolving {
public:
    explicit EngineFileActionResolver(QString home) : home(std::move(home)) {}

    QCoro::Task<mvengine::FileActionPlan> resolve(mvengine::FileActionRequest request) override;

    QString home;  // absolute path of the account's home folder
};

// Requests are resolved and carried out strictly one after another, in the
// order they were asked; a new request never cancels the running one, and
// requests already started run to their end when the service is released.
class LiveFileActions final : public FileActionsService {
public:
    LiveFileActions(std::shared_ptr<FileActionsBackend> backend, std::shared_ptr<FileActionResolving> resolver);

    QCoro::Task<FileActionOutcome> revealInFinder(QStringList paths) override;
    QCoro::Task<FileActionOutcome> quickLook(QString path) override;
    QCoro::Task<FileActionOutcome> copyPath(QString path) override;
    QCoro::Task<FileActionOutcome> openTrash() override;

private:
    QCoro::Task<FileActionOutcome> perform(mvengine::FileActionRequest request);

    std::shared_ptr<FileActionsBackend> backend_;
    std::shared_ptr<FileActionResolving> resolver_;
    SerialQueue pending_;
};

// Records what was asked and answers `done`.
class MockFileActions final : public FileActionsService {
public:
    QCoro::Task<FileActionOutcome> revealInFinder(QStringList paths) override;
    QCoro::Task<FileActionOutcome> quickLook(QString path) override;
    QCoro::Task<FileActionOutcome> copyPath(QString path) override;
    QCoro::Task<FileActionOutcome> openTrash() override;

    const std::vector<FileAction>& calls() const { return calls_; }

private:
    std::vector<FileAction> calls_;
};

// Refuses everything; the live store's stand-in when it is given no service.
class UnavailableFileActions final : public FileActionsService {
public:
    QCoro::Task<FileActionOutcome> revealInFinder(QStringList paths) override;
    QCoro::Task<FileActionOutcome> quickLook(QString path) override;
    QCoro::Task<FileActionOutcome> copyPath(QString path) override;
    QCoro::Task<FileActionOutcome> openTrash() override;
};

}  // namespace mvcore
