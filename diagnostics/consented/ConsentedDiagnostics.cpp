#include "diagnostics/consented/ConsentedDiagnostics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "diagnostics/envelope/DiagnosticEnvelope.h"
#include "diagnostics/envelope/DiagnosticRules.h"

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

}  // namespace

ConsentedDiagnostics::ConsentedDiagnostics(DiagnosticConfiguration configuration, Capture capture)
    : configuration_(std::move(configuration)), capture_(std::move(capture)) {}

void ConsentedDiagnostics::recordError(const QStringList& addresses) {
    if (!isEnabled_ || !capture_) return;
    capture_(errorEvent(addresses, configuration_));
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
