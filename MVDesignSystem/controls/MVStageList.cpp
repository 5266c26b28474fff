/*
 * Builds stage rows, the bordered list that stacks them, and legend items. A row picks its mark,
 * label style and colours from its state in the constructor, and its paintEvent reads the stored
 * state for the background. The list takes finished rows, puts hairlines between them, clips them
 * with a mask and has its border drawn on top. A legend item sets out a swatch, a name and an
 * optional size, and whether there is a size decides how it stretches.
 */
#include "MVDesignSystem/controls/MVStageList.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVTopLayer.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"

namespace mvdesign {

namespace {

// The legend's colour square.
class Swatch : public QWidget {
public:
    Swatch(MVColorToken color, QWidget* parent) : QWidget(parent), color_(color) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(MVLegendItem::swatchSide, MVLegendItem::swatchSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(MVShape::roundedRectangle(MVLegendItem::swatchRadius).path(QRectF(rect())),
                         mvdesign::color(color_).resolve(this));
    }

private:
    MVColorToken color_;
};

}  // namespace

MVStageRow::MVStageRow(const QString& label, const QString& result, MVStageState state, QWidget* parent)
    : QWidget(parent), label_(label), result_(result), state_(state) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    stack->setSpacing(spacing);

    // The mark is centred in a box of fixed width, so labels start at the same x whichever mark
    // the row has.
    auto* markBox = new QWidget(this);
    markBox->setFixedWidth(markWidth);
    auto* markLayout = new QHBoxLayout(markBox);
    markLayout->setContentsMargins(0, 0, 0, 0);
    switch (state) {
        case MVStageState::done:
            mark_ = new MVIconView(MVIcon::check_circle, markSize, MVColorToken::ok, false, markBox);
            break;
        case MVStageState::current: mark_ = new MVSpinner(markBox); break;
        case MVStageState::waiting:
            mark_ =
                new MVIconView(MVIcon::radio_button_unchecked, markSize, MVColorToken::text3, false, markBox);
            break;
    }
    markLayout->addWidget(mark_, 0, Qt::AlignCenter);
    stack->addWidget(markBox);

    labelView_ = new MVText(label, this);
    labelView_->mvText(state == MVStageState::current ? MVTextStyle::bodyStrong : MVTextStyle::body)
        .setColor(state == MVStageState::waiting ? MVColorToken::text2 : MVColorToken::text);
    // The expanding label takes the slack and pushes the result to the trailing edge.
    labelView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack->addWidget(labelView_, 1);

    resultView_ = new MVText(result, this);
    resultView_->mvText(MVTextStyle::caption, true).setColor(MVColorToken::text2);
    stack->addWidget(resultView_);
}

// The tint fills the full square rectangle; the rounding at the ends of a list comes from the
// list's mask.
void MVStageRow::paintEvent(QPaintEvent*) {
    const MVAdaptiveStyle fill = state_ == MVStageState::current ? MVAdaptiveStyle{MVColorToken::accentSoft}
                                                                 : MVAdaptiveStyle::clear();
    QPainter(this).fillRect(rect(), fill.resolve(this));
}

// Adding a row to the layout makes it a child of the list, which deletes it along with itself;
// rows_ keeps plain pointers in the given order.
MVStageList::MVStageList(const std::vector<MVStageRow*>& rows, QWidget* parent)
    : QWidget(parent), rows_(rows) {
    installAccessibleInterfaces();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // The separator goes before each row but the first: three rows get two, and a single row
        // or an empty list gets none.
        if (index > 0) stack->addWidget(new MVSeparator(false, false, this));
        stack->addWidget(rows[index]);
    }
    // The rows are child widgets and paint over their parent, so a border painted by the list
    // itself would be hidden beneath them.
    new MVTopLayer(this, [this](QPainter& painter) {
        MVBorder{MVShape::roundedRectangle(cornerRadius), MVColorToken::sepStrong, borderWidth}.paint(
            painter, QRectF(rect()), this);
    });
}

// A mask is a set of fixed pixels that does not scale with the widget, so it is cut again for each
// new size.
void MVStageList::resizeEvent(QResizeEvent* event) {
    // Rows are clipped by the mask, in whole pixels; the border over the
    // edge smooths it.
    const QPainterPath outline = MVShape::roundedRectangle(cornerRadius).path(QRectF(rect()));
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

MVLegendItem::MVLegendItem(MVColorToken color, const QString& name, const std::optional<QString>& size,
                           MVColorToken nameColor, QWidget* parent)
    : QWidget(parent), color_(color), name_(name), size_(size) {
    installAccessibleInterfaces();
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(size ? 8 : 6);
    swatch_ = new Swatch(color, this);
    stack->addWidget(swatch_, 0, Qt::AlignVCenter);
    nameView_ = new MVText(name, this);
    nameView_->setColor(nameColor);
    if (size) {
        // The name takes the rest of the width and pushes the size to the
        // trailing edge.
        nameView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stack->addWidget(nameView_, 1);
        sizeView_ = new MVText(*size, this);
        sizeView_->setNumeric(true).setColor(MVColorToken::text2);
        stack->addWidget(sizeView_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
        stack->addWidget(nameView_);
        // Maximum keeps the item from growing past its size hint, so the slack in a row goes
        // elsewhere.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
}

// Joins the parts into one phrase: the name Apps with the size 12 GB gives "Apps, 12 GB", and
// without a size the name stands alone.
QString MVLegendItem::spokenText() const {
    return size_ ? name_ + QStringLiteral(", ") + *size_ : name_;
}

}  // namespace mvdesign
