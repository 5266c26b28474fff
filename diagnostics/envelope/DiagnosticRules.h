// What a crash report may say, shared by the two rebuilds that decide it:
// the before-send filter over the client's events and the envelope rewrite
// at the network boundary. Both apply the same patterns, limits and fixed
// texts, so a report that slips past one still meets the other.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace tessaryn_diagnostics::rules {

// The tag that binds an event to one period of consent.
inline constexpr std::string_view epochTagKey = "consent_epoch";
inline constexpr std::string_view exceptionValue = "Private details omitted";
inline constexpr std::string_view mechanismType = "generic";
// Our binaries are ELF files and our reports native ones.
inline constexpr std::string_view debugImageType = "elf";
inline constexpr std::string_view platform = "native";

inline constexpr std::size_t exceptionsKept = 8;
inline constexpr std::size_t threadsKept = 32;
inline constexpr std::size_t framesKept = 128;
inline constexpr std::size_t imagesExamined = 256;
inline constexpr std::size_t addressesExamined = 128;

// The type of every outgoing exception: "<product>Error".
std::string errorType(std::string_view product);
// The message of every outgoing event.
std::string message(std::string_view product);

// "0x" and one to sixteen hexadecimal digits of either case, nothing else.
bool isAddress(std::string_view text);
// Thirty-two hexadecimal digits of either case, nothing else.
bool isEventId(std::string_view text);
// A UUID in its 36-character text form, in either case.
bool isUUID(std::string_view text);
// The last component of a file path: trailing slashes do not count, and a
// path of slashes alone is "/".
std::string_view lastPathComponent(std::string_view path);
// The last path component of `codeFile` when it names one of `binaries`.
bool namesOwnBinary(std::string_view codeFile, const std::set<std::string>& binaries);

}  // namespace tessaryn_diagnostics::rules
