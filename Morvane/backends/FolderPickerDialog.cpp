#include "Morvane/backends/FolderPickerDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

#include "Morvane/backends/FolderTreeModel.h"

namespace morvane {

DisabledPathsProxy::DisabledPathsProxy(QStringList disabled, QObject* parent)
    : QSortFilterProxyModel(parent), disabled_(std::move(disabled)) {}

Qt::ItemFlags DisabledPathsProxy::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    const auto* model = qobject_cast<const FolderTreeModel*>(sourceModel());
    if (model != nullptr && index.isValid() &&
        mvcore::FolderPickerPolicy::isDisabled(model->filePath(mapToSource(index)), disabled_)) {
        // A disabled item is drawn dimmed and cannot be selected.
        flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    return flags;
}

FolderPickerDialog::FolderPickerDialog(const mvcore::FolderPickerRequest& request, const QString& startFolder,
                                       QWidget* parent)
    : QDialog(parent),
      request_(request),
      folders_(new FolderTreeModel(request.canChooseFiles, this)),
      proxy_(new DisabledPathsProxy(request.disabledPaths, this)),
      tree_(new QTreeView(this)),
      confirm_(nullptr) {
    setObjectName(QStringLiteral("folderPicker"));
    setWindowTitle(request.prompt);

    auto* message = new QLabel(request.message, this);
    message->setObjectName(QStringLiteral("folderPicker.message"));
    message->setWordWrap(true);

    // Hidden folders count on a disk (caches live in them), and the model
    // lists them; it sorts each folder's rows by name itself.
    proxy_->setSourceModel(folders_);

    tree_->setObjectName(QStringLiteral("folderPicker.tree"));
    tree_->setModel(proxy_);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    startPath_ = QDir::cleanPath(QDir(startFolder.isEmpty() ? QDir::homePath() : startFolder).absolutePath());
    const QModelIndex startIndex = indexOf(startPath_);
    // The start folder is the one chosen until the user chooses another
    // (unless the request disables it).
    tree_->setCurrentIndex(startIndex);
    tree_->expand(startIndex);
    for (QModelIndex up = startIndex.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
    showStart();
    // Rows that come in later (a folder the tree opens is listed then) push
    // the start folder's row down, out of sight: it is brought back into
    // view once the tree has taken each change, until the user moves in the
    // tree.
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, &FolderPickerDialog::followStart);
    connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &FolderPickerDialog::followStart);
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, &FolderPickerDialog::followStart);
    for (QObject* input : {static_cast<QObject*>(tree_), static_cast<QObject*>(tree_->viewport()),
                           static_cast<QObject*>(tree_->verticalScrollBar())})
        input->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(this);
    confirm_ = buttons->addButton(request.prompt, QDialogButtonBox::AcceptRole);
    confirm_->setObjectName(QStringLiteral("folderPicker.confirm"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("folderPicker.cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FolderPickerDialog::updateConfirm);
    updateConfirm();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(tree_, 1);
    layout->addWidget(buttons);
    resize(560, 480);
}

void FolderPickerDialog::followStart() {
    if (!followsStart_ || startShowPending_) return;
    startShowPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            startShowPending_ = false;
            if (followsStart_) showStart();
        },
        Qt::QueuedConnection);
}

void FolderPickerDialog::showStart() {
    const QModelIndex start = indexOf(startPath_);
    if (start.isValid()) tree_->scrollTo(start, QAbstractItemView::PositionAtTop);
}

// The tree's scroll range exists only once it is laid out on screen.
void FolderPickerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    followStart();
}

bool FolderPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress: followsStart_ = false; break;
        default: break;
    }
    return QDialog::eventFilter(watched, event);
}

QModelIndex FolderPickerDialog::indexOf(const QString& path) const {
    return proxy_->mapFromSource(folders_->indexOf(path));
}

QStringList FolderPickerDialog::chosenPaths() const {
    QStringList paths;
    for (const QModelIndex& row : tree_->selectionModel()->selectedRows(0)) {
        paths.append(folders_->filePath(proxy_->mapToSource(row)));
    }
    // Selection order, not screen order; the policy drops anything disabled.
    return mvcore::FolderPickerPolicy::accepted(paths, request_.disabledPaths);
}

mvcore::FolderPickerOutcome FolderPickerDialog::outcome() const {
    if (result() != QDialog::Accepted) return mvcore::FolderPickerCancelled{};
    QStringList paths = chosenPaths();
    if (paths.isEmpty()) return mvcore::FolderPickerCancelled{};
    return mvcore::FolderPickerChosen{std::move(paths)};
}

void FolderPickerDialog::updateConfirm() {
    confirm_->setEnabled(!chosenPaths().isEmpty());
}

namespace {

// Waits for the dialog to finish, or to be destroyed with its window, which
// counts as dismissed. Destroyed, the dialog is resumed from inside QObject's
// destructor, where it is a dialog no more: the wait says so, and nothing of
// the dialog may be used after it.
class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog) : dialog_(dialog) {}

    bool await_ready() const noexcept { return dialog_.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [waiting, resumed] {
            if (*resumed) return;
            *resumed = true;
            waiting.resume();
        };
        QObject::connect(dialog_, &QDialog::finished, dialog_, resume, Qt::QueuedConnection);
        QObject::connect(dialog_, &QObject::destroyed, [destroyed = destroyed_, resume] {
            *destroyed = true;
            resume();
        });
    }
    // Whether the dialog is gone or going.
    bool await_resume() const noexcept { return *destroyed_ || dialog_.isNull(); }

private:
    QPointer<QDialog> dialog_;
    std::shared_ptr<bool> destroyed_ = std::make_shared<bool>(false);
};

}  // namespace

QCoro::Task<mvcore::FolderPickerOutcome> NativeFolderPicker::pick(mvcore::FolderPickerRequest request) {
    QWidget* window = QApplication::activeWindow();
    QPointer<FolderPickerDialog> dialog = new FolderPickerDialog(request, startFolder_, window);
    if (window != nullptr) {
        dialog->open();  // window-modal: a sheet on the active window
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
    if (co_await DialogEnd(dialog.data())) co_return mvcore::FolderPickerCancelled{};
    const mvcore::FolderPickerOutcome outcome = dialog->outcome();
    dialog->deleteLater();
    co_return outcome;
}

}  // namespace morvane
