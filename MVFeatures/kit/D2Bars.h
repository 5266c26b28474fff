// The bars of the second-generation screens: the toolbar (heading drawn
// whole, a subtitle that gives way, a slot before and after them), the
// bottom bar (the selection's two summary lines, a slot, the review button)
// and the compact search field whose border shows that a search is active.
// They keep no state: texts and flags come in, input goes back through a
// callback or the search text's binding.
#pragma once

#include <functional>

#include "MVDesignSystem/controls/MVBinding.h"
#include "MVFeatures/kit/KitChrome.h"

class QAbstractButton;
class QLineEdit;

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

// 52 high plus the hairline below. The slots (may be null) become children.
class D2Toolbar : public ChromeBox {
    Q_OBJECT

public:
    D2Toolbar(const QString& title, const QString& sub, QWidget* leading, QWidget* trailing,
              QWidget* parent = nullptr);

    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* subView() const { return sub_; }

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* sub_;
};

// 52 high plus the hairline above.
class D2BottomBar : public ChromeBox {
    Q_OBJECT

public:
    D2BottomBar(const QString& selHere, const QString& selAll, const QString& reviewLabel, bool reviewDisabled,
                std::function<void()> review, QWidget* extra, QWidget* parent = nullptr);

    QWidget* summary() const { return summary_; }
    mvdesign::MVButton* reviewButton() const { return review_; }

private:
    QWidget* summary_;
    mvdesign::MVButton* review_;
};

// `width` × 24: a magnifier, the line edit and, while there is text, the
// "Clear search" button.
class D2SearchField : public QWidget {
    Q_OBJECT

public:
    D2SearchField(const QString& placeholder, mvdesign::MVBinding<QString> text, qreal width,
                  QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QAbstractButton* clearButton() const { return clear_; }
    // The border as drawn: `accent` 1 wide while a search is active, else
    // `ctlBorder` 0.5 wide.
    mvdesign::MVColorToken borderToken() const;
    qreal borderWidth() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows what the binding holds and follows it with the button and border.
    void display(const QString& text);
    // Colours the line edit's texts in the field's theme.
    void restyle();

    mvdesign::MVBinding<QString> text_;
    QLineEdit* edit_ = nullptr;
    QAbstractButton* clear_ = nullptr;
};

}  // namespace mvfeatures
