// What the end-to-end tests on the real engine share: the fixture home the
// running script made, fixture files in it, and a scan walked to its end.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "MVEngine/MVEngine.h"

namespace mvcore::testing {

// The fixture home the running script made and named in the account
// database; nothing when the program runs on its own, where the engine
// would clean the real home.
inline std::optional<QString> fixtureHome() {
    const char* home = std::getenv("MORVANE_FIXTURE_HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return QFileInfo(QString::fromLocal8Bit(home)).canonicalFilePath();
}

inline void writeFile(const QString& path, qsizetype bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
}

// Walks the session to its completed end on this thread.
inline void scanToEnd(const mvengine::Engine& engine, const std::string& sessionId) {
    for (int step = 0; step < 100'000; ++step) {
        const mvengine::EngineResult<mvengine::ScanBatch> batch = engine.pollScan(sessionId);
        if (!batch && batch.error() == mvengine::EngineError::Busy) continue;
        ASSERT_TRUE(batch.has_value()) << "the scan failed";
        if (!batch->terminal) continue;
        ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*batch->terminal));
        return;
    }
    FAIL() << "the scan did not end";
}

}  // namespace mvcore::testing
