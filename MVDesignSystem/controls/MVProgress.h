// The two progress indicators: a 12-pixel spinner for work of unknown
// length, and a 6-pixel bar that shows a known fraction or, when the
// fraction is unknown, a segment sweeping across it. Both compute each
// frame from the shared animation driver's frame time alone, so every
// indicator on screen moves in step, and both rest still under reduce
// motion or static animations, asking then for no frames.
#pragma once

#include <optional>

#include <QtWidgets/QWidget>

namespace mvdesign {

class MVSpinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 12;
    // Seconds of one full turn.
    static constexpr double period = 0.8;

    explicit MVSpinner(QWidget* parent = nullptr);

    // The turn drawn now, in radians clockwise: 0 when still.
    double angle() const;
    // Whether it turns (neither switch is on).
    bool isMoving() const;

    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MVProgressBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 6;
    // Seconds of one sweep of the unknown-fraction segment, and its share
    // of the bar's width.
    static constexpr double sweepPeriod = 1.4;
    static constexpr double segmentShare = 0.35;
    // Seconds a change of a known fraction takes, linear, whatever the
    // motion settings.
    static constexpr double changeDuration = 0.2;

    MVProgressBar(std::optional<double> value, const QString& label, QWidget* parent = nullptr);

    // The completed fraction; a value that is not a finite number counts as
    // unknown.
    std::optional<double> value() const { return value_; }
    void setValue(std::optional<double> value);
    QString label() const { return label_; }

    // What assistive technology reads as the value: "In progress" when the
    // fraction is unknown, else round(value × 100) (halves away from zero,
    // not clamped) and " percent".
    static QString spokenValue(std::optional<double> value);
    QString spokenValue() const { return spokenValue(value_); }

    // The indicator's left edge and width in pixels, as drawn now.
    QRectF indicatorRect() const;
    // The unknown-fraction segment's offset from the leading edge at frame
    // time `time`, in a bar `width` wide.
    static qreal segmentOffset(qreal width, double time, bool reduceMotion, bool staticAnimations);

    QSize sizeHint() const override { return {100, barHeight}; }
    QSize minimumSizeHint() const override { return {0, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The known fraction drawn now, within 0...1, part way through a change.
    double shownFraction() const;
    bool isChanging() const;
    bool needsFrames() const;

    std::optional<double> value_;
    QString label_;
    // The fraction a change started from and when.
    double changeFrom_ = 0;
    std::optional<double> changeStart_;
};

}  // namespace mvdesign
