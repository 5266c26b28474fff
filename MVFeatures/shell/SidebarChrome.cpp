/*
 * Builds the main window's left column from a set of fields and later updates it in place. The
 * constructor stacks one row per navigation item, a stretch, then the optional Settings item and
 * disk block, and keeps the row pointers in the order of the items. A later apply compares new
 * fields with the stored ones: if the structure matches, it pushes the new states into those rows
 * and stores the fields, otherwise it refuses and touches nothing. The separators belong to no
 * layout, so the resize handlers position them by hand.
 */
#include "MVFeatures/shell/SidebarChrome.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

namespace {

constexpr qreal barHeight = 5;
// More than half the bar's height of 5, so Qt caps the vertical radius at 2.5 and the ends come
// out fully round.
constexpr qreal barRadius = 3;

// The icon of a sidebar item; `donut_small` for a name that is no icon.
mvdesign::MVIcon sidebarIcon(const QString& name) {
    return mvdesign::iconFromRawValue(name.toStdString()).value_or(mvdesign::MVIcon::donut_small);
}

// The usage bar: a track and the used share over it, in one rounded clip.
class UsageBar final : public QWidget {
public:
    UsageBar(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
        setFixedHeight(int(barHeight));
    }

    // The filled part in the bar's own coordinates, held to the track: at a width of 200, a
    // fraction of 0.25 gives 50 and one of 1.2 gives 200.
    QRectF fill() const {
        const double share = std::clamp(fraction_, 0.0, 1.0);
        return {0, 0, width() * share, barHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), barRadius, barRadius);
        // A very small share is narrower than its own rounding would need, so without the clip it
        // could show outside the track's curved left end.
        painter.setClipPath(clip);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mvdesign::MVAdaptiveStyle{mvdesign::MVColorToken::track}.resolve(this));
        painter.drawRoundedRect(QRectF(rect()), barRadius, barRadius);
        painter.setBrush(mvdesign::MVColor::text2().resolve(this));
        // Limited only from below: a fraction of 1.2 on a 200 wide bar asks for 240, and the clip
        // cuts it back to the 200 that fill() reports.
        painter.drawRoundedRect(QRectF(0, 0, width() * std::max(0.0, fraction_), barHeight), barRadius, barRadius);
    }

private:
    double fraction_;
};

}  // namespace

// The argument is moved into disk_ before the body runs, so the body must read disk_ and not the
// emptied parameter.
DiskUsageBlock::DiskUsageBlock(SidebarDisk disk, QWidget* parent) : QWidget(parent), disk_(std::move(disk)) {
    setObjectName(QStringLiteral("sidebar.disk"));
    // Assistive technology reads the summary, not the parts. Marked before
    // the name is set, which may already ask for the element.
    mvAccessibilityCombined(this);
    setAccessibleName(disk_.accessibility);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 0);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 1);
    header->setSpacing(6);
    header->addWidget(new mvdesign::MVIconView(mvdesign::MVIcon::hard_drive, 15, mvdesign::MVColorToken::text2));
    auto* name = new mvdesign::MVText(disk_.name);
    name->setFont(mvdesign::MVFont::system(12, QFont::DemiBold));
    name->setColor(mvdesign::MVColorToken::text);
    header->addWidget(name, 1);
    layout->addLayout(header);

    bar_ = new UsageBar(disk_.fraction, this);
    layout->addWidget(bar_);

    auto* free = new mvdesign::MVText(disk_.freeLabel);
    free->setFont(mvdesign::MVFont::footnote());
    free->setColor(mvdesign::MVColorToken::text2);
    layout->addWidget(free);

    // The separator along the top edge.
    separator_ = new mvdesign::MVSeparator(false, false, this);
}

QRectF DiskUsageBlock::barRect() const { return QRectF(bar_->geometry()); }

// The cast holds because the constructor assigns a UsageBar to bar_ and nothing replaces it. In a
// block 200 wide the side margins leave a bar of 184, so a fraction of 0.5 gives a fill 92 wide
// starting at x = 8.
QRectF DiskUsageBlock::fillRect() const {
    return static_cast<UsageBar*>(bar_)->fill().translated(bar_->geometry().topLeft());
}

void DiskUsageBlock::resizeEvent(QResizeEvent*) { separator_->setGeometry(0, 0, width(), 1); }

// The rows call onSelect without checking it, so it must hold a callable. Each closure takes its
// own copy, which is why the sidebar keeps none.
SidebarChrome::SidebarChrome(Fields fields, std::function<void(mvcore::Route)> onSelect, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("sidebar"));
    mvAccessibilityContainer(this);
    setAccessibleName(QStringLiteral("Sections"));
    const int width = int(std::lround(fields_.width));
    setFixedWidth(width);

    auto* layout = new QVBoxLayout(this);
    // The right margin is one pixel larger because the separator takes the last column, leaving 10
    // clear pixels on both sides of the rows.
    layout->setContentsMargins(10, 0, 11, 15);
    layout->setSpacing(0);
    // Clear of the title bar's controls: the toolbar row's height.
    layout->addSpacing(int(mvdesign::MVSize::toolbar));

    auto* items = new QVBoxLayout;
    items->setSpacing(1);
    for (const mvcore::NavItemModel& item : fields_.items) {
        // Copied because the closure outlives the loop, and apply later overwrites fields_.items,
        // to which a captured reference would still point.
        const mvcore::Route route = item.route;
        auto* row = new mvdesign::MVSidebarItem(sidebarIcon(item.icon), item.label, item.badge, item.isCurrent,
                                                item.tip, [onSelect, route] { onSelect(route); }, this);
        row->setObjectName(QStringLiteral("sidebar.") + QString(mvcore::rawValue(route)));
        items->addWidget(row);
        rows_.push_back(row);
    }
    layout->addLayout(items);
    layout->addStretch(1);

    if (fields_.showsSettings) {
        const QString help =
            fields_.showsShortcuts ? QStringLiteral("Settings (⌘,)") : QStringLiteral("Settings");
        auto* settings = new mvdesign::MVSidebarItem(mvdesign::MVIcon::settings, QStringLiteral("Settings"),
                                                     std::nullopt, fields_.settingsCurrent, help,
                                                     [onSelect] { onSelect(mvcore::Route::settings); }, this);
        settings->setObjectName(QStringLiteral("sidebar.settings"));
        settings->setEnabled(fields_.settingsEnabled);
        layout->addWidget(settings);
        settings_ = settings;
    }
    if (fields_.disk) {
        layout->addSpacing(9);
        layout->addWidget(new DiskUsageBlock(*fields_.disk, this));
    }

    // The separator along the trailing edge.
    separator_ = new mvdesign::MVSeparator(false, true, this);
}

bool SidebarChrome::apply(const Fields& next) {
    // Route, label and icon are given to a row at construction and not updated by apply, so a
    // change in one needs a new sidebar. Badge, tip and selection are left out because the loop
    // below sets them.
    const auto sameRow = [](const mvcore::NavItemModel& a, const mvcore::NavItemModel& b) {
        return a.route == b.route && a.label == b.label && a.icon == b.icon;
    };
    // The sizes are compared first because std::equal would read past the stored items if the new
    // list were longer. The shortcuts flag counts too, as it chose the Settings tip at
    // construction.
    if (next.items.size() != fields_.items.size() ||
        !std::equal(next.items.begin(), next.items.end(), fields_.items.begin(), sameRow) ||
        next.showsSettings != fields_.showsSettings || next.showsShortcuts != fields_.showsShortcuts ||
        next.disk != fields_.disk || next.width != fields_.width) {
        return false;
    }
    // Equal sizes were established above and rows_ was filled in item order, so index i is valid
    // in both and means the same row.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const mvcore::NavItemModel& item = next.items[i];
        rows_[i]->setSelected(item.isCurrent);
        rows_[i]->setBadge(item.badge);
        rows_[i]->setToolTip(item.tip);
    }
    if (settings_ != nullptr) {
        settings_->setSelected(next.settingsCurrent);
        settings_->setEnabled(next.settingsEnabled);
    }
    fields_ = next;
    return true;
}

QSize SidebarChrome::sizeHint() const { return {int(std::lround(fields_.width)), QWidget::sizeHint().height()}; }

void SidebarChrome::resizeEvent(QResizeEvent*) {
    separator_->setGeometry(width() - 1, 0, 1, height());
    separator_->raise();
}

void SidebarChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::sidebar().resolve(this));
}

}  // namespace mvfeatures
