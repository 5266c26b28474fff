/*
 * Lays out a scrolling column of sections from a detail model whose texts are ready to show,
 * leaving out optional sections the model has nothing for. The constructor sets up the scroll area
 * and hands a bare content widget to build(), which fills it from top to bottom. Small helpers
 * make the repeated pieces: texts, stacks, and rows of an icon beside a name and reason. The panel
 * paints its own background, which shows through because the scroll area, viewport and content are
 * kept from filling theirs. Button presses leave through the callbacks given at construction.
 */
#include "MVFeatures/sheets/HistoryDetailPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/RecoveryButtons.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetParts.h"

namespace mvfeatures {

using namespace mvdesign;

namespace historydetail {

// A text with the line box of 1.35 times its size, on one line unless it
// wraps; a wrapping one takes the panel's width and the height of all its
// lines (a long name breaks inside itself), never one line's.
MVText* panelText(const QString& text, int size, QFont::Weight weight, MVColorToken color, bool wraps,
                  QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->mvCSSText(size, weight);
    view->setColor(color);
    if (wraps) {
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        wrapping(*view);
    }
    return view;
}

// The layout has no parent yet. The caller must add it to another layout, which then owns it and
// gives its widgets their parent.
QVBoxLayout* section(int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// An icon, then a column of the item's name and reason: an issue or an
// unconfirmed item. `extra` (may be null) goes under the reason.
QWidget* issueRow(const HistoryDetailModel::Issue& issue, QWidget* extra, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* iconColumn = new QVBoxLayout;
    // The top margin of 1 sets the icon one pixel lower than the top of the name.
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(new MVIconView(issue.icon, 15, issue.color, false, row));
    // Takes the spare height, so the icon stays beside the first line when the name or reason
    // wraps.
    iconColumn->addStretch(1);
    line->addLayout(iconColumn);
    auto* texts = section(0);
    texts->addWidget(panelText(issue.name, 12, QFont::Medium, MVColorToken::text, true, row));
    texts->addWidget(new SheetText(issue.reason, 12, QFont::Normal, MVColor::text2(), row));
    if (extra != nullptr) {
        // The stack has no spacing of its own, so the gap is added only when something follows the
        // reason.
        texts->addSpacing(6);
        // From here the row owns `extra` and destroys it along with itself.
        extra->setParent(row);
        texts->addWidget(extra, 0, Qt::AlignLeading);
    }
    // The stretch gives the texts the width left by the icon, which is the width they wrap to.
    line->addLayout(texts, 1);
    return row;
}

// The deletion notice's ground: a rounded rectangle in `track`.
class NoticeBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Smooths the rounded corners, which would otherwise show steps.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(MVShape::roundedRectangle(6).path(QRectF(rect())),
                         color(MVColorToken::track).resolve(this));
    }
};

}  // namespace historydetail

using namespace historydetail;

// The arguments are moved into members before the body runs, so build() must read model_ and
// recovery_; the parameters may be empty by then.
HistoryDetailPanel::HistoryDetailPanel(HistoryDetailModel model, std::function<void()> openTrash,
                                       std::optional<HistoryRecovery> recovery, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      openTrash_(std::move(openTrash)),
      recovery_(std::move(recovery)) {
    setObjectName(QStringLiteral("live.history.detail"));
    auto* frame = new QVBoxLayout(this);
    // The hairline along the leading edge.
    frame->setContentsMargins(1, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Only scrolls: the controls inside are the Tab stops.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Makes the content follow the viewport's width. As the horizontal bar is off, text that
    // neither wraps nor shrinks would be cut off at the edge.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    // Gives the content its layout before setWidget, as QScrollArea requires; a layout added
    // afterwards could leave the content unseen.
    build(content);
    scroll_->setWidget(content);
    // The scroll area fills what it holds with the platform palette, which
    // knows nothing of the dark and contrast appearances.
    content->setAutoFillBackground(false);
    frame->addWidget(scroll_);
    mvAccessibilityContainer(this, QStringLiteral("Operation details"));
}

// Adds widgets without removing earlier ones, so it may run only once for a panel. The order of
// the blocks below is the order on screen.
void HistoryDetailPanel::build(QWidget* content) {
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    // Title and date.
    auto* title = section(2);
    MVText* type = panelText(model_.type, 15, QFont::DemiBold, MVColorToken::text, true, content);
    mvAccessibilityHeading(type);
    title->addWidget(type);
    title->addWidget(panelText(model_.date, 13, QFont::Normal, MVColorToken::text2, true, content));
    stack->addLayout(title);

    // Status.
    auto* status = new QWidget(content);
    status->setObjectName(QStringLiteral("live.history.status"));
    auto* statusLine = new QHBoxLayout(status);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(6);
    statusLine->addWidget(new MVIconView(model_.statusIcon, 17, model_.statusColor, false, status));
    statusLine->addWidget(panelText(model_.status, 13, QFont::Medium, model_.statusColor, false, status), 1);
    mvAccessibilityCombined(status);
    stack->addWidget(status);

    // Facts.
    auto* facts = new QWidget(content);
    facts->setObjectName(QStringLiteral("live.history.facts"));
    auto* grid = new QGridLayout(facts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // The value column takes the spare width, while the labels keep to what they need.
    grid->setColumnStretch(1, 1);
    int rows = 0;
    // Each call takes the next grid row, so facts that are left out leave no gap. With issues but
    // nothing unconfirmed, the rows are 0 for what was moved, 1 and 2 for the skipped and error
    // counts, and 3 for where the items are now.
    const auto fact = [&](const QString& label, const QString& value) {
        const int row = rows++;
        grid->addWidget(panelText(label, 12, QFont::Normal, MVColorToken::text2, false, facts), row, 0,
                        Qt::AlignLeading | Qt::AlignTop);
        grid->addWidget(panelText(value, 12, QFont::Normal, MVColorToken::text, true, facts), row, 1,
                        Qt::AlignTop);
    };
    fact(model_.verb, model_.moved);
    // `issues` holds skipped and failed items together, so both counts appear when either kind
    // exists. Two skipped items and no failures show a 2 and a 0.
    if (!model_.issues.empty()) {
        fact(QStringLiteral("Skipped"), model_.skippedCount);
        fact(model_.errorsLabel, model_.errorsCount);
    }
    if (!model_.unconfirmed.empty())
        fact(QStringLiteral("Unconfirmed"), QString::number(model_.unconfirmed.size()));
    fact(QStringLiteral("Where now"), model_.whereNow);
    stack->addWidget(facts);

    if (model_.note) {
        auto* note = new SheetText(*model_.note, 12, QFont::Normal, MVColor::text2(), content);
        note->setObjectName(QStringLiteral("live.history.note"));
        stack->addWidget(note);
    }

    if (!model_.items.empty()) {
        auto* items = section(6);
        items->addWidget(new SheetSectionHeading(QStringLiteral("ITEMS"), content));
        // The row builder captures its own copy, so it stays valid whenever the list calls it,
        // even after build() has returned. The index is not checked and must stay below the count
        // passed to the list.
        const std::vector<HistoryDetailModel::Item> shown = model_.items;
        auto* list = new SheetCappedList(
            int(shown.size()), itemsMaxHeight, 6, MVColor::surface(),
            [shown](int index) {
                const HistoryDetailModel::Item& item = shown[std::size_t(index)];
                auto* row = new QWidget;
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(10, 6, 10, 6);
                line->setSpacing(8);
                MVText* name = panelText(item.name, 12, QFont::Normal, MVColorToken::text, false, row);
                name->setNumeric(true);
                // Ignored lets the name be narrower than its text. Otherwise one long name would
                // widen the row and push the size out of view.
                name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
                line->addWidget(name, 1);
                MVText* size = panelText(item.size, 12, QFont::Normal, MVColorToken::text2, false, row);
                size->setNumeric(true);
                line->addWidget(size);
                mvAccessibilityCombined(row);
                return row;
            },
            content);
        list->setObjectName(QStringLiteral("live.history.items"));
        mvAccessibilityContainer(list, QStringLiteral("Items"));
        items->addWidget(list);
        stack->addLayout(items);
    }

    if (!model_.issues.empty()) {
        auto* issues = section(6);
        issues->addWidget(new SheetSectionHeading(model_.issuesHeading, content));
        for (const HistoryDetailModel::Issue& issue : model_.issues) {
            QWidget* buttons = nullptr;
            // Without a recovery value no buttons are made, and the issues still appear with their
            // names and reasons.
            if (recovery_) {
                // The issue's own actions go in and those that can run now come back. A missing
                // `available` callback counts as none.
                const std::vector<mvcore::RecoveryAction> actions =
                    recovery_->available ? recovery_->available(issue.recovery, issue.name)
                                         : std::vector<mvcore::RecoveryAction>{};
                // The click handler holds copies of the callback and the name, so it does not
                // depend on the loop's reference or on recovery_ when it runs.
                const std::function<void(const mvcore::RecoveryAction&, const QString&)> perform =
                    recovery_->perform;
                const QString name = issue.name;
                buttons = new RecoveryButtons(actions, QStringLiteral("live.history.recovery"),
                                              [perform, name](const mvcore::RecoveryAction& action) {
                                                  if (perform) perform(action, name);
                                              });
                // A set of buttons with nothing in it is dropped. Going back to null makes
                // issueRow leave out the 6 pixel gap as well as the widget.
                if (actions.empty()) {
                    delete buttons;
                    buttons = nullptr;
                }
            }
            QWidget* row = issueRow(issue, buttons, content);
            mvAccessibilityContainer(row);
            issues->addWidget(row);
        }
        stack->addLayout(issues);
    }

    if (!model_.unconfirmed.empty()) {
        auto* unconfirmed = section(6);
        unconfirmed->addWidget(new SheetSectionHeading(QStringLiteral("Unconfirmed"), content));
        for (const HistoryDetailModel::Issue& issue : model_.unconfirmed) {
            // Unconfirmed items get no recovery buttons, whatever recovery_ holds. Their rows are
            // therefore combined for accessibility, where an issue row, which may contain buttons,
            // is made a container.
            QWidget* row = issueRow(issue, nullptr, content);
            mvAccessibilityCombined(row);
            unconfirmed->addWidget(row);
        }
        stack->addLayout(unconfirmed);
    }

    if (model_.inTrash) {
        auto* trash = section(8);
        auto* text =
            new SheetText(QStringLiteral("These items are in the Trash. Put them back from the Trash in "
                                         "Finder if you need them."),
                          12, QFont::Normal, MVColor::text2(), content);
        text->setObjectName(QStringLiteral("live.history.intrash"));
        trash->addWidget(text);
        auto* open = new MVButton(QStringLiteral("Open Trash"),
                                  MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt},
                                  content);
        open->setObjectName(QStringLiteral("live.history.detail.opentrash"));
        // The button is there even when no action was given; a click then does nothing.
        connect(open, &QAbstractButton::clicked, this, [this] {
            if (openTrash_) openTrash_();
        });
        trash->addWidget(open, 0, Qt::AlignLeading);
        stack->addLayout(trash);
    }

    if (model_.deletionNotice) {
        auto* notice = new NoticeBox(content);
        notice->setObjectName(QStringLiteral("live.history.notice"));
        auto* line = new QHBoxLayout(notice);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(6);
        // Aligned to the top so that the icon stays level with the first line of a notice that
        // wraps.
        line->addWidget(new MVIconView(MVIcon::info, 15, MVColorToken::text, false, notice), 0, Qt::AlignTop);
        line->addWidget(
            new SheetText(model_.deletionNotice->text(), 12, QFont::Normal, MVColor::text(), notice), 1);
        mvAccessibilityCombined(notice);
        stack->addWidget(notice);
    }
    // Takes the height left over in a tall panel; without it the sections would be spread apart.
    stack->addStretch(1);
}

void HistoryDetailPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(MVColorToken::surface2).resolve(this));
    // Drawn after the background, which would otherwise cover it. The frame's left margin of 1
    // keeps the scroll area off this column of pixels.
    painter.fillRect(QRect(0, 0, 1, height()), color(MVColorToken::sep).resolve(this));
}

}  // namespace mvfeatures
