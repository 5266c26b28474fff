// The metadata helper as an owned child: limits, admission, output caps,
// time-outs on the operation's clock, exit statuses and stops, for runs by
// path and by scoped descriptors; every child reaped and every budget charge
// returned. Stub programs stand in for the helper where a run must
// misbehave; our own program answers where a real answer is wanted.
#include "search/owned_mdls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "search/large_old_test_support.h"

namespace mvengine::owned_mdls {
namespace {

using derived_scope::testing::counters_of;
using large_old_testing::DrivenClock;
using large_old_testing::exists;
using large_old_testing::LargeOldFixture;
using large_old_testing::no_child_left;
using large_old_testing::ourProgram;
using namespace std::chrono_literals;
using namespace std::string_literals;

// A context without a lifecycle: stopped once `stopFile` exists, and out of
// time when its clock reaches `until`.
class StubContext final : public ChildContext {
public:
    std::string stopFile;
    std::shared_ptr<DrivenClock> clock = std::make_shared<DrivenClock>();
    large_old::MonotonicInstant until = clock->read() + 30s;
    int admissions = 0;
    bool refuse = false;

    bool stopped() override { return !stopFile.empty() && exists(stopFile); }
    large_old::MonotonicInstant deadline() const override { return until; }
    large_old::MonotonicInstant now() const override { return clock->read(); }
    std::expected<large_old::ChildAdmission, HelperFailure> enter_child() override {
        if (refuse) return std::unexpected(HelperFailure::NotAdmitted);
        ++admissions;
        return large_old::ChildAdmission{};
    }
    void mark_uncertain() override {}
};

class OwnedRunTest : public ::testing::Test, public LargeOldFixture {
public:
    std::shared_ptr<StubContext> context = std::make_shared<StubContext>();

    std::expected<std::string, HelperFailure> run_script(const std::string& body, HelperLimits limits = {}) {
        return run(context, Command{script("stub", body), {"-raw"}}, limits);
    }
};

TEST_F(OwnedRunTest, LimitsOutOfRangeAreRefusedBeforeAnyStart) {
    const std::string marker = temp / "started";
    const std::string body = "touch '" + marker + "'";
    const std::vector<HelperLimits> refused = {
        {maxStdoutCap, maxStderrCap, 0ns},
        {maxStdoutCap, maxStderrCap, 2s + 1ns},
        {0, maxStderrCap, 1s},
        {maxStdoutCap, maxStderrCap + 1, 1s},
    };
    for (const HelperLimits& limits : refused) EXPECT_EQ(run_script(body, limits).error(), HelperFailure::InvalidRequest);
    EXPECT_FALSE(exists(marker));
    EXPECT_EQ(context->admissions, 0);
    EXPECT_TRUE(run_script(body, {maxStdoutCap, maxStderrCap, 2s}).has_value()) << "exactly two seconds is allowed";
    EXPECT_TRUE(exists(marker));
    EXPECT_TRUE(no_child_left());
}

TEST_F(OwnedRunTest, FailuresOfTheChildHaveTheirKindAndTheChildIsReaped) {
    // Only the time-out's case moves the context's clock: by 100 ms a
    // reading, past the run's 50 ms at its first look.
    struct Case {
        const char* name;
        std::string body;
        HelperLimits limits;
        std::chrono::milliseconds step;
        HelperFailure expected;
    };
    const std::vector<Case> cases = {
        {"one byte past the output cap", "head -c 2097153 /dev/zero", {}, 0ms, HelperFailure::OutputTooLarge},
        {"past the error cap", "head -c 65537 /dev/zero >&2", {}, 0ms, HelperFailure::OutputTooLarge},
        {"past its time-out", "exec sleep 5", {maxStdoutCap, maxStderrCap, 50ms}, 100ms,
         HelperFailure::TimedOut},
        {"exit status 1", "exit 1", {}, 0ms, HelperFailure::ExitStatus},
        {"killed by a signal", "kill -9 $$", {}, 0ms, HelperFailure::ExitStatus},
    };
    for (const Case& c : cases) {
        context->clock->move_by(c.step);
        EXPECT_EQ(run_script(c.body, c.limits).error(), c.expected) << c.name;
        EXPECT_TRUE(no_child_left()) << c.name;
    }
    EXPECT_EQ(run(context, Command{temp / "bin/missing", {}}, {}).error(), HelperFailure::SpawnFailed);
}

TEST_F(OwnedRunTest, OutputUpToTheCapIsReturnedWhole) {
    const auto output = run_script("head -c 2097152 /dev/zero; printf 'noise' >&2");
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->size(), maxStdoutCap);
    EXPECT_EQ(run_script("printf 'a\\0b'").value(), "a\0b"s);
}

TEST_F(OwnedRunTest, AChildByPathKeepsOnlyItsStandardDescriptors) {
    // The listing's own descriptor of the folder is the fourth.
    EXPECT_EQ(run_script("exec ls /proc/self/fd").value(), "0\n1\n2\n3\n");
}

// The child would mark its own end after its pause; killed, it never does
// (the run does not wait it out), whatever the machine's load.
TEST_F(OwnedRunTest, AStopWhileTheChildRunsKillsItAndIsStopped) {
    context->stopFile = temp / "started";
    const std::string ended = temp / "ended";
    EXPECT_EQ(run_script("touch '" + context->stopFile + "'; sleep 5; touch '" + ended + "'").error(),
              HelperFailure::Stopped);
    EXPECT_TRUE(no_child_left());
    EXPECT_FALSE(exists(ended)) << "the child ran to its end";
}

TEST_F(OwnedRunTest, AContextThatRefusesOrHasRunOutStartsNothing) {
    const std::string marker = temp / "started";
    context->refuse = true;
    EXPECT_EQ(run_script("touch '" + marker + "'").error(), HelperFailure::NotAdmitted);
    context->refuse = false;
    context->until = context->clock->read() - 1s;
    EXPECT_EQ(run_script("touch '" + marker + "'").error(), HelperFailure::TimedOut);
    EXPECT_FALSE(exists(marker));
}

// ---------------------------------------------------------------------------
// Scoped runs

class ScopedRunTest : public ::testing::Test, public LargeOldFixture {
public:
    producer_sources::SourcesRef sources_for(const std::string& program, derived_scope::Check stop = nullptr) {
        return sources(large_old_testing::query_of(std::nullopt, std::nullopt, {"public.data"}), program, std::move(stop));
    }

    std::vector<derived_scope::ScopedMetadataFd> descriptors(const producer_sources::SourcesRef& sources,
                                                             const std::vector<std::string>& names) {
        std::vector<derived_scope::ScopedMetadataFd> out;
        out.reserve(names.size());
        for (const std::string& name : names) {
            auto entry = entry_of(sources, root + "/" + name);
            auto opened = entry.path.open_metadata(nullptr);
            if (!opened) throw std::runtime_error("open_metadata failed");
            out.push_back(std::move(*opened));
        }
        return out;
    }

    // Resolves the names once, so that the scope's path index holds them
    // before a test measures the budget.
    void warm(const producer_sources::SourcesRef& sources, const std::vector<std::string>& names) {
        (void)descriptors(sources, names);
    }

    std::expected<OwnedMdlsOutput, OwnedMdlsFailure> run_on(const producer_sources::SourcesRef& sources,
                                                            const std::vector<std::string>& names,
                                                            HelperLimits limits = {}) {
        auto batch = OwnedMetadataBatch::from_scoped(sources, descriptors(sources, names));
        if (!batch) return std::unexpected(batch.error());
        return run_scoped(std::move(*batch), limits);
    }
};

TEST_F(ScopedRunTest, OurProgramAnswersForPassedDescriptors) {
    write("clip.MP4");
    write("notes.txt");
    auto sources = sources_for(ourProgram);
    warm(sources, {"clip.MP4", "notes.txt"});
    const auto before = counters_of(*budget);
    {
        // The program is built with the sanitizers and may start slowly on a
        // busy machine; the operation's clock stands still, so its time-out
        // of 2 s never passes while it does.
        auto output = run_on(sources, {"clip.MP4", "notes.txt"});
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(output->output, "public.mpeg-4\0(null)\0public.plain-text\0(null)"s);
        auto held = before;
        held[1] += maxStdoutCap;
        EXPECT_EQ(counters_of(*budget), held) << "only the output's charge is held";
    }
    EXPECT_EQ(counters_of(*budget), before);
    EXPECT_TRUE(no_child_left());
}

TEST_F(ScopedRunTest, BadBatchesAreRefusedBeforeAnyStart) {
    const std::string marker = temp / "started";
    auto sources = sources_for(script("stub", "touch '" + marker + "'"));
    std::vector<std::string> names;
    for (int index = 0; index < 129; ++index) {
        names.push_back("f" + std::to_string(index));
        write(names.back(), "x");
    }
    warm(sources, names);
    const auto before = counters_of(*budget);
    EXPECT_EQ(std::get<EngineError>(run_on(sources, names).error()), EngineError::InvalidQuery);
    EXPECT_EQ(counters_of(*budget), before);

    // A descriptor numbered 2 would be taken for the child's standard error.
    // With 0 and 2 closed, the open of the parent folder takes 0 and the
    // file's descriptor 2.
    const int savedInput = ::dup(0);
    const int savedError = ::dup(2);
    ASSERT_GE(savedInput, 0);
    ASSERT_GE(savedError, 0);
    auto entry = entry_of(sources, root + "/f0");
    ::close(0);
    ::close(2);
    auto opened = entry.path.open_metadata(nullptr);
    const int number = opened ? opened->fd() : -1;
    std::vector<derived_scope::ScopedMetadataFd> two;
    if (opened) two.push_back(std::move(*opened));
    auto batch = OwnedMetadataBatch::from_scoped(sources, std::move(two));
    ::dup2(savedInput, 0);
    ::dup2(savedError, 2);
    ::close(savedInput);
    ::close(savedError);
    ASSERT_EQ(number, 2);
    ASSERT_FALSE(batch.has_value());
    EXPECT_EQ(std::get<EngineError>(batch.error()), EngineError::InvalidQuery);
    EXPECT_FALSE(exists(marker));
}

TEST_F(ScopedRunTest, OutOfRangeLimitsAreAHelperRefusal) {
    write("a");
    auto sources = sources_for(ourProgram);
    warm(sources, {"a"});
    const std::vector<HelperLimits> refused = {
        {maxStdoutCap, maxStderrCap, 0ns},
        {maxStdoutCap, maxStderrCap, 2s + 1ns},
        {0, maxStderrCap, 1s},
        {maxStdoutCap, maxStderrCap + 1, 1s},
    };
    const auto before = counters_of(*budget);
    for (const HelperLimits& limits : refused) {
        EXPECT_EQ(std::get<HelperFailure>(run_on(sources, {"a"}, limits).error()), HelperFailure::InvalidRequest);
    }
    EXPECT_EQ(counters_of(*budget), before);
}

TEST_F(ScopedRunTest, FailuresOfTheChildReturnEveryCharge) {
    write("a");
    // Only the time-out's case moves the operation's clock: by 100 ms a
    // reading, past the run's 50 ms at its first look and far from the
    // operation's own deadline.
    struct Case {
        const char* name;
        std::string body;
        HelperLimits limits;
        std::chrono::milliseconds step;
        HelperFailure expected;
    };
    const std::vector<Case> cases = {
        {"one byte past the output cap", "head -c 2097153 /dev/zero", {}, 0ms, HelperFailure::OutputTooLarge},
        {"past its time-out", "exec sleep 5", {maxStdoutCap, maxStderrCap, 50ms}, 100ms,
         HelperFailure::TimedOut},
        {"exit status 1", "exit 1", {}, 0ms, HelperFailure::ExitStatus},
    };
    for (const Case& c : cases) {
        clock->move_by(c.step);
        auto sources = sources_for(script("stub", c.body));
        warm(sources, {"a"});
        const auto before = counters_of(*budget);
        const auto ran = run_on(sources, {"a"}, c.limits);
        ASSERT_FALSE(ran.has_value()) << c.name;
        EXPECT_EQ(std::get<HelperFailure>(ran.error()), c.expected) << c.name;
        EXPECT_EQ(counters_of(*budget), before) << c.name;
        EXPECT_TRUE(no_child_left()) << c.name;
    }
    auto missing = sources_for(temp / "bin/missing");
    EXPECT_EQ(std::get<HelperFailure>(run_on(missing, {"a"}).error()), HelperFailure::SpawnFailed);
}

TEST_F(ScopedRunTest, AStopOfTheScopeIsTheStopChecksCode) {
    write("a");
    const std::string started = temp / "started";
    const derived_scope::Check stop = derived_scope::make_check([started]() -> EngineResult<void> {
        if (exists(started)) return std::unexpected(EngineError::Cancelled);
        return {};
    });
    // Killed, the child never marks its end.
    const std::string ended = temp / "ended";
    auto sources = sources_for(script("stub", "touch '" + started + "'; sleep 5; touch '" + ended + "'"), stop);
    warm(sources, {"a"});
    const auto before = counters_of(*budget);
    const auto ran = run_on(sources, {"a"});
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(std::get<EngineError>(ran.error()), EngineError::Cancelled);
    EXPECT_EQ(counters_of(*budget), before);
    EXPECT_TRUE(no_child_left());
    EXPECT_FALSE(exists(ended)) << "the child ran to its end";
}

TEST_F(ScopedRunTest, AFullDescriptorCountIsAResourceLimitAndReturnsEarlierCharges) {
    write("a");
    const std::string marker = temp / "started";
    auto sources = sources_for(script("stub", "touch '" + marker + "'"));
    warm(sources, {"a"});
    const std::uint64_t open = budget->value(derived_scope::Counter::Fds);
    ASSERT_LT(open, 504u);
    // With the batch's own descriptor, 505 are in use when the run starts.
    auto held = budget->reserve_fds(504 - open);
    ASSERT_TRUE(held.has_value());
    const auto before = counters_of(*budget);
    auto batch = OwnedMetadataBatch::from_scoped(sources, descriptors(sources, {"a"}));
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(budget->value(derived_scope::Counter::Fds), 505u);
    const auto ran = run_scoped(std::move(*batch), {});
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(std::get<EngineError>(ran.error()), EngineError::ResourceLimit);
    EXPECT_EQ(counters_of(*budget), before) << "the byte charges taken before are back, and the batch's own";
    EXPECT_FALSE(exists(marker));
}

}  // namespace
}  // namespace mvengine::owned_mdls
