// One crumb of the treemap panel's breadcrumb: a button showing a level's
// name as plain text, bold in the primary colour while it is the current
// level (then disabled, since going there would change nothing), in the
// caption style and the secondary colour otherwise. Assistive technology
// reads it as a button named by the level, selected while current.
#pragma once

#include <QAbstractButton>
#include <QFont>

namespace mvfeatures {

class TreemapCrumb final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal focusRingRadius = 4;

    TreemapCrumb(const QString& name, bool current, QWidget* parent = nullptr);

    bool isCurrent() const { return current_; }
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool current_;
};

}  // namespace mvfeatures
