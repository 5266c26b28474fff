// The block that says what the next scan (or the result shown) covers and
// lets the user change it: the startup disk, or folders chosen in the
// folder picker. The overview and the section screens without a result
// embed it, each giving the prefix of its identifiers ("live.overview",
// "live.cleanup", …).
//
// It keeps nothing of its own: `ScanScopeModel` is built from the store on
// every change (through the screens' binding) and the block shows it. Each
// button starts the store's operation as a main-thread task that nothing
// holds or awaits; pressing again starts another, which the store refuses
// when it is not allowed.
#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

#include <memory>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class StoreRenderQueue;

// What the scope block shows, as texts and flags.
struct ScanScopeModel {
    QString title{};                 // "Startup disk" or "Selected folders"
    bool showsStartupNote = true;    // else the path list
    QStringList paths{};             // in the store's order
    std::optional<QString> coverage{};
    bool chosenStartupDisk = true;   // the buttons follow the chosen scope
    bool buttonsEnabled = false;
    std::optional<QString> feedback{};
    bool offersSelectAll = false;
    bool selectAllEnabled = false;
    // The overview's reason why a scan cannot start, shown in the feedback
    // row only without feedback.
    std::optional<QString> blockedReason{};
    std::optional<QString> errorMessage{};

    static ScanScopeModel of(const mvcore::LiveAppStore& store);

    bool operator==(const ScanScopeModel&) const = default;
};

class LiveScanScopeView final : public QWidget {
    Q_OBJECT

public:
    // Follows `store`; `identifier` is the host's prefix.
    LiveScanScopeView(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                      const QString& identifier, QWidget* parent = nullptr);

    void render(const ScanScopeModel& model);
    const ScanScopeModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }

    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* noteView() const { return note_; }
    // The path texts, in order; empty while the note shows.
    std::vector<mvdesign::MVText*> pathViews() const;
    mvdesign::MVText* coverageView() const { return coverage_; }
    mvdesign::MVButton* folderButton() const { return change_; }
    // These three exist only while shown; null otherwise.
    mvdesign::MVButton* startupButton() const { return startup_; }
    mvdesign::MVText* feedbackView() const { return feedback_; }
    mvdesign::MVButton* selectAllButton() const { return selectAll_; }
    mvdesign::MVText* reasonView() const { return reason_; }
    mvdesign::MVText* errorView() const { return error_; }

private:
    void useStartupDisk();

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    QString identifier_;
    ScanScopeModel shown_;
    bool rendered_ = false;

    QVBoxLayout* stack_;
    QHBoxLayout* row_;
    mvdesign::MVText* title_;
    mvdesign::MVText* note_;
    QWidget* pathList_;
    mvdesign::MVText* coverage_;
    mvdesign::MVButton* change_;
    mvdesign::MVButton* startup_ = nullptr;
    QWidget* feedbackRow_ = nullptr;
    mvdesign::MVText* feedback_ = nullptr;
    mvdesign::MVButton* selectAll_ = nullptr;
    mvdesign::MVText* reason_;
    mvdesign::MVText* error_;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
