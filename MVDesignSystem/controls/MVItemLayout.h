// A layout that keeps its items in a plain list and places them itself: the
// bookkeeping every arranging layout of the screens needs (adding, counting,
// taking and deleting its items). A subclass arranges `items()` in its own
// way in `setGeometry` and answers its own sizes.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QLayout>

namespace mvdesign {

class MVItemLayout : public QLayout {
    Q_OBJECT

public:
    using QLayout::QLayout;
    ~MVItemLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

protected:
    const QList<QLayoutItem*>& items() const { return items_; }

private:
    QList<QLayoutItem*> items_;
};

}  // namespace mvdesign
