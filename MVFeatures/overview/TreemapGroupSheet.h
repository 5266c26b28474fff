// The sheet that lists what the treemap's group tile stands for: the
// group's title and allocation, its known members, then the rest of the
// folder page by page, notes on what the scan did not list individually,
// and per row Open (descend into a folder) and Show in Finder.
//
// The sheet renders its `TreemapGroupModel`, which does the paging through
// the directory query the panel hands in; it never talks to the engine. A
// row's buttons act only while the row still resolves to an entry of the
// current session and treemap folder. Keyboard focus moves in when it
// shows and Tab stays inside; Escape closes it before anything around it
// sees the key.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/old_files_treemap/TreemapGroupModel.h"
#include "MVFeatures/kit/KitChrome.h"

class QScrollArea;
class QVBoxLayout;

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVButton;
class MVSpinner;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class TreemapGroupSheet final : public ChromeBox {
    Q_OBJECT

public:
    static constexpr QSize idealSize{680, 520};
    static constexpr QSize minimumSheetSize{520, 360};
    static constexpr int maximumSheetHeight = 650;
    static constexpr int minimumListHeight = 180;

    // The sheet owns `model`, made new for this presentation.
    TreemapGroupSheet(mvcore::LiveAppStore& store, mvcore::TreemapGroupContext context,
                      std::shared_ptr<mvcore::TreemapDirectoryQuerying> query, std::function<void()> close,
                      mvcore::TreemapGroupModel* model, QWidget* parent = nullptr);
    ~TreemapGroupSheet() override;

    const mvcore::TreemapGroupContext& context() const { return context_; }
    mvcore::TreemapGroupModel& model() const { return *model_; }
    // The row's current entry, while it still belongs to what is shown.
    std::optional<mvengine::TreeEntry> resolved(const mvcore::TreemapGroupRow& row) const;

    // The retention note for these counts; empty when both are zero.
    static QString retentionText(std::uint64_t omittedFiles, std::uint64_t foldedDirectories);
    static QString unreadableText(std::uint64_t unreadableOmitted);

    QSize sizeHint() const override;
    // The ideal height holds whatever the texts would need.
    bool hasHeightForWidth() const override { return false; }

    // Redraws from the model and the store.
    void render();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct RowView {
        QString id;
        QWidget* widget = nullptr;
        QWidget* actions = nullptr;
        mvdesign::MVButton* open = nullptr;
        mvdesign::MVButton* reveal = nullptr;
    };

    void renderRows();
    RowView makeRow(const mvcore::TreemapGroupRow& row);
    void renderRowActions(const RowView& view, const mvcore::TreemapGroupRow& row);
    void openRow(const QString& rowID);
    void revealRow(const QString& rowID);
    const mvcore::TreemapGroupRow* row(const QString& rowID) const;

    mvcore::LiveAppStore& store_;
    mvcore::TreemapGroupContext context_;
    std::shared_ptr<mvcore::TreemapDirectoryQuerying> query_;
    std::function<void()> close_;
    mvcore::TreemapGroupModel* model_;

    mvdesign::MVButton* closeButton_;
    QScrollArea* scroll_;
    QVBoxLayout* rowsLayout_;
    std::vector<RowView> rowViews_;
    mvdesign::MVText* emptyText_;
    mvdesign::MVText* retention_;
    mvdesign::MVText* unreadable_;
    mvdesign::MVText* error_;
    mvdesign::MVButton* retry_;
    mvdesign::MVSpinner* spinner_;
    mvdesign::MVText* loadingText_;
    mvdesign::MVButton* loadMore_;
};

}  // namespace mvfeatures
