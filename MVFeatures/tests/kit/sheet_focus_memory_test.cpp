// Where focus goes when a sheet closes: back to the control the sheet came
// from while it can take focus, else to the nearest control that can (in
// its closest surviving container, the Tab stops that stood nearest it
// first), never into the sheets and never outside the host.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <memory>

#include "MVFeatures/kit/SheetFocusMemory.h"

namespace mvfeatures {
namespace {

// A window holding a host (a toolbar button, a screen with a list above a
// bar of Deselect All and Review, and a sheet area) and, outside the host,
// one more button.
struct Window {
    // Owns every widget below through Qt's parent chain, so the other members are plain pointers.
    // Once a case deletes one of them, that pointer and those of its children dangle, and the
    // replacement has to be looked up by name or type.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* host = new QWidget(window.get());
    // Members are built in the order they are declared, and Qt's default Tab order follows
    // construction: toolbar, list, deselect, review, done, outside. Moving a declaration changes
    // which control counts as nearest to the opener.
    QPushButton* toolbar = new QPushButton(QStringLiteral("Scan"), host);
    QWidget* screen = new QWidget(host);
    QWidget* block = new QWidget(screen);
    QListWidget* list = new QListWidget(block);
    QWidget* bar = new QWidget(block);
    QPushButton* deselect = new QPushButton(QStringLiteral("Deselect All"), bar);
    QPushButton* review = new QPushButton(QStringLiteral("Review 1 Item…"), bar);
    // Lies inside the host, so being in the host is not enough for a control to be given focus.
    // This is why remember() is handed the sheet area as well.
    QWidget* sheets = new QWidget(host);
    QPushButton* done = new QPushButton(QStringLiteral("Done"), sheets);
    QPushButton* outside = new QPushButton(QStringLiteral("Elsewhere"), window.get());

    Window() {
        // These names are what lets a rebuilt button be recognised as the one that was deleted.
        // The cases that rebuild must set the same ones.
        review->setObjectName(QStringLiteral("review"));
        deselect->setObjectName(QStringLiteral("deselect"));
        auto* frame = new QVBoxLayout(window.get());
        frame->addWidget(host);
        frame->addWidget(outside);
        auto* column = new QVBoxLayout(host);
        column->addWidget(toolbar);
        column->addWidget(screen);
        column->addWidget(sheets);
        (new QVBoxLayout(screen))->addWidget(block);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->addWidget(list);
        blockColumn->addWidget(bar);
        auto* row = new QHBoxLayout(bar);
        row->addWidget(deselect);
        row->addWidget(review);
        (new QVBoxLayout(sheets))->addWidget(done);
        window->resize(400, 400);
        window->show();
        // Qt reports a focus widget only in the active window, so without this and the event pass
        // after it the focus checks would find nothing.
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
    }
};

TEST(SheetFocusMemory, FocusGoesBackToTheOpenerElseToTheNearestControlThatCanTakeIt) {
    struct Case {
        const char* name;
        // What happened while the sheet was open.
        std::function<void(Window&)> meanwhile;
        // Where focus goes back to; null: nowhere.
        std::function<QWidget*(Window&)> expected;
    };
    // The expected control is given as a function because some cases create it in the step before.
    // A pointer taken when the table is built could not name it.
    const Case cases[] = {
        {"the opener is as it was", [](Window&) {}, [](Window& w) { return w.review; }},
        {"the opener and its neighbour are disabled: the list above them",
         [](Window& w) {
             // With both buttons of the bar disabled the search has to climb one container, to the
             // block, where the list is the only control left.
             w.review->setEnabled(false);
             w.deselect->setEnabled(false);
         },
         [](Window& w) { return w.list; }},
        {"only the opener is disabled: the neighbour in its own bar",
         [](Window& w) { w.review->setEnabled(false); }, [](Window& w) { return w.deselect; }},
        {"the opener is hidden", [](Window& w) { w.review->hide(); }, [](Window& w) { return w.deselect; }},
        {"the opener was built anew: the control with its identifier",
         [](Window& w) {
             // Only the name can link the new button to the old one, as the remembered widget no
             // longer exists.
             delete w.review;
             auto* rebuilt = new QPushButton(QStringLiteral("Review 1 Item…"), w.bar);
             rebuilt->setObjectName(QStringLiteral("review"));
             w.bar->layout()->addWidget(rebuilt);
             // A child added to a parent that is already on screen stays hidden until it is shown,
             // and a hidden widget cannot take focus.
             rebuilt->show();
         },
         [](Window& w) { return w.bar->findChild<QPushButton*>(QStringLiteral("review")); }},
        {"its bar was built anew with the opener disabled: the neighbour built with it, not the list",
         [](Window& w) {
             // Takes both buttons along, so the closest container that survives is the block,
             // which also holds the list. Counted back from review in the old Tab order, deselect
             // was one step away and the list two, so the rebuilt deselect is the one to win.
             delete w.bar;
             auto* bar = new QWidget(w.block);
             auto* row = new QHBoxLayout(bar);
             auto* deselect = new QPushButton(QStringLiteral("Deselect All"), bar);
             deselect->setObjectName(QStringLiteral("deselect"));
             auto* review = new QPushButton(QStringLiteral("Review 1 Item…"), bar);
             review->setObjectName(QStringLiteral("review"));
             review->setEnabled(false);
             row->addWidget(deselect);
             row->addWidget(review);
             w.block->layout()->addWidget(bar);
             bar->show();
         },
         [](Window& w) { return w.block->findChild<QPushButton*>(QStringLiteral("deselect")); }},
        {"the opener's block was replaced: the screen's first control now",
         [](Window& w) {
             // The list and the bar go with the block, so no remembered neighbour is left in the
             // screen and its first control that can take focus is used.
             delete w.block;
             auto* rebuilt = new QPushButton(QStringLiteral("Scan Again"), w.screen);
             w.screen->layout()->addWidget(rebuilt);
             rebuilt->show();
         },
         [](Window& w) { return w.screen->findChild<QPushButton*>(); }},
        {"nothing of the screen can take focus: the host's first control",
         [](Window& w) { w.block->setEnabled(false); }, [](Window& w) { return w.toolbar; }},
        {"nothing of the host can: nowhere, never the sheet or outside",
         [](Window& w) {
             // Disabling a parent disables everything in it. Done and the outside button are still
             // enabled, so an answer of null shows that both are ruled out by where they are.
             w.screen->setEnabled(false);
             w.toolbar->setEnabled(false);
         },
         [](Window&) { return static_cast<QWidget*>(nullptr); }},
        {"the host is gone", [](Window& w) { delete w.host; },
         [](Window&) { return static_cast<QWidget*>(nullptr); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Window w;
        w.review->setFocus(Qt::TabFocusReason);
        SheetFocusMemory memory;
        ASSERT_TRUE(memory.remember(w.host, w.sheets));
        EXPECT_EQ(memory.opener(), w.review);
        // Stands for the sheet taking focus. If focus stayed on review, the first case would pass
        // even if restore() did nothing.
        w.done->setFocus(Qt::OtherFocusReason);
        each.meanwhile(w);
        // Has to come after the change, since it may look up a control made there, and before
        // restore(), so that the result is compared with a control chosen independently.
        QWidget* expected = each.expected(w);
        EXPECT_EQ(memory.restore(), expected);
        if (expected != nullptr) {
            EXPECT_EQ(QApplication::focusWidget(), expected);
        }
    }
}

TEST(SheetFocusMemory, ASheetOpenedFromASheetKeepsTheFirstOpener) {
    Window w;
    SheetFocusMemory memory;
    // Nothing focused: nothing remembered.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    EXPECT_FALSE(memory.remember(w.host, w.sheets));
    // Focus outside the host is not the host's to give back.
    w.outside->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(memory.remember(w.host, w.sheets));

    w.review->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(memory.remember(w.host, w.sheets));
    // The result's "Empty Trash…" opens the next sheet from inside the first.
    w.done->setFocus(Qt::TabFocusReason);
    // True here means that an opener is held, not that a new one was taken: focus is now inside
    // the sheets, and the earlier opener stays.
    EXPECT_TRUE(memory.remember(w.host, w.sheets));
    EXPECT_EQ(memory.opener(), w.review);
    // Both buttons are visible and enabled. The first is refused for being in the sheets, the
    // second for being outside the host.
    EXPECT_FALSE(memory.canTakeFocus(w.done));
    EXPECT_FALSE(memory.canTakeFocus(w.outside));

    // After clearing, restore() returns null although review could still take focus.
    memory.clear();
    EXPECT_FALSE(memory.holds());
    EXPECT_EQ(memory.restore(), nullptr);
}

}  // namespace
}  // namespace mvfeatures
