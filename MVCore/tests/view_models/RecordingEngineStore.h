// The real-engine store with an engine that records the last completed scan,
// as the application's engine does, but under a home in a temporary folder
// of the fixture instead of the account's. A test target that includes this
// links `mvengine_test_support`.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "RealEngineStore.h"
#include "engine/test_support/recording_engine.h"

namespace mvcore::testing {

// An engine of `domain` that records its last scan under `home`.
inline std::shared_ptr<mvengine::Engine> recordingEngine(const mvengine::LifecycleDomain& domain,
                                                         const QString& home) {
    return std::make_shared<mvengine::Engine>(mvengine::testing::recordingEngine(domain, home.toStdString()));
}

// A temporary home folder, made before the store that uses it.
struct TemporaryHome {
    QTemporaryDir folder;
    QString home = QDir(folder.path()).canonicalPath();
};

// Every launch's engine records under the fixture's temporary home, and the
// store takes that home as the account's.
struct RecordingEngineStore : TemporaryHome, RealEngineStore {
    RecordingEngineStore()
        : RealEngineStore(
              [home = home](const mvengine::LifecycleDomain& domain) { return recordingEngine(domain, home); },
              home) {}

    // Where the engine keeps the record.
    QString recordFile() const { return home + QStringLiteral("/.local/share/Morvane/last-scan.json"); }
};

}  // namespace mvcore::testing
