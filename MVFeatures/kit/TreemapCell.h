// One tile of a treemap: its colour fill (hatched for a location that could
// not be read), its label, border, selection and keyboard-focus rings and
// dimming; pointer and keys become hover, select and open; assistive
// technology reads it as one button.
//
// The cell decides nothing: the map that owns it places it (frame and
// offset), decides which tile is selected or dimmed, and passes the label
// policy built from the tile's size (the preset screen passes none, which
// draws the second label layout).
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/old_files_treemap/ReadableTreemapLayout.h"
#include "MVCore/old_files_treemap/TreemapRectModel.h"

namespace mvfeatures {

// The map's keyboard focus: the key of the focused tile, or none. The map
// owns it; a cell bound to it writes its key when it gains focus (and none
// when it loses focus while its key is held), and takes focus when the map
// writes its key.
class TreemapFocusBinding final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<QString>& value() const { return value_; }
    // Stores the key and announces it, only when it differs.
    void setValue(std::optional<QString> value);

signals:
    void valueChanged();

private:
    std::optional<QString> value_;
};

class TreemapCell : public QWidget {
    Q_OBJECT

public:
    // What a label line says; the two layouts draw the kinds in their own
    // fonts.
    struct Line {
        enum class Kind { name, size, status, lock };
        Kind kind;
        QString text;
        bool operator==(const Line&) const = default;
    };

    static constexpr qreal dimmedOpacity = 0.78;
    // The locked tile's hatch.
    static constexpr qreal hatchPeriod = 12;
    static constexpr qreal hatchBand = 6;

    TreemapCell(mvcore::TreemapRectModel c, std::optional<mvcore::TreemapLabelPolicy> labelPolicy,
                TreemapFocusBinding* focused, std::function<void(bool)> onHover,
                std::function<void()> onSelect, std::function<void()> onOpen, QWidget* parent = nullptr);

    // The map's next rendering of the same cell: hover and focus stay.
    void render(mvcore::TreemapRectModel c, std::optional<mvcore::TreemapLabelPolicy> labelPolicy);

    const mvcore::TreemapRectModel& c() const { return c_; }
    const std::optional<mvcore::TreemapLabelPolicy>& labelPolicy() const { return labelPolicy_; }
    TreemapFocusBinding* focused() const { return focused_.data(); }
    // The binding holds this tile's key and the tile is not selected.
    bool showsFocusRing() const;

    // What the assistive technology's actions do.
    void select();
    void open();

    // The lines of the label, top to bottom; none when the tile shows no
    // label.
    static std::vector<Line> labelLines(const mvcore::TreemapRectModel& c,
                                        const std::optional<mvcore::TreemapLabelPolicy>& labelPolicy);
    // Draws a tile into `bounds` as the cell does, in the theme of
    // `drawing`; `focusRing` asks for the accent ring.
    static void paint(QPainter& painter, const QRectF& bounds, const mvcore::TreemapRectModel& c,
                      const std::optional<mvcore::TreemapLabelPolicy>& labelPolicy, bool focusRing,
                      const QWidget* drawing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followBinding();

    mvcore::TreemapRectModel c_;
    std::optional<mvcore::TreemapLabelPolicy> labelPolicy_;
    QPointer<TreemapFocusBinding> focused_;
    std::function<void(bool)> onHover_;
    std::function<void()> onSelect_;
    std::function<void()> onOpen_;
    // A press inside the cell that its release turns into a selection; the
    // second press of a double click opens instead.
    bool pressed_ = false;
};

}  // namespace mvfeatures
