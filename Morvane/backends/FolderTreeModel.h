// The file system as the folder picker shows it: "/" and the folders below
// it (with their files, when the choice allows files), each folder listed
// when it is first opened. Names are read as the bytes the file system keeps,
// so a name that is not UTF-8 is listed like any other: shown with U+FFFD
// where its bytes are no text, and answered as a path that keeps every byte
// (mvcore::PathText), which the engine finds again. Qt's own file-system
// model decodes names through the locale and drops what it cannot decode.
// Main thread only; a folder is read when it opens.
#pragma once

#include <QAbstractItemModel>

#include <memory>
#include <string>
#include <string_view>

namespace morvane {

class FolderTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit FolderTreeModel(bool withFiles, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The row of the absolute `path` (as mvcore::PathText carries it),
    // listing the folders on its way; invalid when nothing is there.
    QModelIndex indexOf(const QString& path);
    // The path of a row, every byte kept (mvcore::PathText).
    QString filePath(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const Node& node) const;
    void list(Node& folder);

    std::unique_ptr<Node> top_;  // holds "/" alone
    bool withFiles_;
};

}  // namespace morvane
