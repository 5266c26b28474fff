// The applications running now, and the processes the apps section follows
// to quit one. A process is an application's when its executable lies in the
// "Contents/MacOS/" of an application bundle; the bundle's Info.plist names
// the application. Every call reads the running processes afresh; nothing is
// cached. Main thread only.
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

// The applications running now, one entry per bundle identifier, in the
// order the processes are listed; the first instance names the entry.
// Absent when the running processes cannot be listed: that is "not known",
// never "nothing runs".
class WorkspaceRunningSnapshot final : public RunningAppsSnapshotting {
public:
    std::optional<std::vector<mvengine::RunningAppInput>> snapshot() override;
};

// The running instances of one bundle identifier. Quitting sends each the
// ordinary termination request through a handle on that very process, so a
// process that took over the number of one that ended is never signalled.
class WorkspaceProcessSource final : public RunningProcessSource {
public:
    std::size_t runningInstanceCount(const std::string& bundleId) override;
    void requestTerminate(const std::string& bundleId) override;
};

// Whether an application runs, and asking it to quit, by application
// identifier.
class RunningAppsProvider {
public:
    virtual ~RunningAppsProvider() = default;
    virtual bool isRunning(const QString& appId) const = 0;
    virtual void quit(const QString& appId) const = 0;
    // Nothing to reset unless a provider says otherwise.
    virtual void resetToInitialState() {}
};

// Answers per application through a map from application identifiers (the
// installed-application rows' ids) to bundle identifiers; an identifier
// missing from the map is not running and is never asked to quit, and the
// source is not asked about it.
class LiveRunningAppsProvider final : public RunningAppsProvider {
public:
    // No source means a new `WorkspaceProcessSource`.
    explicit LiveRunningAppsProvider(QHash<QString, QString> bundleIDs,
                                     std::shared_ptr<RunningProcessSource> source = nullptr);

    const QHash<QString, QString>& bundleIDs() const { return bundleIDs_; }
    const std::shared_ptr<RunningProcessSource>& source() const { return source_; }

    // True exactly when an instance of the mapped bundle identifier runs.
    bool isRunning(const QString& appId) const override;
    // Asks every running instance of the mapped bundle identifier to quit.
    void quit(const QString& appId) const override;

private:
    QHash<QString, QString> bundleIDs_;
    std::shared_ptr<RunningProcessSource> source_;
};

}  // namespace mvcore
