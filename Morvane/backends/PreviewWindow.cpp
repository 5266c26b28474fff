#include "Morvane/backends/PreviewWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "MVCore/foundation/MVFormat.h"

namespace morvane {

namespace {

constexpr QSize largestImage(800, 600);

// Reads up to `limit` bytes from the start of the open file.
QByteArray readStart(int fd, qint64 limit) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
    return file.read(limit);
}

// Text when the bytes are well-formed UTF-8 without NUL bytes. A cut at the
// limit may split the last character; that tail is forgiven.
std::optional<QString> asText(const QByteArray& bytes, bool cut) {
    if (bytes.contains('\0')) return std::nullopt;
    QByteArray whole = bytes;
    if (cut) {
        // Drop an incomplete final sequence (at most three bytes).
        int back = 0;
        while (back < 3 && back < whole.size() && (static_cast<unsigned char>(whole[whole.size() - 1 - back]) & 0xC0) == 0x80) {
            ++back;
        }
        if (back < whole.size()) {
            const unsigned char lead = static_cast<unsigned char>(whole[whole.size() - 1 - back]);
            const int length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
            if (back + 1 < length) whole.chop(back + 1);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(whole);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      pages_(new QStackedWidget(this)),
      image_(new QLabel(this)),
      text_(new QPlainTextEdit(this)),
      facts_(new QLabel(this)) {
    setObjectName(QStringLiteral("preview"));
    image_->setAlignment(Qt::AlignCenter);
    text_->setReadOnly(true);
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts_->setTextFormat(Qt::PlainText);
    pages_->addWidget(image_);
    pages_->addWidget(text_);
    pages_->addWidget(facts_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    resize(640, 480);
}

QString PreviewWindow::shownText() const {
    return kind_ == Kind::text ? text_->toPlainText() : facts_->text();
}

bool PreviewWindow::showItem(const QString& path) {
    // Opened without following a link and without blocking (a pipe put in
    // the item's place since the engine looked would otherwise hang the
    // window); only a folder or a regular file is shown.
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
        ::close(fd);
        return false;
    }
    const bool folder = S_ISDIR(status.st_mode);
    const qint64 size = static_cast<qint64>(status.st_size);
    const qint64 modified = static_cast<qint64>(status.st_mtim.tv_sec);

    QByteArray bytes;
    if (!folder) bytes = readStart(fd, size <= maxImageBytes ? std::max(size, maxTextBytes) : maxTextBytes);
    ::close(fd);

    imageSize_ = {};
    bool shown = false;
    if (!folder && size <= maxImageBytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        if (!image.isNull()) {
            imageSize_ = image.size();
            QPixmap pixmap = QPixmap::fromImage(image);
            if (pixmap.width() > largestImage.width() || pixmap.height() > largestImage.height()) {
                pixmap = pixmap.scaled(largestImage, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            image_->setPixmap(pixmap);
            pages_->setCurrentWidget(image_);
            kind_ = Kind::image;
            shown = true;
        }
    }
    if (!folder && !shown) {
        const QByteArray start = bytes.left(maxTextBytes);
        if (const std::optional<QString> text = asText(start, size > maxTextBytes)) {
            text_->setPlainText(*text);
            pages_->setCurrentWidget(text_);
            kind_ = Kind::text;
            shown = true;
        }
    }
    if (!shown) showFacts(path, folder, size, modified);

    setWindowTitle(QFileInfo(path).fileName());
    show();
    raise();
    activateWindow();
    return true;
}

void PreviewWindow::showFacts(const QString& path, bool folder, qint64 size, qint64 modifiedSeconds) {
    QStringList lines;
    lines << QStringLiteral("Name: ") + QFileInfo(path).fileName();
    lines << QStringLiteral("Kind: ") + (folder ? QStringLiteral("Folder") : QStringLiteral("File"));
    if (!folder) lines << QStringLiteral("Size: ") + mvcore::MVFormat::size(mvcore::ByteSize{static_cast<std::uint64_t>(size)});
    lines << QStringLiteral("Modified: ") +
                 QDateTime::fromSecsSinceEpoch(modifiedSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    lines << QStringLiteral("Where: ") + QFileInfo(path).path();
    facts_->setText(lines.join(QLatin1Char('\n')));
    pages_->setCurrentWidget(facts_);
    kind_ = Kind::facts;
}

}  // namespace morvane
