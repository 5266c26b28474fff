// The small building blocks of the apps screens' rows and panels, shared by
// the live and the preset applications screens: texts that give way to
// their column, cells framed to a column's width, plain stacks, the dot of
// a running application and a path that may wrap between any two
// characters while it is read whole.
#pragma once

#include <QtWidgets/QWidget>

#include <vector>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

// The size of the monospaced paths and locations of the apps screens.
inline constexpr int appsLocationFontSize = 11;

// A text that takes the width its column gives it (cut, never pushing).
mvdesign::MVText* appsText(const QString& text, QWidget* parent = nullptr);
// `appsText` in the monospaced face of the paths.
mvdesign::MVText* appsMonoText(const QString& text, mvdesign::MVColorToken color);
// A wrapping text in a style and colour.
mvdesign::MVText* appsWrappedText(const QString& text, mvdesign::MVTextStyle style,
                                  mvdesign::MVColorToken color);
// A path that may wrap between any two characters, read unbroken.
mvdesign::MVText* appsBreakingPath(const QString& path,
                                   mvdesign::MVColorToken color = mvdesign::MVColorToken::text);

// A cell framed to its column: its content at the leading or trailing edge,
// or centred.
QWidget* appsCell(QWidget* content, Qt::Alignment alignment = Qt::AlignLeft);
QWidget* appsColumn(const std::vector<QWidget*>& children, int spacing);
// Children side by side; `fills` (may be null) takes the width left, else
// they keep to the leading edge.
QWidget* appsRowOf(const std::vector<QWidget*>& children, int spacing, Qt::Alignment alignment,
                   QWidget* fills = nullptr);

// The 6-point dot of a running application, in `ok`.
class AppsRunningDot final : public QWidget {
    Q_OBJECT

public:
    static constexpr int diameter = 6;

    explicit AppsRunningDot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace mvfeatures
