// A drawing laid over all of a widget's children: a child widget that covers
// its parent, stays above the children added later, takes no input and is
// no accessibility element. Focus borders and frames that must lie over the
// cells of a row or the content of a container draw here.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

namespace mvdesign {

class MVTopLayer : public QWidget {
    Q_OBJECT

public:
    // `paint` draws in the parent's coordinates (the layer covers it).
    MVTopLayer(QWidget* parent, std::function<void(QPainter&)> paint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QPainter&)> paint_;
};

}  // namespace mvdesign
