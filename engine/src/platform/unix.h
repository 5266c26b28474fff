// The engine's only door to the operating system (Linux).
//
// Every file-system question the engine asks goes through here: bulk
// directory reads, opens relative to an already open directory that never
// follow a symbolic link, identity re-checks of what was opened, private
// (unshared) sizes, volume sampling, durable writes, advisory locks, the
// account database and the start of the metadata helper process.
//
// Three rules hold for every operation:
//  1. Paths are resolved one component at a time from an open directory
//     descriptor, never handed whole to the system for an open, and no open
//     follows a symbolic link (whole absolute paths must be in strict form).
//  2. What is opened is compared with the status taken just before the open
//     (device, inode, birth time), so an object swapped in between is
//     refused rather than used.
//  3. An object carrying the dataless flag is never opened. Linux has no
//     cloud-only placeholders, so the flag only appears when a test injects
//     it (see fault_injection.h); the checks stay so the rule cannot rot.
//
// A file opened to read its content is opened with O_NOATIME, and only a file
// of another owner, for whom the system refuses that flag, without it: the
// engine's reads leave the access times that the old-files rules judge by as
// they were.
//
// The layer keeps no state beyond the descriptors it hands out, which the
// caller owns. Every function may be called from any thread; a `Directory`
// is used by one thread at a time. Failures are `PlatformError` values whose
// error number is taken immediately after the failing call, and nothing a
// failed call opened is left open.
#pragma once

#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"
#include "platform/opens.h"
#include "platform/directory.h"
#include "platform/process.h"
#include "platform/volume.h"
#include "platform/durable_files.h"
#include "platform/services.h"
#include "platform/large_blocks.h"
