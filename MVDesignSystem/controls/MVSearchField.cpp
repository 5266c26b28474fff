/*
 * Draws a rounded field around a frameless QLineEdit that does the actual editing. The user's
 * edits leave through textWritten, and the owner's text comes in through setText; the constructor
 * binds both to the owner's binding. Keyboard focus belongs to the line edit, so the field watches
 * it through an event filter to keep its border and ring current. Theme colours are copied into
 * the line edit's palette and have to be copied again at each environment change.
 */
#include "MVDesignSystem/controls/MVSearchField.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

MVSearchField::MVSearchField(const QString& placeholder, MVBinding<QString> text, QWidget* parent)
    : QWidget(parent) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(int(MVSize::control));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    icon_ = new MVIconView(MVIcon::search, iconSize, MVColorToken::text3, false, this);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    // Turns off the native macOS focus rectangle, which would show beside the field's own ring.
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(placeholder);
    // Its own font, so the surroundings' font changes nothing here.
    edit_->setFont(MVFont::body());
    edit_->setTextMargins(0, 0, 0, 0);
    edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus events go to the line edit and not to this widget, so a filter is how the field learns
    // of them.
    edit_->installEventFilter(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row->setSpacing(spacing);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(edit_, 1, Qt::AlignVCenter);

    // Unlike textChanged, textEdited is not emitted for a setText() from code, so showing the
    // owner's text does not come back as a write.
    connect(edit_, &QLineEdit::textEdited, this, &MVSearchField::textWritten);
    mvBind(this, std::move(text), &MVSearchField::setText, &MVSearchField::textWritten);

    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = focusShown(),
                           .cornerRadius = cornerRadius,
                           .width = ringWidth,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
    restyle();
}

QString MVSearchField::placeholder() const { return edit_->placeholderText(); }

QString MVSearchField::text() const { return edit_->text(); }

void MVSearchField::setText(const QString& text) {
    // QLineEdit::setText moves the cursor to the end and clears the undo history. Without the
    // comparison, an owner handing back the text just typed would throw the cursor out of the
    // middle of a word.
    if (edit_->text() != text) edit_->setText(text);
}

bool MVSearchField::focusShown() const { return drawnInteraction(this, {.focus = edit_->hasFocus()}).focus; }

QSize MVSearchField::sizeHint() const {
    // Repeats the margins and spacing given to the layout in the constructor, so the two must
    // change together: 8 + 6 + 8 = 22 pixels besides the icon and the edit.
    return {horizontalPadding + icon_->sizeHint().width() + spacing + edit_->sizeHint().width() + horizontalPadding,
            int(MVSize::control)};
}

QSize MVSearchField::minimumSizeHint() const {
    // Leaves out the line edit's width, so the field can be squeezed below its ideal size.
    return {horizontalPadding + icon_->sizeHint().width() + spacing + horizontalPadding, int(MVSize::control)};
}

// The line edit draws no background and takes its text colours from the
// field's theme.
void MVSearchField::restyle() {
    // Starting from the present palette keeps the roles not set below.
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, MVColor::text().resolve(this));
    palette.setColor(QPalette::PlaceholderText, MVColor::text3().resolve(this));
    edit_->setPalette(palette);
    edit_->setAutoFillBackground(false);
}

bool MVSearchField::event(QEvent* event) {
    if (event->type() == environmentChangeEvent()) restyle();
    return QWidget::event(event);
}

bool MVSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The border and the ring follow the line edit's focus at once.
        update();
        // The ring is not drawn by paintEvent, so update() alone would leave it as it was.
        mvUpdateDecoration(this);
    }
    // The event is only observed here; the line edit still receives it.
    return QWidget::eventFilter(watched, event);
}

void MVSearchField::mousePressEvent(QMouseEvent* event) {
    // A click anywhere in the field, the magnifier included, is a click into it.
    edit_->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void MVSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(cornerRadius);
    painter.fillPath(shape.path(bounds), MVColor::field().resolve(this));
    // The border asks the same focusShown() as the ring, so the two turn on and off together.
    MVBorder{shape, focusShown() ? MVColorToken::accent : MVColorToken::ctlBorder, borderWidth}.paint(painter, bounds,
                                                                                                       this);
}

}  // namespace mvdesign
