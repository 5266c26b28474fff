// The screens, sheet hosts, bars and prompts the shell places whose own
// widgets are not built yet: each is a plain widget carrying its
// identifier, replaced by the real one when it exists. The overview's
// actions do a little more, so that the window can scan: they start and
// cancel a scan.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {

// A screen not built yet: its identifier as its object name, and as a quiet
// caption.
QWidget* makeScreenStandIn(const QString& identifier, QWidget* parent);

// "Cancel" ("live.overview.cancel") while a scan runs or is being prepared,
// and the scan button ("live.overview.scan") that starts a scan of the
// current scope while one may start. Follows the store by itself.
class LiveOverviewActions final : public QWidget {
    Q_OBJECT

public:
    LiveOverviewActions(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                        QWidget* parent = nullptr);

    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* scanButton() const { return scan_; }

private:
    void refresh();

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* scan_;
};

// The history toolbar: the title "History" ("live.toolbar.title") and
// "Clear History…" ("live.history.clear"), which calls `clear`.
QWidget* makeHistoryToolbar(const std::function<void()>& clear, bool canClear, QWidget* parent);

// The clear-history question ("live.history.confirmation") with "Cancel"
// ("live.history.cancel") and the confirm button ("live.history.confirm"),
// disabled while `canConfirm` is false.
QWidget* makeClearHistorySheet(const std::function<void()>& cancel, const std::function<void()>& confirm,
                               bool canConfirm, QWidget* parent);

}  // namespace mvfeatures
