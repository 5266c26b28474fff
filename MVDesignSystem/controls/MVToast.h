// Two floating message surfaces: the toast, a rounded strip with an icon,
// a title over a message, optional action buttons and a close button; and
// the notification card, a 356-pixel card with an icon tile, title, time
// and message over a bar of two text actions. Neither keeps state or a
// timer: clicks only run the closures, and the owner removes them.
#pragma once

#include <functional>
#include <vector>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {

class MVButton;
class MVHoverTracker;
class MVIconButton;
class MVText;

// Texts read as one element: its texts joined in order.
class MVCombinedText : public QWidget {
    Q_OBJECT

public:
    explicit MVCombinedText(QWidget* parent = nullptr) : QWidget(parent) {}

    // Adds a text to what is read; it is laid out by the owner.
    void addText(MVText* text) { texts_.push_back(text); }
    QString spokenText() const;

private:
    std::vector<MVText*> texts_;
};

struct MVToastAction {
    QString title;
    bool isPrimary = false;
    std::function<void()> action;
};

class MVToast : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 10;

    MVToast(MVIcon icon, const QString& title, const QString& message, std::vector<MVToastAction> actions,
            std::function<void()> onDismiss, QWidget* parent = nullptr);

    MVCombinedText* textView() const { return text_; }
    MVText* titleView() const { return title_; }
    MVText* messageView() const { return message_; }
    const std::vector<MVButton*>& actionButtons() const { return buttons_; }
    MVIconButton* closeButton() const { return close_; }
    // The elements read, in order: the text, the actions, the close button.
    QList<QWidget*> elements() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MVCombinedText* text_;
    MVText* title_;
    MVText* message_;
    std::vector<MVButton*> buttons_;
    MVIconButton* close_;
};

// One of the card's two action cells: its title centred in the whole cell,
// which is all a click target.
class MVNotificationCell : public QAbstractButton {
    Q_OBJECT

public:
    MVNotificationCell(const QString& title, bool isPrimary, QWidget* parent = nullptr);

    bool isPrimary() const { return isPrimary_; }
    bool hovering() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPrimary_;
    MVHoverTracker* hover_ = nullptr;
};

// The card's upper part (tile, texts and their padding) made one button by
// `MVNotificationCard::setBodyAction`: a click anywhere on it, its padding
// included, runs the action; under the pointer it is tinted with the hover
// colour, beneath the tile and the texts; it is read as the card's texts.
class MVNotificationBody : public QAbstractButton {
    Q_OBJECT

public:
    explicit MVNotificationBody(QWidget* parent = nullptr);

    bool hovering() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MVHoverTracker* hover_;
};

class MVNotificationCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 16;
    static constexpr int barHeight = 32;
    static constexpr qreal tileRadius = 9;
    static constexpr int tileSide = 36;
    static constexpr qreal tileIconSize = 22;

    MVNotificationCard(MVIcon icon, const QString& title, const QString& time, const QString& message,
                       const QString& secondaryTitle, const QString& primaryTitle,
                       std::function<void()> onSecondary = {}, std::function<void()> onPrimary = {},
                       QWidget* parent = nullptr);

    MVCombinedText* textView() const { return text_; }
    MVText* messageView() const { return message_; }
    MVNotificationCell* secondaryCell() const { return secondary_; }
    MVNotificationCell* primaryCell() const { return primary_; }
    // Makes the upper part a button that runs `action` (once per card);
    // it is then read in place of the text.
    MVNotificationBody* setBodyAction(std::function<void()> action);
    // None until `setBodyAction`.
    MVNotificationBody* body() const { return body_; }
    // The elements read, in order: the text (or the body), then the two
    // cells.
    QList<QWidget*> elements() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MVCombinedText* text_;
    MVText* message_;
    MVNotificationCell* secondary_;
    MVNotificationCell* primary_;
    MVNotificationBody* body_ = nullptr;
};

}  // namespace mvdesign
