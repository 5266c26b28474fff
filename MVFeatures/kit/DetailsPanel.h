// The details column of a section screen and the pieces that fill it: the
// title block, the label/value grid, a captioned note, a warning line, and
// the "Not scanned" tag that list rows place beside an item. The panel is
// 248 points wide when the window is compact and 300 otherwise.
#pragma once

#include <optional>
#include <vector>

#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVFeatures/kit/SidePanel.h"

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class SectionDetailsPanel : public detail::SidePanel {
    Q_OBJECT

public:
    explicit SectionDetailsPanel(const std::vector<QWidget*>& content, QWidget* parent = nullptr);

    bool compact() const;

protected:
    bool event(QEvent* event) override;

private:
    void followCompactFlag();
};

class DetailsTitle : public QWidget {
    Q_OBJECT

public:
    DetailsTitle(const QString& title, const std::optional<QString>& subtitle, QWidget* parent = nullptr);

    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* subtitleView() const { return subtitle_; }

private:
    mvdesign::MVText* title_;
    mvdesign::MVText* subtitle_ = nullptr;
};

struct DetailsField {
    QString label;
    QString value;
    bool monospaced = false;
    bool operator==(const DetailsField&) const = default;
};

class DetailsGrid : public QWidget {
    Q_OBJECT

public:
    explicit DetailsGrid(const std::vector<DetailsField>& fields, QWidget* parent = nullptr);

    const std::vector<mvdesign::MVText*>& labelViews() const { return cells_.labels; }
    const std::vector<mvdesign::MVText*>& valueViews() const { return cells_.values; }

private:
    detail::GridCells cells_;
};

// A hairline, then 12 below it the caption and the note's text.
class DetailsNote : public ChromeBox {
    Q_OBJECT

public:
    DetailsNote(const QString& caption, const QString& text, QWidget* parent = nullptr);
};

// An icon and a wrapping warning in `warn`, read as one element.
class DetailsWarning : public QWidget {
    Q_OBJECT

public:
    DetailsWarning(mvdesign::MVIcon icon, const QString& text, QWidget* parent = nullptr);
};

// A lock and "Not scanned" in `warn`, always whole on one line.
class NotScannedTag : public QWidget {
    Q_OBJECT

public:
    explicit NotScannedTag(QWidget* parent = nullptr);

    mvdesign::MVText* textView() const { return text_; }

private:
    mvdesign::MVText* text_;
};

}  // namespace mvfeatures
