// The square picture of an application in the apps screen's rows and
// details: the application's own icon when the icon provider gives one for
// its bundle, otherwise its first letter in white on a rounded tile of its
// chart colour. The tile is decoration: the row or heading around it says
// which application it is.
#pragma once

#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <optional>

#include "MVCore/foundation/PresentationValues.h"

namespace mvcore {
class AppIconProviding;
}

namespace mvfeatures {

class AppTile : public QWidget {
    Q_OBJECT

public:
    // `iconProvider` may be null (no icons: tests, or a list without them).
    AppTile(const QString& letter, mvcore::ChartColor color, qreal size, qreal radius, qreal fontSize,
            const std::optional<QString>& iconPath, mvcore::AppIconProviding* iconProvider,
            QWidget* parent = nullptr);

    QString letter() const { return letter_; }
    mvcore::ChartColor color() const { return color_; }
    // The provider's image, when there is one; the letter tile otherwise.
    const std::optional<QIcon>& icon() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString letter_;
    mvcore::ChartColor color_;
    qreal size_;
    qreal radius_;
    qreal fontSize_;
    std::optional<QIcon> icon_;
};

}  // namespace mvfeatures
