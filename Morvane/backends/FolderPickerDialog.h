// The folder picker: a dialog of our own over the file system that lets the
// user choose several folders at once (and files, when the request allows),
// with the rows the request disables dimmed and not selectable. Every entry
// is listed, a name that is not UTF-8 too, and a chosen path keeps its bytes
// (FolderTreeModel).
// `NativeFolderPicker` runs it for the core's `FolderPicking`: as a sheet on
// the active window when there is one, else free-standing.
#pragma once

#include <QDialog>
#include <QSortFilterProxyModel>
#include <QStringList>

#include "MVCore/foundation/FolderPicker.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace morvane {

class FolderTreeModel;

// Dims and refuses the rows of disabled paths (and everything inside them).
class DisabledPathsProxy final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    DisabledPathsProxy(QStringList disabled, QObject* parent = nullptr);
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList disabled_;
};

class FolderPickerDialog final : public QDialog {
    Q_OBJECT

public:
    // Starts at `startFolder` (the home folder when empty): its row is
    // chosen and kept in view while the folders around it are listed.
    FolderPickerDialog(const mvcore::FolderPickerRequest& request, const QString& startFolder = {},
                       QWidget* parent = nullptr);

    // The chosen paths after the dialog was accepted, filtered by the
    // request's policy; empty when nothing (or nothing allowed) was chosen.
    QStringList chosenPaths() const;
    // cancelled unless accepted with at least one allowed path.
    mvcore::FolderPickerOutcome outcome() const;

    QTreeView* tree() const { return tree_; }
    FolderTreeModel* folders() const { return folders_; }
    // The proxy index of `path`, for tests and keyboard navigation.
    QModelIndex indexOf(const QString& path) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateConfirm();
    void showStart();
    // Shows the start folder again once the tree has taken a change.
    void followStart();

    mvcore::FolderPickerRequest request_;
    QString startPath_;
    // The start folder is scrolled to again until the user moves.
    bool followsStart_ = true;
    bool startShowPending_ = false;
    FolderTreeModel* folders_;
    DisabledPathsProxy* proxy_;
    QTreeView* tree_;
    QPushButton* confirm_;
};

class NativeFolderPicker final : public mvcore::FolderPicking {
public:
    // `startFolder` empty means the home folder.
    explicit NativeFolderPicker(QString startFolder = {}) : startFolder_(std::move(startFolder)) {}

    QCoro::Task<mvcore::FolderPickerOutcome> pick(mvcore::FolderPickerRequest request) override;

private:
    QString startFolder_;
};

}  // namespace morvane
