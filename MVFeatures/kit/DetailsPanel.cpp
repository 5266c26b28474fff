/*
 * Fills a section's details column and keeps the column's width in step with the compact flag. The
 * panel reads the flag in its constructor and again on each environment or parent change, and
 * stores no copy of it. The other widgets are put together once in their constructors, from styled
 * texts, icon rows or the shared grid helper. Texts that may run over several lines go through
 * wrapping() and a line box, whereas the tag is fixed to the size of its single line.
 */
#include "MVFeatures/kit/DetailsPanel.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

using namespace mvdesign;

SectionDetailsPanel::SectionDetailsPanel(const std::vector<QWidget*>& content, QWidget* parent)
    : SidePanel(content, 14, parent) {
    // event() only reacts to later changes, and this class's override is not reached while the
    // base class is being constructed, so the first width has to be set here.
    followCompactFlag();
}

bool SectionDetailsPanel::compact() const { return mvCompactWidth(this); }

void SectionDetailsPanel::followCompactFlag() { setPanelWidth(int(MVSize::Panel::details(compact()))); }

bool SectionDetailsPanel::event(QEvent* event) {
    // The flag may change above the panel, or the panel may move under a
    // window that sets it.
    if (event->type() == environmentChangeEvent() || event->type() == QEvent::ParentChange) followCompactFlag();
    // The base class gets these two events as well; returning early would skip the handling
    // QWidget and SidePanel do themselves.
    return SidePanel::event(event);
}

DetailsTitle::DetailsTitle(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    title_ = new MVText(title, this);
    wrapping(title_->mvText(MVTextStyle::headline).setColor(MVColorToken::text));
    cssLineBox(*title_, 15, QFont::DemiBold);
    mvAccessibilityHeading(title_);
    stack->addWidget(title_);
    // Without a subtitle no label is made and subtitle_ stays null, so callers of subtitleView()
    // must check it. A subtitle that is present but empty still makes a label.
    if (subtitle) {
        subtitle_ = new MVText(*subtitle, this);
        wrapping(subtitle_->mvText(MVTextStyle::body).setColor(MVColorToken::text2));
        cssLineBox(*subtitle_, 13, QFont::Normal);
        stack->addWidget(subtitle_);
    }
}

DetailsGrid::DetailsGrid(const std::vector<DetailsField>& fields, QWidget* parent) : QWidget(parent) {
    std::vector<detail::GridLine> lines;
    for (const DetailsField& field : fields) lines.push_back({field.label, field.value, field.monospaced});
    cells_ = detail::buildGrid(this, lines, 6);
}

DetailsNote::DetailsNote(const QString& caption, const QString& text, QWidget* parent) : ChromeBox(parent) {
    setSeparator(Edge::top);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 12, 0, 0);
    stack->setSpacing(4);
    auto* heading = new MVText(caption, this);
    heading->setFont(MVFont::system(11, QFont::DemiBold));
    heading->setColor(MVColorToken::text3);
    cssLineBox(*heading, 11, QFont::DemiBold);
    mvAccessibilityHeading(heading);
    stack->addWidget(heading);
    auto* body = new MVText(text, this);
    wrapping(body->mvText(MVTextStyle::body).setColor(MVColorToken::text));
    cssLineBox(*body, 13, QFont::Normal);
    stack->addWidget(body);
}

DetailsWarning::DetailsWarning(MVIcon icon, const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new MVIconView(icon, 15, MVColorToken::warn, false, this), 0, Qt::AlignTop);
    auto* warning = new MVText(text, this);
    wrapping(warning->mvText(MVTextStyle::caption).setColor(MVColorToken::warn));
    cssLineBox(*warning, 12, QFont::Normal);
    // Only the text stretches, so a wider panel gives it longer lines while the icon stays beside
    // the first one.
    row->addWidget(warning, 1, Qt::AlignTop);
    mvAccessibilityCombined(this);
}

NotScannedTag::NotScannedTag(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(new MVIconView(MVIcon::lock, 13, MVColorToken::warn, false, this), 0, Qt::AlignVCenter);
    text_ = new MVText(localized("Not scanned"), this);
    text_->mvText(MVTextStyle::footnote).setColor(MVColorToken::warn);
    // Measured after the footnote style is set, because the font decides the width. The text is
    // the localized one, so a longer translation makes a wider tag. The fixed size below is taken
    // once from the row, so a text changed later through textView() would not widen the tag.
    text_->setMinimumWidth(text_->sizeHint().width());
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // Never compressed, wrapped or cut by its row.
    setFixedSize(row->sizeHint());
}

}  // namespace mvfeatures
