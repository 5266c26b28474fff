// The two kinds of line of a drawn folder-choosing panel: a file-list row
// (icon, name cut in the middle, optional note, a 70-pixel kind column) and
// a sidebar entry (icon and title). Display only: the surrounding view
// handles clicks, keys and hover.
#pragma once

#include <optional>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {

class MVIconView;
class MVText;

// The geometry of a file list that also shows sizes: the row's height, the
// gap between its columns and the widths of the size and kind columns.
struct MVPanelRowColumns {
    int height = 24;
    int spacing = 10;
    int sizeWidth = 0;
    int kindWidth = 70;
};

class MVPanelRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 24;
    static constexpr int kindWidth = 70;
    static constexpr qreal cornerRadius = 5;
    static constexpr qreal iconSize = 15;

    MVPanelRow(MVIcon icon, const QString& name, const QString& kind, const std::optional<QString>& note,
               bool isSelected, bool isUnavailable, QWidget* parent = nullptr);
    // With a size column before the kind, trailing-aligned in the kind's
    // colours, at the given geometry.
    MVPanelRow(MVIcon icon, const QString& name, const QString& size, const QString& kind,
               const std::optional<QString>& note, bool isSelected, bool isUnavailable,
               const MVPanelRowColumns& columns, QWidget* parent = nullptr);

    bool isSelected() const { return isSelected_; }
    bool isUnavailable() const { return isUnavailable_; }
    // What assistive technology reads: its texts in order.
    QString spokenText() const;

    MVIconView* iconView() const { return icon_; }
    MVText* nameView() const { return name_; }
    MVText* noteView() const { return note_; }
    MVText* kindView() const { return kind_; }
    // Null without a size column.
    MVText* sizeView() const { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MVText* secondaryText(const QString& text, int width);

    bool isSelected_;
    bool isUnavailable_;
    MVIconView* icon_;
    MVText* name_;
    MVText* note_ = nullptr;
    MVText* size_ = nullptr;
    MVText* kind_;
};

class MVPanelSidebarItem : public QWidget {
    Q_OBJECT

public:
    static constexpr int itemHeight = 22;
    static constexpr qreal cornerRadius = 5;
    static constexpr qreal iconSize = 15;

    MVPanelSidebarItem(MVIcon icon, const QString& title, bool isSelected, QWidget* parent = nullptr);

    bool isSelected() const { return isSelected_; }
    QString spokenText() const;

    MVText* titleView() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSelected_;
    MVText* title_;
};

}  // namespace mvdesign
