// The crash client's event model: what the client fills when it captures an
// error or a crash, and what the diagnostics module's before-send filter
// reads and rebuilds. It holds only the members the filter needs; anything
// else a report could carry (user, breadcrumbs, contexts, request, extra
// data, names of threads, functions and files) has no place here at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/client/DiagnosticTime.h"

namespace tessaryn_diagnostics::client {

enum class Level : std::uint8_t { debug, info, warning, error, fatal };

// One frame of a stack trace: addresses only, as "0x" and hexadecimal digits.
struct Frame {
    std::optional<std::string> instructionAddress{};
    std::optional<std::string> imageAddress{};
    std::optional<std::string> symbolAddress{};
    std::optional<bool> inApp{};

    bool operator==(const Frame&) const = default;
};

struct StackTrace {
    std::vector<Frame> frames{};
    std::map<std::string, std::string> registers{};

    bool operator==(const StackTrace&) const = default;
};

// How an exception was caught.
struct Mechanism {
    std::string type{};
    std::optional<bool> handled{};

    bool operator==(const Mechanism&) const = default;
};

struct Exception {
    std::string value{};
    std::string type{};
    std::optional<StackTrace> stacktrace{};
    std::optional<Mechanism> mechanism{};

    bool operator==(const Exception&) const = default;
};

struct Thread {
    std::optional<std::int64_t> threadId{};
    std::optional<bool> crashed{};
    std::optional<bool> current{};
    std::optional<StackTrace> stacktrace{};

    bool operator==(const Thread&) const = default;
};

// A binary image loaded in the process, by which the service symbolicates
// addresses.
struct DebugImage {
    std::string type{};
    std::optional<std::string> debugId{};
    std::optional<std::string> codeFile{};
    std::optional<std::string> imageAddress{};
    std::optional<std::string> imageVmAddress{};
    std::optional<std::uint64_t> imageSize{};

    bool operator==(const DebugImage&) const = default;
};

struct Message {
    std::string formatted{};

    bool operator==(const Message&) const = default;
};

// `bytes` random bytes from the kernel as lower-case hexadecimal digits.
std::string randomHex(std::size_t bytes);

// A fresh event has a new random identifier of 32 lower-case hexadecimal
// digits and nothing else besides its level.
std::string newEventId();

struct Event {
    Level level = Level::error;
    std::string eventId = newEventId();
    std::optional<DiagnosticTime> timestamp{};
    std::optional<std::string> releaseName{};
    std::optional<std::string> environment{};
    std::optional<std::map<std::string, std::string>> tags{};
    std::optional<Message> message{};
    std::optional<std::vector<Exception>> exceptions{};
    std::optional<std::vector<Thread>> threads{};
    std::optional<std::vector<DebugImage>> debugImages{};

    bool operator==(const Event&) const = default;
};

}  // namespace tessaryn_diagnostics::client
