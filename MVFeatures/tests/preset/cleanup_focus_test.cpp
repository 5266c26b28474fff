// The keyboard reaches every control of the preset cleanup section and each
// stop shows where the focus is: the controls their ring, the list the ring
// of its current row. The inspector's scroll area is no stop.
#include <gtest/gtest.h>

#include <QScrollArea>

#include "MVFeatures/preset/CleanupScreen.h"
#include "kit/kit_test_support.h"
#include "preset_focus_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::ScreenPreset;
using preset::CleanupScreen;

TEST(PresetCleanupKeyboard, EveryTabStopShowsWhereTheFocusIs) {
    PresetStore store(ScreenPreset::cleanup);
    PresetHost host;
    ManualClock clock;
    auto* screen = new CleanupScreen(store.store(), clock.function());
    host.place(screen);

    const std::vector<QWidget*> stops = tabStops(host);
    ASSERT_GE(stops.size(), 4u);
    QWidget* list = screen->list()->scroll();
    EXPECT_NE(std::find(stops.begin(), stops.end(), list), stops.end()) << "Tab never reaches the list";
    bool inspectorReached = false;
    for (QWidget* stop : stops) {
        const QString name = stop->objectName().isEmpty()
                                 ? QString::fromLatin1(stop->metaObject()->className())
                                 : stop->objectName();
        SCOPED_TRACE(name.toStdString());
        stop->setFocus(Qt::TabFocusReason);
        PresetHost::settle();
        if (stop == list) {
            // The list draws its ring inside, round the row the cursor is on.
            const QString key = screen->ui().cursor.value_or(screen->ui().current.value_or(QString()));
            const D2Row* current = screen->list()->itemRow(key);
            ASSERT_NE(current, nullptr);
            EXPECT_TRUE(current->ringShown());
            continue;
        }
        EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr)
            << "a scroll area holds the focus without a ring";
        EXPECT_TRUE(showsFocusRing(host, stop));
        if (screen->inspector()->isAncestorOf(stop)) inspectorReached = true;
    }
    EXPECT_TRUE(inspectorReached) << "Tab never reaches the inspector's buttons";
}

}  // namespace
}  // namespace mvfeatures
