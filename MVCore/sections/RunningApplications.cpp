/*
 * Answers which applications run and asks them to quit, working from the engine's list of bundle
 * processes. The snapshot reduces that list to one entry per bundle identifier, while the process
 * source filters it for a single identifier to count or terminate instances. The provider
 * translates application ids to bundle identifiers and passes the question on to its source.
 */
#include "MVCore/sections/RunningApplications.h"

#include <unordered_set>
#include <utility>

#include "MVEngine/Applications.h"

namespace mvcore {

std::optional<std::vector<mvengine::RunningAppInput>> WorkspaceRunningSnapshot::snapshot() {
    const std::optional<std::vector<mvengine::RunningBundleProcess>> processes =
        mvengine::runningBundleProcesses();
    // Kept apart from an empty list, which would claim that nothing runs.
    if (!processes) return std::nullopt;
    std::vector<mvengine::RunningAppInput> running;
    std::unordered_set<std::string> seen;
    for (const mvengine::RunningBundleProcess& process : *processes) {
        // `insert` reports false for an identifier already seen. Processes (x, "X"), (x, "X2") and
        // (y, "") give x named "X" and y named "y".
        if (process.bundleId.empty() || !seen.insert(process.bundleId).second) continue;
        running.push_back(
            {.bundleId = process.bundleId, .name = process.name.empty() ? process.bundleId : process.name});
    }
    return running;
}

namespace {

// The running processes of one application; none when they cannot be
// listed.
std::vector<mvengine::RunningBundleProcess> workspaceInstances(const std::string& bundleId) {
    std::optional<std::vector<mvengine::RunningBundleProcess>> processes = mvengine::runningBundleProcesses();
    std::vector<mvengine::RunningBundleProcess> instances;
    // A failed listing looks like no instances here, so the count is 0 and no termination is
    // requested.
    if (!processes) return instances;
    for (mvengine::RunningBundleProcess& process : *processes) {
        // Moving is fine because the list is a local copy and the identifier has already been
        // compared.
        if (process.bundleId == bundleId) instances.push_back(std::move(process));
    }
    return instances;
}

}  // namespace

std::size_t WorkspaceProcessSource::runningInstanceCount(const std::string& bundleId) {
    return workspaceInstances(bundleId).size();
}

// Lists the processes anew instead of relying on an earlier count, and ignores each request's
// result.
void WorkspaceProcessSource::requestTerminate(const std::string& bundleId) {
    for (const mvengine::RunningBundleProcess& instance : workspaceInstances(bundleId)) {
        (void)mvengine::requestBundleProcessTermination(instance.pid, instance.bundlePath);
    }
}

LiveRunningAppsProvider::LiveRunningAppsProvider(QHash<QString, QString> bundleIDs,
                                                 std::shared_ptr<RunningProcessSource> source)
    : bundleIDs_(std::move(bundleIDs)),
      source_(source ? std::move(source) : std::make_shared<WorkspaceProcessSource>()) {}

bool LiveRunningAppsProvider::isRunning(const QString& appId) const {
    const auto mapped = bundleIDs_.constFind(appId);
    // Tested before `mapped` is dereferenced, since the end iterator has no value.
    if (mapped == bundleIDs_.cend()) return false;
    return source_->runningInstanceCount(mapped->toStdString()) > 0;
}

void LiveRunningAppsProvider::quit(const QString& appId) const {
    const auto mapped = bundleIDs_.constFind(appId);
    if (mapped == bundleIDs_.cend()) return;
    source_->requestTerminate(mapped->toStdString());
}

}  // namespace mvcore
