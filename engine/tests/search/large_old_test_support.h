// Fixtures of the large-and-old tests: a folder of files pinned as a derived
// scope, an entered large-search operation with its context on a clock the
// test drives, producer sources over both, stub helper programs written as
// shell scripts, and a check that no child of the test process is left
// unreaped.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/derived_scope_test_support.h"
#include "search/large_old.h"
#include "search/producer_sources.h"

namespace mvengine::large_old_testing {

using derived_scope::testing::pinned_or_throw;
using derived_scope::testing::TempDir;

// Our metadata program, built beside the tests.
inline const std::string ourProgram = MORVANE_METADATA_PROGRAM;

// True when the test process has no child left, reaped or not.
inline bool no_child_left() {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

inline bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// An operation's clock that the test drives: it reads `at` and moves on by
// `step` after every reading. It stands still unless a test gives it a
// step, so no deadline or helper time-out passes however busy the machine.
// It starts an hour before the steady clock's own start: code that read the
// real clock in its place would find every deadline long passed.
struct DrivenClock {
    static constexpr std::int64_t hourBeforeStart = -3'600'000'000'000;
    std::atomic<std::int64_t> at{hourBeforeStart};  // nanoseconds of the steady clock's reckoning
    std::atomic<std::int64_t> step{0};

    large_old::MonotonicInstant read() {
        return large_old::MonotonicInstant(std::chrono::nanoseconds(at.fetch_add(step.load())));
    }
    void move_by(std::chrono::nanoseconds each) { step.store(each.count()); }
};

inline large_old::OperationClock operation_clock(std::shared_ptr<DrivenClock> clock) {
    return [clock = std::move(clock)] { return clock->read(); };
}

// A query with the criteria the tests vary; everything else absent.
inline LargeOldQuery query_of(std::optional<std::uint64_t> minBytes, std::optional<OldDateRule> rule = std::nullopt,
                              std::vector<std::string> kinds = {}, std::optional<std::string> marker = std::nullopt) {
    LargeOldQuery query;
    query.minBytes = minBytes;
    query.dateRule = rule;
    query.kinds = std::move(kinds);
    query.controlMarker = std::move(marker);
    query.maxResults = 1000;
    return query;
}

class LargeOldFixture {
public:
    TempDir temp;
    std::string root;
    std::string home;
    LifecycleDomain domain;
    derived_scope::BudgetRef budget = derived_scope::ScopeBudget::create();
    // The clock of every operation the fixture makes.
    std::shared_ptr<DrivenClock> clock = std::make_shared<DrivenClock>();

    LargeOldFixture() {
        temp.folder("home");
        temp.folder("data");
        temp.folder("bin");
        root = temp / "data";
        home = temp / "home";
    }

    void write(const std::string& name, const std::string& contents = std::string(4096, 'x')) {
        temp.file("data/" + name, contents);
    }

    // An executable shell script in the fixture's "bin" folder.
    std::string script(const std::string& name, const std::string& body) {
        temp.file("bin/" + name, "#!/bin/sh\n" + body + "\n");
        const std::string path = temp / ("bin/" + name);
        if (::chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
        return path;
    }

    // An entered large search and its context, `left` from its end on the
    // fixture's clock.
    std::shared_ptr<large_old::LargeOperationContext> context(
        std::chrono::seconds left = std::chrono::seconds(30)) {
        auto reservation = domain.reserve(LifecycleOperationKind::LargeSearch);
        if (!reservation) throw std::runtime_error("reserve failed");
        auto lease = lifecycle::enter(domain.impl(), *reservation, LifecycleOperationKind::LargeSearch);
        if (!lease) throw std::runtime_error("enter failed");
        auto made = large_old::LargeOperationContext::from_entered(
            large_old::EnteredLargeParts{domain.impl(), *reservation, std::move(*lease), *reservation},
            clock->read() + left, operation_clock(clock), nullptr);
        if (!made) throw std::runtime_error("context refused");
        return *made;
    }

    // Standalone sources over the pinned data folder.
    producer_sources::SourcesRef sources(std::optional<LargeOldQuery> query, const std::string& program,
                                         derived_scope::Check extraStop = nullptr,
                                         std::chrono::seconds left = std::chrono::seconds(30)) {
        auto operation = context(left);
        auto scope = pinned_or_throw({root}, budget);
        auto publication = duplicates::ScopePublication::create(
            scope, home, large_old::LargeOperationContext::owned_scope_check(operation));
        if (!publication) throw std::runtime_error("publication refused");
        auto made = producer_sources::EnteredProducerSources::for_test(
            producer_sources::SourcePurpose::StandaloneLarge, std::move(query), std::move(*publication), operation,
            std::move(extraStop));
        made->set_helper_program(program);
        return made;
    }

    // The scoped entry of `name` in the sources' scope.
    static derived_scope::ScopedEntry entry_of(const producer_sources::SourcesRef& sources, const std::string& path) {
        auto resolved = sources->scope()->resolve(path, nullptr);
        if (!resolved) throw std::runtime_error("resolve failed");
        auto* found = std::get_if<derived_scope::resolution::Found>(&*resolved);
        if (!found) throw std::runtime_error("not found: " + path);
        return found->entry;
    }
};

}  // namespace mvengine::large_old_testing
