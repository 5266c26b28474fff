/*
 * Drives the preference controller through reads and writes that finish only when a test says so.
 * A scripted repository suspends each call and queues it; the test looks at the controller while
 * the call is pending, then answers or fails the oldest one and checks the phase, the confirmed
 * snapshot and the recorded mutations. Reads reach the repository at once, but writes begin from
 * the event loop, so events must be drained before a write can be seen or answered. The fixture
 * ends the controller before the calls still held, so that no coroutine stays suspended.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <variant>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/consent/InactiveUsagePreferenceController.h"
#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

// Stands outside the unnamed namespace below because GoogleTest finds PrintTo by
// argument-dependent lookup, which would not look in there. Phases that carry data print it, so a
// failure message tells saving(1) from saving(3).
void PrintTo(const UsagePreferencePhase& phase, std::ostream* out) {
    std::visit(Overloaded{
                   [out](const UsagePreferenceSaving& saving) { *out << "saving(" << saving.requestID << ")"; },
                   [out](const UsagePreferenceFailed& failed) {
                       *out << "failed(" << static_cast<int>(failed.failure) << ")";
                   },
                   [out](const UsagePreferenceIdle&) { *out << "idle"; },
                   [out](const UsagePreferenceLoading&) { *out << "loading"; },
                   [out](const UsagePreferenceReady&) { *out << "ready"; },
                   [out](const UsagePreferenceRecoveryRequired&) { *out << "recoveryRequired"; },
                   [out](const UsagePreferenceRetired&) { *out << "retired"; },
               },
               phase);
}

// std::visit needs a handler for each alternative, so a result added to the variant stops the
// build here until it is given a name.
void PrintTo(const UsagePreferenceRequestResult& result, std::ostream* out) {
    std::visit(Overloaded{
                   [out](const UsagePreferenceAccepted& accepted) {
                       *out << "accepted(" << accepted.requestID << ")";
                   },
                   [out](const UsagePreferenceAlreadyConfirmed&) { *out << "alreadyConfirmed"; },
                   [out](const UsagePreferenceBlocked&) { *out << "blocked"; },
                   [out](const UsagePreferenceRequestCapacityExhausted&) { *out << "requestCapacityExhausted"; },
               },
               result);
}

namespace {

using testing::drainEvents;
using Choice = UsagePreferenceChoice;
using Failure = UsagePreferenceRepositoryFailure;
using Controller = InactiveUsagePreferenceController;
using Phase = UsagePreferencePhase;
using Result = UsagePreferenceRequestResult;

// The choice version that the controller is built with; a read carrying another one, such as 4, is
// expected to fail as unsupportedVersion.
constexpr std::uint32_t supportedVersion = 3;
// No revision can follow this one: adding 1 to the largest unsigned 64-bit value wraps to 0.
constexpr std::uint64_t largestRevision = std::numeric_limits<std::uint64_t>::max();

// The defaults describe an answer that the controller may write over, so a test names only what it
// varies.
UsagePreferenceSnapshot snapshot(Choice choice, std::uint64_t revision = 7,
                                 UsagePreferenceWriteReadiness readiness = UsagePreferenceWriteReadiness::available,
                                 std::uint32_t version = supportedVersion) {
    return {.choice = choice, .choiceVersion = version, .revision = revision, .writeReadiness = readiness};
}

// What a repository that applied `mutation` answers.
UsagePreferenceMutationReceipt receiptFor(const UsagePreferenceMutation& mutation) {
    // A valid receipt repeats the request number, choice and version, and raises the revision by
    // exactly one: a mutation that expects 7 is answered with 8.
    return {.requestID = mutation.requestID,
            .snapshot = snapshot(mutation.choice, mutation.expectedRevision + 1,
                                 UsagePreferenceWriteReadiness::available, mutation.choiceVersion)};
}

// Packed as a pointer so that it can wait in a slot and be rethrown later inside the suspended
// repository call.
std::exception_ptr failure(Failure failure) {
    return std::make_exception_ptr(UsagePreferenceRepositoryError(failure));
}

// Holds every read and every write until the test answers it, oldest first.
class ScriptedRepository final : public UsagePreferenceRepository {
public:
    // Queues the slot before suspending, so the test finds the read as soon as the call is under
    // way. The queue and the awaiter in the coroutine frame share the slot, so it stays valid
    // after it leaves the queue.
    QCoro::Task<UsagePreferenceSnapshot> readSnapshot() override {
        ++reads;
        auto slot = std::make_shared<Slot<UsagePreferenceSnapshot>>();
        heldReads_.push_back(slot);
        Hold<UsagePreferenceSnapshot> hold{slot};
        const UsagePreferenceSnapshot answer = co_await hold;
        co_return answer;
    }

    // The mutation is recorded on entry, before any answer, so a write that later fails is still
    // listed. Being a by-value parameter, it lives in the coroutine frame for as long as the write
    // is held.
    QCoro::Task<UsagePreferenceMutationReceipt> applyMutation(UsagePreferenceMutation mutation) override {
        mutations.push_back(mutation);
        auto slot = std::make_shared<Slot<UsagePreferenceMutationReceipt>>();
        heldWrites_.push_back(slot);
        Hold<UsagePreferenceMutationReceipt> hold{slot};
        const UsagePreferenceMutationReceipt answer = co_await hold;
        co_return answer;
    }

    void answerRead(const UsagePreferenceSnapshot& answer) { release(heldReads_, answer, nullptr); }
    // The empty value only fills the parameter: with an error set, await_resume throws before it
    // gets to the value.
    void failRead(std::exception_ptr error) { release(heldReads_, {}, std::move(error)); }
    void answerWrite(const UsagePreferenceMutationReceipt& answer) { release(heldWrites_, answer, nullptr); }
    void failWrite(std::exception_ptr error) { release(heldWrites_, {}, std::move(error)); }

    bool holdsRead() const { return !heldReads_.empty(); }
    bool holdsWrite() const { return !heldWrites_.empty(); }

    // Ends whatever is still held, so that no task is left suspended.
    void abandon() {
        while (holdsRead()) failRead(std::make_exception_ptr(std::runtime_error("abandoned")));
        while (holdsWrite()) failWrite(std::make_exception_ptr(std::runtime_error("abandoned")));
    }

    // Counts the reads that entered the repository, which is how a test shows that a refused
    // reload started nothing.
    int reads = 0;
    std::vector<UsagePreferenceMutation> mutations;

private:
    // The meeting point of one suspended call and its answer. The handle is stored when the call
    // suspends; the value or error must be stored before that handle is resumed.
    template <class T>
    struct Slot {
        std::coroutine_handle<> waiting;
        T value{};
        std::exception_ptr error;
    };
    // Suspends each time, since a new slot has no answer yet. Once resumed, it turns the slot's
    // content into a return value or an exception inside the repository coroutine.
    template <class T>
    struct Hold {
        std::shared_ptr<Slot<T>> slot;
        bool await_ready() const noexcept { return false; }
        // Can be const although it writes the handle, because only the shared pointer is const
        // here, not the slot it points to.
        void await_suspend(std::coroutine_handle<> waiting) const noexcept { slot->waiting = waiting; }
        T await_resume() const {
            if (slot->error) std::rethrow_exception(slot->error);
            return slot->value;
        }
    };

    // Hands the outcome to the oldest held call. On an empty queue ASSERT_FALSE records the
    // failure and returns, which it can do only in a function returning void; front() on an empty
    // deque would be undefined.
    template <class T>
    static void release(std::deque<std::shared_ptr<Slot<T>>>& held, const T& value, std::exception_ptr error) {
        ASSERT_FALSE(held.empty()) << "nothing is waiting for an answer";
        // This reference holds the slot through the resume, which may finish the coroutine and
        // drop the awaiter's own reference.
        const std::shared_ptr<Slot<T>> slot = held.front();
        // Leaves the queue before the resume, because the resumed code may call the repository
        // again and must not find an answered slot at the front.
        held.pop_front();
        slot->value = value;
        slot->error = std::move(error);
        // Runs the waiting code before returning, so a test can check the controller straight
        // after the answer without draining events.
        slot->waiting.resume();
    }

    std::deque<std::shared_ptr<Slot<UsagePreferenceSnapshot>>> heldReads_;
    std::deque<std::shared_ptr<Slot<UsagePreferenceMutationReceipt>>> heldWrites_;
};

class UsagePreferenceControllerTest : public ::testing::Test {
protected:
    void TearDown() override { settle(); }

    // Ends the controller and whatever its repository still holds.
    void settle() {
        // The controller goes first, so the errors from abandon() reach no live controller. The
        // first drain runs what was already queued, so that a write beginning only then is held in
        // time for abandon() to end it; the second runs whatever the ended calls queued.
        controller.reset();
        drainEvents();
        repository->abandon();
        drainEvents();
    }

    // A new controller over a new repository, for the next case of a table.
    void fresh() {
        // The old pair must be settled while the fixture still points to it. Request numbers start
        // over with the new controller, so every case of a table can expect number 1 again.
        settle();
        repository = std::make_shared<ScriptedRepository>();
        controller = std::make_unique<Controller>(repository, supportedVersion);
    }

    // A read that the repository answers with `answer`.
    void loadWith(const UsagePreferenceSnapshot& answer) {
        // The read is already held when reload() returns, so it can be answered on the next line,
        // and the task is finished once the answer returns.
        QCoro::Task<> task = controller->reload();
        repository->answerRead(answer);
        EXPECT_TRUE(task.isReady());
    }

    // The mutations written so far; a write's body begins from the event
    // loop.
    const std::vector<UsagePreferenceMutation>& written() {
        // The result refers to the repository's live list, not to a copy. Later writes show
        // through it, and it must not be kept across fresh(), which replaces the repository.
        drainEvents();
        return repository->mutations;
    }

    // Must be declared before the controller: members are initialised in this order, and the
    // controller's initialiser passes this pointer on.
    std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
    std::unique_ptr<Controller> controller = std::make_unique<Controller>(repository, supportedVersion);
};

TEST_F(UsagePreferenceControllerTest, ANewControllerBlocksEveryRequestUntilAReadSucceeds) {
    EXPECT_EQ(controller->phase(), Phase(UsagePreferenceIdle{}));
    EXPECT_TRUE(controller->reloadRequired());
    EXPECT_FALSE(controller->collectsUsageData());
    EXPECT_FALSE(controller->mayInitializeCollector());
    EXPECT_FALSE(controller->collectionAvailableInThisBuild());
    // Nothing has been read yet, so there is no revision to write against and on, off and retry
    // are all refused.
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceBlocked{}));
    EXPECT_EQ(controller->requestOff(), Result(UsagePreferenceBlocked{}));
    EXPECT_EQ(controller->retryRequestedChoice(), Result(UsagePreferenceBlocked{}));

    QCoro::Task<> first = controller->load();
    EXPECT_EQ(controller->phase(), Phase(UsagePreferenceLoading{}));
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceBlocked{}));
    // A second read while one is under way is not started.
    QCoro::Task<> second = controller->reload();
    // The refused reload comes back as a finished task, so a caller awaiting it is not held up by
    // the first read.
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(repository->reads, 1);
    // A failed read ends the loading phase but unblocks nothing; requests wait for a read that
    // succeeds.
    repository->failRead(failure(Failure::unavailable));
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(controller->phase(), Phase(UsagePreferenceFailed{Failure::unavailable}));
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceBlocked{}));

    loadWith(snapshot(Choice::off));
    EXPECT_EQ(controller->phase(), Phase(UsagePreferenceReady{}));
    EXPECT_FALSE(controller->reloadRequired());
    EXPECT_EQ(controller->confirmed(), snapshot(Choice::off));
    // The number is 1 because the blocked requests above used none up.
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{1}));
    EXPECT_TRUE(written().size() == 1);
}

TEST_F(UsagePreferenceControllerTest, AReadThatCannotBeWrittenOverBlocksRequests) {
    struct Case {
        const char* name;
        std::optional<UsagePreferenceSnapshot> answer;  // else `error` is thrown
        std::exception_ptr error;
        Phase phase;
        std::optional<UsagePreferenceSnapshot> confirmed;
    };
    // Each case starts from a good read at revision 7, so that a kept snapshot can be told from a
    // replaced one. The failed and refused reads leave 7 confirmed; the recovery answer replaces
    // it with revision 9, although that one cannot be written over either.
    const UsagePreferenceSnapshot before = snapshot(Choice::off, 7);
    const UsagePreferenceSnapshot recovering = snapshot(Choice::on, 9, UsagePreferenceWriteReadiness::recoveryRequired);
    // An exception that is not the repository's own type names no failure, and is expected to
    // appear as durabilityUncertain.
    const std::vector<Case> cases = {
        {"another choice version", snapshot(Choice::on, 9, UsagePreferenceWriteReadiness::available, 4), nullptr,
         UsagePreferenceFailed{Failure::unsupportedVersion}, before},
        {"recovery required", recovering, nullptr, UsagePreferenceRecoveryRequired{}, recovering},
        {"a named failure", std::nullopt, failure(Failure::conflict), UsagePreferenceFailed{Failure::conflict},
         before},
        {"another error", std::nullopt, std::make_exception_ptr(std::runtime_error("disk")),
         UsagePreferenceFailed{Failure::durabilityUncertain}, before},
    };
    for (const Case& test : cases) {
        fresh();
        loadWith(before);
        QCoro::Task<> task = controller->reload();
        if (test.answer) {
            repository->answerRead(*test.answer);
        } else {
            repository->failRead(test.error);
        }
        EXPECT_TRUE(task.isReady()) << test.name;
        EXPECT_EQ(controller->phase(), test.phase) << test.name;
        EXPECT_EQ(controller->confirmed(), test.confirmed) << test.name;
        // A snapshot that is still confirmed is not a base for writing: until another read
        // succeeds, request and retry are both refused.
        EXPECT_TRUE(controller->reloadRequired()) << test.name;
        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceBlocked{})) << test.name;
        EXPECT_EQ(controller->retryRequestedChoice(), Result(UsagePreferenceBlocked{})) << test.name;
        EXPECT_TRUE(written().empty()) << test.name;
    }
}

TEST_F(UsagePreferenceControllerTest, OnlyTheLastRequestMadeDuringAWriteIsWrittenAfterIt) {
    struct Case {
        const char* name;
        Choice last;
        std::vector<UsagePreferenceMutation> written;
    };
    const UsagePreferenceMutation first{.requestID = 1, .choice = Choice::on, .choiceVersion = 3,
                                        .expectedRevision = 7};
    // The first case asks for on, on, off: request 1 writes on over revision 7, request 2 is
    // replaced, and request 3 writes off over revision 8. The second asks for on, off, on: once
    // request 1 is confirmed, request 3 wants what is already stored and nothing more is written.
    const std::vector<Case> cases = {
        {"last asks for off", Choice::off,
         {first, {.requestID = 3, .choice = Choice::off, .choiceVersion = 3, .expectedRevision = 8}}},
        {"last asks for what was confirmed", Choice::on, {first}},
    };
    for (const Case& test : cases) {
        fresh();
        loadWith(snapshot(Choice::off, 7));

        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{1})) << test.name;
        EXPECT_EQ(controller->phase(), Phase(UsagePreferenceSaving{1})) << test.name;
        // The drain inside written() also lets the write enter the repository; without it
        // answerWrite() below would find an empty queue.
        EXPECT_EQ(written(), std::vector<UsagePreferenceMutation>{first}) << test.name;
        // Neither a read nor a retry runs beside the write.
        QCoro::Task<> reading = controller->reload();
        // The one read is the one made by loadWith().
        EXPECT_EQ(repository->reads, 1) << test.name;
        EXPECT_EQ(controller->retryRequestedChoice(), Result(UsagePreferenceBlocked{})) << test.name;

        // The opposite of the last request, so a controller that kept the first waiting request
        // instead of the last would fail both cases.
        const Choice middle = test.last == Choice::off ? Choice::on : Choice::off;
        const auto ask = [this](Choice choice) {
            return choice == Choice::on ? controller->requestOn() : controller->requestOff();
        };
        EXPECT_EQ(ask(middle), Result(UsagePreferenceAccepted{2})) << test.name;
        EXPECT_EQ(ask(test.last), Result(UsagePreferenceAccepted{3})) << test.name;
        EXPECT_EQ(controller->requestedChoice(), test.last) << test.name;

        repository->answerWrite(receiptFor(first));
        // The receipt is confirmed even though another request is waiting, and its revision 8 is
        // what the next mutation has to expect.
        EXPECT_EQ(controller->confirmed(), snapshot(Choice::on, 8)) << test.name;
        EXPECT_EQ(written(), test.written) << test.name;
        if (test.written.size() == 2) {
            // The number is 3, not 2: a replaced request keeps its number and leaves a gap among
            // the writes.
            EXPECT_EQ(controller->phase(), Phase(UsagePreferenceSaving{3})) << test.name;
            repository->answerWrite(receiptFor(test.written[1]));
            EXPECT_EQ(controller->confirmed(), snapshot(Choice::off, 9)) << test.name;
        }
        EXPECT_EQ(controller->phase(), Phase(UsagePreferenceReady{})) << test.name;
        EXPECT_FALSE(controller->reloadRequired()) << test.name;
        // Drains once more, to catch a surplus write that would begin only now.
        EXPECT_EQ(written().size(), test.written.size()) << test.name;
    }
}

TEST_F(UsagePreferenceControllerTest, RequestingTheConfirmedChoiceWritesNothing) {
    loadWith(snapshot(Choice::on));
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAlreadyConfirmed{}));
    EXPECT_EQ(controller->retryRequestedChoice(), Result(UsagePreferenceAlreadyConfirmed{}));
    EXPECT_EQ(controller->phase(), Phase(UsagePreferenceReady{}));
    EXPECT_EQ(controller->requestedChoice(), Choice::on);
    // The drain matters for an empty list too: a write started by mistake would not show before
    // the event loop has run.
    EXPECT_TRUE(written().empty());
}

TEST_F(UsagePreferenceControllerTest, AReceiptThatDoesNotProveTheWriteRequiresARead) {
    struct Case {
        const char* name;
        // Changes one field of an otherwise valid receipt, so each case fails for that field
        // alone.
        void (*spoil)(UsagePreferenceMutationReceipt&);
    };
    // The base is revision 7, so a valid receipt says 8; the first two cases turn that into 9 and
    // 7. A later revision proves no more than an unchanged one, because only exactly one step can
    // be this write.
    const std::vector<Case> cases = {
        {"revision skipped", [](UsagePreferenceMutationReceipt& r) { r.snapshot.revision += 1; }},
        {"revision unchanged", [](UsagePreferenceMutationReceipt& r) { r.snapshot.revision -= 1; }},
        {"another request", [](UsagePreferenceMutationReceipt& r) { r.requestID += 1; }},
        {"another choice", [](UsagePreferenceMutationReceipt& r) { r.snapshot.choice = Choice::off; }},
        {"another choice version", [](UsagePreferenceMutationReceipt& r) { r.snapshot.choiceVersion += 1; }},
        {"recovery required",
         [](UsagePreferenceMutationReceipt& r) {
             r.snapshot.writeReadiness = UsagePreferenceWriteReadiness::recoveryRequired;
         }},
    };
    for (const Case& test : cases) {
        fresh();
        loadWith(snapshot(Choice::off, 7));
        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{1})) << test.name;
        // A request waiting behind the write is dropped with it.
        EXPECT_EQ(controller->requestOff(), Result(UsagePreferenceAccepted{2})) << test.name;
        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{3})) << test.name;
        // Entry 0 is request 1, the only one written; requests 2 and 3 still wait behind it. The
        // receipt is a separate object, so spoiling it leaves the recorded mutation as it was.
        UsagePreferenceMutationReceipt receipt = receiptFor(written().at(0));
        test.spoil(receipt);
        repository->answerWrite(receipt);

        EXPECT_EQ(controller->phase(), Phase(UsagePreferenceFailed{Failure::invalidReceipt})) << test.name;
        // Nothing from the spoiled receipt is taken over: the confirmed snapshot is still the one
        // from before the write.
        EXPECT_EQ(controller->confirmed(), snapshot(Choice::off, 7)) << test.name;
        EXPECT_TRUE(controller->reloadRequired()) << test.name;
        EXPECT_EQ(controller->requestOff(), Result(UsagePreferenceBlocked{})) << test.name;
        EXPECT_EQ(controller->retryRequestedChoice(), Result(UsagePreferenceBlocked{})) << test.name;
        EXPECT_EQ(written().size(), 1u) << test.name;

        // A read gives the controller a base again, and the next write expects its revision 8, not
        // the old 7. The number 4 follows the three accepted requests, as the blocked ones took
        // none.
        loadWith(snapshot(Choice::off, 8));
        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{4})) << test.name;
        EXPECT_EQ(written().back().expectedRevision, 8u) << test.name;
    }
}

TEST_F(UsagePreferenceControllerTest, OnlyAWriteThatNeverReachedTheRepositoryMayBeRetried) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        Failure failure;
        bool retried;
    };
    // The first two failures say that the write was not applied, so revision 7 is still a valid
    // base and a retry may use it. After the others the stored state may differ from that base,
    // and only a read can settle it.
    const std::vector<Case> cases = {
        {"definitely not applied", failure(Failure::definitelyNotApplied), Failure::definitelyNotApplied, true},
        {"cancelled before entry", failure(Failure::cancelledBeforeEntry), Failure::cancelledBeforeEntry, true},
        {"durability uncertain", failure(Failure::durabilityUncertain), Failure::durabilityUncertain, false},
        {"conflict", failure(Failure::conflict), Failure::conflict, false},
        {"another error", std::make_exception_ptr(std::runtime_error("lost")), Failure::durabilityUncertain,
         false},
    };
    for (const Case& test : cases) {
        fresh();
        loadWith(snapshot(Choice::off, 7));
        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{1})) << test.name;
        EXPECT_EQ(controller->requestOff(), Result(UsagePreferenceAccepted{2})) << test.name;
        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{3})) << test.name;
        // Called only for its drain: the write must be held by the repository before it can be
        // failed.
        written();
        repository->failWrite(test.error);

        EXPECT_EQ(controller->phase(), Phase(UsagePreferenceFailed{test.failure})) << test.name;
        EXPECT_EQ(controller->reloadRequired(), !test.retried) << test.name;
        // A failed phase refuses new requests; only the retry leaves it.
        EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceBlocked{})) << test.name;
        const Result retry = controller->retryRequestedChoice();
        if (test.retried) {
            // The retry is a new request with the next number, 4. It carries the last choice asked
            // for and expects the same revision 7 as the failed write.
            EXPECT_EQ(retry, Result(UsagePreferenceAccepted{4})) << test.name;
            EXPECT_EQ(controller->phase(), Phase(UsagePreferenceSaving{4})) << test.name;
            EXPECT_EQ(written().back(), (UsagePreferenceMutation{.requestID = 4, .choice = Choice::on,
                                                                 .choiceVersion = 3, .expectedRevision = 7}))
                << test.name;
        } else {
            EXPECT_EQ(retry, Result(UsagePreferenceBlocked{})) << test.name;
            EXPECT_EQ(written().size(), 1u) << test.name;
        }
    }
}

TEST_F(UsagePreferenceControllerTest, ABaseAtTheLastRevisionIsNeverWrittenOver) {
    // A receipt must carry the base revision plus one, and for this base the sum wraps to 0, so no
    // receipt could prove the write. The request is refused before anything is written, and the
    // phase reports the same failure as a version mismatch.
    loadWith(snapshot(Choice::off, largestRevision));
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceBlocked{}));
    EXPECT_EQ(controller->phase(), Phase(UsagePreferenceFailed{Failure::unsupportedVersion}));
    EXPECT_TRUE(controller->reloadRequired());
    EXPECT_EQ(controller->retryRequestedChoice(), Result(UsagePreferenceBlocked{}));
    EXPECT_TRUE(written().empty());
}

TEST_F(UsagePreferenceControllerTest, RequestingOffInhibitsTheSessionEvenWhenBlocked) {
    int inhibitions = 0;
    QObject::connect(controller.get(), &Controller::inhibitionNotificationChanged, [&inhibitions] { ++inhibitions; });
    EXPECT_FALSE(controller->sessionInhibited());
    // Only the write is blocked. With no read made yet, the request for off still inhibits the
    // session, signals that once and is kept as the requested choice.
    EXPECT_EQ(controller->requestOff(), Result(UsagePreferenceBlocked{}));
    EXPECT_TRUE(controller->sessionInhibited());
    EXPECT_EQ(inhibitions, 1);
    EXPECT_EQ(controller->requestedChoice(), Choice::off);

    // It stays for the rest of the run.
    loadWith(snapshot(Choice::off));
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{1}));
    EXPECT_TRUE(controller->sessionInhibited());
    EXPECT_EQ(inhibitions, 1);
}

TEST_F(UsagePreferenceControllerTest, ARequestFromASlotDuringPublicationIsPublishedToo) {
    loadWith(snapshot(Choice::off, 7));
    std::vector<Result> fromSlot;
    int requestedChanges = 0;
    int inhibitions = 0;
    QObject::connect(controller.get(), &Controller::requestedChoiceChanged, [&requestedChanges] { ++requestedChanges; });
    QObject::connect(controller.get(), &Controller::inhibitionNotificationChanged, [&inhibitions] { ++inhibitions; });
    // The phase is copied last: what the slot changes was copied already.
    QObject::connect(controller.get(), &Controller::phaseChanged, [this, &fromSlot] {
        // The emptiness check lets the slot ask only once. The phase is still saving(1) after its
        // own request, so a further phaseChanged would otherwise make it ask again.
        if (fromSlot.empty() && controller->phase() == Phase(UsagePreferenceSaving{1})) {
            fromSlot.push_back(controller->requestOff());
        }
    });

    // The slot runs inside this call, so request 2 has been accepted by the time it returns, while
    // the caller still gets the result of its own request, 1.
    EXPECT_EQ(controller->requestOn(), Result(UsagePreferenceAccepted{1}));
    EXPECT_EQ(fromSlot, std::vector<Result>{UsagePreferenceAccepted{2}});
    EXPECT_EQ(controller->requestedChoice(), Choice::off);
    // One change to on from the outer request and one back to off from the slot; a publication
    // that did not run again after the slot would stop at 1.
    EXPECT_EQ(requestedChanges, 2);
    EXPECT_EQ(inhibitions, 1);
    EXPECT_EQ(controller->phase(), Phase(UsagePreferenceSaving{1}));
    EXPECT_EQ(controller->confirmed(), snapshot(Choice::off, 7));

    // The slot's request is the one written after the first.
    repository->answerWrite(receiptFor(written().at(0)));
    // The write expects 8, the revision from the receipt for request 1, although request 2 was
    // made while 7 was still confirmed.
    EXPECT_EQ(written().back(),
              (UsagePreferenceMutation{.requestID = 2, .choice = Choice::off, .choiceVersion = 3, .expectedRevision = 8}));
}

}  // namespace
}  // namespace mvcore
