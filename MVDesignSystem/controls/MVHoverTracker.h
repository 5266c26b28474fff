// The live hover flag of a control: set while the pointer is over it (Qt's
// hover events, switched on for the control), cleared when it leaves or
// the control hides. The control repaints on each change.
#pragma once

#include <QtCore/QObject>

class QWidget;

namespace mvdesign {

class MVHoverTracker : public QObject {
public:
    explicit MVHoverTracker(QWidget* control);

    bool hovering() const { return hovering_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(bool hovering);

    QWidget* control_;
    bool hovering_ = false;
};

}  // namespace mvdesign
