// The file-system reads of the cleaning rules' path-based operations, through
// the platform layer: status without following links, folder listings that
// never pass through a symbolic link, modification times and the leading
// bytes of a marker file. Every failure is an answer ("no status", "not a
// real directory", "no listing"), never an error: the rules turn it into a
// refusal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/status.h"

namespace mvengine::rules {

// A modification time or a span of time, in seconds and nanoseconds. Times
// compare by seconds, then nanoseconds.
struct Timestamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    auto operator<=>(const Timestamp&) const = default;
};

using Duration = Timestamp;

namespace rule_fs {

// The status of `path` (absolute, strict form) without following a link at
// any level; nothing on any failure.
std::optional<platform::Stat> status_no_follow(std::string_view path);

// Whether the status of `path` without following links says directory.
bool is_real_directory(std::string_view path);

// Whether `base`/name1, `base`/name1/name2, … down to all `names` are each a
// real directory; true for no names.
bool chain_is_real_dirs(std::string_view base, std::span<const std::string_view> names);

// The modification time of a status.
Timestamp mtime_of(const platform::Stat& status) noexcept;

// The names in the folder `path`, in listing order; nothing when the folder
// cannot be opened as a real directory. A listing that fails part way keeps
// the names read before the failure.
std::optional<std::vector<std::string>> list_names(std::string_view path);

// Calls `visit` with each entry of the folder `path` in listing order, with
// the entry's status taken without following links (or the failure to take
// it); `visit` answers false to stop. Answers false when the folder cannot be
// opened as a real directory or its listing fails, true otherwise (also when
// `visit` stopped).
using EntryVisitor =
    std::function<bool(std::string_view name, const platform::PlatformResult<platform::Stat>& status)>;
bool visit_entries(std::string_view path, const EntryVisitor& visit);

// Whether `path` is a regular file (status without following links) whose
// content begins with `prefix`.
bool regular_file_begins_with(std::string_view path, std::string_view prefix);

// `child_path` of the platform layer: `name` inside the folder `directory`.
std::string join(std::string_view directory, std::string_view name);

}  // namespace rule_fs
}  // namespace mvengine::rules
