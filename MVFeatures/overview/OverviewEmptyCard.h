// The card that invites the first scan: the radar icon, a title over a
// message, and the large scan button, framed by a rounded border with no
// fill of its own.
#pragma once

#include <QWidget>

#include <functional>

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class OverviewEmptyCard final : public QWidget {
    Q_OBJECT

public:
    OverviewEmptyCard(const QString& title, const QString& scanLabel, const QString& message, bool canScan,
                      const QString& scanIdentifier, std::function<void()> scan, QWidget* parent = nullptr);

    void render(const QString& title, const QString& scanLabel, const QString& message, bool canScan);

    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* messageView() const { return message_; }
    mvdesign::MVButton* scanButton() const { return button_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* message_;
    mvdesign::MVButton* button_;
    std::function<void()> scan_;
};

// The rounded border the overview's cards share, stroked inside `widget`.
void paintCardBorder(QWidget* widget);

}  // namespace mvfeatures
