/*
 * Lays out an icon, a title over a message, and a scan button in one framed row. The constructor
 * creates the widgets and stores the scan callback; render() then sets the texts and whether the
 * button is enabled, and may be called again later. The callback and the button's object name are
 * fixed at construction.
 */
#include "MVFeatures/overview/OverviewEmptyCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

// Opens its own painter on the widget, so it has to be called from that widget's paintEvent()
// while no other painter is active on it.
void paintCardBorder(QWidget* widget) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    MVBorder{MVShape::roundedRectangle(8), MVColorToken::sepStrong, 1}.paint(painter, QRectF(widget->rect()), widget);
}

OverviewEmptyCard::OverviewEmptyCard(const QString& title, const QString& scanLabel, const QString& message,
                                     bool canScan, const QString& scanIdentifier, std::function<void()> scan,
                                     QWidget* parent)
    : QWidget(parent), scan_(std::move(scan)) {
    auto* row = new QHBoxLayout(this);
    // 16 on every side, then 1 more for the border.
    row->setContentsMargins(17, 17, 17, 17);
    row->setSpacing(16);
    row->addWidget(new MVIconView(MVIcon::radar, 28, MVColorToken::accentText, false, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both texts are created empty and filled by render() below, which keeps the first display and
    // later updates on one path.
    title_ = detail::styledText(QString(), MVTextStyle::bodyStrong, MVColorToken::text, true, this);
    message_ = detail::styledText(QString(), MVTextStyle::body, MVColorToken::text2, true, this);
    texts->addWidget(title_);
    texts->addWidget(message_);
    row->addLayout(texts, 1);
    button_ = new MVButton(QString(), MVButtonStyle{MVButtonKind::primary, MVButtonSize::large, std::nullopt}, this);
    button_->setObjectName(scanIdentifier);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // An empty callback is allowed; the click then does nothing.
        if (scan_) scan_();
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Title and message may wrap, so a narrower card needs more height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    render(title, scanLabel, message, canScan);
}

void OverviewEmptyCard::render(const QString& title, const QString& scanLabel, const QString& message, bool canScan) {
    title_->setText(title);
    message_->setText(message);
    button_->setText(scanLabel);
    // A disabled button emits no click, so this also keeps the callback from running while
    // scanning is not possible.
    button_->setEnabled(canScan);
}

int OverviewEmptyCard::heightForWidth(int width) const { return layout()->heightForWidth(width); }

void OverviewEmptyCard::paintEvent(QPaintEvent*) { paintCardBorder(this); }

}  // namespace mvfeatures
