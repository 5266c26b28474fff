// The frame every sheet presents its content in (confirmations, progress,
// results): a set width, the sheet surface colour, 12-pixel rounded
// corners that clip the content, and the sheet shadow. It adds no padding,
// title or buttons, does not scroll, and leaves dismissal to the screen
// that shows it.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

namespace mvdesign {

class MVSheetContainer : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 12;

    // `content` is called once, here, with the widget to build into; its
    // widget is stacked with no spacing, as high as it asks to be.
    MVSheetContainer(qreal width, const std::function<QWidget*(QWidget* parent)>& content,
                     QWidget* parent = nullptr);

    qreal sheetWidth() const { return width_; }
    QWidget* content() const { return content_; }

    // Its width, whatever the content asks; the content's height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal width_;
    // Holds the content and clips it to the rounded shape.
    QWidget* clip_;
    QWidget* content_;
};

}  // namespace mvdesign
