#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <QCoro/QCoroTask>

#include "Morvane/backends/FolderPickerDialog.h"
#include "QtPrinting.h"

namespace morvane {
namespace {

using mvcore::FolderPickerCancelled;
using mvcore::FolderPickerChosen;
using mvcore::FolderPickerOutcome;
using mvcore::FolderPickerPurpose;
using mvcore::FolderPickerRequest;

// The file system is read on a thread of its own: waits (on the event loop)
// until `folder` shows `rows` rows.
void waitUntilListed(FolderPickerDialog& dialog, const QString& folder, int rows) {
    QSignalSpy loaded(dialog.fileSystem(), &QFileSystemModel::directoryLoaded);
    while (dialog.tree()->model()->rowCount(dialog.indexOf(folder)) < rows) {
        if (!loaded.wait(20000)) {
            ADD_FAILURE() << "the folder was not listed";
            return;
        }
    }
}

// A folder with "alpha", "beta", "excluded" (disabled, with a folder inside)
// and a file, and a picker dialog started in it.
class FolderPickerDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QDir dir(folder.path());
        ASSERT_TRUE(dir.mkdir("alpha") && dir.mkdir("beta") && dir.mkpath("excluded/inner"));
        QFile file(dir.filePath("notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    std::unique_ptr<FolderPickerDialog> open(FolderPickerPurpose purpose) {
        auto dialog = std::make_unique<FolderPickerDialog>(
            FolderPickerRequest(purpose, {folder.filePath("excluded")}), folder.path());
        dialog->show();
        waitUntilListed(*dialog, folder.path(), expectedRows(purpose));
        return dialog;
    }
    static int expectedRows(FolderPickerPurpose purpose) {
        return purpose == FolderPickerPurpose::exclusions ? 4 : 3;
    }
    QString path(const char* name) const { return folder.filePath(name); }
    static QPushButton* confirm(const FolderPickerDialog& dialog) {
        return dialog.findChild<QPushButton*>("folderPicker.confirm");
    }
    static void click(FolderPickerDialog& dialog, const QModelIndex& index, Qt::KeyboardModifiers modifiers = {}) {
        QTreeView* tree = dialog.tree();
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualRect(index).center());
    }

    QTemporaryDir folder;
};

TEST_F(FolderPickerDialogTest, ADisabledRowIsDimmedAndCannotBeChosen) {
    auto dialog = open(FolderPickerPurpose::exclusions);
    const QModelIndex excluded = dialog->indexOf(path("excluded"));
    ASSERT_TRUE(excluded.isValid());
    EXPECT_FALSE(excluded.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(excluded.flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(dialog->indexOf(path("alpha")).flags() & Qt::ItemIsSelectable);

    click(*dialog, excluded);
    EXPECT_TRUE(dialog->chosenPaths().isEmpty());
    EXPECT_FALSE(confirm(*dialog)->isEnabled());

    // Even a selection forced past the view yields nothing disabled.
    dialog->tree()->selectionModel()->select(excluded, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(dialog->chosenPaths().isEmpty());
    dialog->accept();
    EXPECT_EQ(dialog->outcome(), FolderPickerOutcome(FolderPickerCancelled{}));
}

TEST_F(FolderPickerDialogTest, AMultipleChoiceReturnsEveryChosenFolder) {
    auto dialog = open(FolderPickerPurpose::scanFolders);
    EXPECT_FALSE(dialog->indexOf(path("notes.txt")).isValid()) << "files are not offered for scan folders";
    click(*dialog, dialog->indexOf(path("beta")));
    click(*dialog, dialog->indexOf(path("alpha")), Qt::ControlModifier);
    EXPECT_TRUE(confirm(*dialog)->isEnabled());
    QTest::mouseClick(confirm(*dialog), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->outcome(), FolderPickerOutcome(FolderPickerChosen{{path("beta"), path("alpha")}}));
}

TEST_F(FolderPickerDialogTest, ExclusionsMayBeFiles) {
    auto dialog = open(FolderPickerPurpose::exclusions);
    click(*dialog, dialog->indexOf(path("notes.txt")));
    dialog->accept();
    EXPECT_EQ(dialog->outcome(), FolderPickerOutcome(FolderPickerChosen{{path("notes.txt")}}));
}

TEST_F(FolderPickerDialogTest, AnEmptyOrDismissedChoiceIsCancelled) {
    auto empty = open(FolderPickerPurpose::scanFolders);
    empty->accept();
    EXPECT_EQ(empty->outcome(), FolderPickerOutcome(FolderPickerCancelled{}));

    auto dismissed = open(FolderPickerPurpose::scanFolders);
    click(*dismissed, dismissed->indexOf(path("alpha")));
    dismissed->reject();
    EXPECT_EQ(dismissed->outcome(), FolderPickerOutcome(FolderPickerCancelled{}));
}

// What the picker showed: the dialog's parent and modality.
struct Shown {
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
};

// Runs the picker and answers its dialog from the event loop.
FolderPickerOutcome pickAndAnswer(NativeFolderPicker& picker, FolderPickerPurpose purpose,
                                  std::function<void(FolderPickerDialog&)> answer, Shown& shown) {
    QTimer::singleShot(0, [answer, &shown] {
        FolderPickerDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* found = qobject_cast<FolderPickerDialog*>(widget); found && found->isVisible()) dialog = found;
        }
        if (dialog == nullptr) {
            ADD_FAILURE() << "no picker dialog was shown";
            return;
        }
        shown = {dialog->parentWidget(), dialog->windowModality()};
        answer(*dialog);
    });
    return QCoro::waitFor(picker.pick(FolderPickerRequest(purpose, {})));
}

TEST_F(FolderPickerDialogTest, ThePickerRunsAsASheetOnTheActiveWindowOrFreeStanding) {
    NativeFolderPicker picker(folder.path());
    Shown shown;
    const FolderPickerOutcome freeStanding = pickAndAnswer(
        picker, FolderPickerPurpose::scanFolders,
        [this](FolderPickerDialog& dialog) {
            waitUntilListed(dialog, folder.path(), expectedRows(FolderPickerPurpose::scanFolders));
            click(dialog, dialog.indexOf(path("alpha")));
            dialog.accept();
        },
        shown);
    EXPECT_EQ(shown.parent, nullptr);
    EXPECT_EQ(shown.modality, Qt::ApplicationModal);
    EXPECT_EQ(freeStanding, FolderPickerOutcome(FolderPickerChosen{{path("alpha")}}));

    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    const FolderPickerOutcome sheet = pickAndAnswer(
        picker, FolderPickerPurpose::exclusions, [](FolderPickerDialog& dialog) { dialog.reject(); }, shown);
    EXPECT_EQ(shown.parent, &window);
    EXPECT_EQ(shown.modality, Qt::WindowModal);
    EXPECT_EQ(sheet, FolderPickerOutcome(FolderPickerCancelled{}));
}

}  // namespace
}  // namespace morvane
