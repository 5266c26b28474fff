#include <gtest/gtest.h>

#include <QString>

#include <set>
#include <vector>

#include "MVCore/foundation/ObservedProperty.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

TEST(ObservedPropertyTest, NotifiesOnlyWhenTheStoredValueChanges) {
    int notifications = 0;
    ObservedProperty<QString> title(QStringLiteral("a"), [&] { ++notifications; });

    EXPECT_FALSE(title.set(QStringLiteral("a")));
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(title.set(QStringLiteral("b")));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(title.get(), QStringLiteral("b"));
    EXPECT_FALSE(title.set(QStringLiteral("b")));
    EXPECT_EQ(notifications, 1);
}

// Inside scopes the values are stored at once and announced when the
// outermost scope ends: each changed property once, in the order of its
// first change, then `changed()` once. Outside a scope every change is
// announced at once.
TEST(ObservedPropertyTest, ABatchAnnouncesItsChangesWhenTheOutermostScopeEnds) {
    std::vector<QString> heard;
    ObservationBatch batch([&] { heard.push_back(QStringLiteral("changed")); });
    ObservedProperty<int> first(0, batch, [&] { heard.push_back(QStringLiteral("first")); });
    ObservedProperty<int> second(0, batch, [&] { heard.push_back(QStringLiteral("second")); });
    ObservedProperty<int> silent(0, batch);  // no signal of its own
    {
        const ObservationBatch::Scope outer = batch.scope();
        EXPECT_TRUE(second.set(1));
        {
            const ObservationBatch::Scope inner = batch.scope();
            EXPECT_TRUE(first.set(1));
            EXPECT_TRUE(second.set(2));
        }
        EXPECT_TRUE(silent.set(1));
        EXPECT_EQ(second.get(), 2) << "stored at once";
        EXPECT_TRUE(heard.empty()) << "nothing is announced before the outermost scope ends";
    }
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("second"), QStringLiteral("first"),
                                           QStringLiteral("changed")}));

    heard.clear();
    {
        const ObservationBatch::Scope unchanged = batch.scope();
        EXPECT_FALSE(first.set(1));
    }
    EXPECT_TRUE(heard.empty()) << "an operation that changed nothing is silent";
    first.set(5);
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("changed")}));
}

// An in-place edit is announced on every write, even one that leaves the
// value as it was; whole-value stores stay silent when equal. In a scope the
// edit waits for the scope's end like any other change.
TEST(ObservedPropertyTest, AnEditNotifiesOnEveryWrite) {
    int notifications = 0;
    ObservedProperty<std::set<int>> chosen({1}, [&] { ++notifications; });
    chosen.edit([](std::set<int>& values) { values.insert(2); });
    chosen.edit([](std::set<int>& values) { values.insert(2); });
    EXPECT_EQ(chosen.get(), (std::set<int>{1, 2}));
    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(chosen.set({1, 2}));
    EXPECT_EQ(notifications, 2);

    std::vector<QString> heard;
    ObservationBatch batch([&] { heard.push_back(QStringLiteral("changed")); });
    ObservedProperty<int> counter(0, batch, [&] { heard.push_back(QStringLiteral("counter")); });
    {
        const ObservationBatch::Scope operation = batch.scope();
        counter.edit([](int&) {});
        EXPECT_TRUE(heard.empty());
    }
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("counter"), QStringLiteral("changed")}));
}

}  // namespace
}  // namespace mvcore
