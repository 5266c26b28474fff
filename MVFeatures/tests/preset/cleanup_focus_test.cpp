// The keyboard reaches every control of the preset cleanup section, in the
// order the section reads, and each stop shows where the focus is: the
// controls their ring, the list the ring of its current row. The
// inspector's scroll area is no stop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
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

// The names of the stops, for a failure message.
std::string namesOf(const std::vector<QWidget*>& stops) {
    QStringList names;
    for (const QWidget* stop : stops) {
        const auto* button = qobject_cast<const QAbstractButton*>(stop);
        names.append(button != nullptr ? button->text()
                                       : QString::fromLatin1(stop->metaObject()->className()));
    }
    return names.join(QStringLiteral(" | ")).toStdString();
}

// The section reads toolbar, banner, column titles, list, inspector, bottom
// bar; Tab goes the same way, also after a render made the inspector and
// the titles again.
TEST(PresetCleanupKeyboard, TabGoesInReadingOrder) {
    for (const ScreenPreset preset : {ScreenPreset::cleanup, ScreenPreset::cleanupLimited}) {
        SCOPED_TRACE(preset == ScreenPreset::cleanup ? "cleanup" : "limited access");
        PresetStore store(preset);
        PresetHost host;
        ManualClock clock;
        auto* screen = new CleanupScreen(store.store(), clock.function());
        host.place(screen);
        const auto expected = [&] {
            std::vector<QWidget*> order{screen->searchField()->lineEdit(), screen->recommendedButton()};
            if (screen->banner() != nullptr) order.push_back(screen->banner()->button());
            for (ResultSortHeader* title : screen->list()->columnHeaders()) order.push_back(title);
            order.push_back(screen->list()->scroll());
            order.push_back(screen->inspector()->revealButton());
            order.push_back(screen->inspector()->excludeButton());
            order.push_back(screen->bottomBar()->deselectButton());
            order.push_back(screen->bottomBar()->reviewButton());
            return order;
        };
        std::vector<QWidget*> stops = tabStops(host);
        EXPECT_EQ(stops, expected()) << namesOf(stops);

        // Another item inspected: a new inspector, and the titles again
        // after the window turns compact.
        screen->list()->openCursor(QStringLiteral("~/Library/Caches/com.tinyspeck.slackmacgap"));
        mvdesign::mvCompactWidth.set(host.window.get(), true);
        PresetHost::settle();
        stops = tabStops(host);
        EXPECT_EQ(stops, expected()) << namesOf(stops);
    }
}

}  // namespace
}  // namespace mvfeatures
