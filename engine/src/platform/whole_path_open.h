// One open of a file by its whole path that follows no symbolic link.
// One concern of the platform layer; platform/unix.h states the rules that
// every operation keeps.
#pragma once

#include "platform/descriptors.h"
#include "platform/errors.h"

namespace mvengine::platform {

// Read-only, non-blocking, no-follow open of the strict absolute `path` in
// one call that resolves the whole path and follows no symbolic link at any
// level (a link anywhere on the way fails with ELOOP), so a reader of many
// files in many folders never walks to their folders itself. `Unsupported`
// when the kernel cannot resolve that way (before Linux 5.6, or a sandbox
// that forbids the call): callers then open with
// `open_read_nofollow_nonblock`, which follows no link either. Like that
// open it adds O_NOATIME, and opens without it a file of another owner, for
// whom the system refuses the flag with EPERM.
PlatformResult<UniqueFd> open_read_no_links(std::string_view path);

}  // namespace mvengine::platform
