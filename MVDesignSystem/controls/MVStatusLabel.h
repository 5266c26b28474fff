// The small capsule that shows a status word with an icon in a tone. It
// never relies on colour alone: it always carries an icon and a word, and
// under increased contrast or differentiate without colour it also gets the
// tone's outline. One accessibility element, read as its text.
#pragma once

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVTone.h"

namespace mvdesign {

class MVStatusLabel : public QWidget {
    Q_OBJECT

public:
    MVStatusLabel(const QString& text, MVIcon icon, MVTone tone, QWidget* parent = nullptr);

    // The labels of the usual statuses: icon and tone fixed, text given.
    static MVStatusLabel* completed(const QString& text, QWidget* parent = nullptr);
    static MVStatusLabel* confirmed(const QString& text, QWidget* parent = nullptr);
    static MVStatusLabel* possible(const QString& text, QWidget* parent = nullptr);
    static MVStatusLabel* withIssues(const QString& text, QWidget* parent = nullptr);
    static MVStatusLabel* notScanned(const QString& text, QWidget* parent = nullptr);
    static MVStatusLabel* error(const QString& text, QWidget* parent = nullptr);
    static MVStatusLabel* stale(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    MVIcon icon() const { return icon_; }
    MVTone tone() const { return tone_; }

    // Icon size, gap and side padding, and the fixed height.
    static constexpr qreal iconSize = 14;
    static constexpr qreal spacing = 4;
    static constexpr qreal padding = 8;
    static constexpr int labelHeight = 20;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    MVIcon icon_;
    MVTone tone_;
};

}  // namespace mvdesign
