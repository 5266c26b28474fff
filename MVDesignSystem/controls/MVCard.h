// Option cards: the radio card (one choice of a list, drawn as a card with
// a radio dot, a bold title, an optional note and a wrapped message) and the
// setup card (a card with a checkbox, an icon, a title and a subtitle acting
// as one switch). Both share the card chrome: fill, border, focus ring and
// hit shape. Cards grow with their wrapped texts and never cut them.
//
// Neither card selects itself. The radio card calls `action` and its owner
// decides which card is selected; the setup card writes the negation of its
// owner's Boolean through a binding. Its checkbox takes no focus, so the
// card is the only keyboard stop.
#pragma once

#include <functional>
#include <optional>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVBinding.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvdesign {

class MVCheckbox;
class MVIconView;
class MVText;

// The common frame of the cards: a rounded rectangle of radius 8 filled
// with `sel` when selected and `surface` when not, a 1-pixel border in
// `accent` or `sepStrong`, and the 3-pixel focus ring when focused.
struct MVCardChrome {
    static constexpr qreal cornerRadius = 8;

    bool isSelected = false;
    bool focused = false;

    void paint(QPainter& painter, const QRectF& bounds, const QWidget* drawing) const;
    MVFocusRingStyle ring() const;
};

// The round indicator of a radio card: a 14-pixel circle in `field` with a
// 4-pixel accent ring when selected and a 1-pixel `checkBorder` ring when
// not. It has no accessible element: the card carries the selection.
class MVRadioDot : public QWidget {
    Q_OBJECT

public:
    explicit MVRadioDot(bool isSelected, QWidget* parent = nullptr);

    bool isSelected() const { return isSelected_; }
    void setSelected(bool isSelected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSelected_;
};

class MVRadioCard : public QWidget {
    Q_OBJECT

public:
    MVRadioCard(const QString& title, const std::optional<QString>& note, const QString& message, bool isSelected,
                std::function<void()> action = {}, QWidget* parent = nullptr);

    QString title() const { return title_; }
    std::optional<QString> note() const { return note_; }
    QString message() const { return message_; }
    // Title, note and message joined with ", ", leaving out what is absent
    // or empty.
    QString accessibleLabel() const;

    bool isSelected() const { return isSelected_; }
    void setSelected(bool isSelected);

    // Calls `action` and emits `triggered`.
    void trigger();
    bool focusShown() const;

    // As tall as its wrapped texts need at a width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void triggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QString title_;
    std::optional<QString> note_;
    QString message_;
    bool isSelected_;
    std::function<void()> action_;
    MVRadioDot* dot_;
    MVText* titleView_;
    MVText* noteView_ = nullptr;
    MVText* messageView_;

    // Places the parts in `width` when `place`; the card's height.
    int layOut(int width, bool place) const;
};

class MVSetupCard : public QWidget {
    Q_OBJECT

public:
    MVSetupCard(MVIcon icon, const QString& title, const QString& subtitle, MVBinding<bool> isOn,
                QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    // The title, ", " and the subtitle, also when the subtitle is empty.
    QString accessibleLabel() const { return title_ + QStringLiteral(", ") + subtitle_; }
    MVCheckbox* checkbox() const { return checkbox_; }

    bool isOn() const { return isOn_; }
    // Shows a value; the binding calls it after each write.
    void setOn(bool isOn);

    // What a click does: writes the negation.
    void toggle();
    bool focusShown() const;

    // At least 44 high, taller as its wrapped texts need at a width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void isOnWritten(bool isOn);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QString title_;
    QString subtitle_;
    bool isOn_ = false;
    MVCheckbox* checkbox_;
    MVIconView* iconView_;
    MVText* titleView_;
    MVText* subtitleView_;

    int layOut(int width, bool place) const;
};

}  // namespace mvdesign
