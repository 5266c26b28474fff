/*
 * Checks the facts that tell whether something modal covers the application's window. One real
 * window is taken through three kinds of cover in turn: a folder picker, a sheet on a backdrop and
 * a sheet in the shell's layer. For each, the facts are read again after the event loop has
 * turned, both with the cover shown and with it gone. The cases share the window, so each one has
 * to leave it uncovered for the next.
 */
#include "Morvane/app/DesktopActivity.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MVCore/foundation/FolderPicker.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/sheets/SheetLayer.h"
#include "Morvane/backends/FolderPickerDialog.h"

namespace morvane {
namespace {

class PlainSheet final : public mvfeatures::OperationSheet {
public:
    QString label() const override { return QStringLiteral("Sheet"); }
};

// Handling one event can post another, which a single pass may leave in the queue; showing and
// hiding widgets therefore gets four passes before the facts are read.
void turn() {
    for (int round = 0; round < 4; ++round) QApplication::processEvents();
}

TEST(DesktopActivity, ADialogOrASheetOverTheWindowMakesAScanWait) {
    QMainWindow window;
    window.resize(600, 400);
    window.show();
    turn();
    std::optional<mvcore::ApplicationActivityFacts> facts = desktopActivityFacts();
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(facts->hasModalWindow);
    EXPECT_FALSE(facts->hasSheetOrOpenPanel);

    // A window-modal folder picker: a modal window and an open panel.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        FolderPickerDialog picker(mvcore::FolderPickerRequest(mvcore::FolderPickerPurpose::scanFolders, {}),
                                  folder.path(), &window);
        // Qt applies a changed modality only when the widget is next shown, so it is set before
        // `show`.
        picker.setWindowModality(Qt::WindowModal);
        picker.show();
        turn();
        facts = desktopActivityFacts();
        EXPECT_TRUE(facts->hasModalWindow);
        EXPECT_TRUE(facts->hasSheetOrOpenPanel);
        // The picker is hidden but still exists as an object here, so the facts have to go by what
        // is visible, not by which dialogs exist.
        picker.hide();
        turn();
        facts = desktopActivityFacts();
        EXPECT_FALSE(facts->hasModalWindow);
        EXPECT_FALSE(facts->hasSheetOrOpenPanel) << "a hidden panel is closed";
    }

    // A sheet on its backdrop counts while shown within its window, also
    // with the window minimised.
    auto* backdrop = new mvfeatures::SheetBackdrop(new QWidget, &window);
    backdrop->setGeometry(window.rect());
    backdrop->show();
    turn();
    EXPECT_TRUE(desktopActivityFacts()->hasSheetOrOpenPanel);
    window.showMinimized();
    turn();
    EXPECT_TRUE(desktopActivityFacts()->hasSheetOrOpenPanel);
    // The window is restored before the backdrop is hidden, so the layer case below starts from a
    // normal, uncovered window.
    window.showNormal();
    backdrop->hide();
    turn();
    EXPECT_FALSE(desktopActivityFacts()->hasSheetOrOpenPanel);

    // An operation sheet of the shell's layer counts while the layer shows
    // one.
    auto* layer = new mvfeatures::SheetLayer(&window);
    layer->setGeometry(window.rect());
    layer->show();
    turn();
    // The layer is visible but empty at this point: it must not count by itself, only once
    // `present` has given it a sheet.
    EXPECT_FALSE(desktopActivityFacts()->hasSheetOrOpenPanel);
    layer->present(1, 400, new PlainSheet);
    turn();
    EXPECT_TRUE(desktopActivityFacts()->hasSheetOrOpenPanel);
    layer->dismiss();
    turn();
    EXPECT_FALSE(desktopActivityFacts()->hasSheetOrOpenPanel);
}

}  // namespace
}  // namespace morvane
