// The question before the history is cleared, on the shell's sheet layer:
// what a clear removes (finished entries only; interrupted ones stay),
// Cancel as the default and first focus, and Clear History, which answers
// only a click, or Space while focused, and only while clearing is allowed.
//
// `HistoryEscapeKeyHandler` gives the question a window-wide Escape: while
// its sheet is in a window, a plain Escape pressed in that window cancels
// whatever has focus, even nothing.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "MVFeatures/sheets/SheetLayer.h"

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {

class SheetHeader;

// An application event filter present while `view` is shown in a window.
class HistoryEscapeKeyHandler final : public QObject {
    Q_OBJECT

public:
    HistoryEscapeKeyHandler(QWidget* view, std::function<void()> cancel);
    ~HistoryEscapeKeyHandler() override;

    void setCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }
    // Whether the filter is installed now.
    bool isMonitoring() const { return monitoring_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    // The key event is a plain Escape in the view's window.
    bool isOurEscape(QObject* watched, const QEvent* event) const;

    QPointer<QWidget> view_;
    std::function<void()> cancel_;
    bool monitoring_ = false;
};

class ClearHistorySheet final : public OperationSheet {
    Q_OBJECT

public:
    static constexpr qreal width = 540;

    ClearHistorySheet(std::function<void()> cancel, std::function<void()> confirm, bool canConfirm,
                      QWidget* parent = nullptr);

    // Clearing became allowed or not; the sheet keeps its focus.
    void setCanConfirm(bool canConfirm);
    bool canConfirm() const { return canConfirm_; }

    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* confirmButton() const { return confirm_; }
    HistoryEscapeKeyHandler* escapeHandler() const { return escape_; }

    QString label() const override;
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    void runCancel();
    void runConfirm();

    std::function<void()> cancelAction_;
    std::function<void()> confirmAction_;
    bool canConfirm_;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* confirm_;
    HistoryEscapeKeyHandler* escape_;
};

}  // namespace mvfeatures
