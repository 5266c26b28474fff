// The cleanup sheets in a live shell over a store of the core's test
// support: the test puts the cleanup flow where it needs it, and the
// sheets' calls are recorded (finish closes the store's flow for real, so
// the ids it gives are the store's). Escape goes through the store's own
// chain.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "MVFeatures/shell/ShellStoreCalls.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures::testing {

using Flows = mvcore::LiveCleanupModel::Flows;

inline mvengine::CleanupCandidate candidate(const std::string& id, const std::string& rule,
                                            const std::string& path, std::uint64_t bytes) {
    return mvengine::CleanupCandidate{
        .itemId = id, .ruleId = rule, .displayPath = path, .allocatedBytes = bytes};
}

// Every plan gets the same id and a total that is the sum of its items' bytes: the two items of
// planOfCategories(2, …) give 1,000,000 + 1,250,000 = 2,250,000. Refused candidates and changed
// ids are left unset; a test that wants the notes fills them in afterwards.
inline mvcore::LiveCleanupPlan planOf(std::vector<mvengine::CleanupCandidate> items) {
    mvcore::LiveCleanupPlan plan;
    plan.plan.id = "plan-1";
    // Summed before the vector is moved into the plan; after the move there would be no items left
    // to count.
    for (const mvengine::CleanupCandidate& item : items) plan.plan.totalBytes += item.allocatedBytes;
    plan.items = std::move(items);
    return plan;
}

// `count` items spread over the twelve categories the confirmation knows
// (the eleven named ones and "Other").
inline mvcore::LiveCleanupPlan planOfCategories(int count, const QString& home) {
    // The index modulo 12 picks the rule, so the order here decides which categories a small count
    // reaches: 3 items take the first three rules, 12 are needed for all of them, and 60 give each
    // rule five.
    static const char* const rules[] = {
        "caches.user",      "dev.xcode.derived",  "dev.xcode.archives",  "dev.npm.cache",
        "dev.pnpm.store",   "dev.gradle.caches",  "dev.cargo.registry",  "dev.cargo.target",
        "dev.gradle.build", "selected.large_old", "selected.duplicates", "nobody.knows",
    };
    std::vector<mvengine::CleanupCandidate> items;
    for (int index = 0; index < count; ++index) {
        // The index stands near the start and again at the end, so no two paths are equal.
        const std::string path =
            home.toStdString() + "/Library/Caches/com.example.tool-" + std::to_string(index) +
            "/a rather long folder name that the row must cut in its middle " + std::to_string(index);
        // Sizes grow by 250,000 a step, so no two items tie: item 0 has 1,000,000 bytes, item 3
        // has 1,750,000.
        items.push_back(candidate("i" + std::to_string(index), rules[index % 12], path,
                                  std::uint64_t(1'000'000 + index * 250'000)));
    }
    return planOf(std::move(items));
}

// An outcome over candidates "c0", "c1", … of 1,000,000 bytes each, one
// item result per outcome.
inline mvcore::LiveCleanupOutcome outcomeOf(mvengine::ResultKind kind,
                                            const std::vector<mvengine::ItemOutcome>& outcomes) {
    // The kind is taken as given and not worked out from the outcomes, so a test has to pass a
    // pair that fits together.
    mvcore::LiveCleanupOutcome outcome;
    outcome.kind = kind;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        const std::string id = "c" + std::to_string(index);
        outcome.items.push_back(
            candidate(id, "caches.user", "/home/u1/.cache/item" + std::to_string(index), 1'000'000));
        // The result is tied to its candidate by the id and also stands at the same index in its
        // own list.
        outcome.result.items.push_back({id, outcomes[index]});
    }
    return outcome;
}

// The view is declared last and so destroyed first, while the store, the shell and the log that it
// and its calls refer to still exist. The recorded calls capture `this`, so a fixture has to stay
// where it was built.
struct SheetsFixture {
    mvcore::testing::ShellStore store;
    mvcore::LiveShellViewModel shell{store.store()};
    std::vector<QString> log;
    std::vector<std::set<std::string>> removedLarge;
    std::vector<std::set<std::string>> removedDuplicates;
    // Read each time the sheet asks, so a test can change it after construction, before it sets
    // the flow.
    bool canEmptyTrash = true;
    std::unique_ptr<LiveShellView> view;

    explicit SheetsFixture(int width = 1440, int height = 960) {
        shell.setShellReachable(true);
        ShellStoreCalls calls = ShellStoreCalls::of(store.store());
        // Only the cleanup sheets' calls are replaced; the others remain the store's. This has to
        // come before the view is built, since the view is given the calls in its constructor.
        calls.cleanupSheet = recorded();
        view = std::make_unique<LiveShellView>(store.store(), shell, nullptr, calls);
        mvdesign::setTheme(view.get(), mvdesign::MVTheme::light);
        view->resize(width, height);
        view->show();
        // Qt reports a focus widget only for an active window, and many of the tests ask for it.
        QApplication::setActiveWindow(view.get());
        settle();
    }

    CleanupSheetCalls recorded() {
        const auto note = [this](const char* name) {
            // The name is kept as a pointer, which is enough because every caller passes a string
            // literal.
            return [this, name] { log.push_back(QString::fromLatin1(name)); };
        };
        return CleanupSheetCalls{
            .recheckCleanup = note("recheckCleanup"),
            .cancelCleanupReview = note("cancelCleanupReview"),
            .startScan = note("startScan"),
            .confirmCleanup = note("confirmCleanup"),
            .stopCleanup = note("stopCleanup"),
            .canEmptyTrash = [this] { return canEmptyTrash; },
            .askEmptyTrash = note("askEmptyTrash"),
            .finish =
                [this] {
                    // Logged before the flow closes, so "finish" stands ahead of the removals that
                    // take its ids.
                    log.push_back(QStringLiteral("finish"));
                    return store.store().cleanup().finish();
                },
            .removeMovedLarge =
                [this](const std::set<std::string>& ids) {
                    log.push_back(QStringLiteral("removeMovedLarge"));
                    removedLarge.push_back(ids);
                },
            .removeMovedDuplicates =
                [this](const std::set<std::string>& ids) {
                    log.push_back(QStringLiteral("removeMovedDuplicates"));
                    removedDuplicates.push_back(ids);
                },
        };
    }

    int count(const QString& entry) const { return int(std::count(log.begin(), log.end(), entry)); }

    // Several turns, because one change can need more than one: the host renders, then focus
    // moves. processEvents() does not deliver deferred deletions here, so they are sent by hand;
    // without that a replaced sheet would stay alive.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // For tests that want the settled state. One that looks at the turns in between calls setFlow
    // itself.
    void flow(Flows::Flow flow) {
        store.store().cleanup().setFlow(std::move(flow));
        settle();
    }

    LiveCleanupSheetHost& host() const {
        return static_cast<LiveCleanupSheetHost&>(view->cleanupSheetHost());
    }
    // Null when no sheet is up or when the sheet is of another class, so asking for a type also
    // checks which case is shown.
    template <class Sheet>
    Sheet* sheet() const {
        return qobject_cast<Sheet*>(host().sheet());
    }
    // Looks by object name inside the sheet host only, and gives null when nothing there matches.
    template <class W = QWidget>
    W* find(const QString& identifier) const {
        return host().findChild<W*>(identifier);
    }
    // The sheet's frame in the layer's coordinates.
    QRect sheetFrame() const { return host().container()->geometry(); }
    QString home() { return store.store().home(); }
};

}  // namespace mvfeatures::testing
