// The plain bar at the top of most screens: the screen's title, a flexible
// space, an optional one-line note and the screen's trailing controls; 52
// pixels of content and a separator line below (53 in all), on the toolbar
// colour.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class LiveToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentHeight = 52;
    static constexpr int leadingPadding = 20;
    static constexpr int trailingPadding = 16;
    static constexpr int spacing = 12;

    // The toolbar owns `trailing` (none: nothing at the trailing end).
    LiveToolbar(const QString& title, const std::optional<QString>& note, QWidget* trailing,
                QWidget* parent = nullptr);

    // Another title in the same bar (the same screen under a new name).
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    mvdesign::MVText* heading_;
    QWidget* separator_;
};

}  // namespace mvfeatures
