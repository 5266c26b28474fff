// The left column of the main window: the navigation items, an optional
// Settings item and, at the bottom, how full the startup disk is. A pure
// view of its fields: it decides nothing about routing and reports a click
// by calling `onSelect` with the item's route.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/LiveShellViewModel.h"

namespace mvdesign {
class MVSidebarItem;
}

namespace mvfeatures {

// What the disk block shows.
struct SidebarDisk {
    QString name{};
    double fraction = 0;  // the used share, 0 to 1
    QString freeLabel{};
    QString accessibility{};  // the spoken summary

    bool operator==(const SidebarDisk&) const = default;
};

// The disk block: the volume's name, a usage bar and the free space, read
// as one element by its summary.
class DiskUsageBlock final : public QWidget {
    Q_OBJECT

public:
    explicit DiskUsageBlock(SidebarDisk disk, QWidget* parent = nullptr);

    const SidebarDisk& disk() const { return disk_; }
    // The bar's track and fill, in the block's coordinates.
    QRectF barRect() const;
    QRectF fillRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SidebarDisk disk_;
    QWidget* bar_;
    QWidget* separator_;
};

class SidebarChrome final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        std::vector<mvcore::NavItemModel> items{};
        bool settingsCurrent = false;
        bool showsSettings = false;
        bool settingsEnabled = false;
        bool showsShortcuts = false;
        std::optional<SidebarDisk> disk{};
        qreal width = 0;

        bool operator==(const Fields&) const = default;
    };

    SidebarChrome(Fields fields, std::function<void(mvcore::Route)> onSelect, QWidget* parent = nullptr);

    const Fields& fields() const { return fields_; }
    // Takes new fields in place when the rows stay the same and only their
    // states change (selection, badges, tips, the Settings item's selection
    // and enabling): the rows keep hover and focus, and only what changed
    // is repainted. False, with nothing changed, when the rows differ; the
    // sidebar is then built anew.
    bool apply(const Fields& next);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Fields fields_;
    std::vector<mvdesign::MVSidebarItem*> rows_;
    mvdesign::MVSidebarItem* settings_ = nullptr;
    QWidget* separator_;
};

}  // namespace mvfeatures
