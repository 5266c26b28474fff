// The folder picker runs in a window of its own, and while it is open the
// store disables the button that opened it, which hands its focus on to the
// next control. A keyboard user who closes the picker must land on that
// button again, as after a sheet, on every screen that opens the picker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include <memory>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/root/LiveRootView.h"
#include "ScriptedPicker.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures {
namespace {

using mvcore::Route;
using mvcore::testing::settle;

struct PickerCase {
    const char* name;
    Route route;
    const char* opener;
};

TEST(PickerFocusEndToEnd, ClosingThePickerGivesFocusBackToTheButtonThatOpenedIt) {
    const PickerCase cases[] = {
        {"Disk Analysis", Route::analysis, "live.choose"},
        {"Overview", Route::overview, "live.overview.change"},
        {"Settings, scan folders", Route::settings, "live-settings-choose-roots"},
        {"Settings, exclusions", Route::settings, "live-settings-add-exclusion"},
    };
    for (const PickerCase& each : cases) {
        SCOPED_TRACE(each.name);
        mvcore::testing::RealEngineStore fixture;
        fixture.saveScope({fixture.folders.folder(QStringLiteral("scanned"))});
        mvcore::LiveShellViewModel shell{*fixture.app};
        auto picker = std::make_shared<mvcore::testing::ScriptedPicker>();
        auto window = std::make_unique<QMainWindow>();
        auto* root = new LiveRootView(
            *fixture.app, shell, picker, [](QMainWindow&) {}, [](const std::optional<QString>&, bool) {});
        window->setCentralWidget(root);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        window->resize(1440, 960);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        ASSERT_EQ(root->content(), LiveRootView::Content::shell);
        shell.go(each.route);
        fixture.runWhile([&] {
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>(each.opener))
                if (button->isVisibleTo(window.get()) && button->isEnabled()) return false;
            return true;
        });
        QPointer<QAbstractButton> opener;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>(each.opener))
            if (button->isVisibleTo(window.get()) && button->isEnabled()) opener = button;
        ASSERT_NE(opener, nullptr);
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), opener.data());

        // While the picker is open, the screen follows the store; then the
        // user dismisses it.
        QPointer<QWidget> focusedWhileOpen;
        picker->whileOpen = [&] {
            settle();
            focusedWhileOpen = QApplication::focusWidget();
        };
        QTest::keyClick(opener, Qt::Key_Space);
        fixture.runWhile([&] { return picker->opened == 0 || fixture.app->isChoosingFolders(); });
        settle();
        ASSERT_EQ(picker->opened, 1);
        if (each.route == Route::analysis || each.route == Route::overview) {
            EXPECT_NE(focusedWhileOpen, opener.data()) << "the opener kept focus while disabled";
        }

        ASSERT_NE(opener, nullptr);
        EXPECT_TRUE(opener->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), opener.data())
            << "focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "nothing");
        window.reset();
        settle();
    }
}

}  // namespace
}  // namespace mvfeatures
