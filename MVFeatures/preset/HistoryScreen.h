// The preset interface's history page: the history screen's toolbar and
// presentation over the preset store's demo history. It is always loaded
// and never live, offers no Clear History, and its table sorts live in the
// store's sort session. "Open Trash" asks the store, which hands it to its
// file actions. Its one state of its own is the presentation's selected
// row, lost with the page.
#pragma once

#include <QWidget>

#include <vector>

#include "MVCore/foundation/HistoryValues.h"

class QVBoxLayout;

namespace mvcore::preset {
class AppStore;
}

namespace mvfeatures {
class HistoryPresentation;
class HistoryToolbar;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class HistoryScreen final : public QWidget {
    Q_OBJECT

public:
    explicit HistoryScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    HistoryToolbar* toolbar() const { return toolbar_; }
    HistoryPresentation* presentation() const { return presentation_; }

private:
    void render(const std::vector<mvcore::HistoryEntry>& history);

    mvcore::preset::AppStore& store_;
    QVBoxLayout* stack_;
    HistoryToolbar* toolbar_ = nullptr;
    HistoryPresentation* presentation_;
};

}  // namespace mvfeatures::preset
