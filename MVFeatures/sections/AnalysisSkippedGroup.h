// The analysis screen's skipped locations: a disclosure group whose label
// reads "Skipped items" over the summary ("live.skipped.summary") and whose
// content lists one sentence per reason ("live.issue.<position>"), in the
// warning colour. The expansion is the screen's; the group only shows it
// and asks to change it.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace mvdesign {
class MVIconView;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

// The label of the group: a chevron, the title and the summary. A click,
// Space or Return toggles the group.
class SkippedDisclosureButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SkippedDisclosureButton(QWidget* parent = nullptr);

    void setSummary(const QString& summary);
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    mvdesign::MVText* summaryView() const { return summary_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvdesign::MVIconView* chevron_;
    mvdesign::MVText* summary_;
    bool expanded_ = false;
};

class AnalysisSkippedGroup final : public QWidget {
    Q_OBJECT

public:
    AnalysisSkippedGroup(std::function<void(bool)> setExpanded, QWidget* parent = nullptr);

    void render(const QString& summary, const std::vector<QString>& sentences, bool expanded);

    SkippedDisclosureButton* disclosure() const { return button_; }
    QWidget* content() const { return content_; }

private:
    std::function<void(bool)> setExpanded_;
    SkippedDisclosureButton* button_;
    QWidget* content_;
    QVBoxLayout* sentences_;
    std::vector<QString> shown_;
};

}  // namespace mvfeatures
