// The rounded outline of the bordered blocks on the onboarding steps (the
// folder table, the Full Disk Access card, the usage-data card): a child
// laid over the whole of its parent, above the parent's other children,
// that paints the page's surface outside a rounded rectangle of radius 8,
// so what lies under it looks clipped to that shape, and then the
// `sepStrong` border along it. It takes no clicks and no focus.
#pragma once

#include <QWidget>

namespace mvfeatures {

class StepCardOutline final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 8;

    explicit StepCardOutline(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace mvfeatures
