// The building blocks every first-run page is assembled from: the page
// frame, the small capital caption above a title, the page header, the
// title of one question, the footer that carries the page's buttons, and a
// text-only button with a hover fill. They hold no model and call no
// service; every text, number and callback is the page's, and every text is
// shown as it is given.
#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVFeatures/kit/KitChrome.h"

class QScrollArea;
class QVBoxLayout;

namespace mvdesign {
class MVHoverTracker;
}

namespace mvfeatures {

// Holds a column at most `maximumWidth` wide, centred across its own width
// and, when asked, down its height (otherwise at the top, stretched to its
// height). The column is measured and placed at the width it really gets:
// a layout would measure an aligned column at the full width, and a
// wrapping text in the narrower column could then be cut at the bottom.
class OnboardingCentredColumn : public QWidget {
    Q_OBJECT

public:
    // The holder takes `column`.
    OnboardingCentredColumn(QWidget* column, int maximumWidth, bool centredVertically,
                            QWidget* parent = nullptr);

    QWidget* column() const { return column_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columnWidth(int width) const;
    int columnHeight(int width) const;
    void place();

    QWidget* column_;
    int maximumWidth_;
    bool centredVertically_;
};

// A scrolling first-run page on the surface colour: a clear band 52 pixels
// tall that never scrolls, then a scroll area whose column is at most 640
// wide, padded 8 above and 32 at the sides and below, centred in the width,
// its blocks `gap` apart at the leading edge.
class OnboardingPage : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int bandHeight = 52;
    static constexpr int columnMaximumWidth = 640;
    static constexpr int columnTopPadding = 8;
    static constexpr int columnSidePadding = 32;
    static constexpr int columnBottomPadding = 32;

    explicit OnboardingPage(int gap, QWidget* parent = nullptr);

    // Appends a block below the ones added before; the page takes it.
    void addBlock(QWidget* block);

    int gap() const { return gap_; }
    QWidget* band() const { return band_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    // The column the blocks stand in, without its padding.
    QWidget* column() const { return column_; }

private:
    int gap_;
    QWidget* band_;
    QScrollArea* scrollArea_;
    QWidget* column_;
    QVBoxLayout* blocks_;
};

// The caption above a title: 11 pixels, semibold, 0.22 apart, in `text3`.
// The pages give it in capitals; its case is left as given.
class OnboardingEyebrow : public mvdesign::MVText {
    Q_OBJECT

public:
    static constexpr int fontSize = 11;
    static constexpr qreal letterSpacing = 0.22;

    explicit OnboardingEyebrow(const QString& text, QWidget* parent = nullptr);
};

// A page's header: a first row with the eyebrow taking the free width (or a
// spacer of no length without one) and the trailing control at its right
// end, then the title (a heading) and the intro, which wraps and is never
// cut; 6 apart.
class OnboardingHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;

    // `trailing` may be none; the header takes it.
    OnboardingHeader(const std::optional<QString>& eyebrow, const QString& title, const QString& intro,
                     QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QWidget* firstRow() const { return firstRow_; }
    OnboardingEyebrow* eyebrow() const { return eyebrow_; }
    QWidget* trailing() const { return trailing_; }
    mvdesign::MVText* title() const { return title_; }
    mvdesign::MVText* intro() const { return intro_; }

private:
    QWidget* firstRow_;
    OnboardingEyebrow* eyebrow_ = nullptr;
    QWidget* trailing_;
    mvdesign::MVText* title_;
    mvdesign::MVText* intro_;
};

// The title of one question or block (a heading) and, when given, a
// one-line hint 2 below it.
class OnboardingSectionTitle : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 2;

    OnboardingSectionTitle(const QString& title, const std::optional<QString>& hint = std::nullopt,
                           QWidget* parent = nullptr);

    mvdesign::MVText* title() const { return title_; }
    mvdesign::MVText* hint() const { return hint_; }

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* hint_ = nullptr;
};

// The footer of a page: the note takes the width the buttons leave and
// wraps without being cut, the buttons stand together at the right end, 8
// apart; a hairline runs across the full width 16 above them.
class OnboardingFooter : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int spacing = 8;
    static constexpr int topPadding = 16;

    // The footer takes the buttons, in reading order.
    OnboardingFooter(const QString& note, const std::vector<QWidget*>& buttons, QWidget* parent = nullptr);

    mvdesign::MVText* note() const { return note_; }

private:
    mvdesign::MVText* note_;
};

// A text-only button: the title in the body font and `accentText`, padded 8
// at the sides, exactly `height` tall; the `hover` fill on a rectangle of
// radius 6 exactly while the pointer is over it, without animation, and the
// design system's focus ring around that rectangle while the keyboard
// focused it. The whole rectangle clicks. It sets no identifier; the page
// gives it one.
class OnboardingLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 8;
    static constexpr qreal cornerRadius = 6;

    OnboardingLinkButton(const QString& title, int height, std::function<void()> action,
                         QWidget* parent = nullptr);

    bool hovering() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mvdesign::MVDrawnInteraction drawn() const;

    int height_;
    mvdesign::MVHoverTracker* hover_;
};

}  // namespace mvfeatures
