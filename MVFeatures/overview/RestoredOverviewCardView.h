// The card of the last completed scan after a relaunch
// ("live.overview.restored"): what was scanned and when, its totals and
// coverage notes, why nothing can be removed from it, and "Scan Again"
// ("live.overview.primary"), which stands where the empty card's scan
// button would. It shows the core's texts as they are; the totals line is
// its one text of its own.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "MVCore/store/RestoredScanPresentation.h"

class QVBoxLayout;

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class RestoredOverviewCardView final : public QWidget {
    Q_OBJECT

public:
    RestoredOverviewCardView(const mvcore::RestoredOverviewCard& card, std::function<void()> scanAgain,
                             QWidget* parent = nullptr);

    // "<scanned> - <files>".
    static QString totalsLine(const mvcore::RestoredOverviewCard& card);

    const mvcore::RestoredOverviewCard& card() const { return card_; }
    mvdesign::MVButton* scanAgainButton() const { return button_; }
    // The header texts, top to bottom, and the notes under the header.
    std::vector<mvdesign::MVText*> headerTexts() const { return header_; }
    std::vector<mvdesign::MVText*> noteTexts() const { return notes_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvcore::RestoredOverviewCard card_;
    std::function<void()> scanAgain_;
    mvdesign::MVButton* button_;
    std::vector<mvdesign::MVText*> header_;
    std::vector<mvdesign::MVText*> notes_;
};

}  // namespace mvfeatures
