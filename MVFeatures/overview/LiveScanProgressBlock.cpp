#include "MVFeatures/overview/LiveScanProgressBlock.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

LiveScanProgressBlock::LiveScanProgressBlock(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LiveScanProgressBlock"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(10);

    title_ = new MVText(QString(), this);
    title_->mvCSSText(20, QFont::DemiBold).setColor(MVColorToken::text);
    stack_->addWidget(title_);
    bar_ = new MVProgressBar(std::nullopt, localized("Scan in progress"), this);
    stack_->addWidget(bar_);

    counters_ = new QWidget(this);
    counters_->setObjectName(QStringLiteral("live.scanning.counters"));
    // 24 apart on one line while they fit; the wide digits and letters of
    // the Linux text font need more than 640 points for all five, so the
    // row wraps instead of cutting a counter short.
    counterRow_ = new D2Flow(24, 4, counters_);
    counterRow_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(counters_);
}

LiveScanProgressBlock::LiveScanProgressBlock(const mvcore::LiveScanViewModel& model, QWidget* parent)
    : LiveScanProgressBlock(parent) {
    render(model);
}

QFont LiveScanProgressBlock::locationFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

void LiveScanProgressBlock::render(const mvcore::LiveScanViewModel& model) {
    title_->setText(model.title);
    bar_->setValue(model.estimate ? model.estimate->fraction : std::nullopt);

    // The estimate caption and the location line exist only with a value,
    // each in its place between the bar and the counters.
    if (!model.estimate) {
        detail::discard(estimate_);
    } else {
        if (estimate_ == nullptr) {
            estimate_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, this);
            estimate_->setObjectName(QStringLiteral("live.scanning.estimate"));
            stack_->insertWidget(stack_->indexOf(bar_) + 1, estimate_);
        }
        estimate_->setText(model.estimate->caption());
    }
    if (!model.currentLocation) {
        detail::discard(location_);
        locationText_ = nullptr;
    } else {
        if (location_ == nullptr) {
            location_ = new QWidget(this);
            location_->setObjectName(QStringLiteral("live.scanning.location"));
            auto* line = new QHBoxLayout(location_);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            line->addWidget(new MVIconView(MVIcon::folder_open, 15, MVColorToken::text3, false, location_), 0,
                            Qt::AlignVCenter);
            locationText_ = new MVText(QString(), location_);
            locationText_->setFont(locationFont());
            cssLineBoxMono(*locationText_, 12);
            locationText_->setColor(MVColorToken::text2);
            // One line, its middle cut: a path keeps its head and its last
            // component.
            locationText_->setElideMode(Qt::ElideMiddle);
            locationText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(locationText_, 1, Qt::AlignVCenter);
            stack_->insertWidget(stack_->indexOf(counters_), location_);
        }
        locationText_->setText(*model.currentLocation);
        locationText_->setToolTip(*model.currentLocation);
    }

    // The counters: rebuilt only when their labels change, else their
    // values are set in place.
    std::vector<QString> labels;
    for (const mvcore::LiveScanCounter& counter : model.counters) labels.push_back(counter.label);
    if (labels != counterLabels_) {
        for (MVText* text : counterTexts_) detail::discardWidget(text);
        counterTexts_.clear();
        for (const QString& label : labels) {
            auto* text = new MVText(label.toLower(), counters_);
            text->setFont(MVFont::body());
            text->setNumeric(true);
            text->mvCSSLineSpacing(13, QFont::Normal, false, lineHeightMultiple);
            text->setColor(MVColorToken::text2);
            counterRow_->addWidget(text);
            counterTexts_.push_back(text);
        }
        counterLabels_ = labels;
    }
    for (std::size_t index = 0; index < model.counters.size(); ++index) {
        const mvcore::LiveScanCounter& counter = model.counters[index];
        MVText* text = counterTexts_[index];
        // The value in semibold, a space, the label in lower case; read
        // as the label first: "Entries examined: 12,345".
        text->setLead(counter.value, MVTextStyle::bodyStrong, MVColorToken::text);
        text->setText(counter.label.toLower());
        mvAccessibilityCombined(text, counter.label + QStringLiteral(": ") + counter.value);
    }
}

}  // namespace mvfeatures
