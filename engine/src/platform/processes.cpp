// The process table and termination requests through process handles.
#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/directory.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/syscall_support.h"

namespace mvengine::platform {

using internal::injected_fault;
using internal::last_error;

namespace {

constexpr std::string_view exeDeletedMark = " (deleted)";
constexpr std::size_t processTableBufferSize = 16384;
// Enough for the number, the command name (64 bytes at most, in
// parentheses) and the state that follows it.
constexpr std::size_t processStatPrefixSize = 512;

// A process number from a table entry's name: decimal digits only, 1 to the
// largest process number.
std::optional<std::int32_t> process_number_of_entry(std::string_view name) {
    if (name.empty() || name.size() > 10) return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc{} || end != name.data() + name.size() || value <= 0) return std::nullopt;
    if (name.front() == '0') return std::nullopt;  // also no sign, which from_chars refuses anyway
    return value;
}

PlatformError process_ended_error() noexcept {
    return PlatformError::from_errno(ENOENT);
}

// ESRCH (the process ended while it was examined) reads as ended.
PlatformError process_lookup_error(const PlatformError& error) noexcept {
    return error.error_number() == ESRCH ? process_ended_error() : error;
}

// Whether the state letter of a "stat" line marks a process that has
// terminated: a zombie waiting to be reaped, or one already dead.
bool process_state_terminated(char state) noexcept {
    return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace

PlatformResult<ProcessTable> ProcessTable::open() {
    auto fd = open_directory("/proc");
    if (!fd) return std::unexpected(fd.error());
    return ProcessTable(std::move(*fd));
}

PlatformResult<std::vector<std::int32_t>> ProcessTable::process_ids() {
    if (::lseek(fd_.get(), 0, SEEK_SET) < 0) return std::unexpected(last_error());
    const auto buffer = std::make_unique<std::byte[]>(processTableBufferSize);
    std::vector<std::int32_t> ids;
    while (true) {
        if (int fault = injected_fault(SystemCall::ReadDirectory, fd_.get(), "")) {
            return std::unexpected(PlatformError::from_errno(fault));
        }
        const ::ssize_t count = ::getdents64(fd_.get(), buffer.get(), processTableBufferSize);
        if (count < 0) return std::unexpected(last_error());
        if (count == 0) break;
        const std::span<const std::byte> filled(buffer.get(), static_cast<std::size_t>(count));
        std::size_t offset = 0;
        while (offset < filled.size()) {
            auto record = parse_directory_record(filled, offset);
            if (!record) return std::unexpected(record.error());
            if (const auto pid = process_number_of_entry(record->name)) ids.push_back(*pid);
            offset += record->length;
        }
    }
    return ids;
}

PlatformResult<std::string> ProcessTable::executable(std::int32_t pid) const {
    if (pid <= 0) return std::unexpected(PlatformError::invalid_input());
    // The process's own folder: every read below concerns this one process,
    // even if its number is reused meanwhile (they then fail instead).
    auto folder = internal::open_raw(fd_.get(), std::to_string(pid), O_PATH | O_DIRECTORY, 0);
    if (!folder) return std::unexpected(process_lookup_error(folder.error()));

    std::array<char, 4096> target{};
    auto length = readlink_at(folder->get(), "exe", target);
    if (!length) return std::unexpected(process_lookup_error(length.error()));
    if (*length == target.size()) return std::unexpected(PlatformError::invalid_data());
    std::string_view path(target.data(), *length);
    if (path.ends_with(exeDeletedMark)) path.remove_suffix(exeDeletedMark.size());
    if (!path.starts_with('/') || internal::has_nul(path))
        return std::unexpected(PlatformError::invalid_data());

    // A zombie may still show its executable; its state says it has ended.
    // The state is read after the link, so a process that ended in between
    // is seen as ended.
    auto stat = internal::open_raw(folder->get(), "stat", O_RDONLY, 0);
    if (!stat) return std::unexpected(process_lookup_error(stat.error()));
    std::array<char, processStatPrefixSize> line{};
    auto read = read_at(stat->get(), std::as_writable_bytes(std::span(line)), 0);
    if (!read) return std::unexpected(process_lookup_error(read.error()));
    const std::string_view text(line.data(), *read);
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size() || text[close + 1] != ' ') {
        return std::unexpected(PlatformError::invalid_data());
    }
    if (process_state_terminated(text[close + 2])) return std::unexpected(process_ended_error());
    return std::string(path);
}

PlatformResult<ProcessHandle> ProcessHandle::open(std::int32_t pid) {
    if (pid <= 0) return std::unexpected(PlatformError::invalid_input());
    if (int fault = injected_fault(SystemCall::Signal, -1, "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    const long fd = ::syscall(SYS_pidfd_open, static_cast<::pid_t>(pid), 0U);
    if (fd < 0) return std::unexpected(process_lookup_error(last_error()));
    return ProcessHandle(UniqueFd(static_cast<int>(fd)), pid);
}

PlatformResult<void> ProcessHandle::request_termination() const {
    if (int fault = injected_fault(SystemCall::Signal, fd_.get(), "")) {
        return std::unexpected(PlatformError::from_errno(fault));
    }
    if (::syscall(SYS_pidfd_send_signal, fd_.get(), SIGTERM, nullptr, 0U) != 0) {
        return std::unexpected(process_lookup_error(last_error()));
    }
    return {};
}

}  // namespace mvengine::platform
