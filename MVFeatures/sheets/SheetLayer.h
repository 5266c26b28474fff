// The layer every operation sheet stands on, written once for the hosts of
// the cleanup, Empty Trash and uninstall flows: while its host shows a
// case, a scrim over the whole layer that swallows clicks and is hidden
// from assistive technology, and one sheet in a sheet container, centred,
// 52 pixels below the top, as tall as its content up to the window's
// sheet height. While the host shows nothing the layer is hidden, so it
// draws nothing and every click reaches the screen under it.
//
// The host decides identity: it presents a sheet for a case number, and
// a new number replaces the sheet (a new container, its entrance, focus
// moved into the sheet one turn later); the same number keeps the
// sheet, which takes its new payload in place and so keeps its own state
// and focus. A replaced sheet is retired at once: its buttons do nothing
// from then on, even a click already queued.
//
// Return and Enter belong to the sheet wherever focus is inside it: they
// click its default button (`clickDefaultButton`) and nothing else, and a sheet
// without one swallows them. Escape is not the sheet's: the shell offers it
// to the flows in turn.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "MVDesignSystem/controls/MVSheetContainer.h"

class QAbstractButton;

namespace mvfeatures {

// What a layer asks of the sheet it shows. Main thread only.
class OperationSheet : public QWidget {
    Q_OBJECT

public:
    explicit OperationSheet(QWidget* parent = nullptr);
    ~OperationSheet() override;

    // What assistive technology names the sheet's dialog.
    virtual QString label() const = 0;
    // The control that gets keyboard focus one turn after the sheet shows.
    virtual QWidget* focusTarget() const { return nullptr; }
    // The button Return and Enter click; none: they do nothing.
    virtual QAbstractButton* defaultButton() const { return nullptr; }
    // What takes focus when the sheet shows: its focus target, else its
    // default button, else its first control, else the sheet itself, so
    // that focus never stays on the background the sheet made inert; none
    // for a sheet that draws nothing.
    QWidget* initialFocus();

    // The sheet was replaced or closed: its actions do nothing any more.
    void retire();
    bool isRetired() const { return retired_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool retired_ = false;
    bool filtering_ = false;
};

// Holds a part of a sheet that may give up height when the sheet is
// capped to the window (a capped list): it asks for its content's height
// at its width, but a layout may squeeze it down to `minimumHeight`, where
// a part that asks a height for its width could not be squeezed at all.
class SheetFlexibleSlot final : public QWidget {
    Q_OBJECT

public:
    SheetFlexibleSlot(QWidget* content, int minimumHeight, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    int minimumHeight_;
};

// The body of a sheet between its fixed header and footer: as tall as the
// body asks while the sheet fits the window; in a sheet capped to a short
// window it gives up height and scrolls, so header and footer stay whole
// and nothing inside is drawn over anything else.
class SheetScrollingBody final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 120;

    explicit SheetScrollingBody(QWidget* body, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The dimmed ground under a sheet: drawn in the overlay colour, every click
// on it swallowed and counted, nothing of it read by assistive technology.
class SheetScrim final : public QWidget {
    Q_OBJECT

public:
    explicit SheetScrim(QWidget* parent = nullptr);

    int swallowedClicks() const { return swallowed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int swallowed_ = 0;
};

class SheetLayer : public QWidget {
    Q_OBJECT

public:
    // Below the layer's top edge.
    static constexpr int topMargin = 52;

    explicit SheetLayer(QWidget* parent = nullptr);
    ~SheetLayer() override;

    // 0 while nothing shows.
    int caseNumber() const { return number_; }
    OperationSheet* sheet() const { return sheet_.data(); }
    mvdesign::MVSheetContainer* container() const { return container_.data(); }
    SheetScrim* scrim() const { return scrim_; }

    // Shows `sheet` (the layer takes it) as case `number`, `width` wide,
    // replacing the sheet shown before. `number` must not be 0.
    void present(int number, qreal width, OperationSheet* sheet);
    // Shows nothing.
    void dismiss();
    // The tallest the sheet may be in this window.
    int maximumSheetHeight() const;

signals:
    // After every change of the case shown.
    void caseChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void discardSheet();

    int number_ = 0;
    SheetScrim* scrim_;
    QPointer<mvdesign::MVSheetContainer> container_;
    QPointer<OperationSheet> sheet_;
};

}  // namespace mvfeatures
