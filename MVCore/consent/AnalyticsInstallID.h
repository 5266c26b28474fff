// The installation's analytics identifier: 16 random bytes written as 32
// lower-case hexadecimal digits, kept in the user's settings (or in memory)
// from the first report built until consent is withdrawn or the user asks
// for a new one. A stored value that is not such an identifier is removed
// when read, and a new one counts only once it reads back unchanged.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "MVCore/consent/AggregateUsageRecorder.h"

namespace mvcore {

struct AnalyticsRandomFailure {
    std::int32_t status = 0;  // the system's error number
    bool operator==(const AnalyticsRandomFailure&) const = default;
};

// Callable from any thread.
class AnalyticsRandomSource {
public:
    virtual ~AnalyticsRandomSource() = default;
    // Exactly `count` random bytes, or the failure.
    virtual std::expected<QByteArray, AnalyticsRandomFailure> randomBytes(std::size_t count) = 0;
};

// The kernel's cryptographically secure generator.
class SystemRandomSource final : public AnalyticsRandomSource {
public:
    using Failure = AnalyticsRandomFailure;
    std::expected<QByteArray, AnalyticsRandomFailure> randomBytes(std::size_t count) override;
};

namespace InstallIDHex {
inline constexpr std::size_t byteCount = 16;
// Two lower-case digits per byte, high half first.
QString encode(const QByteArray& bytes);
// Exactly 32 characters, each one of "0" to "9" or "a" to "f".
bool isValid(QStringView text);
}  // namespace InstallIDHex

// The identifier as text under `key()` in the user's settings file. Every
// operation opens the file afresh, under the store's lock, and changes it
// only when it reads whole (`SettingsFile`): otherwise the identifier is
// neither stored nor removed, and a new one is not given.
class UserDefaultsInstallIDStore final : public InstallIDStore {
public:
    UserDefaultsInstallIDStore(QString defaultsFile, std::shared_ptr<AnalyticsRandomSource> random);

    static QString key();  // "com.tessaryn.morvane.analyticsInstallID"

    std::optional<QString> current() override;
    std::optional<QString> currentOrCreate() override;
    void remove() override;

private:
    std::optional<QString> read();
    void removeKey();

    std::mutex lock_;
    const QString defaultsFile_;
    const std::shared_ptr<AnalyticsRandomSource> random_;
};

class InMemoryInstallIDStore final : public InstallIDStore {
public:
    explicit InMemoryInstallIDStore(std::shared_ptr<AnalyticsRandomSource> random);

    std::optional<QString> current() override;
    std::optional<QString> currentOrCreate() override;
    void remove() override;

private:
    std::mutex lock_;
    std::optional<QString> id_;
    const std::shared_ptr<AnalyticsRandomSource> random_;
};

}  // namespace mvcore
