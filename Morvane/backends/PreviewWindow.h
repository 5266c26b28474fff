// The quick preview of one item: a small window of our own that shows an
// image, the beginning of a text file, or otherwise the item's facts (name,
// kind, size, modification time). The file actions open it for a preview
// plan; one window is reused for the next preview.
//
// A file is read and decoded on the application's shared thread pool (up to
// 32 MB for an image would otherwise freeze the window); the window shows
// that it is loading meanwhile, and drops what arrives for a file it no
// longer shows or after it was closed. The reads and their results pass
// between the threads under a lock of the standard library
// (`PreviewReads`), never inside the pool's tasks or posted calls.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace morvane {

class PreviewReads;

class PreviewWindow final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { loading, image, text, facts };

    // What is read of a file: images up to `maxImageBytes`, text up to
    // `maxTextBytes` (the rest is left out); larger files show their facts.
    static constexpr qint64 maxImageBytes = 32 * 1000 * 1000;
    static constexpr qint64 maxTextBytes = 64 * 1000;

    // Reads up to `limit` bytes from the start of the open file `fd`. Called
    // off the window's thread; tests pass one that waits for them.
    using ContentReader = std::function<QByteArray(int fd, qint64 limit)>;

    explicit PreviewWindow(QWidget* parent = nullptr, ContentReader read = nullptr);

    // Shows the item and raises the window: a folder's facts at once, a
    // file's content once it is read. False (and nothing shown) when the item
    // cannot be opened as a file or folder without following a link.
    bool showItem(const QString& path);

    Kind kind() const { return kind_; }
    // The text shown: the file's text, its facts, or the loading note.
    QString shownText() const;
    QSize imageSize() const { return imageSize_; }

signals:
    // The item asked for last is shown in full (at once for a folder).
    void contentShown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class PreviewReads;

    // A file's content as read and decoded off the window's thread.
    struct Content {
        QImage image;  // scaled to fit; null when the file is no image
        QSize imageSize;
        std::optional<QString> text;
    };
    static Content load(const ContentReader& read, int fd, qint64 size);

    void present(const Content& content);
    void showFacts(bool folder);

    ContentReader read_;
    QStackedWidget* pages_;
    QLabel* loading_;
    QLabel* image_;
    QPlainTextEdit* text_;
    QLabel* facts_;
    Kind kind_ = Kind::facts;
    QSize imageSize_;
    // Counts the requests; a result for an older one is dropped.
    quint64 request_ = 0;
    // The item asked for last.
    QString path_;
    qint64 size_ = 0;
    qint64 modifiedSeconds_ = 0;
};

}  // namespace morvane
