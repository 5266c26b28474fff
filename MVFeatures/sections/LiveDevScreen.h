// The developer files screen ("live.dev"): the build products and package
// caches the cleaning rules found in the last completed scan, group by
// group, each with its count and size, what removing such files does, and a
// table sorted on its own. Read-only: no selection, no check boxes, no
// search, no bottom bar; cleaning happens on the cleanup screen. Before
// results it shows the scan-scope block over the section's state; after a
// relaunch, before any scan, the restored results.
//
// The screen builds a `LiveDeveloperViewModel` on every change of the store
// or of the table sorts, at most once per turn, and keeps only keyboard
// focus: one row of the whole list at most.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/LiveDeveloperViewModel.h"

class QScrollArea;
class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
class TableSortSession;
}  // namespace mvcore

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class ResultTable;
class SectionScreenFrame;
class StoreRenderQueue;

struct LiveDevScreenModel {
    mvcore::LiveDeveloperViewModel developer{};
    std::optional<mvcore::RestoredScanPresentation> restored{};

    static LiveDevScreenModel of(const mvcore::LiveAppStore& store);

    bool operator==(const LiveDevScreenModel&) const = default;
};

// "3 · 1.2 GB": the group's count and size as the view model wrote them.
QString devGroupMeta(const mvcore::LiveDevGroup& group);

// One group: its heading row, its effect and its table.
class LiveDevGroupView final : public QWidget {
    Q_OBJECT

public:
    LiveDevGroupView(mvcore::TableSortSession& sorts, const mvcore::LiveDevGroup& group,
                     QWidget* parent = nullptr);

    void render(const mvcore::LiveDevGroup& group);

    const QString& groupID() const { return id_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* metaView() const { return meta_; }
    mvdesign::MVText* effectView() const { return effect_; }
    ResultTable* table() const { return table_; }

private:
    QString id_;
    mvdesign::MVText* name_;
    mvdesign::MVText* meta_;
    mvdesign::MVText* effect_;
    ResultTable* table_;
};

class LiveDevScreen final : public QWidget {
    Q_OBJECT

public:
    LiveDevScreen(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                  QWidget* parent = nullptr);

    void render(const LiveDevScreenModel& model);
    const LiveDevScreenModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }

    // The row with keyboard focus, in whichever group.
    std::optional<QString> focusedRow() const;

    SectionScreenFrame* frame() const { return frame_; }
    mvdesign::MVText* subtitleView() const { return subtitle_; }
    mvdesign::MVText* noteView() const { return note_; }
    QScrollArea* list() const { return list_; }
    const std::vector<LiveDevGroupView*>& groups() const { return groups_; }

private:
    QWidget* buildResults();
    void renderGroups(const std::vector<mvcore::LiveDevGroup>& groups);

    mvcore::LiveAppStore& store_;
    LiveDevScreenModel shown_;
    SectionScreenFrame* frame_ = nullptr;
    mvdesign::MVText* subtitle_ = nullptr;
    mvdesign::MVText* note_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* groupStack_ = nullptr;
    std::vector<LiveDevGroupView*> groups_;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
