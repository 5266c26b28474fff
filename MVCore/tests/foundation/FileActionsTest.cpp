/*
 * Tests how file actions travel from a request, through a resolver that turns it into a plan, to a
 * backend that carries the plan out and yields an outcome. Fakes stand in for either end: one
 * backend records its steps, one resolver returns a fixed plan, and another waits on a manual
 * clock so that overlapping requests can be observed. One test uses the engine's resolver on a
 * temporary folder instead. The last test covers the two substitute services, which need neither a
 * resolver nor a backend. Coroutine tasks are either waited for or driven by advancing the clock
 * and draining events.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/foundation/FileActions.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using testing::drainEvents;

// A backend that records every platform step and answers as told.
class RecordingBackend final : public FileActionsBackend {
public:
    // Has no result to report, so a reveal plan ends as done whatever the three flags say.
    void reveal(const QList<QUrl>& items) override { steps.push_back("reveal " + joined(items)); }
    // Takes the folder by value, so the coroutine owns its copy.
    QCoro::Task<bool> openFolderInFinder(QUrl folder) override {
        steps.push_back("open " + folder.toLocalFile());
        co_return folderOpens;
    }
    bool preview(const QUrl& item) override {
        steps.push_back("preview " + item.toLocalFile());
        return previewShows;
    }
    bool copy(const QString& text) override {
        steps.push_back("copy " + text);
        return clipboardTakes;
    }

    // The answers given by the three steps that can be refused. They start as accepted, and a test
    // may change them between calls.
    bool folderOpens = true;
    bool previewShows = true;
    bool clipboardTakes = true;
    // Steps of every kind go into one list, so comparing it checks their order as well as their
    // content.
    std::vector<QString> steps;

private:
    // Joins with a single space, so "/b" and "/a b" become "/b /a b". The result is meant for
    // comparing, as it cannot be split back into paths.
    static QString joined(const QList<QUrl>& items) {
        QStringList paths;
        for (const QUrl& item : items) paths.append(item.toLocalFile());
        return paths.join(QLatin1Char(' '));
    }
};

// Answers a fixed plan and keeps the requests it was asked.
class FixedResolver final : public FileActionResolving {
public:
    explicit FixedResolver(mvengine::FileActionPlan plan) : plan(std::move(plan)) {}
    QCoro::Task<mvengine::FileActionPlan> resolve(mvengine::FileActionRequest request) override {
        requests.push_back(std::move(request));
        // Returns a copy of the member, so the same plan can be handed out again on the next
        // request.
        co_return plan;
    }
    mvengine::FileActionPlan plan;
    std::vector<mvengine::FileActionRequest> requests;
};

TEST(LiveFileActionsTest, CarriesOutEachPlanAndAnswersItsOutcome) {
    using namespace mvengine;
    struct Case {
        const char* name;
        FileActionPlan plan;
        bool backendSays;
        std::vector<QString> steps;
        FileActionOutcome outcome;
    };
    const Case cases[] = {
        {"reveal", FileActionPlanReveal{{"/b", "/a b"}}, true, {"reveal /b /a b"}, FileActionOutcome::done},
        {"open parent", FileActionPlanOpenParent{"/d"}, true, {"open /d"}, FileActionOutcome::revealedParent},
        {"open parent refused", FileActionPlanOpenParent{"/d"}, false, {"open /d"}, FileActionOutcome::unavailable},
        {"preview", FileActionPlanPreview{"/f"}, true, {"preview /f"}, FileActionOutcome::done},
        {"preview refused", FileActionPlanPreview{"/f"}, false, {"preview /f"}, FileActionOutcome::unavailable},
        {"copy", FileActionPlanCopy{"/f é"}, true, {"copy /f é"}, FileActionOutcome::done},
        {"copy refused", FileActionPlanCopy{"/f"}, false, {"copy /f"}, FileActionOutcome::unavailable},
        {"open trash", FileActionPlanOpenTrash{"/t"}, true, {"open /t"}, FileActionOutcome::done},
        {"open trash refused", FileActionPlanOpenTrash{"/t"}, false, {"open /t"}, FileActionOutcome::unavailable},
        {"missing", FileActionPlanMissing{}, true, {}, FileActionOutcome::itemMissing},
        {"unavailable", FileActionPlanUnavailable{}, true, {}, FileActionOutcome::unavailable},
    };
    for (const Case& c : cases) {
        // A fresh backend for each case keeps the recorded steps of one plan out of the next
        // comparison.
        auto backend = std::make_shared<RecordingBackend>();
        // One value sets all three answers, since each plan uses at most one of them.
        backend->folderOpens = backend->previewShows = backend->clipboardTakes = c.backendSays;
        LiveFileActions actions(backend, std::make_shared<FixedResolver>(c.plan));
        // Quick look is asked for in every case, even when the plan is to copy or open something.
        // The fixed resolver ignores the request, so this shows that the outcome follows the plan
        // alone.
        EXPECT_EQ(QCoro::waitFor(actions.quickLook(QStringLiteral("/any"))), c.outcome) << c.name;
        EXPECT_EQ(backend->steps, c.steps) << c.name;
    }
}

TEST(LiveFileActionsTest, EachRequestAsksTheResolverForItsOwnKind) {
    using namespace mvengine;
    // A plan of "missing" needs no platform step, which leaves the recorded requests as the only
    // thing to examine.
    auto resolver = std::make_shared<FixedResolver>(FileActionPlanMissing{});
    LiveFileActions actions(std::make_shared<RecordingBackend>(), resolver);
    QCoro::waitFor(actions.revealInFinder({QStringLiteral("~/a"), QStringLiteral("/b")}));
    QCoro::waitFor(actions.quickLook(QStringLiteral("/q")));
    QCoro::waitFor(actions.copyPath(QStringLiteral("/c")));
    QCoro::waitFor(actions.openTrash());
    // The tilde in "~/a" must reach the resolver unexpanded, because turning it into a home path
    // is the resolver's work.
    EXPECT_EQ(resolver->requests, (std::vector<FileActionRequest>{
                                      FileActionRequestReveal{{"~/a", "/b"}},
                                      FileActionRequestQuickLook{"/q"},
                                      FileActionRequestCopyPath{"/c"},
                                      FileActionRequestOpenTrash{},
                                  }));
}

// Resolves after a second of the manual clock, logging when each resolution
// begins and ends.
class SlowResolver final : public FileActionResolving {
public:
    explicit SlowResolver(std::shared_ptr<ManualScheduler> clock) : clock_(std::move(clock)) {}
    QCoro::Task<mvengine::FileActionPlan> resolve(mvengine::FileActionRequest request) override {
        // Works for reveal requests with at least one path: std::get throws on any other kind, and
        // front() needs a non-empty list.
        const std::string path = std::get<mvengine::FileActionRequestReveal>(request).paths.front();
        // The coroutine holds its own share of the log, so after the wait it touches only its
        // local variables and not the resolver.
        auto log = log_;
        log->push_back("begin " + path);
        // Suspends until the test advances the clock, which leaves time to start a second request
        // while this one is pending.
        co_await delay(clock_, 1);
        log->push_back("end " + path);
        co_return mvengine::FileActionPlanReveal{{path}};
    }
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();

private:
    std::shared_ptr<ManualScheduler> clock_;
};

using Answers = std::vector<std::pair<QString, FileActionOutcome>>;

// The reference to the service is used only before the first suspension, since QCoro tasks start
// running at once. The path and the answers are taken by value because they are needed after the
// wait, when the service may already be destroyed.
QCoro::Task<> askToReveal(FileActionsService& actions, QString path, std::shared_ptr<Answers> answers) {
    QCoro::Task<FileActionOutcome> asked = actions.revealInFinder({path});  // the service is not used after this
    const FileActionOutcome outcome = co_await asked;
    answers->emplace_back(path, outcome);
}

TEST(LiveFileActionsTest, TwoQuickRevealsAreResolvedStrictlyInOrder) {
    auto clock = std::make_shared<ManualScheduler>();
    auto resolver = std::make_shared<SlowResolver>(clock);
    auto backend = std::make_shared<RecordingBackend>();
    auto actions = std::make_unique<LiveFileActions>(backend, resolver);

    auto answers = std::make_shared<Answers>();
    // Runs up to the resolver's wait before returning, so the first request is under way when the
    // second is made.
    QCoro::Task<> first = askToReveal(*actions, QStringLiteral("/first"), answers);
    QCoro::Task<> second = askToReveal(*actions, QStringLiteral("/second"), answers);
    // Released while both run: what was started still runs to its end.
    actions.reset();

    const auto log = resolver->log_;
    // The second request was already made, yet its resolution has not begun: it is queued behind
    // the first.
    EXPECT_EQ(*log, std::vector<std::string>{"begin /first"});
    clock->advance(1);
    // Lets pending continuations run, so that the first reveal is carried out and the second
    // begins resolving.
    drainEvents();
    EXPECT_EQ(*log, (std::vector<std::string>{"begin /first", "end /first", "begin /second"}))
        << "the second waits until the first was carried out";
    EXPECT_EQ(backend->steps, std::vector<QString>{"reveal /first"});
    // The second wait began only after the first one ended, so it needs a further second of its
    // own.
    clock->advance(1);
    drainEvents();
    EXPECT_EQ(backend->steps, (std::vector<QString>{"reveal /first", "reveal /second"}));
    EXPECT_EQ(*answers, (Answers{
                           {"/first", FileActionOutcome::done}, {"/second", FileActionOutcome::done}}));
    // Both tasks must have finished even though the service was released before either was
    // resolved.
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
}

// The whole road through the engine's resolution, on a folder of the test.
TEST(LiveFileActionsTest, ThroughTheEngineMissingItemsBecomeTheirFolderOrMissing) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path();
    QFile kept(folder + "/kept.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    // An empty file is enough, because only its existence matters.
    kept.close();

    auto backend = std::make_shared<RecordingBackend>();
    // The temporary folder is passed as the home folder, so "~/kept.txt" leads to the file created
    // above.
    LiveFileActions actions(backend, std::make_shared<EngineFileActionResolver>(folder));
    // One existing item is enough: the missing path is dropped and only the kept file is revealed.
    EXPECT_EQ(QCoro::waitFor(actions.revealInFinder({folder + "/gone.txt", "~/kept.txt"})), FileActionOutcome::done);
    // With nothing left to reveal, the folder that held the missing item is opened instead.
    EXPECT_EQ(QCoro::waitFor(actions.revealInFinder({folder + "/gone.txt"})), FileActionOutcome::revealedParent);
    EXPECT_EQ(QCoro::waitFor(actions.quickLook(folder + "/gone.txt")), FileActionOutcome::itemMissing);
    // Copying does not require the item to exist: no "notes" was created, yet its expanded path is
    // copied.
    EXPECT_EQ(QCoro::waitFor(actions.copyPath(QStringLiteral("~/notes"))), FileActionOutcome::done);
    // The trash folder has not been created under this home yet, so there is nothing to open.
    EXPECT_EQ(QCoro::waitFor(actions.openTrash()), FileActionOutcome::itemMissing);
    // Five requests leave three steps, because the quick look and the trash request ended as
    // missing without reaching the backend.
    EXPECT_EQ(backend->steps, (std::vector<QString>{"reveal " + folder + "/kept.txt", "open " + folder,
                                                    "copy " + folder + "/notes"}));

    backend->folderOpens = false;
    // When the folder cannot be opened either, the outcome is unavailable rather than
    // revealedParent.
    EXPECT_EQ(QCoro::waitFor(actions.revealInFinder({folder + "/gone.txt"})), FileActionOutcome::unavailable);

    // Creates the missing parent folders too, so the same trash request now finds a folder to
    // open.
    ASSERT_TRUE(QDir(folder).mkpath(".local/share/Trash/files"));
    backend->folderOpens = true;
    EXPECT_EQ(QCoro::waitFor(actions.openTrash()), FileActionOutcome::done);
    EXPECT_EQ(backend->steps.back(), "open " + folder + "/.local/share/Trash/files");
}

TEST(SubstituteFileActionsTest, MockRecordsInOrderAndUnavailableRefusesEverything) {
    MockFileActions mock;
    EXPECT_EQ(QCoro::waitFor(mock.revealInFinder({QStringLiteral("/a"), QStringLiteral("/b")})),
              FileActionOutcome::done);
    EXPECT_EQ(QCoro::waitFor(mock.openTrash()), FileActionOutcome::done);
    // Both paths of a reveal stay together in one recorded call.
    EXPECT_EQ(mock.calls(), (std::vector<FileAction>{FileActionReveal{{"/a", "/b"}}, FileActionOpenTrash{}}));
    EXPECT_EQ(QCoro::waitFor(mock.quickLook(QStringLiteral("/q"))), FileActionOutcome::done);
    EXPECT_EQ(QCoro::waitFor(mock.copyPath(QStringLiteral("/c"))), FileActionOutcome::done);
    // Reading the calls does not clear them: two from before and two new ones make four.
    EXPECT_EQ(mock.calls().size(), 4u);

    UnavailableFileActions unavailable;
    EXPECT_EQ(QCoro::waitFor(unavailable.revealInFinder({QStringLiteral("/a")})), FileActionOutcome::unavailable);
    EXPECT_EQ(QCoro::waitFor(unavailable.quickLook(QStringLiteral("/a"))), FileActionOutcome::unavailable);
    EXPECT_EQ(QCoro::waitFor(unavailable.copyPath(QStringLiteral("/a"))), FileActionOutcome::unavailable);
    EXPECT_EQ(QCoro::waitFor(unavailable.openTrash()), FileActionOutcome::unavailable);
}

}  // namespace
}  // namespace mvcore
