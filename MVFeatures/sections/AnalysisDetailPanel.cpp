/*
 * Builds a small scrolling panel of text lines and a button once, then refills it from one detail
 * value at a time. render() compares the incoming value with the one kept in shown_, stops if they
 * are equal, and otherwise stores it and rewrites the labels. The button reads its path from that
 * same stored value, so it acts on what the panel displays. The size methods report a fixed low
 * height, and the limits set in the constructor let a layout stretch the panel.
 */
#include "MVFeatures/sections/AnalysisDetailPanel.h"

#include <QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

AnalysisDetailPanel::AnalysisDetailPanel(std::function<void(const QString&)> reveal, QWidget* parent)
    : QScrollArea(parent), onReveal_(std::move(reveal)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);

    auto* content = new ChromeBox;
    content->setFill(MVColorToken::surface2);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addWidget(detail::styledText(localized("Snapshot details"), MVTextStyle::bodyStrong,
                                        MVColorToken::text, true, content));
    path_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text, true, content);
    path_->setSelectable(true);
    path_->setObjectName(QStringLiteral("live.detail.path"));
    stack->addWidget(path_);
    allocation_ = new MVText(QString(), content);
    allocation_->mvText(MVTextStyle::body, true);
    wrapping(*allocation_);
    allocation_->setObjectName(QStringLiteral("live.detail.allocation"));
    stack->addWidget(allocation_);
    qualification_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, content);
    stack->addWidget(qualification_);
    context_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, content);
    context_->setObjectName(QStringLiteral("live.detail.context"));
    stack->addWidget(context_);
    reveal_ =
        new MVButton(localized("Show in Finder"),
                     MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt}, content);
    reveal_->setObjectName(QStringLiteral("live.detail.reveal"));
    stack->addWidget(reveal_, 0, Qt::AlignLeading);
    stack->addStretch(1);
    // The path is read at click time, so this one connection serves every later render. An empty
    // callback makes the click do nothing.
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (onReveal_) onReveal_(shown_.path);
    });
    setWidget(content);
    viewport()->setAutoFillBackground(false);

    // The hard limits and the Preferred policy work with sizeHint(): a layout starts from 140 and
    // may grow the panel to 200, after which the content scrolls.
    setMinimumHeight(minimumPanelHeight);
    setMaximumHeight(maximumPanelHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mvAccessibilityContainer(this, localized("Snapshot details"));
}

void AnalysisDetailPanel::render(const mvcore::LiveSnapshotDetail& detail) {
    // Rendering an unchanged value must leave the labels alone, or a refresh could drop the text
    // selection in the path.
    if (detail == shown_) return;
    // A new path starts with no text selected in it.
    if (detail.path != shown_.path) path_->setText(QString());
    shown_ = detail;
    path_->setText(detail.path);
    allocation_->setText(detail.allocation);
    qualification_->setText(detail.qualification);
    context_->setText(detail.context);
}

// Counted at its minimum in the page's compact height; the page gives it up
// to its maximum when there is room.
QSize AnalysisDetailPanel::sizeHint() const {
    return {QScrollArea::sizeHint().width(), minimumPanelHeight};
}

QSize AnalysisDetailPanel::minimumSizeHint() const {
    // Zero width keeps the panel from setting a least width for the page around it; the labels
    // wrap to whatever width they get.
    return {0, minimumPanelHeight};
}

}  // namespace mvfeatures
