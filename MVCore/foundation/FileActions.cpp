/*
 * Takes a file request through two steps: the resolver turns it into a plan, then `carryOut` maps
 * the plan to a backend call and that call's result to an outcome. The live service's methods
 * convert their Qt arguments to engine requests and meet in `perform`, which joins the queue and
 * starts `performInTurn`. That coroutine shares ownership of the backend and resolver, so it needs
 * nothing from the service object afterwards. The mock and the unavailable service bypass all of
 * this and answer directly.
 */
#include "MVCore/foundation/FileActions.h"

#include <string>
#include <utility>

namespace mvcore {

namespace {

// Paths become file URLs of the path text: no link is resolved and nothing
// is checked here, the engine has done that.
QUrl fileUrl(const std::string& path) {
    // fromLocalFile takes the text as a path, not as URL syntax, so a name such as "notes #1?.txt"
    // stays whole instead of being cut at a fragment or query.
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// The plan is taken by value so that it lives in the coroutine frame; the get_if pointers below
// point into it and must stay valid across the awaits.
QCoro::Task<FileActionOutcome> carryOut(std::shared_ptr<FileActionsBackend> backend,
                                        mvengine::FileActionPlan plan) {
    if (const auto* reveal = std::get_if<mvengine::FileActionPlanReveal>(&plan)) {
        QList<QUrl> items;
        for (const std::string& path : reveal->paths) items.append(fileUrl(path));
        // The backend reports nothing for a reveal, so `done` means the request was handed over,
        // not that a window appeared.
        backend->reveal(items);
        co_return FileActionOutcome::done;
    }
    if (const auto* parent = std::get_if<mvengine::FileActionPlanOpenParent>(&plan)) {
        const bool opened = co_await backend->openFolderInFinder(fileUrl(parent->path));
        // Opening the parent has its own success value, so the caller can tell it from showing the
        // item itself. The Trash branch makes the same backend call but reports plain `done`.
        co_return opened ? FileActionOutcome::revealedParent : FileActionOutcome::unavailable;
    }
    if (const auto* preview = std::get_if<mvengine::FileActionPlanPreview>(&plan)) {
        co_return backend->preview(fileUrl(preview->path)) ? FileActionOutcome::done : FileActionOutcome::unavailable;
    }
    if (const auto* copy = std::get_if<mvengine::FileActionPlanCopy>(&plan)) {
        co_return backend->copy(QString::fromStdString(copy->path)) ? FileActionOutcome::done
                                                                     : FileActionOutcome::unavailable;
    }
    if (const auto* trash = std::get_if<mvengine::FileActionPlanOpenTrash>(&plan)) {
        const bool opened = co_await backend->openFolderInFinder(fileUrl(trash->path));
        co_return opened ? FileActionOutcome::done : FileActionOutcome::unavailable;
    }
    if (std::holds_alternative<mvengine::FileActionPlanMissing>(plan)) co_return FileActionOutcome::itemMissing;
    // A plan that none of the branches above recognises ends here as a refusal.
    co_return FileActionOutcome::unavailable;
}

// One request in its turn. Everything it needs is held by the frame itself,
// so it runs to its end even when the service is released meanwhile.
QCoro::Task<FileActionOutcome> performInTurn(SerialQueue::Awaiter waitForTurn,
                                             std::shared_ptr<FileActionsBackend> backend,
                                             std::shared_ptr<FileActionResolving> resolver,
                                             mvengine::FileActionRequest request) {
    // The turn is held in a named local to the end of the frame, so it covers both awaits below.
    // Resolving only after the turn is granted also means the plan is made just before it is
    // carried out, not while earlier requests are still changing things.
    const SerialQueue::Turn turn = co_await waitForTurn;
    mvengine::FileActionPlan plan = co_await resolver->resolve(std::move(request));
    const FileActionOutcome outcome = co_await carryOut(std::move(backend), std::move(plan));
    co_return outcome;
}

std::vector<std::string> utf8Paths(const QStringList& paths) {
    std::vector<std::string> converted;
    converted.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) converted.push_back(path.toStdString());
    return converted;
}

}  // namespace

QCoro::Task<mvengine::FileActionPlan> EngineFileActionResolver::resolve(mvengine::FileActionRequest request) {
    // The closure owns the request and a converted copy of `home`, both made before the call is
    // handed over, so the worker thread reads no member of this resolver.
    auto call = [request = std::move(request), home = this->home.toStdString()] {
        return mvengine::resolveFileAction(request, home);
    };
    mvengine::FileActionPlan plan = co_await runOffMainThread(std::move(call));
    co_return plan;
}

// Both pointers must be set: they are used later without a null check.
LiveFileActions::LiveFileActions(std::shared_ptr<FileActionsBackend> backend,
                                 std::shared_ptr<FileActionResolving> resolver)
    : backend_(std::move(backend)), resolver_(std::move(resolver)) {}

// The whole list becomes one request, so it takes one turn and gets one outcome, not one for each
// path.
QCoro::Task<FileActionOutcome> LiveFileActions::revealInFinder(QStringList paths) {
    return perform(mvengine::FileActionRequestReveal{utf8Paths(paths)});
}

QCoro::Task<FileActionOutcome> LiveFileActions::quickLook(QString path) {
    return perform(mvengine::FileActionRequestQuickLook{path.toStdString()});
}

QCoro::Task<FileActionOutcome> LiveFileActions::copyPath(QString path) {
    return perform(mvengine::FileActionRequestCopyPath{path.toStdString()});
}

QCoro::Task<FileActionOutcome> LiveFileActions::openTrash() {
    return perform(mvengine::FileActionRequestOpenTrash{});
}

// A plain function rather than a coroutine, so the turn is requested during the call itself. If
// `copyPath` is called and then `openTrash`, the copy holds the earlier place even if neither task
// has been awaited yet.
QCoro::Task<FileActionOutcome> LiveFileActions::perform(mvengine::FileActionRequest request) {
    // The place in the queue is taken now, in the order of the calls.
    return performInTurn(pending_.turn(), backend_, resolver_, std::move(request));
}

// QCoro tasks start running at once, so the call is already recorded when this returns, before the
// caller awaits it.
QCoro::Task<FileActionOutcome> MockFileActions::revealInFinder(QStringList paths) {
    calls_.push_back(FileActionReveal{std::move(paths)});
    co_return FileActionOutcome::done;
}

QCoro::Task<FileActionOutcome> MockFileActions::quickLook(QString path) {
    calls_.push_back(FileActionQuickLook{std::move(path)});
    co_return FileActionOutcome::done;
}

QCoro::Task<FileActionOutcome> MockFileActions::copyPath(QString path) {
    calls_.push_back(FileActionCopyPath{std::move(path)});
    co_return FileActionOutcome::done;
}

QCoro::Task<FileActionOutcome> MockFileActions::openTrash() {
    calls_.push_back(FileActionOpenTrash{});
    co_return FileActionOutcome::done;
}

QCoro::Task<FileActionOutcome> UnavailableFileActions::revealInFinder(QStringList) {
    co_return FileActionOutcome::unavailable;
}

QCoro::Task<FileActionOutcome> UnavailableFileActions::quickLook(QString) {
    co_return FileActionOutcome::unavailable;
}

QCoro::Task<FileActionOutcome> UnavailableFileActions::copyPath(QString) {
    co_return FileActionOutcome::unavailable;
}

QCoro::Task<FileActionOutcome> UnavailableFileActions::openTrash() {
    co_return FileActionOutcome::unavailable;
}

}  // namespace mvcore
