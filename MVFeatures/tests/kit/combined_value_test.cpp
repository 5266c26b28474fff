// A combined element read with a value: a toggle whose texts make one
// element says what state it is in, and loses the value when marked again
// without one.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>

#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {
namespace {

TEST(KitAccessibilityCombined, AValueIsReadBesideTheTextsAndDroppedWhenMarkedWithout) {
    QWidget toggle;
    new mvdesign::MVText(QStringLiteral("Hide items"), &toggle);
    mvAccessibilityCombined(&toggle, std::nullopt, QStringLiteral("Expanded"));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Hide items"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Expanded"));
    EXPECT_EQ(element->childCount(), 0);

    mvAccessibilityCombined(&toggle, QStringLiteral("Show all 9 items"));
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Show all 9 items"));
    EXPECT_EQ(element->text(QAccessible::Value), QString());
}

}  // namespace
}  // namespace mvfeatures
