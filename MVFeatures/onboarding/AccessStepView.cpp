/*
 * Builds the access page once and afterwards updates it in place. The AccessStepView constructor
 * lays out the header, folder table, Full Disk Access card and footer, keeps pointers to the parts
 * that change, and ends in present(), which writes content_ into them; setContent() stores a
 * different content and runs present() again. On such an update the folder table replaces its rows
 * if the list differs, while the card shows or hides parts it already has. Clicks travel the other
 * way, from pageButton() into the Actions callbacks, and alter nothing on the page until new
 * content comes back.
 */
#include "MVFeatures/onboarding/AccessStepView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/DefaultButton.h"
#include "MVFeatures/kit/InSight.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/onboarding/FdaBadge.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/onboarding/StepCardOutline.h"
#include "MVFeatures/kit/ToneColor.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// A status icon of a folder row: `remove` when no icon has the name.
MVIcon rowIcon(const QString& name) {
    return iconFromRawValue(name.toStdString()).value_or(MVIcon::remove);
}

// Makes a button whose object name is the identifier. An empty action is allowed and makes the
// click do nothing. The button is also the context of its own connection, so the stored action
// goes away with it. A null parent is accepted: the two footer buttons start without one and are
// handed to OnboardingFooter.
MVButton* pageButton(const QString& title, const QString& identifier, MVButtonKind kind,
                     std::optional<qreal> padding, std::function<void()> action, QWidget* parent) {
    auto* button = new MVButton(title, MVButtonStyle{kind, MVButtonSize::regular, padding}, parent);
    button->setObjectName(identifier);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

// A block's title: "Folders to scan", "Protected locations".
MVText* accessBlockTitle(const QString& text, QWidget* parent) {
    auto* title = new MVText(text, parent);
    title->mvText(MVTextStyle::bodyStrong).mvLineHeight(13, QFont::DemiBold, false, lineHeightMultiple);
    title->setColor(MVColorToken::text);
    mvAccessibilityHeading(title);
    return title;
}

// Starts in the secondary text colour; the folder status and the refusal line set their own colour
// on the returned view afterwards.
MVText* accessCaption(const QString& text, QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->mvText(MVTextStyle::caption).mvLineHeight(12, QFont::Normal, false, lineHeightMultiple);
    view->setColor(MVColorToken::text2);
    return view;
}

// A numbered step: the number right-aligned in 16 pixels, 4 pixels, then
// the text, which wraps; both share their first baseline.
QWidget* numberedStep(int number, const QString& text, QWidget* parent) {
    auto* step = new QWidget(parent);
    auto* row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* digits = new MVText(QString::number(number) + QLatin1Char('.'), step);
    digits->mvText(MVTextStyle::body).mvLineHeight(13, QFont::Normal, false, lineHeightMultiple);
    digits->setColor(MVColorToken::text2);
    digits->setLineAlignment(Qt::AlignTrailing);
    // The fixed width makes the words of every step start at the same place, 16 + 4 = 20 pixels
    // from the step's left edge, whatever the width of the digit.
    digits->setFixedWidth(16);
    row->addWidget(digits, 0, Qt::AlignTop);
    row->addSpacing(4);
    auto* words = new MVText(text, step);
    words->mvText(MVTextStyle::body).mvLineHeight(13, QFont::Normal, false, lineHeightMultiple);
    words->setColor(MVColorToken::text2);
    wrapping(*words);
    row->addWidget(words, 1, Qt::AlignTop);
    return step;
}

// The steps box: on `surface2`, rounded by 6.
class StepsBox final : public QWidget {
public:
    explicit StepsBox(QWidget* parent) : QWidget(parent) {
        auto* stack = new QVBoxLayout(this);
        // With the 12 pixel side margin, the steps' words start 12 + 20 = 32 pixels inside the
        // box.
        stack->setContentsMargins(12, 10, 12, 10);
        stack->setSpacing(4);
        stack->addWidget(numberedStep(1, QStringLiteral("Click Open System Settings."), this));
        stack->addWidget(
            numberedStep(2, QStringLiteral("Go to Privacy & Security › Full Disk Access."), this));
        stack->addWidget(numberedStep(
            3, QStringLiteral("Turn on Morvane, then come back here. The status updates by itself."), this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved at each paint against this widget, so a repaint after a theme
        // change uses the new one.
        painter.fillPath(MVShape::roundedRectangle(6).path(QRectF(rect())),
                         MVColor::surface2().resolve(this));
    }
};

}  // namespace

// --- AccessFolderRow ---

AccessFolderRow::AccessFolderRow(const mvcore::AccessFolderModel& folder, bool first, QWidget* parent)
    : QWidget(parent), folder_(folder), first_(first) {
    // Rows after the first are one pixel taller and give that pixel to the top margin, where the
    // hairline lies. The space for the content is thus 36 pixels in every row: a table of three
    // rows is 36 + 37 + 37 = 110 pixels high.
    const int top = first ? 0 : 1;
    setFixedHeight(rowHeight + top);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, top, 12, 0);
    row->setSpacing(10);

    row->addWidget(new MVIconView(MVIcon::folder, 18, MVColorToken::accentText, true, this), 0,
                   Qt::AlignVCenter);

    // The name runs on into the path on one line, the path cut at its end.
    auto* names = new MVText(folder.path, this);
    names->setFont(MVFont::monospaced(11, QFont::Normal));
    names->setColor(MVColorToken::text3);
    names->setLead(folder.name, MVTextStyle::body, MVColorToken::text);
    // Ignored takes the text's own width out of the layout's reckoning, so a long path cannot
    // widen the row or push the status out. The stretch of 1 then gives the text whatever width
    // the icon and the status leave.
    names->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(names, 1, Qt::AlignVCenter);

    // One tone colours both the status icon and the status text, so the two always agree.
    const MVColorToken tone = toneColor(folder.tone);
    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    status->addWidget(new MVIconView(rowIcon(folder.icon), 15, tone, false, this), 0, Qt::AlignVCenter);
    MVText* statusText = accessCaption(folder.status, this);
    statusText->setColor(tone);
    status->addWidget(statusText, 0, Qt::AlignVCenter);
    row->addLayout(status);

    // The hairline is a child outside the layout, so the row's margins do not inset it;
    // resizeEvent() places it. On the first row the pointer stays null.
    if (!first) hairline_ = new MVSeparator(false, false, this);
    mvAccessibilityCombined(this);
}

void AccessFolderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MVColor::surface().resolve(this));
}

// Keeps the hairline across the full width, over the 12 pixel side margins, in the pixel that the
// constructor's top margin left free.
void AccessFolderRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (hairline_) hairline_->setGeometry(0, 0, width(), 1);
}

// --- AccessFolderTable ---

AccessFolderTable::AccessFolderTable(QWidget* parent) : QWidget(parent) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    // The outline is a child of the table but is not added to the stack, so it takes no place
    // among the rows.
    new StepCardOutline(this);
}

// Replaces all rows when the list differs in any folder or in its order; no row is updated singly.
// An equal list keeps the existing row widgets. While there are no rows the comparison is skipped,
// which costs nothing for an empty list, since both loops then do nothing.
void AccessFolderTable::setFolders(const std::vector<mvcore::AccessFolderModel>& folders) {
    if (!rows_.empty() && folders == folders_) return;
    folders_ = folders;
    for (AccessFolderRow* row : rows_) {
        stack_->removeWidget(row);
        // deleteLater() leaves the row alive as a child until control returns to the event loop,
        // so it must be out of the layout and hidden now, or it would still show together with the
        // new rows.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (std::size_t index = 0; index < folders.size(); ++index) {
        auto* row = new AccessFolderRow(folders[index], index == 0, this);
        // The position makes the name, so two folders give access.folder.0 and access.folder.1
        // even when their names are equal. Only position 0 is built without a hairline.
        row->setObjectName(QStringLiteral("access.folder.") + QString::number(index));
        stack_->addWidget(row);
        rows_.push_back(row);
    }
}

// --- FullDiskAccessCard ---

FullDiskAccessCard::FullDiskAccessCard(std::function<void()> openSystemSettings, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(10);
    summary->addWidget(new MVIconView(MVIcon::lock, 20, MVColorToken::text2, false, this), 0, Qt::AlignTop);
    auto* about = new QVBoxLayout;
    about->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = new MVText(localized("Full Disk Access"), this);
    title->mvText(MVTextStyle::bodyStrong).mvLineHeight(13, QFont::DemiBold, false, lineHeightMultiple);
    title->setColor(MVColorToken::text);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    // The empty text and the close icon stand only until setContent() runs, which the page does
    // before its constructor ends.
    badge_ = new FdaBadge(QString(), MVIcon::close, false, this);
    titleRow->addWidget(badge_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    about->addLayout(titleRow);
    auto* why =
        new MVText(localized("Needed for Mail, Safari and data some apps keep in ~/Library/Containers. "
                             "Without it, those locations are skipped and listed as skipped after each "
                             "scan."),
                   this);
    why->mvText(MVTextStyle::body).mvLineHeight(MVTextStyle::body);
    why->setColor(MVColorToken::text2);
    wrapping(*why);
    about->addWidget(why);
    summary->addLayout(about, 1);
    stack->addLayout(summary);

    steps_ = new StepsBox(this);
    stack->addWidget(steps_);

    // The spinner and its caption share one container so that setContent() can show or hide them
    // with a single call. The box layout gives no room to a hidden widget, so the card closes up
    // around it.
    waiting_ = new QWidget(this);
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    waitingRow->addWidget(new MVSpinner(waiting_), 0, Qt::AlignVCenter);
    waitingRow->addWidget(
        accessCaption(localized("Waiting for you to turn on access in System Settings…"), waiting_), 0,
        Qt::AlignVCenter);
    waitingRow->addStretch(1);
    mvAccessibilityCombined(waiting_);
    mvAccessibilityUpdatesFrequently(waiting_);
    stack->addWidget(waiting_);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    openSettings_ = pageButton(localized("Open System Settings"), QStringLiteral("access.openSystemSettings"),
                               MVButtonKind::secondary, std::nullopt, std::move(openSystemSettings), this);
    actionRow->addWidget(openSettings_, 0, Qt::AlignVCenter);
    checked_ = accessCaption(localized("Checked just now"), this);
    actionRow->addWidget(checked_, 0, Qt::AlignVCenter);
    actionRow->addStretch(1);
    stack->addLayout(actionRow);

    new StepCardOutline(this);
}

// Two flags drive the card. needsFullDiskAccess shows the steps and the settings button and hides
// "Checked just now", so the button and that caption never appear together. fdaWaiting alone
// decides the waiting row. With needs true and waiting true, the steps, the spinner row and the
// button show; with both false, only the caption is left below the summary.
void FullDiskAccessCard::setContent(const mvcore::AccessStepContent& content) {
    badge_->setValues(content.fdaStatus, FdaBadge::iconNamed(content.fdaIcon),
                      content.fdaTone == mvcore::Tone::ok);
    steps_->setVisible(content.needsFullDiskAccess);
    waiting_->setVisible(content.fdaWaiting);
    openSettings_->setVisible(content.needsFullDiskAccess);
    checked_->setVisible(!content.needsFullDiskAccess);
}

// --- AccessStepView ---

AccessStepView::AccessStepView(mvcore::AccessStepContent content, Actions actions, QString eyebrow,
                               QWidget* parent)
    : QWidget(parent),
      content_(std::move(content)),
      actions_(std::move(actions)),
      eyebrow_(std::move(eyebrow)) {
    setObjectName(QStringLiteral("onboarding.access"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* page = new OnboardingPage(24, this);
    frame->addWidget(page);
    // The scroll area turns its content's own fill on when it takes it; the
    // page's surface must show through in every appearance.
    page->scrollArea()->widget()->setAutoFillBackground(false);

    header_ =
        new OnboardingHeader(eyebrow_, title(content_.liveScope), intro(content_.liveScope), nullptr, page);
    page->addBlock(header_);

    auto* folders = new QWidget(page);
    auto* foldersStack = new QVBoxLayout(folders);
    foldersStack->setContentsMargins(0, 0, 0, 0);
    foldersStack->setSpacing(8);
    auto* foldersHead = new QHBoxLayout;
    foldersHead->setSpacing(8);
    // The stretch of 1 lets the title take the free width, which puts the button at the far end of
    // the line.
    foldersHead->addWidget(accessBlockTitle(localized("Folders to scan"), folders), 1, Qt::AlignVCenter);
    foldersHead->addWidget(pageButton(
                               localized("Choose Folders…"), QStringLiteral("access.chooseFolders"),
                               MVButtonKind::secondary, std::nullopt,
                               [this] {
                                   // actions_ is read at the click. Capturing this is sound
                                   // because the button is a descendant of the view and is
                                   // destroyed with it.
                                   if (actions_.chooseFolders) actions_.chooseFolders();
                               },
                               folders),
                           0, Qt::AlignVCenter);
    foldersStack->addLayout(foldersHead);
    table_ = new AccessFolderTable(folders);
    foldersStack->addWidget(table_);
    refusal_ = accessCaption(QString(), folders);
    refusal_->setColor(MVColorToken::warn);
    refusal_->setWraps(true);
    refusal_->setObjectName(QStringLiteral("access.refusal"));
    // An explicit hide keeps the line hidden when the page itself is first shown; otherwise Qt
    // would show it along with its parent. present() also relies on this state to recognise a new
    // refusal.
    refusal_->hide();
    foldersStack->addWidget(refusal_);
    page->addBlock(folders);

    auto* protectedBlock = new QWidget(page);
    auto* protectedStack = new QVBoxLayout(protectedBlock);
    protectedStack->setContentsMargins(0, 0, 0, 0);
    protectedStack->setSpacing(8);
    protectedStack->addWidget(accessBlockTitle(localized("Protected locations"), protectedBlock));
    card_ = new FullDiskAccessCard(
        [this] {
            if (actions_.openSystemSettings) actions_.openSystemSettings();
        },
        protectedBlock);
    protectedStack->addWidget(card_);
    page->addBlock(protectedBlock);

    // Both footer buttons are kept as members because present() changes them later: this one is
    // shown or hidden, "Continue" is enabled or disabled.
    continueLimited_ = pageButton(
        localized("Continue with Limited Access"), QStringLiteral("access.continueLimited"),
        MVButtonKind::secondary, 14,
        [this] {
            if (actions_.continueLimited) actions_.continueLimited();
        },
        nullptr);
    continue_ = pageButton(
        localized("Continue"), QStringLiteral("access.continue"), MVButtonKind::primary, 18,
        [this] {
            if (actions_.continueFull) actions_.continueFull();
        },
        nullptr);
    footer_ = new OnboardingFooter(content_.footNote, {continueLimited_, continue_}, page);
    page->addBlock(footer_);
    // Return clicks "Continue" only while it is enabled.
    mvDefaultButton(continue_);

    // Must stay last: present() uses the header, table, refusal line, card, footer and both
    // buttons without null checks, so all of them have to exist by now.
    present();
}

// Equal content returns before any widget is touched. A refusal repeated with otherwise equal
// content therefore does not scroll the page again.
void AccessStepView::setContent(const mvcore::AccessStepContent& content) {
    if (content == content_) return;
    content_ = content;
    present();
}

QAbstractButton* AccessStepView::continueButton() const {
    return continue_;
}

QString AccessStepView::title(bool liveScope) {
    return liveScope ? QStringLiteral("Prepare your scan") : QStringLiteral("Choose what Morvane can scan");
}

QString AccessStepView::intro(bool liveScope) {
    return liveScope ? QStringLiteral(
                           "Morvane scans your startup disk by default. Choosing folders is optional. "
                           "External drives are not included.")
                     : QStringLiteral(
                           "Morvane only reads the folders you allow. You can change this later in "
                           "Settings.");
}

// Writes the whole of content_ into the widgets, with no record of which field changed. Running it
// again with the same values leaves the same page, since setFolders() keeps equal rows and the
// refusal test below ignores a text that is already shown.
void AccessStepView::present() {
    header_->title()->setText(title(content_.liveScope));
    header_->intro()->setText(intro(content_.liveScope));
    table_->setFolders(content_.folders);
    // Must be worked out before the next two statements overwrite the old text and visibility. A
    // refusal counts as new when the line was hidden or said something else: hidden to "A" is new,
    // "A" to "B" is new, "A" with only the badge changed is not, and no refusal never is.
    // isHidden() reads the line's own state, so a page that is not on screen yet does not make an
    // old refusal look new.
    const bool refusedNow =
        content_.refusal.has_value() && (refusal_->isHidden() || refusal_->text() != *content_.refusal);
    // Without a refusal the text is cleared as well as hidden, so no old reason stays in the
    // widget.
    refusal_->setText(content_.refusal.value_or(QString()));
    refusal_->setVisible(content_.refusal.has_value());
    // The reason of a choice just refused, below the folders, in sight.
    if (refusedNow) mvBringIntoSight(refusal_);
    card_->setContent(content_);
    footer_->note()->setText(content_.footNote);
    continueLimited_->setVisible(content_.showsLimited);
    continue_->setEnabled(!content_.continueDisabled);
}

}  // namespace mvfeatures
