// The crash record: what the signal handler writes when the program dies of
// a fault, and what the next start of the client turns into one event.
//
// A record is text, one fact per line, written in three parts: the handler
// writes what only the fault can tell (the signal, its time, the thread and
// the addresses of its frames), then the tail prepared at start (the initial
// scope's tags and the images loaded then), which ends with the line "end".
// A record without that last line was cut short and is never reported.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/client/ClientEvent.h"

namespace tessaryn_diagnostics::client {

inline constexpr std::string_view recordHeader = "morvane-crash-record 1\n";
inline constexpr std::string_view recordSuffix = ".crashrecord";
inline constexpr std::size_t recordedFramesLimit = 128;

// An ELF image mapped into the process.
struct LoadedImage {
    // The file it was loaded from; the executable's as /proc/self/exe names it.
    std::string path;
    // Where its lowest segment lies in memory, the span of its segments, and
    // the address its lowest segment asks for in the file.
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::uint64_t vmAddress = 0;
    // The GNU build identifier, empty when the image has none.
    std::vector<std::uint8_t> buildId;

    bool operator==(const LoadedImage&) const = default;
};

// Every image loaded now, the executable first.
std::vector<LoadedImage> loadedImages();

// The first 16 bytes of `buildId` (zero-padded) in UUID text form, with the
// first three fields byte-swapped, as the service reads an ELF build id.
std::string debugIdentifier(std::span<const std::uint8_t> buildId);

// The part of a record prepared at start: the tags and the images, then
// "end". Tags and images that a line cannot hold (a line break in a name)
// are left out.
std::string recordTail(const std::map<std::string, std::string>& tags,
                       const std::vector<LoadedImage>& images);

// The event of a complete record: level "fatal", one exception of the
// signal whose mechanism is not handled, one crashed and current thread with
// the recorded frames, the recorded images, time and tags. Nothing for a
// record that is cut short, malformed or followed by anything.
std::optional<Event> eventFromRecord(const QByteArray& record);

// "SIGSEGV" and its kind for the signals the client handles, "SIG<n>" else.
std::string signalName(int signal);

}  // namespace tessaryn_diagnostics::client
