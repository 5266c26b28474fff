// The owned metadata helper child; see owned_mdls.h.
#include "search/owned_mdls.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "common/checked_arithmetic.h"
#include "platform/process.h"

namespace mvengine::owned_mdls {

namespace {

using derived_scope::FdLease;
using derived_scope::RetainedBytesLease;
using large_old::MonotonicInstant;
using producer_sources::SourcesRef;

// Together with `readsPerPass` this bounds one `drain` call to 4 × 16,384 = 65,536 bytes, so a
// child that writes without pause cannot keep its caller from checking for a stop or a time-out.
constexpr std::size_t scratchBytes = 16'384;
constexpr int readsPerPass = 4;
constexpr auto passInterval = std::chrono::milliseconds(2);
constexpr auto reapInterval = std::chrono::milliseconds(10);
constexpr std::uint64_t batchEntryCharge = 128;
constexpr std::uint64_t batchCapacityCharge = 64;
constexpr std::uint64_t batchBaseCharge = 512;
constexpr std::uint64_t stderrDescriptorCharge = 4;
constexpr std::uint64_t runDescriptors = 8;

std::unexpected<OwnedMdlsFailure> engine_failure(EngineError error) {
    return std::unexpected(OwnedMdlsFailure(error));
}
std::unexpected<OwnedMdlsFailure> helper_failure(HelperFailure failure) {
    return std::unexpected(OwnedMdlsFailure(failure));
}

// A zero cap or a timeout of zero or less is refused. The upper bounds matter because both run
// functions reserve buffers of the full cap before they read anything.
bool limits_valid(const HelperLimits& limits) noexcept {
    return limits.stdout_cap >= 1 && limits.stdout_cap <= maxStdoutCap && limits.stderr_cap >= 1 &&
           limits.stderr_cap <= maxStderrCap && limits.timeout > std::chrono::nanoseconds::zero() &&
           limits.timeout <= maxTimeout;
}

// A pass between polls of the child: returns as soon as a pipe has bytes,
// so a quick child is not held up by the interval.
void pass_wait(int standardOutput, int standardError, std::chrono::milliseconds interval) {
    // Callers pass -1 for a pipe that needs no watching. A pipe at its end stays readable, so
    // watching it further would turn the polling loop into a busy spin. The result is ignored
    // because the next pass reads the pipes anyway.
    const std::array<int, 2> watched{standardOutput, standardError};
    (void)platform::wait_readable(watched, interval);
}

// The owner of one `run` child: the child, its context and its admission.
// Dropping an owner that still holds an unreaped child kills it and polls it
// until it has gone, so no child outlives its owner unreaped.
class Owner {
public:
    Owner(std::shared_ptr<ChildContext> context, large_old::ChildAdmission admission)
        : context_(std::move(context)), admission_(std::move(admission)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() {
        if (child_ && !child_->reaped()) {
            // Reached when `run` leaves without having reaped the child, as after a failed wait.
            // The context is told before the kill, since the outcome of the attempts below is not
            // reported to anyone.
            context_->mark_uncertain();
            platform::terminate_owned_metadata_child(*child_);
            while (true) {
                auto waited = child_->try_wait();
                // Ends on a status or on a failed poll; without the second case a wait that keeps
                // failing would hold the destructor here forever.
                if (!waited || *waited) break;
                pass_wait(-1, -1, reapInterval);
            }
        }
        settle();
    }

    void hold(platform::ChildProcess child) { child_.emplace(std::move(child)); }
    platform::ChildProcess& child() { return *child_; }
    // Closes the child's pipes and ends the admission.
    void settle() noexcept {
        // An unreaped child is kept, because the destructor still needs it to kill and poll. `run`
        // settles explicitly and the destructor settles again, so the steps here must bear
        // repetition.
        if (child_ && child_->reaped()) child_.reset();
        admission_.release();
    }

private:
    std::shared_ptr<ChildContext> context_;
    large_old::ChildAdmission admission_;
    std::optional<platform::ChildProcess> child_;
};

}  // namespace

// Answers true at the end of the pipe, and false when there may be more to come, either because no
// bytes are waiting or because the passes are used up. The descriptor must be non-blocking, or a
// silent child would hold the caller in the read.
std::expected<bool, HelperFailure> drain(int fd, std::string& buffer, std::uint64_t cap) {
    std::array<char, scratchBytes> scratch;
    for (int pass = 0; pass < readsPerPass; ++pass) {
        auto read = platform::read_pipe(fd, scratch);
        if (!read) return std::unexpected(HelperFailure::PipeFailed);
        if (!*read) return false;
        const std::size_t count = **read;
        if (count == 0) return true;
        // The comparison comes before the subtraction so that the unsigned difference cannot wrap.
        // With a cap of 10 and 8 bytes held, a read of 2 fits exactly, while a read of 3 fails and
        // none of it is appended.
        const std::uint64_t room = buffer.size() >= cap ? 0 : cap - buffer.size();
        if (count > room) return std::unexpected(HelperFailure::OutputTooLarge);
        buffer.append(scratch.data(), count);
    }
    return false;
}

// One thread polls both pipes and the child in turn. Reading only one pipe to its end could
// deadlock, with the child blocked on the other, full one. Output is returned only if the child
// exits successfully and both pipes reach their end.
std::expected<std::string, HelperFailure> run(const std::shared_ptr<ChildContext>& context, const Command& command,
                                              const HelperLimits& limits) {
    if (!context || !limits_valid(limits)) return std::unexpected(HelperFailure::InvalidRequest);
    // A stop is tested before the deadline, so it is the reason given when both apply. The check
    // runs before asking for admission and again afterwards, so a stop or deadline that arrives
    // during admission prevents the spawn.
    const auto refused_now = [&]() -> std::optional<HelperFailure> {
        if (context->stopped()) return HelperFailure::Stopped;
        if (context->now() >= context->deadline()) return HelperFailure::TimedOut;
        return std::nullopt;
    };
    if (auto refused = refused_now()) return std::unexpected(*refused);
    auto admission = context->enter_child();
    if (!admission) return std::unexpected(admission.error());
    Owner owner(context, std::move(*admission));
    if (auto refused = refused_now()) return std::unexpected(*refused);

    auto started = platform::spawn(command.program, command.arguments);
    if (!started) return std::unexpected(HelperFailure::SpawnFailed);
    owner.hold(std::move(*started));
    platform::ChildProcess& child = owner.child();
    // The earlier limit wins: with 3 seconds left for the operation and a timeout of 5, the run
    // gets 3. The timeout counts from after the spawn and uses the operation's clock, not the
    // system's directly.
    const MonotonicInstant deadline = std::min(context->deadline(), context->now() + limits.timeout);

    std::optional<HelperFailure> failure;
    // This is recorded instead of returned, because the child is already running: the loop below
    // has to kill and reap it first.
    if (!platform::set_nonblocking(child.standard_output()) || !platform::set_nonblocking(child.standard_error())) {
        failure = HelperFailure::PipeFailed;
    }
    std::string output;
    output.reserve(static_cast<std::size_t>(limits.stdout_cap));
    std::string errors;
    errors.reserve(static_cast<std::size_t>(limits.stderr_cap));
    bool outputEnded = false;
    bool errorsEnded = false;
    std::optional<int> status;
    while (true) {
        // Once a failure is set, the checks and reads are skipped, so the first reason is kept and
        // the remaining passes only kill and reap. A failed wait is the one thing that replaces
        // it.
        if (!failure) {
            if (context->stopped()) {
                failure = HelperFailure::Stopped;
            } else if (context->now() >= deadline) {
                failure = HelperFailure::TimedOut;
            } else {
                if (!outputEnded) {
                    auto drained = drain(child.standard_output(), output, limits.stdout_cap);
                    if (!drained) failure = drained.error();
                    else outputEnded = *drained;
                }
                if (!failure && !errorsEnded) {
                    auto drained = drain(child.standard_error(), errors, limits.stderr_cap);
                    if (!drained) failure = drained.error();
                    else errorsEnded = *drained;
                }
            }
        }
        if (failure) platform::terminate_owned_metadata_child(child);
        if (!child.reaped()) {
            // The status is remembered because the child may be reaped several passes before its
            // pipes are drained. A reaped child is not polled again.
            auto waited = child.try_wait();
            if (!waited) {
                context->mark_uncertain();
                failure = HelperFailure::WaitFailed;
                break;  // the owner's drop makes the last attempt
            }
            if (*waited) status = **waited;
        }
        // Neither condition is enough alone: an exited child can leave unread bytes in its pipes,
        // and a child that has closed its pipes may still be running. After a failure the unread
        // output no longer matters, only the reaping.
        if (child.reaped() && (failure || (outputEnded && errorsEnded))) break;
        pass_wait(outputEnded || failure ? -1 : child.standard_output(),
                  errorsEnded || failure ? -1 : child.standard_error(), passInterval);
    }
    owner.settle();
    if (failure) return std::unexpected(*failure);
    // Complete output from a child that exited with an error is discarded, so a caller does not
    // mistake it for an answer.
    if (!status || !platform::exited_successfully(*status)) return std::unexpected(HelperFailure::ExitStatus);
    return output;
}

// ---------------------------------------------------------------------------
// Scoped runs

namespace {

bool in_scope(const producer_sources::EnteredProducerSources& sources,
              const derived_scope::ScopedMetadataFd& descriptor) {
    // The lineage is tested first because the last condition dereferences it. Descriptors 0 to 2
    // are the standard streams and are refused as metadata sources.
    return descriptor.lineage() && descriptor.fd() > 2 &&
           descriptor.belongs_to(*sources.scope(), descriptor.lineage()->facts);
}

EngineResult<void> validate_sources(const producer_sources::EnteredProducerSources& sources,
                                    const std::vector<derived_scope::ScopedMetadataFd>& descriptors) {
    // Dereferences each lineage without a test, so the descriptors must have passed `in_scope`
    // before. The first one that fails decides the error.
    for (const auto& descriptor : descriptors) {
        if (auto valid = descriptor.validate_source(*sources.scope(), descriptor.lineage()->facts); !valid) {
            return valid;
        }
    }
    return {};
}

}  // namespace

std::expected<OwnedMetadataBatch, OwnedMdlsFailure> OwnedMetadataBatch::from_scoped(
    const SourcesRef& sources, std::vector<derived_scope::ScopedMetadataFd> descriptors) {
    // Capacity is bounded as well as size, since a vector with few elements can still hold a large
    // allocation, and the charge below counts both.
    if (!sources || descriptors.empty() || descriptors.size() > maxBatchDescriptors ||
        descriptors.capacity() > maxBatchDescriptors) {
        return engine_failure(EngineError::InvalidQuery);
    }
    for (const auto& descriptor : descriptors) {
        if (!in_scope(*sources, descriptor)) return engine_failure(EngineError::InvalidQuery);
    }
    // Ten descriptors in a vector of capacity 16 cost 128 × 10 + 64 × 16 + 512 = 2,816 bytes.
    const std::uint64_t bytes = batchEntryCharge * descriptors.size() +
                                batchCapacityCharge * descriptors.capacity() + batchBaseCharge;
    auto charge = sources->budget()->reserve_retained_bytes(bytes);
    if (!charge) return engine_failure(charge.error());
    for (const auto& descriptor : descriptors) {
        // Consulted before each descriptor, so that a long batch can be abandoned between two
        // validations; the call after the loop covers the last one.
        if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
        if (auto valid = descriptor.validate_source(*sources->scope(), descriptor.lineage()->facts); !valid) {
            return engine_failure(valid.error());
        }
        // A descriptor without close-on-exec would leak into any program the process starts. A
        // flag that cannot be read is treated like a missing one.
        auto cloexec = descriptor.descriptor().is_cloexec();
        if (!cloexec || !*cloexec) return engine_failure(EngineError::StaleScan);
    }
    if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
    OwnedMetadataBatch batch;
    batch.descriptors_ = std::move(descriptors);
    batch.charge_ = std::move(*charge);
    batch.sources_ = sources;
    return batch;
}

namespace {

// The owner of one scoped child: the batch, the child, the charges of its
// buffers and descriptors, and its admission. Dropping it with an unreaped
// child kills the child and waits for it before anything is released.
class ScopedOwner {
public:
    ScopedOwner(OwnedMetadataBatch batch, RetainedBytesLease stdoutCharge, RetainedBytesLease stderrCharge,
                FdLease descriptorCharge)
        : batch_(std::move(batch)), stdoutCharge_(std::move(stdoutCharge)),
          stderrCharge_(std::move(stderrCharge)), descriptorCharge_(std::move(descriptorCharge)) {}
    ScopedOwner(const ScopedOwner&) = delete;
    ScopedOwner& operator=(const ScopedOwner&) = delete;
    ~ScopedOwner() {
        if (child_ && !child_->reaped()) {
            terminate();
            while (true) {
                auto waited = child_->try_wait();
                if (!waited || *waited) break;
                pass_wait(-1, -1, reapInterval);
            }
        }
        close_local();
    }

    OwnedMetadataBatch& batch() { return *batch_; }
    void admit(large_old::ChildAdmission admission) { admission_ = std::move(admission); }
    void hold(platform::ChildProcess child) { child_.emplace(std::move(child)); }
    platform::ChildProcess& child() { return *child_; }
    std::string& output() { return output_; }
    std::string& errors() { return errors_; }
    // Hands the charge to the result, so the output stays counted against the budget after this
    // owner is gone. `close_local` leaves this charge alone for the same reason.
    RetainedBytesLease take_stdout_charge() { return std::move(stdoutCharge_); }

    void terminate() noexcept {
        if (child_) platform::terminate_owned_metadata_child(*child_);
    }
    // Polls the child once; `WaitFailed` when the poll fails.
    std::expected<std::optional<int>, HelperFailure> reap() {
        auto waited = child_->try_wait();
        if (!waited) return std::unexpected(HelperFailure::WaitFailed);
        return *waited;
    }
    // Closes the child's pipes, ends the admission, frees the error buffer,
    // drops the batch (closing its descriptors) and returns the error-byte
    // and descriptor charges.
    void close_local() noexcept {
        // A reaped child's pipes are closed before the descriptor charge goes back, so the budget
        // does not show them as free while they are open. `batch()` and `child()` must not be used
        // after this call. The destructor repeats it, so each step must bear a second run.
        if (child_ && child_->reaped()) child_.reset();
        admission_.release();
        errors_ = std::string();
        batch_.reset();
        stderrCharge_.release();
        descriptorCharge_.release();
    }

private:
    std::optional<OwnedMetadataBatch> batch_;
    RetainedBytesLease stdoutCharge_;
    RetainedBytesLease stderrCharge_;
    FdLease descriptorCharge_;
    large_old::ChildAdmission admission_;
    std::optional<platform::ChildProcess> child_;
    std::string output_;
    std::string errors_;
};

}  // namespace

// Follows the same polling scheme as `run`, but reserves budget for its buffers and descriptors
// first, and validates the source files both before the spawn and after the child is done. An
// error from `consult` or validation takes precedence over a helper failure.
std::expected<OwnedMdlsOutput, OwnedMdlsFailure> run_scoped(OwnedMetadataBatch batch, const HelperLimits& limits) {
    if (!limits_valid(limits)) return helper_failure(HelperFailure::InvalidRequest);
    // A handle of its own is needed, because the batch is moved into the owner and later dropped
    // by `close_local`, while the sources are consulted up to the last return.
    const SourcesRef sources = batch.sources();
    if (!sources || !sources->context()) return engine_failure(EngineError::InvalidQuery);
    for (const auto& descriptor : batch.descriptors()) {
        if (!in_scope(*sources, descriptor)) return engine_failure(EngineError::InvalidQuery);
    }
    if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());

    const derived_scope::BudgetRef& budget = sources->budget();
    auto stdoutCharge = budget->reserve_retained_bytes(limits.stdout_cap);
    if (!stdoutCharge) return engine_failure(stdoutCharge.error());
    const std::uint64_t count = batch.descriptors().size();
    // Covers the error buffer, four bytes per descriptor and the scratch buffer of `drain`: a cap
    // of 4,096 with ten descriptors reserves 4,096 + 40 + 16,384 = 20,520 bytes.
    auto stderrCharge =
        budget->reserve_retained_bytes(limits.stderr_cap + stderrDescriptorCharge * count + scratchBytes);
    if (!stderrCharge) return engine_failure(stderrCharge.error());
    auto descriptorCharge = budget->reserve_fds(runDescriptors);
    if (!descriptorCharge) return engine_failure(descriptorCharge.error());
    ScopedOwner owner(std::move(batch), std::move(*stdoutCharge), std::move(*stderrCharge),
                      std::move(*descriptorCharge));

    auto admission = sources->context()->enter_child();
    if (!admission) {
        // A refusal may only be a symptom of the operation ending, so the sources are asked first
        // and their error, if there is one, is reported instead. The failed spawn below is handled
        // the same way.
        if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
        return helper_failure(admission.error());
    }
    owner.admit(std::move(*admission));
    owner.output().reserve(static_cast<std::size_t>(limits.stdout_cap));
    owner.errors().reserve(static_cast<std::size_t>(limits.stderr_cap));
    if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
    // The files may have changed since the batch was built, so they are validated again as late as
    // possible before the child receives them.
    if (auto valid = validate_sources(*sources, owner.batch().descriptors()); !valid) {
        return engine_failure(valid.error());
    }

    std::vector<int> fds;
    // These are plain numbers without ownership; the batch inside the owner keeps the descriptors
    // open.
    for (const auto& descriptor : owner.batch().descriptors()) fds.push_back(descriptor.fd());
    auto prepared = platform::MetadataHelper::prepare(fds);
    if (!prepared) return engine_failure(EngineError::StaleScan);
    auto started = std::move(*prepared).spawn(sources->helper_program());
    if (!started) {
        if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
        return helper_failure(HelperFailure::SpawnFailed);
    }
    owner.hold(std::move(*started));
    platform::ChildProcess& child = owner.child();
    const large_old::LargeOperationContext& operation = *sources->context();
    // Holds only the run's own timeout, without the minimum against the operation's deadline that
    // `run` takes; the sources' reasons to stop arrive through `consult` on each pass.
    const MonotonicInstant deadline = operation.now() + limits.timeout;

    std::optional<OwnedMdlsFailure> failure;
    bool stopFailed = false;
    if (!platform::set_nonblocking(child.standard_output()) || !platform::set_nonblocking(child.standard_error())) {
        failure = HelperFailure::PipeFailed;
    }
    bool outputEnded = false;
    bool errorsEnded = false;
    std::optional<int> status;
    while (true) {
        // An error from the sources replaces a helper failure already recorded, such as
        // `TimedOut`. The flag then keeps that first error from being overwritten by later passes
        // or by a failed wait.
        if (auto passed = sources->consult(); !passed && !stopFailed) {
            failure = passed.error();
            stopFailed = true;
        }
        if (!failure) {
            if (operation.now() >= deadline) {
                failure = HelperFailure::TimedOut;
            } else {
                if (!outputEnded) {
                    auto drained = drain(child.standard_output(), owner.output(), limits.stdout_cap);
                    if (!drained) failure = drained.error();
                    else outputEnded = *drained;
                }
                if (!failure && !errorsEnded) {
                    auto drained = drain(child.standard_error(), owner.errors(), limits.stderr_cap);
                    if (!drained) failure = drained.error();
                    else errorsEnded = *drained;
                }
            }
        }
        if (failure) owner.terminate();
        if (!child.reaped()) {
            auto waited = owner.reap();
            if (!waited) {
                if (!stopFailed) failure = waited.error();
                break;  // the owner's drop makes the last attempt
            }
            if (*waited) status = **waited;
        }
        if (child.reaped() && (failure || (outputEnded && errorsEnded))) break;
        pass_wait(outputEnded || failure ? -1 : child.standard_output(),
                  errorsEnded || failure ? -1 : child.standard_error(), passInterval);
    }

    // The output describes the files only if they are still the ones validated before the spawn,
    // so they are checked again while the batch is still held. This also runs after a helper
    // failure, where a changed file becomes the reported reason.
    if (!stopFailed) {
        if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
        if (auto valid = validate_sources(*sources, owner.batch().descriptors()); !valid) {
            return engine_failure(valid.error());
        }
        if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
    }
    if (failure) {
        // Resources go back before the last consultation, so an operation that ended during the
        // cleanup is reported as such and not as a helper failure.
        owner.close_local();
        if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
        return std::unexpected(*failure);
    }
    if (!status || !platform::exited_successfully(*status)) {
        owner.close_local();
        if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
        return helper_failure(HelperFailure::ExitStatus);
    }
    // The text travels with its budget charge and the sources, so neither may be left behind in
    // the owner.
    OwnedMdlsOutput result{std::move(owner.output()), owner.take_stdout_charge(), sources};
    owner.close_local();
    // A result is already complete here, but it is dropped if the sources refuse at this last
    // moment.
    if (auto passed = sources->consult(); !passed) return engine_failure(passed.error());
    return result;
}

// The helper is looked up beside the running executable, and an unknown folder gives an empty
// path. The root folder is a special case because appending to it would begin the path with two
// slashes.
std::string default_program() {
    auto folder = platform::own_executable_folder();
    if (!folder) return {};
    return *folder == "/" ? "/morvane-metadata" : *folder + "/morvane-metadata";
}

}  // namespace mvengine::owned_mdls
