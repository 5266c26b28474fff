/*
 * Feeds Qt's item views from a tree of nodes that is filled folder by folder. Each index carries a
 * raw pointer to its node; a node is owned by its parent and stays in place until the model is
 * destroyed, so those pointers hold. A view's fetchMore and a path lookup through indexOf both
 * fill a folder with list, which reads it at most once, so later changes on disk do not appear.
 */
#include "Morvane/backends/FolderTreeModel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileIconProvider>

#include <algorithm>
#include <vector>

#include "MVCore/foundation/PathText.h"

namespace morvane {

struct FolderTreeModel::Node {
    // Identifies the entry: lookups and opens use these bytes, while the name may have lost some
    // of them.
    std::string path;  // bytes
    QString name;      // as shown
    bool folder = false;
    Node* parent = nullptr;
    // Position in the parent's children, kept so that parent() can build an index without a
    // search.
    int row = 0;
    // Set once a read has been tried, even if it failed.
    bool listed = false;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

std::string childPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // "/" already ends in a slash, so "usr" below it gives "/usr" and not "//usr".
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// A link counts as what it leads to, as a folder chosen through a link is
// scanned through it.
bool isFolder(int folderFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    // Some file systems report DT_UNKNOWN, so those entries need a stat as links do. A dangling
    // link fails the stat and counts as a file.
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat status {};
    return ::fstatat(folderFd, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

const QFileIconProvider& icons() {
    static const QFileIconProvider provider;
    return provider;
}

}  // namespace

FolderTreeModel::FolderTreeModel(bool withFiles, QObject* parent)
    : QAbstractItemModel(parent), top_(std::make_unique<Node>()), withFiles_(withFiles) {
    // The unseen parent of "/" has no path to open; being marked as listed keeps it from ever
    // being read.
    top_->folder = true;
    top_->listed = true;
    auto root = std::make_unique<Node>();
    root->path = "/";
    root->name = QStringLiteral("/");
    root->folder = true;
    root->parent = top_.get();
    top_->children.push_back(std::move(root));
}

FolderTreeModel::~FolderTreeModel() = default;

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : top_.get();
}

QModelIndex FolderTreeModel::indexOfNode(const Node& node) const {
    // Qt stands for the top of a model with an invalid index, so "/" must report that as its
    // parent.
    if (&node == top_.get()) return {};
    return createIndex(node.row, 0, const_cast<Node*>(&node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* folder = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(folder->children.size())) return {};
    return createIndex(row, 0, folder->children[std::size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOfNode(*nodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return int(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = nodeOf(index);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return node->name;
        case Qt::DecorationRole:
            return icons().icon(node->folder ? QFileIconProvider::Folder : QFileIconProvider::File);
        default: return {};
    }
}

QVariant FolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return tr("Name");
    return {};
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = nodeOf(parent);
    // An unread folder claims children so that the view lets the user open it; once read, an empty
    // one loses its arrow.
    return node->folder && (!node->listed || !node->children.empty());
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = nodeOf(parent);
    return node->folder && !node->listed;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
    Node* node = nodeOf(parent);
    if (node->folder && !node->listed) list(*node);
}

void FolderTreeModel::list(Node& folder) {
    // Marked before the open, so an unreadable folder stays empty and is not tried again.
    folder.listed = true;
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* stream = ::fdopendir(fd);
    // Only a successful fdopendir takes over the descriptor, which closedir then closes; on
    // failure it is still ours.
    if (stream == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::unique_ptr<Node>> found;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const bool isFolderEntry = isFolder(::dirfd(stream), *entry);
        if (!isFolderEntry && !withFiles_) continue;
        auto child = std::make_unique<Node>();
        child->path = childPath(folder.path, name);
        child->name = mvcore::PathText::readable(mvcore::PathText::fromBytes(name));
        child->folder = isFolderEntry;
        child->parent = &folder;
        found.push_back(std::move(child));
    }
    ::closedir(stream);
    // With no rows, the range below would end at -1, which beginInsertRows does not accept.
    if (found.empty()) return;
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int order = QString::compare(a->name, b->name, Qt::CaseInsensitive);
        // "Docs" and "docs" compare equal here, as can two names shown with U+FFFD, so the path
        // bytes settle their order.
        return order != 0 ? order < 0 : a->path < b->path;
    });
    for (std::size_t row = 0; row < found.size(); ++row) found[row]->row = int(row);
    beginInsertRows(indexOfNode(folder), 0, int(found.size()) - 1);
    folder.children = std::move(found);
    endInsertRows();
}

QModelIndex FolderTreeModel::indexOf(const QString& path) {
    const std::string bytes = mvcore::PathText::toBytes(path);
    if (bytes.empty() || bytes.front() != '/') return {};
    Node* node = top_->children.front().get();
    std::string_view rest(bytes);
    // "/usr//lib/" yields "", "usr", "", "lib", and the empty parts are skipped. ".." is not
    // resolved: list leaves it out, so such a path is not found.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        // For a file in mid-path, O_DIRECTORY makes the open fail, so it has no children and the
        // lookup ends invalid.
        if (!node->listed) list(*node);
        const std::string wanted = childPath(node->path, name);
        const auto found = std::find_if(node->children.begin(), node->children.end(),
                                        [&](const auto& child) { return child->path == wanted; });
        if (found == node->children.end()) return {};
        node = found->get();
    }
    return indexOfNode(*node);
}

QString FolderTreeModel::filePath(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return mvcore::PathText::fromBytes(nodeOf(index)->path);
}

}  // namespace morvane
