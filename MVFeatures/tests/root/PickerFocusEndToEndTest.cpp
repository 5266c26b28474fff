// The folder picker runs in a window of its own, and while it is open the
// store disables the button that opened it, which hands its focus on to the
// next control. A keyboard user who closes the picker must land on that
// button again, as after a sheet, on every screen that opens the picker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include "root/EngineRootWindow.h"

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
        testing::EngineRootWindow w;
        w.fixture.saveScope({w.fixture.folders.folder(QStringLiteral("scanned"))});
        w.window->show();
        QApplication::setActiveWindow(w.window.get());
        settle();
        ASSERT_EQ(w.root->content(), LiveRootView::Content::shell);
        w.shell.go(each.route);
        const QString identifier = QString::fromLatin1(each.opener);
        w.fixture.runWhile([&] {
            const auto* button = w.shown<QAbstractButton>(identifier);
            return button == nullptr || !button->isEnabled();
        });
        QPointer<QAbstractButton> opener = w.shown<QAbstractButton>(identifier);
        ASSERT_NE(opener, nullptr);
        ASSERT_TRUE(opener->isEnabled());
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), opener.data());

        // While the picker is open, the screen follows the store; then the
        // user dismisses it.
        QPointer<QWidget> focusedWhileOpen;
        w.picker->whileOpen = [&] {
            settle();
            focusedWhileOpen = QApplication::focusWidget();
        };
        QTest::keyClick(opener, Qt::Key_Space);
        w.fixture.runWhile([&] { return w.picker->opened == 0 || w.fixture.app->isChoosingFolders(); });
        settle();
        ASSERT_EQ(w.picker->opened, 1);
        if (each.route == Route::analysis || each.route == Route::overview) {
            EXPECT_NE(focusedWhileOpen, opener.data()) << "the opener kept focus while disabled";
        }

        ASSERT_NE(opener, nullptr);
        EXPECT_TRUE(opener->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), opener.data())
            << "focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "nothing");
    }
}

}  // namespace
}  // namespace mvfeatures
