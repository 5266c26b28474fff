// A store for the overview's and the analysis screen's tests: the shell's
// store with a scan the test completes with the snapshot, breakdown and
// volume figures it needs, and the default locale pinned for the counts
// that follow it.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "MVCore/store/UsageBreakdown.h"
#include "MVCore/view_models/LiveVolumeModel.h"
#include "ShellTestSupport.h"

namespace mvcore::testing {

struct OverviewStore : ShellStore {
    using ShellStore::ShellStore;

    ~OverviewStore() {
        app.reset();
        settle();
    }

    void capacity(std::uint64_t total, std::uint64_t available, std::optional<bool> internal = std::nullopt,
                  std::optional<QString> format = std::nullopt) {
        app->volume().setCapacity(
            VolumeCapacity(QStringLiteral("Macintosh HD"), std::move(format), internal, total, available));
    }

    // A snapshot of `session` whose coverage is complete.
    static mvengine::ScanSnapshot snapshot(const QString& session) {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = session.toStdString();
        snapshot.coverage = mvengine::Coverage::Complete;
        return snapshot;
    }

    // The session begins and completes with `finalSnapshot`.
    void complete(const mvengine::ScanSnapshot& finalSnapshot) {
        const QString session = QString::fromStdString(finalSnapshot.sessionId);
        app->state().begin(session);
        app->state().receive(finalSnapshot);
        app->state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalCompleted{finalSnapshot}));
    }
    void complete(const QString& session = QStringLiteral("s1")) { complete(snapshot(session)); }

    // The completed session's usage breakdown, its parts as given.
    void breakdown(std::vector<UsageBreakdown::Part> parts) {
        app->state().receive(
            UsageBreakdown{.sessionID = app->state().sessionID().value(), .parts = std::move(parts)});
    }
};

// Puts a default locale in force for the life of the value.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale previous_;
};

}  // namespace mvcore::testing
