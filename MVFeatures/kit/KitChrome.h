// The pieces the screen components are drawn from: a box that fills itself
// with a token and draws a hairline on one edge, a row that lines texts up
// on their first baseline, the line boxes of wrapped text, and the icon a
// view model names.
#pragma once

#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include "MVCore/view_models/PresentationModels.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVDesignSystem/tokens/MVTone.h"

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

// A fixed text of the components: its translation, or the key as written.
QString localized(const char* key);

// The icon whose raw name is `name`; `draft` for a name no icon has.
mvdesign::MVIcon iconNamed(const QString& name);

// A view model's tone as the design system draws it: `warn` is `warning`,
// `ok` and `danger` stay, and the four others look like `info`.
mvdesign::MVTone mvTone(mvcore::Tone tone);

// Makes a text wrap and take, in a layout, the height its lines need at the
// width it gets (never cut to one line's height).
mvdesign::MVText& wrapping(mvdesign::MVText& text);

// The line box of 1.35 times the size: in the given weight with the
// proportional face, or in the regular weight with the monospaced face. The
// caller sets the font and colour first.
mvdesign::MVText& cssLineBox(mvdesign::MVText& text, int size, QFont::Weight weight);
mvdesign::MVText& cssLineBoxMono(mvdesign::MVText& text, int size);

// A widget that paints a fill under its children and, when asked, a 1-pixel
// hairline along one edge over them and the outline of a tone around them.
class ChromeBox : public QWidget {
    Q_OBJECT

public:
    enum class Edge { none, top, bottom, leading };

    explicit ChromeBox(QWidget* parent = nullptr);

    // The adapted colour of the token fills the box's shape; none: clear.
    void setFill(std::optional<mvdesign::MVColorToken> token);
    void setShape(mvdesign::MVShape shape);
    void setSeparator(Edge edge);
    void setToneOutline(std::optional<mvdesign::MVTone> tone);

    std::optional<mvdesign::MVColorToken> fill() const { return fill_; }
    Edge separator() const { return separator_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<mvdesign::MVColorToken> fill_;
    mvdesign::MVShape shape_ = mvdesign::MVShape::rectangle();
    Edge separator_ = Edge::none;
    std::optional<mvdesign::MVTone> outline_;
};

// Texts side by side, `spacing` apart, on one first baseline. Each text is
// at its ideal width, never shrinking, shrinking (cut with an ellipsis,
// the later ones first) or filling the width left over.
class BaselineRow : public QWidget {
    Q_OBJECT

public:
    enum class Sizing { ideal, shrinks, fills };

    explicit BaselineRow(qreal spacing, QWidget* parent = nullptr);

    void addText(mvdesign::MVText* text, Sizing sizing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Item {
        mvdesign::MVText* text;
        Sizing sizing;
    };
    // The widths each text gets in `width`.
    std::vector<int> widths(int width) const;
    void place();
    // The distances above and below the common baseline.
    std::pair<qreal, qreal> extent() const;

    qreal spacing_;
    std::vector<Item> items_;
};

}  // namespace mvfeatures
