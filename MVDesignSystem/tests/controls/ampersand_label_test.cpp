// Labels that hold an "&" ("Large & Old Files") are drawn and read as they
// stand: the buttons and sidebar rows take no mnemonic from them, so Alt and
// the character after the "&" never click them.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"

namespace mvdesign {
namespace {

TEST(AmpersandLabel, AButtonAndASidebarRowTakeNoShortcutFromTheirTitle) {
    const QString title = QStringLiteral("Large & Old Files");
    QWidget window;

    auto* built = new MVButton(title, {}, &window);
    EXPECT_EQ(built->text(), title);
    EXPECT_TRUE(built->shortcut().isEmpty()) << built->shortcut().toString().toStdString();

    auto* relabelled = new MVButton(QStringLiteral("Choose"), {}, &window);
    relabelled->setText(title);
    EXPECT_EQ(relabelled->text(), title);
    EXPECT_TRUE(relabelled->shortcut().isEmpty()) << relabelled->shortcut().toString().toStdString();

    auto* row = new MVSidebarItem(MVIcon::folder, title, std::nullopt, false, std::nullopt, {}, &window);
    EXPECT_EQ(row->title(), title);
    EXPECT_TRUE(row->shortcut().isEmpty()) << row->shortcut().toString().toStdString();
}

}  // namespace
}  // namespace mvdesign
