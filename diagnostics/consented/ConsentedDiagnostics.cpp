#include "diagnostics/consented/ConsentedDiagnostics.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "diagnostics/client/DiagnosticsEndpoint.h"
#include "diagnostics/envelope/DiagnosticEnvelope.h"
#include "diagnostics/envelope/DiagnosticRules.h"
#include "diagnostics/forwarding/DiagnosticsForwardingSession.h"
#include "diagnostics/gate/DiagnosticsClientSession.h"
#include "diagnostics/gate/DiagnosticsHTTPGate.h"
#include "diagnostics/gate/DiagnosticsURLProtocol.h"

namespace tessaryn_diagnostics {

namespace {

bool isAbsentOrAddress(const std::optional<std::string>& address) {
    return !address || rules::isAddress(*address);
}

// A frame keeps its addresses only when every one it has is an address;
// otherwise it becomes an empty frame, so that the frame count stays.
client::Frame safeFrame(const client::Frame& incoming) {
    if (!isAbsentOrAddress(incoming.instructionAddress) || !isAbsentOrAddress(incoming.imageAddress) ||
        !isAbsentOrAddress(incoming.symbolAddress)) {
        return {};
    }
    return {.instructionAddress = incoming.instructionAddress,
            .imageAddress = incoming.imageAddress,
            .symbolAddress = incoming.symbolAddress,
            .inApp = incoming.inApp};
}

std::optional<client::DebugImage> safeImage(const client::DebugImage& incoming,
                                            const DiagnosticConfiguration& configuration) {
    if (!incoming.codeFile || !rules::namesOwnBinary(*incoming.codeFile, configuration.binaries))
        return std::nullopt;
    if (!incoming.debugId || !rules::isUUID(*incoming.debugId)) return std::nullopt;
    return client::DebugImage{.type = std::string(rules::debugImageType),
                              .debugId = incoming.debugId,
                              .codeFile = std::string(rules::lastPathComponent(*incoming.codeFile)),
                              .imageAddress = incoming.imageAddress,
                              .imageVmAddress = incoming.imageVmAddress,
                              .imageSize = incoming.imageSize};
}

template <typename T>
std::span<const T> first(const std::vector<T>& list, std::size_t count) {
    return std::span<const T>(list).first(std::min(list.size(), count));
}

// The folder under the user's cache location that holds the client caches
// of every product of ours.
constexpr const char* cacheFolderName = "tessaryn-diagnostics";
// Seconds from 1970-01-01 to 2001-01-01, the reference of an epoch's start.
constexpr double secondsFrom1970To2001 = 978'307'200;
// A cache folder holds the client's records side by side; anything deeper is
// not the client's, and is left rather than followed without end.
constexpr int deepestRemovedFolder = 64;

bool isIdentifier(const std::string& identifier) {
    // "." and ".." would put the cache folder on a folder above it.
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
}

QString cacheFolder(const QString& root, const std::string& identifier) {
    // Without an absolute cache location there is no folder: a relative one
    // would land wherever the program happens to run.
    if (root.isEmpty() || !QDir::isAbsolutePath(root)) return {};
    return root + QLatin1Char('/') + QLatin1String(cacheFolderName) + QLatin1Char('/') +
           QString::fromStdString(identifier);
}

bool isProjectPath(std::string_view path) {
    return path.size() > 1 && path.front() == '/' &&
           path.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// "https://<key>@<host ending in the ingest suffix>[:port]/<project number>"
// as written, with no password, not even an empty one.
bool isAcceptableEndpoint(std::string_view dsn) {
    const std::optional<DsnParts> parts = dsnParts(dsn);
    if (!parts || parts->scheme != "https") return false;
    const std::string_view suffix = ConsentedDiagnostics::ingestHostSuffix;
    if (parts->host.size() <= suffix.size() || !std::string_view(parts->host).ends_with(suffix)) return false;
    if (!parts->user || parts->user->empty() || parts->password) return false;
    return isProjectPath(parts->path);
}

std::string newEpochId() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37] = {};
    uuid_unparse_upper(uuid, text);
    return text;
}

double secondsSince2001Now() {
    const std::chrono::duration<double> sinceUnix = std::chrono::system_clock::now().time_since_epoch();
    return sinceUnix.count() - secondsFrom1970To2001;
}

// The user's settings file, shared with the rest of the application: the
// module keeps its own access to it, since it links nothing of the core.
namespace defaults {

std::optional<QByteArray> data(const QString& file, const QString& key) {
    const QSettings settings(file, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

// Whether the whole file reads back as it is. QSettings rewrites every value
// when it writes one: bytes that are not UTF-8, or a value that does not
// decode, would come back changed or not at all, and the user's other
// settings with them. The file is parsed from a private copy, since
// QSettings answers a file it has seen before from its process-wide cache.
bool readsWhole(const QString& file) {
    QFile original(file);
    if (!original.exists()) return true;
    if (!original.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = original.readAll();
    if (original.error() != QFileDevice::NoError) return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return false;
    QTemporaryFile copy(file + QStringLiteral(".XXXXXX"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) return false;
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError) return false;
    return std::all_of(keys.cbegin(), keys.cend(),
                       [&settings](const QString& key) { return settings.value(key).isValid(); });
}

// Written, synchronised, and read back equal through a fresh settings object.
bool write(const QString& file, const QString& key, const QByteArray& bytes) {
    if (!readsWhole(file)) return false;
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(key, bytes);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            // QSettings keeps a change it could not write and would answer
            // it to every later reader in this process; an epoch that was
            // never stored must not read as stored.
            settings.remove(key);
            return false;
        }
    }
    return data(file, key) == bytes;
}

// Nothing is written when the key is absent, or when writing would change
// the user's other settings.
void remove(const QString& file, const QString& key) {
    QSettings settings(file, QSettings::IniFormat);
    if (!settings.contains(key) || !readsWhole(file)) return;
    settings.remove(key);
    settings.sync();
}

}  // namespace defaults

// Removes `name` in the folder `parent` with all it holds, never following
// a symbolic link (a link is removed as a link) and never entering another
// mount. Errors are ignored.
void removeEntry(int parent, const char* name, int depth) {
    struct stat entry {};
    if (::fstatat(parent, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(entry.st_mode)) {
        ::unlinkat(parent, name, 0);
        return;
    }
    struct stat parentStatus {};
    if (depth > deepestRemovedFolder || ::fstat(parent, &parentStatus) != 0 ||
        parentStatus.st_dev != entry.st_dev) {
        return;
    }
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    struct stat opened {};
    // The entry may have been replaced between the look and the open.
    if (::fstat(folder, &opened) != 0 || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
        ::close(folder);
        return;
    }
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* child = ::readdir(listing)) {
        const std::string_view childName = child->d_name;
        if (childName != "." && childName != "..") names.emplace_back(childName);
    }
    for (const std::string& child : names) removeEntry(::dirfd(listing), child.c_str(), depth + 1);
    ::closedir(listing);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

DiagnosticTime ConsentedDiagnostics::Epoch::sinceTime() const {
    return diagnosticTime(since + secondsFrom1970To2001);
}

ConsentedDiagnostics::ConsentedDiagnostics(DiagnosticConfiguration configuration, QString settingsFile,
                                           Collaborators collaborators)
    : configuration_(std::move(configuration)),
      defaults_(std::move(settingsFile)),
      cacheRoot_(collaborators.cacheRoot
                     ? *collaborators.cacheRoot
                     : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)),
      cache_(cacheFolder(cacheRoot_, configuration_.identifier)),
      epochKey_(QString::fromStdString(configuration_.identifier) + QLatin1String(epochKeySuffix)),
      client_(collaborators.client ? std::move(collaborators.client) : makeCrashClientReporting()),
      forwardingSession_(collaborators.forwardingSession ? std::move(collaborators.forwardingSession) : [] {
          return std::make_shared<DiagnosticsForwardingSession>();
      }) {
    // The identifier is a constant of the build; another one is a
    // programming error.
    if (!isIdentifier(configuration_.identifier)) qFatal("diagnostics identifier is not a folder name");
}

ConsentedDiagnostics::ConsentedDiagnostics(DiagnosticConfiguration configuration, QString settingsFile)
    : ConsentedDiagnostics(std::move(configuration), std::move(settingsFile), Collaborators{}) {}

ConsentedDiagnostics::~ConsentedDiagnostics() = default;

bool ConsentedDiagnostics::setEnabled(bool enabled) {
    if (!enabled) {
        withdraw();
        return false;
    }
    if (isEnabled_) return true;
    return enable();
}

bool ConsentedDiagnostics::enable() {
    if (!isAcceptableEndpoint(configuration_.dsn)) {
        withdraw();
        return false;
    }
    const std::optional<Epoch> epoch = currentEpoch();
    if (!epoch) return false;
    const std::optional<QUrl> endpoint = envelopeEndpoint(configuration_.dsn);
    if (!endpoint) return false;

    const DiagnosticsHTTPGate::Project project = [configuration = configuration_, id = epoch->id,
                                                  since = epoch->sinceTime()](const QByteArray& body,
                                                                              bool compressed) {
        return DiagnosticEnvelope::project(body, compressed, id, since, configuration.product,
                                           configuration.release, configuration.environment,
                                           configuration.binaries);
    };
    // The forwarding session keeps no cookie and no cache and follows no
    // redirect; it belongs to the gate from the start.
    auto gate = DiagnosticsHTTPGate::make(epoch->id, *endpoint, project, forwardingSession_());
    DiagnosticsURLProtocol::registerGate(epoch->id, gate);
    // Every request of the client session names this epoch and is loaded
    // only through the module's protocol; it keeps no cookie and no cache.
    auto session = std::make_shared<DiagnosticsClientSession>(epoch->id);
    gate_ = gate;
    sdkSession_ = session;

    if (!client_->start(clientSettings(*epoch, session))) {
        // Another crash client holds the process's crash handler: nothing
        // would be reported, so the module is not enabled. The epoch stays.
        gate_->retire();
        DiagnosticsURLProtocol::unregisterGate(epoch->id);
        gate_.reset();
        sdkSession_->invalidateAndCancel();
        sdkSession_.reset();
        return false;
    }
    isEnabled_ = true;
    return true;
}

client::CrashClient::SettingsCallback ConsentedDiagnostics::clientSettings(
    const Epoch& epoch, std::shared_ptr<DiagnosticsSession> session) const {
    // The callbacks hold copies of the epoch and the configuration, never
    // the module: the client calls them on its own threads.
    return [configuration = configuration_, cache = QFile::encodeName(cache_).toStdString(), epoch,
            session = std::move(session)](client::CrashClientSettings& settings) {
        settings.dsn = configuration.dsn;
        settings.releaseName = configuration.release;
        settings.environment = configuration.environment;
        settings.cacheDirectoryPath = cache;
        settings.urlSession = session;
        settings.sendDefaultPii = false;
        settings.debug = false;
        settings.enableAutoSessionTracking = false;
        settings.sendClientReports = false;
        settings.enableLogs = false;
        settings.enableMetrics = false;
        settings.enableAutoBreadcrumbTracking = false;
        settings.maxBreadcrumbs = 0;
        settings.enableNetworkBreadcrumbs = false;
        settings.enableNetworkTracking = false;
        settings.enableCaptureFailedRequests = false;
        settings.enableFileIOTracing = false;
        settings.enableCoreDataTracing = false;
        settings.enableSwizzling = false;
        settings.enableAutoPerformanceTracing = false;
        settings.enableAppHangTracking = false;
        settings.tracesSampleRate = 0;
        settings.shutdownTimeInterval = std::chrono::seconds(1);
        settings.initialScope = [id = epoch.id](client::Scope scope) {
            scope.setTag(std::string(rules::epochTagKey), id);
            return scope;
        };
        settings.beforeBreadcrumb = [](client::Breadcrumb) -> std::optional<client::Breadcrumb> {
            return std::nullopt;
        };
        settings.beforeSend = [configuration, id = epoch.id, since = epoch.sinceTime()](client::Event event) {
            return beforeSend(event, id, since, configuration);
        };
    };
}

std::optional<ConsentedDiagnostics::Epoch> ConsentedDiagnostics::currentEpoch() {
    if (const std::optional<QByteArray> stored = defaults::data(defaults_, epochKey_)) {
        if (std::optional<Epoch> epoch = decode(*stored); epoch && epoch->policy == configuration_.policy) {
            return epoch;
        }
    }
    // A new period of consent: whatever the client kept under an earlier one
    // goes first.
    purgeCache();
    const Epoch epoch{.id = newEpochId(), .since = secondsSince2001Now(), .policy = configuration_.policy};
    if (!defaults::write(defaults_, epochKey_, encode(epoch))) return std::nullopt;
    return epoch;
}

std::optional<ConsentedDiagnostics::Epoch> ConsentedDiagnostics::decode(const QByteArray& bytes) {
    const nlohmann::json json = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("id");
    const auto since = json.find("since");
    const auto policy = json.find("policy");
    if (id == json.end() || !id->is_string()) return std::nullopt;
    if (since == json.end() || !since->is_number() || !std::isfinite(since->get<double>()))
        return std::nullopt;
    if (policy == json.end() || !policy->is_number_integer()) return std::nullopt;
    if (policy->is_number_unsigned() && policy->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
        return std::nullopt;
    }
    return Epoch{
        .id = id->get<std::string>(), .since = since->get<double>(), .policy = policy->get<std::int64_t>()};
}

QByteArray ConsentedDiagnostics::encode(const Epoch& epoch) {
    const nlohmann::ordered_json json = {{"id", epoch.id}, {"since", epoch.since}, {"policy", epoch.policy}};
    return QByteArray::fromStdString(json.dump());
}

void ConsentedDiagnostics::withdraw() {
    isEnabled_ = false;
    if (gate_) {
        // Retired before the registry lock is taken: the two locks are never
        // held together.
        gate_->retire();
        DiagnosticsURLProtocol::unregisterGate(gate_->epoch());
    }
    gate_.reset();
    defaults::remove(defaults_, epochKey_);
    if (sdkSession_) {
        client_->close();
        sdkSession_->invalidateAndCancel();
    }
    sdkSession_.reset();
    purgeCache();
}

void ConsentedDiagnostics::purgeCache() const {
    if (cache_.isEmpty()) return;
    // The user's cache location itself may be a link of the user's own; below
    // it, nothing is followed.
    const int root = ::open(QFile::encodeName(cacheRoot_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return;
    struct stat products {};
    if (::fstatat(root, cacheFolderName, &products, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(products.st_mode)) {
            ::unlinkat(root, cacheFolderName, 0);
        } else if (S_ISDIR(products.st_mode)) {
            const int folder =
                ::openat(root, cacheFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder >= 0) {
                removeEntry(folder, configuration_.identifier.c_str(), 0);
                ::close(folder);
            }
        }
    }
    ::close(root);
}

void ConsentedDiagnostics::recordError(const QStringList& addresses) {
    if (!isEnabled_) return;
    client_->capture(errorEvent(addresses, configuration_));
}

client::Event ConsentedDiagnostics::errorEvent(const QStringList& addresses,
                                               const DiagnosticConfiguration& configuration) {
    client::Event event{.level = client::Level::error};
    client::Exception exception{.value = std::string(rules::exceptionValue),
                                .type = rules::errorType(configuration.product)};

    std::vector<client::Frame> frames;
    const auto examined = std::min<qsizetype>(addresses.size(), rules::addressesExamined);
    for (qsizetype i = 0; i < examined; ++i) {
        std::string address = addresses[i].toStdString();
        if (rules::isAddress(address)) frames.push_back({.instructionAddress = std::move(address)});
    }
    if (!frames.empty()) exception.stacktrace = client::StackTrace{.frames = std::move(frames)};

    event.exceptions = std::vector<client::Exception>{std::move(exception)};
    return event;
}

std::optional<client::Event> ConsentedDiagnostics::beforeSend(const client::Event& event,
                                                              const std::string& epoch, DiagnosticTime since,
                                                              const DiagnosticConfiguration& configuration) {
    if (!event.tags || event.tags->empty()) return std::nullopt;
    const auto tag = event.tags->find(std::string(rules::epochTagKey));
    if (tag == event.tags->end() || tag->second != epoch) return std::nullopt;
    if (!event.timestamp) return std::nullopt;
    if (secondsSince1970(*event.timestamp) < std::floor(secondsSince1970(since))) return std::nullopt;
    return safeEvent(event, epoch, configuration);
}

client::Event ConsentedDiagnostics::safeEvent(const client::Event& event, const std::string& epoch,
                                              const DiagnosticConfiguration& configuration) {
    client::Event safe{.level = event.level};
    safe.eventId = event.eventId;
    safe.timestamp = event.timestamp;
    const nlohmann::json release = event.releaseName ? nlohmann::json(*event.releaseName) : nlohmann::json();
    safe.releaseName = DiagnosticEnvelope::validRelease(&release, configuration.release);
    safe.environment = configuration.environment;
    safe.tags = std::map<std::string, std::string>{{std::string(rules::epochTagKey), epoch}};
    safe.message = client::Message{.formatted = rules::message(configuration.product)};

    if (event.exceptions) {
        std::vector<client::Exception> exceptions;
        for (const client::Exception& incoming : first(*event.exceptions, rules::exceptionsKept)) {
            exceptions.push_back(client::Exception{
                .value = std::string(rules::exceptionValue),
                .type = rules::errorType(configuration.product),
                .stacktrace = stack(incoming.stacktrace),
                .mechanism = client::Mechanism{.type = std::string(rules::mechanismType),
                                               .handled = incoming.mechanism ? incoming.mechanism->handled
                                                                             : std::nullopt},
            });
        }
        safe.exceptions = std::move(exceptions);
    }

    if (event.threads) {
        std::vector<client::Thread> threads;
        for (const client::Thread& incoming : first(*event.threads, rules::threadsKept)) {
            threads.push_back(client::Thread{.threadId = incoming.threadId,
                                             .crashed = incoming.crashed,
                                             .current = incoming.current,
                                             .stacktrace = stack(incoming.stacktrace)});
        }
        safe.threads = std::move(threads);
    }

    if (event.debugImages) {
        std::vector<client::DebugImage> images;
        for (const client::DebugImage& incoming : *event.debugImages) {
            if (auto image = safeImage(incoming, configuration)) images.push_back(std::move(*image));
        }
        safe.debugImages = std::move(images);
    }
    return safe;
}

std::optional<client::StackTrace> ConsentedDiagnostics::stack(
    const std::optional<client::StackTrace>& incoming) {
    if (!incoming) return std::nullopt;
    client::StackTrace rebuilt;
    for (const client::Frame& frame : first(incoming->frames, rules::framesKept)) {
        rebuilt.frames.push_back(safeFrame(frame));
    }
    return rebuilt;
}

}  // namespace tessaryn_diagnostics
