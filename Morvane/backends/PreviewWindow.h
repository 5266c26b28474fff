// The quick preview of one item: a small window of our own that shows an
// image, the beginning of a text file, or otherwise the item's facts (name,
// kind, size, modification time). The file actions open it for a preview
// plan; one window is reused for the next preview.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace morvane {

class PreviewWindow final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { image, text, facts };

    // What is read of a file: images up to `maxImageBytes`, text up to
    // `maxTextBytes` (the rest is left out); larger files show their facts.
    static constexpr qint64 maxImageBytes = 32 * 1000 * 1000;
    static constexpr qint64 maxTextBytes = 64 * 1000;

    explicit PreviewWindow(QWidget* parent = nullptr);

    // Shows the item and raises the window; false (and nothing shown) when
    // the item cannot be opened as a file or folder without following a
    // link.
    bool showItem(const QString& path);

    Kind kind() const { return kind_; }
    // The text shown: the file's text or its facts.
    QString shownText() const;
    QSize imageSize() const { return imageSize_; }

private:
    void showFacts(const QString& path, bool folder, qint64 size, qint64 modifiedSeconds);

    QStackedWidget* pages_;
    QLabel* image_;
    QPlainTextEdit* text_;
    QLabel* facts_;
    Kind kind_ = Kind::facts;
    QSize imageSize_;
};

}  // namespace morvane
