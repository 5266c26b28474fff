// One section of the last completed scan after a relaunch, read-only: a
// note that the results are from an earlier scan with "Scan Again", the
// scan's coverage notes, then the section's headline and its saved rows (or
// why there are none). Nothing in it can be selected or removed. The host
// gives its identifier; the view is "<identifier>.restored" and its button
// "<identifier>.restored.scan".
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "MVCore/store/RestoredScanPresentation.h"

class QVBoxLayout;

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

namespace detail {
class ScreenPage;
}

enum class RestoredSectionKind : std::uint8_t { duplicates, largeOld, developerFiles, cleanup };

// The note at the top: a text (and an optional second line) beside the
// "Scan Again" button.
class RestoredScanNote final : public QWidget {
    Q_OBJECT

public:
    RestoredScanNote(const QString& text, const std::optional<QString>& note, std::function<void()> scanAgain,
                     const QString& identifier, QWidget* parent = nullptr);

    mvdesign::MVText* textView() const { return text_; }
    // Null without a note.
    mvdesign::MVText* noteView() const { return note_; }
    mvdesign::MVButton* scanAgainButton() const { return button_; }

private:
    mvdesign::MVText* text_;
    mvdesign::MVText* note_ = nullptr;
    mvdesign::MVButton* button_;
};

// A saved group of duplicate copies.
class RestoredDuplicateRowView final : public QWidget {
    Q_OBJECT

public:
    explicit RestoredDuplicateRowView(const mvcore::RestoredDuplicateRow& row, QWidget* parent = nullptr);
};

// A saved large, old or developer file: name over parent, its detail and
// size.
class RestoredFileRowView final : public QWidget {
    Q_OBJECT

public:
    explicit RestoredFileRowView(const mvcore::RestoredFileRow& row, QWidget* parent = nullptr);
};

// A saved cleanup item: like a file row, with "Review" for an item that
// needs it.
class RestoredCleanupRowView final : public QWidget {
    Q_OBJECT

public:
    explicit RestoredCleanupRowView(const mvcore::RestoredCleanupRow& row, QWidget* parent = nullptr);
};

class RestoredSectionView final : public QWidget {
    Q_OBJECT

public:
    RestoredSectionView(const mvcore::RestoredScanPresentation& presentation, RestoredSectionKind kind,
                        std::function<void()> scanAgain, const QString& identifier, QWidget* parent = nullptr);

    RestoredScanNote* note() const { return note_; }
    // The table of rows; null without rows.
    QWidget* rowTable() const { return table_; }
    // The row views in order (each on its own backing).
    std::vector<QWidget*> rowBackings() const { return backings_; }
    QWidget* page() const;

private:
    template <class Row, class View>
    void section(const mvcore::RestoredSectionSummary<Row>& summary, const std::vector<QString>& coverageNotes);

    QVBoxLayout* stack_;
    RestoredScanNote* note_;
    QWidget* table_ = nullptr;
    std::vector<QWidget*> backings_;
    detail::ScreenPage* page_;
};

}  // namespace mvfeatures
