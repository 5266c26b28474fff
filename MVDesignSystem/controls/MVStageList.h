// The steps of a longer job as a framed list (a scan's steps, say): each
// row a step's name, a short result and its state, done (a check mark),
// current (a spinner on a tinted row) or waiting (an empty circle); and
// the legend item of a chart, a colour swatch, a name and an optional size
// figure at the trailing edge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvdesign {

class MVText;

enum class MVStageState : std::uint8_t {
    done,
    current,
    waiting,
};

inline constexpr std::array allStageStates = {MVStageState::done, MVStageState::current,
                                              MVStageState::waiting};

class MVStageRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 40;
    static constexpr int horizontalPadding = 12;
    static constexpr int spacing = 10;
    static constexpr int markWidth = 18;
    static constexpr qreal markSize = 16;

    MVStageRow(const QString& label, const QString& result, MVStageState state, QWidget* parent = nullptr);

    QString label() const { return label_; }
    QString result() const { return result_; }
    MVStageState state() const { return state_; }
    // What assistive technology reads: the label, ", " and the result.
    QString spokenText() const { return label_ + QStringLiteral(", ") + result_; }

    // The state's mark: a spinner for the current step, else an icon view.
    QWidget* markView() const { return mark_; }
    MVText* labelView() const { return labelView_; }
    MVText* resultView() const { return resultView_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString result_;
    MVStageState state_;
    QWidget* mark_;
    MVText* labelView_;
    MVText* resultView_;
};

// The rows in display order, hairlines between them, clipped to a rounded
// frame with a strong border. It takes the rows as its children.
class MVStageList : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal borderWidth = 1;

    explicit MVStageList(const std::vector<MVStageRow*>& rows, QWidget* parent = nullptr);

    const std::vector<MVStageRow*>& rows() const { return rows_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<MVStageRow*> rows_;
};

class MVLegendItem : public QWidget {
    Q_OBJECT

public:
    static constexpr int swatchSide = 10;
    static constexpr qreal swatchRadius = 3;

    MVLegendItem(MVColorToken color, const QString& name, const std::optional<QString>& size,
                 MVColorToken nameColor = MVColorToken::text, QWidget* parent = nullptr);

    MVColorToken color() const { return color_; }
    QString name() const { return name_; }
    std::optional<QString> size() const { return size_; }
    // What assistive technology reads: the name, then the size.
    QString spokenText() const;

    QWidget* swatchView() const { return swatch_; }
    MVText* nameView() const { return nameView_; }
    MVText* sizeView() const { return sizeView_; }

private:
    MVColorToken color_;
    QString name_;
    std::optional<QString> size_;
    QWidget* swatch_;
    MVText* nameView_;
    MVText* sizeView_ = nullptr;
};

}  // namespace mvdesign
