// One row of the overview's sections table: the section's icon, name (with
// "Your focus" when the section matches the user's setup goals) and
// description, what was found and what is selected for removal, and a
// chevron. It takes keyboard focus (Tab) and draws its own 2-pixel accent
// frame inside while the keyboard gave it focus; a click, Return and the accessible press
// each call `open` once. Hovering tints it. Every row but the first has a
// separator along its top.
#pragma once

#include <QWidget>

#include <functional>

#include "MVCore/view_models/LiveOverviewViewModel.h"

namespace mvdesign {
class MVIconView;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class OverviewGridRow;

// The "Your focus" marker.
class FocusPill final : public QWidget {
    Q_OBJECT

public:
    explicit FocusPill(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class OverviewSectionRow final : public QWidget {
    Q_OBJECT

public:
    OverviewSectionRow(const mvcore::OverviewModuleRow& row, bool isFirst, bool valueColumns,
                       std::function<void()> open, QWidget* parent = nullptr);

    // What assistive technology reads: name, "Your focus", description and
    // the found and selected parts, joined with ". ".
    static QString accessibilityText(const mvcore::OverviewModuleRow& row, bool valueColumns);
    QString accessibilityText() const { return accessibilityText(row_, valueColumns_); }

    const mvcore::OverviewModuleRow& row() const { return row_; }
    bool isFirst() const { return isFirst_; }
    bool hovering() const { return hovering_; }
    OverviewGridRow* grid() const { return grid_; }
    mvdesign::MVIconView* iconView() const { return icon_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* descriptionView() const { return desc_; }
    // Null unless the row is a focus.
    FocusPill* focusPill() const { return pill_; }

    // Calls `open`.
    void activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    mvcore::OverviewModuleRow row_;
    bool isFirst_;
    bool valueColumns_;
    std::function<void()> open_;
    bool hovering_ = false;
    bool pressed_ = false;
    OverviewGridRow* grid_;
    mvdesign::MVIconView* icon_;
    mvdesign::MVText* name_;
    mvdesign::MVText* desc_;
    FocusPill* pill_ = nullptr;
};

}  // namespace mvfeatures
