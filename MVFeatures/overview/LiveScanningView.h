// The screen the shell shows in place of the overview or the summary while a
// scan runs ("live.scanning"): an eyebrow, the progress block and a note
// that nothing changes during a scan, in a centred column at most 640 wide.
// It has no controls; the overview's toolbar cancels the scan.
//
// It renders a scan view model; built on a store, its binding rebuilds the
// value after the store's changes, at most once per turn of the event loop,
// and the page keeps its scroll position and its widgets throughout.
#pragma once

#include <QWidget>

#include "MVCore/view_models/LiveScanViewModel.h"

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class LiveScanProgressBlock;
class StoreRenderQueue;

namespace detail {
class ScreenPage;
}

class LiveScanningView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxColumnWidth = 640;

    // Shows `model` until told otherwise.
    explicit LiveScanningView(const mvcore::LiveScanViewModel& model, QWidget* parent = nullptr);
    // Follows the store.
    explicit LiveScanningView(mvcore::LiveAppStore& store, QWidget* parent = nullptr);

    void render(const mvcore::LiveScanViewModel& model);

    LiveScanProgressBlock* progress() const { return progress_; }
    // The column holding the eyebrow, the block and the note.
    QWidget* column() const { return column_; }
    QWidget* page() const;
    mvdesign::MVText* eyebrow() const { return eyebrow_; }
    mvdesign::MVText* noteView() const { return note_; }
    // Null for a view given a fixed value.
    StoreRenderQueue* binding() const { return binding_; }

private:
    explicit LiveScanningView(QWidget* parent);

    detail::ScreenPage* page_;
    QWidget* column_;
    mvdesign::MVText* eyebrow_;
    LiveScanProgressBlock* progress_;
    mvdesign::MVText* note_;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
