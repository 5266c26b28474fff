// The one-line search box: a magnifier and a frameless line edit in a
// 24-pixel rounded field, whatever the font around it. While the line edit
// has keyboard focus (or focus is forced) the border turns `accent` and a
// 3-pixel focus ring touches it. The text lives with the owner: the field
// shows what the owner sets and reports every edit; there is no submit,
// clear or cancel of its own. The placeholder is the line edit's
// accessible name.
#pragma once

#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVBinding.h"

class QLineEdit;

namespace mvdesign {

class MVIconView;

class MVSearchField : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 6;
    static constexpr int horizontalPadding = 8;
    static constexpr int spacing = 6;
    static constexpr qreal iconSize = 15;
    static constexpr qreal borderWidth = 0.5;
    static constexpr qreal ringWidth = 3;

    MVSearchField(const QString& placeholder, MVBinding<QString> text, QWidget* parent = nullptr);

    QString placeholder() const;
    QString text() const;
    // Shows the owner's text; reports no write.
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }

    // Focused as drawn: the line edit's focus, or forced.
    bool focusShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Each edit the user makes.
    void textWritten(const QString& text);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void restyle();

    MVIconView* icon_;
    QLineEdit* edit_;
};

}  // namespace mvdesign
