// The gallery's two pages of words: the title block, and a static map of
// the application's navigation (the main path of numbered steps and four
// cards listing the screens, sections, sheets and side flows with where
// each control leads). Every text is a fixed literal; nothing is a control,
// and the shortcut marks in the texts are part of the drawing only.
#pragma once

#include <utility>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

namespace mvdesign {

class MVFlowLayout;

class GalleryHeader : public QWidget {
    Q_OBJECT

public:
    explicit GalleryHeader(QWidget* parent = nullptr);
};

class GalleryNavMap : public QWidget {
    Q_OBJECT

public:
    // A screen of a card: its number as printed, its name, and where its
    // controls lead.
    struct Item {
        QString num;
        QString label;
        QString to;
        bool operator==(const Item&) const = default;
    };
    using Column = std::pair<QString, std::vector<Item>>;
    using Step = std::pair<QString, QString>;

    static constexpr int pillHeight = 36;

    // The four cards in order, each a title and its items; built once.
    static const std::vector<Column>& columns();
    // The main path's steps in order, each a number and a label.
    static const std::vector<Step>& mainPath();

    explicit GalleryNavMap(QWidget* parent = nullptr);

    // The flow holding one entry per step: the step's pill and, after every
    // step but the last, its arrow.
    MVFlowLayout* mainPathFlow() const { return mainPathFlow_; }
    // The cards in column order.
    const std::vector<QWidget*>& cards() const { return cards_; }

private:
    MVFlowLayout* mainPathFlow_ = nullptr;
    std::vector<QWidget*> cards_;
};

namespace gallery {
// A rounded rectangle on the surface colour, edged inside by a hairline of
// `sepStrong`: the main path's pills and the map's cards.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    explicit RoundedPanel(qreal cornerRadius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cornerRadius_;
};
}  // namespace gallery

}  // namespace mvdesign
