#include <gtest/gtest.h>

#include <QString>

#include "MVCore/foundation/ObservedProperty.h"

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

}  // namespace
}  // namespace mvcore
