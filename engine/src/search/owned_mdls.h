// The metadata helper as a child process the engine owns from admission to
// reaping: admitted through the lifecycle, its output and error piped back
// under caps, bounded in time on its operation's clock (the one the
// operation's deadline is judged by), stopped with its operation, and always
// reaped, whichever way the run ends.
//
// Two forms: `run` names files by path (the application dates), and
// `run_scoped` hands the child status-only descriptors of files opened
// inside a pinned scope (the scoped large search), so that the helper looks
// at exactly the files the scope walked. What the helper prints is not read
// here; the callers parse it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "search/large_old.h"
#include "search/producer_sources.h"

namespace mvengine::owned_mdls {

using large_old::ChildContext;
using large_old::HelperFailure;

inline constexpr std::uint64_t maxStdoutCap = 2'097'152;
inline constexpr std::uint64_t maxStderrCap = 65'536;
inline constexpr std::chrono::nanoseconds maxTimeout = std::chrono::seconds(2);
inline constexpr std::size_t maxBatchDescriptors = 128;

// The bounds of one run.
struct HelperLimits {
    std::uint64_t stdout_cap = maxStdoutCap;
    std::uint64_t stderr_cap = maxStderrCap;
    std::chrono::nanoseconds timeout = maxTimeout;
};

// A prepared invocation by path.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
};

// A refusal in the engine's terms, or a failed helper.
using OwnedMdlsFailure = std::variant<EngineError, HelperFailure>;

// One non-blocking reading pass over a pipe: whether it reached its end, or
// `OutputTooLarge` (a read past `cap`) or `PipeFailed`.
std::expected<bool, HelperFailure> drain(int fd, std::string& buffer, std::uint64_t cap);

// Runs `command` under `context` with stdin the null device; its standard
// output, or why the run failed.
std::expected<std::string, HelperFailure> run(const std::shared_ptr<ChildContext>& context, const Command& command,
                                              const HelperLimits& limits);

// The input of one scoped run: 1 to 128 status-only descriptors of the
// sources' scope, with their charge. Dropping it closes the descriptors.
class OwnedMetadataBatch {
public:
    static std::expected<OwnedMetadataBatch, OwnedMdlsFailure> from_scoped(
        const producer_sources::SourcesRef& sources, std::vector<derived_scope::ScopedMetadataFd> descriptors);

    const std::vector<derived_scope::ScopedMetadataFd>& descriptors() const noexcept { return descriptors_; }
    const producer_sources::SourcesRef& sources() const noexcept { return sources_; }

    OwnedMetadataBatch(OwnedMetadataBatch&&) noexcept = default;
    OwnedMetadataBatch& operator=(OwnedMetadataBatch&&) noexcept = default;

private:
    OwnedMetadataBatch() = default;

    std::vector<derived_scope::ScopedMetadataFd> descriptors_;
    derived_scope::RetainedBytesLease charge_;
    producer_sources::SourcesRef sources_;
};

// A successful scoped run: the output, still charged to the scope budget at
// the stdout cap until it is dropped.
struct OwnedMdlsOutput {
    std::string output;
    derived_scope::RetainedBytesLease stdout_charge;
    producer_sources::SourcesRef sources;
};

// Runs the helper on the batch's descriptors under the sources' stop check
// and large operation context. A stop or deadline of the scope overrides a
// helper failure of the same run.
std::expected<OwnedMdlsOutput, OwnedMdlsFailure> run_scoped(OwnedMetadataBatch batch, const HelperLimits& limits);

// The helper program the engine starts: "morvane-metadata" in the folder of
// the running executable, or nothing when that folder cannot be read.
std::string default_program();

}  // namespace mvengine::owned_mdls
