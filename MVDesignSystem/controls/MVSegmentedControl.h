// The single-choice picker: text segments on a rounded track, with a raised
// pill behind each segment whose value is the selection. A click writes the
// segment's value (also when it is already selected); Left and Right step
// the selection one segment, clamped at the ends, and are always consumed.
// It draws no caption: its label is only the accessible name of the group.
//
// moc has no templates, so one index-based widget does the drawing, keys
// and clicks, and a typed front over it maps indexes to the owner's values
// (compared with ==) through a binding.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVBinding.h"

namespace mvdesign {

enum class MVSegmentedSize : std::uint8_t {
    small,
    regular,
};

// The title's pixel size: 12 or 13.
qreal fontSize(MVSegmentedSize size) noexcept;
// The padding on either side of a title: 12 or 14.
qreal horizontalPadding(MVSegmentedSize size) noexcept;

class MVSegmentedControlWidget;

// One segment: its title drawn by the control, its element a button.
class MVSegment : public QWidget {
    Q_OBJECT

public:
    MVSegment(const QString& title, int index, MVSegmentedControlWidget* control);

    QString title() const { return title_; }
    int index() const { return index_; }
    MVSegmentedControlWidget* control() const;
    bool isSelected() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    int index_;
};

class MVSegmentedControlWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal trackRadius = 7;
    static constexpr qreal pillRadius = 5;
    static constexpr int trackPadding = 2;
    static constexpr int spacing = 2;

    MVSegmentedControlWidget(const QString& label, const QStringList& titles, MVSegmentedSize size,
                             QWidget* parent = nullptr);

    QString label() const { return label_; }
    MVSegmentedSize segmentedSize() const { return size_; }
    int count() const { return int(segments_.size()); }
    MVSegment* segment(int index) const { return segments_.at(index); }

    // Which segments carry the pill: those whose value is the selection.
    void setSelectedSegments(const QList<bool>& selected);
    bool isSegmentSelected(int index) const;

    // A click or the press action on a segment: writes its value.
    void choose(int index);
    // Moves the selection `offset` segments from the first selected one,
    // clamped to the ends; nothing without a selected segment.
    void step(int offset);

    bool focusShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The typed front writes the value at `index` into the selection.
    void segmentChosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString label_;
    MVSegmentedSize size_;
    QList<MVSegment*> segments_;
    QList<bool> selected_;
};

// The typed front: options of `Value` with titles, and the selection bound
// to the owner's storage.
template <typename Value>
class MVSegmentedControl : public MVSegmentedControlWidget {
public:
    struct Option {
        Value value;
        QString title;
    };

    MVSegmentedControl(const QString& label, std::vector<Option> options, MVBinding<Value> selection,
                       MVSegmentedSize size, QWidget* parent = nullptr)
        : MVSegmentedControlWidget(label, titles(options), size, parent),
          options_(std::move(options)),
          selection_(std::move(selection)) {
        refresh();
        QObject::connect(this, &MVSegmentedControlWidget::segmentChosen, this, [this](int index) {
            selection_.set(options_.at(std::size_t(index)).value);
            refresh();
        });
    }

    const std::vector<Option>& options() const { return options_; }
    Value selection() const { return selection_.get(); }

    // Shows the pill where the binding's value is now; the owner calls it
    // after changing its storage by itself.
    void refresh() {
        QList<bool> selected;
        const Value current = selection_.get();
        for (const Option& option : options_) selected.append(option.value == current);
        setSelectedSegments(selected);
    }

private:
    static QStringList titles(const std::vector<Option>& options) {
        QStringList result;
        for (const Option& option : options) result.append(option.title);
        return result;
    }

    std::vector<Option> options_;
    MVBinding<Value> selection_;
};

}  // namespace mvdesign
