// Small pieces the scan screens share: taking a widget out at once, the
// scrolling page on the surface colour, and texts in the styles the screens
// use again and again.
#pragma once

#include <QScrollArea>

#include <optional>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {
class MVText;
}

namespace mvfeatures::detail {

// Takes the widget out of its parent at once, so that it is no longer found
// by its identifier, frees it on a later turn and clears the pointer.
void discardWidget(QWidget* widget);
template <class W>
void discard(W*& widget) {
    discardWidget(widget);
    widget = nullptr;
}

// A text in a style and colour; wrapping when asked.
mvdesign::MVText* styledText(const QString& text, mvdesign::MVTextStyle style, mvdesign::MVColorToken color,
                             bool wraps, QWidget* parent);

// A vertical scroll view over the surface colour whose content fills its
// width, at least as tall as the view. The page keeps its scroll position
// for as long as it lives, also when a control that holds the focus is
// disabled or hidden; it never takes focus itself.
class ScreenPage final : public QScrollArea {
    Q_OBJECT

public:
    // How tall the content is where the view has room to spare: as tall as
    // it asks, at the top of the view, or as tall as the view (a screen
    // whose last region takes the height the others leave).
    enum class ContentHeight { own, fillsView };

    // `content` fills the page's width; the page takes it.
    ScreenPage(QWidget* content, QWidget* parent = nullptr, ContentHeight height = ContentHeight::own);

protected:
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

// A column at most `maxWidth` wide within margins, centred or at the
// leading edge of the width it gets, and as tall as its content needs.
class ColumnBox final : public QWidget {
    Q_OBJECT

public:
    ColumnBox(QWidget* column, int maxWidth, bool centred, QMargins margins, QWidget* parent = nullptr);

    QWidget* column() const { return column_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect columnRect(int width) const;

    QWidget* column_;
    int maxWidth_;
    bool centred_;
    QMargins margins_;
};

}  // namespace mvfeatures::detail
