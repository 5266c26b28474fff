/*
 * Provides what a section shows around or in place of its results: a state message with a spinner
 * or an icon, a skeleton of placeholder rows, a slim banner with a button, and a heading. The
 * state message and the banner each have a second constructor that takes a view model. It
 * delegates to the plain one, after joining the model's action and the caller's handler into a
 * single callback without arguments. The skeleton needs no input: its rows come from a fixed list
 * of widths.
 */
#include "MVFeatures/kit/SectionStates.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVMotionEffects.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/StateBlock.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// A placeholder shape in the skeleton colour.
class SkeletonShape : public QWidget {
public:
    SkeletonShape(QSize size, MVShape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
        setAttribute(Qt::WA_TranslucentBackground);
        // The fixed size stops the row's layout from stretching the shape. It also resizes the
        // widget at once, so width() is right before any layout has run, which shownBarWidths
        // depends on.
        setFixedSize(size);
        mvSkeletonPulse(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The path and the colour are worked out anew on each paint, not stored, so a repaint uses
        // the colour as it resolves at that moment.
        painter.fillPath(shape_.path(QRectF(rect())), MVAdaptiveStyle{MVColorToken::skel}.resolve(this));
    }

private:
    MVShape shape_;
};

}  // namespace

SectionStateView::SectionStateView(std::optional<MVIcon> icon, const QString& title, const QString& text,
                                   const std::optional<QString>& button, bool isBusy, std::function<void()> action,
                                   QWidget* parent)
    : QWidget(parent) {
    QWidget* top = nullptr;
    // Busy wins over the icon: when both are given, only the spinner is built and icon_ is not
    // assigned. With neither, top stays null and the block builder is handed that null.
    if (isBusy) {
        // The spinner in a 40-point frame, read as the state's title.
        top = new QWidget;
        top->setFixedSize(40, 40);
        auto* frame = new QHBoxLayout(top);
        frame->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new MVSpinner(top);
        spinner->setAccessibleName(title);
        frame->addWidget(spinner, 0, Qt::AlignCenter);
        spinner_ = spinner;
    } else if (icon) {
        // The size of 40 matches the spinner's frame, so a state takes the same room at the top
        // whether it is busy or not.
        icon_ = new MVIconView(*icon, 40, MVColorToken::text3, false);
        top = icon_;
    }
    // The builder lays the block out in this widget and returns its parts, which are kept and
    // styled below. The action is moved into it, so it must not be used after this call.
    const detail::StateBlockParts parts = detail::buildStateBlock(this, top, title, text, button, std::move(action));
    column_ = parts.column;
    title_ = parts.title;
    title_->setColor(MVColorToken::text);
    mvAccessibilityHeading(title_);
    text_ = parts.text;
    button_ = parts.button;
}

namespace {

// The result can be called in every case: if the action or the handler is missing it is a callback
// that does nothing, not an empty function. A test such as "if (action)" in a receiving
// constructor is therefore true for it, and a press simply has no effect.
std::function<void()> performing(std::optional<mvcore::ViewAction> action,
                                 std::function<void(mvcore::ViewAction)> perform) {
    if (!action || !perform) return [] {};
    return [action = *action, perform = std::move(perform)] { perform(action); };
}

}  // namespace

// The icon name is looked up only when the model has one; otherwise an empty optional goes on to
// the constructor above.
SectionStateView::SectionStateView(const mvcore::StateViewModel& model,
                                   std::function<void(mvcore::ViewAction)> perform, QWidget* parent)
    : SectionStateView(model.icon ? std::optional<MVIcon>(iconNamed(*model.icon)) : std::nullopt, model.title,
                       model.text, model.button, model.isBusy, performing(model.action, std::move(perform)), parent) {}

SectionSkeletonList::SectionSkeletonList(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 12, 20, 12);
    stack->setSpacing(0);
    // One row for each width, in list order. Only the bar in the middle differs between rows; the
    // square before it and the short bar at the end keep their sizes.
    for (const int width : barWidths) {
        auto* row = new ChromeBox(this);
        row->setSeparator(ChromeBox::Edge::bottom);
        // The extra point is for the hairline: the bottom margin of 1 below keeps the shapes off
        // it, so they are centred in rowHeight.
        row->setFixedHeight(rowHeight + 1);
        auto* shapes = new QHBoxLayout(row);
        shapes->setContentsMargins(0, 0, 0, 1);
        shapes->setSpacing(12);
        shapes->addWidget(new SkeletonShape({14, 14}, MVShape::roundedRectangle(4), row), 0, Qt::AlignVCenter);
        auto* bar = new SkeletonShape({width, 10}, MVShape::capsule(), row);
        shapes->addWidget(bar, 0, Qt::AlignVCenter);
        // Takes up what the bar leaves free, so the short bar ends at the right edge in every row,
        // however wide the middle one is.
        shapes->addStretch(1);
        shapes->addWidget(new SkeletonShape({56, 10}, MVShape::capsule(), row), 0, Qt::AlignVCenter);
        stack->addWidget(row);
        rows_.push_back(row);
        bars_.push_back(bar);
    }
    stack->addSpacing(12);
    auto* loading = new MVText(localized("Loading results\u2026"), this);
    loading->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    stack->addWidget(loading);
    // Absorbs the spare height, so the rows and the caption stay together at the top of a tall
    // section.
    stack->addStretch(1);
    // The placeholder shapes mean nothing when read aloud, so the whole list is given one label,
    // worded like the visible caption but without its ellipsis.
    mvAccessibilityCombined(this, localized("Loading results"));
    mvAccessibilityUpdatesFrequently(this);
}

// Measures the bars that were built instead of returning the list of widths, so the answer
// reflects the widgets themselves, top row first.
std::vector<int> SectionSkeletonList::shownBarWidths() const {
    std::vector<int> widths;
    for (const QWidget* bar : bars_) widths.push_back(bar->width());
    return widths;
}

SectionInlineBanner::SectionInlineBanner(MVTone tone, MVIcon icon, const QString& title, const QString& text,
                                         const QString& button, std::function<void()> action, QWidget* parent)
    : ChromeBox(parent), tone_(tone) {
    setFill(background(tone));
    setSeparator(Edge::bottom);
    // The height is only preferred, not fixed, so the banner can grow when its text wraps. The
    // minimum set at the end is 22 + 8 + 9 = 39: the content, the space above it, and the space
    // below it with the hairline.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    // 8 above and below, and the hairline's point under that.
    row->setContentsMargins(20, 8, 16, 9);
    row->setSpacing(10);
    icon_ = new MVIconView(icon, 17, foreground(tone), false, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = new MVText(text, this);
    wrapping(text_->mvText(MVTextStyle::body).setColor(MVColorToken::text2));
    // The title is set as a lead in the same text view as the explanation, in its own style and
    // colour, so there is no separate title widget to lay out or update.
    text_->setLead(title, MVTextStyle::bodyStrong, MVColorToken::text);
    text_->setMinimumHeight(0);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    button_ = new MVButton(button, {.kind = MVButtonKind::secondary, .size = MVButtonSize::small,
                                    .horizontalPadding = std::nullopt},
                           this);
    // With an empty action the button is still shown but not connected. The constructor from a
    // model does not take that path, since performing gives it a callable in every case.
    if (action) connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // At least 22 of content.
    setMinimumHeight(22 + 8 + 9);
    mvAccessibilityContainer(this);
}

SectionInlineBanner::SectionInlineBanner(const mvcore::BannerModel& model,
                                         std::function<void(mvcore::ViewAction)> perform, QWidget* parent)
    : SectionInlineBanner(mvTone(model.tone), iconNamed(model.icon), model.title, model.text, model.button,
                          performing(model.action, std::move(perform)), parent) {}

// Only the title is marked as a heading for assistive technology; the meta text beside it stays
// plain, and without a value no view is built for it.
SectionHeading::SectionHeading(const QString& title, const std::optional<QString>& meta, QWidget* parent)
    : BaselineRow(8, parent) {
    title_ = new MVText(title);
    title_->mvCSSText(MVTextStyle::bodyStrong).setColor(MVColorToken::text);
    mvAccessibilityHeading(title_);
    addText(title_, Sizing::fills);
    if (meta) {
        meta_ = new MVText(*meta);
        meta_->mvCSSText(MVTextStyle::caption, true).setColor(MVColorToken::text2);
        addText(meta_, Sizing::shrinks);
    }
}

}  // namespace mvfeatures
