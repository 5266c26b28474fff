#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <QCoro/QCoroTask>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "MVCore/foundation/PathText.h"
#include "Morvane/backends/FolderPickerDialog.h"
#include "QtPrinting.h"

namespace morvane {
namespace {

using mvcore::FolderPickerCancelled;
using mvcore::FolderPickerChosen;
using mvcore::FolderPickerOutcome;
using mvcore::FolderPickerPurpose;
using mvcore::FolderPickerRequest;

// Every folder on the way to `folder` is listed when the picker looks it
// up, and `folder` shows `rows` rows.
void expectListed(FolderPickerDialog& dialog, const QString& folder, int rows) {
    EXPECT_EQ(dialog.tree()->model()->rowCount(dialog.indexOf(folder)), rows) << folder.toStdString();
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
        expectListed(*dialog, folder.path(), expectedRows(purpose));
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

    // The start folder, chosen at first, unchosen.
    dialog->tree()->clearSelection();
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
    // The start folder, chosen at first, unchosen.
    empty->tree()->clearSelection();
    EXPECT_FALSE(confirm(*empty)->isEnabled());
    empty->accept();
    EXPECT_EQ(empty->outcome(), FolderPickerOutcome(FolderPickerCancelled{}));

    auto dismissed = open(FolderPickerPurpose::scanFolders);
    click(*dismissed, dismissed->indexOf(path("alpha")));
    dismissed->reject();
    EXPECT_EQ(dismissed->outcome(), FolderPickerOutcome(FolderPickerCancelled{}));
}

// A folder whose name is not UTF-8 is listed beside the others, shown with
// replacement characters, and choosing it answers a path that holds its
// exact bytes (the engine finds it by them).
TEST_F(FolderPickerDialogTest, AFolderWhoseNameIsNotUtf8IsListedAndChosenByItsBytes) {
    const std::string parent = QFile::encodeName(folder.path()).toStdString();
    const std::string bad = parent + "/\xff\xfe" "Bad";
    ASSERT_EQ(::mkdir(bad.c_str(), 0700), 0);
    // The temporary folder's own removal goes by its names as text and
    // cannot reach this one, so it goes by its bytes here.
    const struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd() { ::rmdir(path.c_str()); }
    } removedAtEnd{bad};
    for (const FolderPickerPurpose purpose : {FolderPickerPurpose::scanFolders, FolderPickerPurpose::exclusions}) {
        SCOPED_TRACE(purpose == FolderPickerPurpose::exclusions ? "exclusions" : "scan folders");
        auto dialog = std::make_unique<FolderPickerDialog>(FolderPickerRequest(purpose, {}), folder.path());
        dialog->show();
        const QModelIndex top = dialog->indexOf(folder.path());
        expectListed(*dialog, folder.path(), expectedRows(purpose) + 1);
        QStringList shown;
        for (int row = 0; row < dialog->tree()->model()->rowCount(top); ++row) {
            shown << dialog->tree()->model()->index(row, 0, top).data().toString();
        }
        EXPECT_TRUE(shown.contains(QStringLiteral("\uFFFD\uFFFDBad"))) << shown.join(u'|').toStdString();

        const QModelIndex chosen = dialog->indexOf(mvcore::PathText::fromBytes(bad));
        ASSERT_TRUE(chosen.isValid());
        EXPECT_EQ(chosen.data().toString(), QStringLiteral("\uFFFD\uFFFDBad"));
        click(*dialog, chosen);
        dialog->accept();
        const FolderPickerOutcome outcome = dialog->outcome();
        const auto* picked = std::get_if<FolderPickerChosen>(&outcome);
        ASSERT_NE(picked, nullptr);
        ASSERT_EQ(picked->paths.size(), 1);
        EXPECT_EQ(mvcore::PathText::toBytes(picked->paths.front()), bad);
    }
}

// Opened on a folder that two hundred folders precede in its parent, the
// picker shows that folder's row chosen and in view; a start folder the
// request disables is shown but not chosen.
TEST_F(FolderPickerDialogTest, OpensOnTheStartFolderChosenAndInView) {
    QDir parent(folder.path());
    for (int index = 0; index < 200; ++index) ASSERT_TRUE(parent.mkdir(QStringLiteral("a%1").arg(index, 3, 10, QLatin1Char('0'))));
    ASSERT_TRUE(parent.mkpath(QStringLiteral("home/Documents")));
    const QString home = path("home");

    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "allowed");
        FolderPickerDialog dialog(
            FolderPickerRequest(FolderPickerPurpose::exclusions, disabled ? QStringList{home} : QStringList{}),
            home);
        dialog.show();
        ASSERT_GE(dialog.tree()->model()->rowCount(dialog.indexOf(folder.path())), 201);
        // The tree takes its rows as it lays out; the picker brings the row
        // back into view a turn after each change.
        ASSERT_TRUE(dialog.indexOf(home).isValid());
        const auto inView = [&] {
            return dialog.tree()->viewport()->rect().contains(dialog.tree()->visualRect(dialog.indexOf(home)).topLeft());
        };
        EXPECT_TRUE(QTest::qWaitFor(inView, 10000));
        const QModelIndex start = dialog.indexOf(home);
        EXPECT_GT(dialog.tree()->verticalScrollBar()->value(), 0) << "the rows above it are scrolled past";
        EXPECT_EQ(dialog.tree()->selectionModel()->isRowSelected(start.row(), start.parent()), !disabled);
        EXPECT_EQ(dialog.chosenPaths(), disabled ? QStringList{} : QStringList{home});
        EXPECT_EQ(confirm(dialog)->isEnabled(), !disabled);
    }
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
            expectListed(dialog, folder.path(), expectedRows(FolderPickerPurpose::scanFolders));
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

// The program quitting while a picker is open destroys the picker with its
// window: the choice is cancelled, and nothing reads the dialog as it goes.
TEST_F(FolderPickerDialogTest, APickerDestroyedWithItsWindowIsCancelled) {
    NativeFolderPicker picker(folder.path());
    auto window = std::make_unique<QWidget>();
    window->show();
    QApplication::setActiveWindow(window.get());
    Shown shown;
    const FolderPickerOutcome outcome = pickAndAnswer(
        picker, FolderPickerPurpose::exclusions,
        [this, &window](FolderPickerDialog& dialog) {
            click(dialog, dialog.indexOf(path("alpha")));
            window.reset();
        },
        shown);
    EXPECT_EQ(outcome, FolderPickerOutcome(FolderPickerCancelled{}));
}

}  // namespace
}  // namespace morvane
