// The small capsule on the access page that tells whether Full Disk Access
// is on: an icon and a word, green on a green tint when on, grey on the
// track colour otherwise. Assistive technology reads it as one element,
// "Full Disk Access: " and the word ("access.fdaStatus").
#pragma once

#include <QString>
#include <QWidget>

#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {
class MVIconView;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class FdaBadge final : public QWidget {
    Q_OBJECT

public:
    static constexpr int badgeHeight = 20;

    FdaBadge(const QString& status, mvdesign::MVIcon icon, bool on, QWidget* parent = nullptr);

    // Shows new values in place.
    void setValues(const QString& status, mvdesign::MVIcon icon, bool on);

    QString status() const { return status_; }
    mvdesign::MVIcon icon() const { return icon_; }
    bool on() const { return on_; }

    // The icon an icon name of the content stands for: `close` when no icon
    // has that name.
    static mvdesign::MVIcon iconNamed(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present();

    QString status_;
    mvdesign::MVIcon icon_;
    bool on_;
    mvdesign::MVIconView* iconView_;
    mvdesign::MVText* word_;
};

}  // namespace mvfeatures
