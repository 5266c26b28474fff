#include "Morvane/backends/PreviewWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QThreadPool>
#include <QVBoxLayout>

#include <deque>
#include <mutex>
#include <vector>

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

// The reads handed to the shared pool, and their contents on the way back.
// Qt's pool and its posted calls hand over under locks the thread sanitizer
// cannot see (the distribution's Qt is not built for it), so it takes
// whatever a pool task or a posted call carries from one thread to the other
// for a race. Here the reads and their contents pass under a lock of the
// standard library instead, and the pool and the event loop carry only calls
// without data. The application waits for its shared pool before it ends,
// so the delivering object, a child of the application, is still there for
// the last read.
class PreviewReads final : public QObject {
    Q_OBJECT

public:
    struct Read {
        QPointer<PreviewWindow> window;
        quint64 request = 0;
        PreviewWindow::ContentReader read;
        // Owned by the read, closed once read.
        int fd = -1;
        qint64 size = 0;
        PreviewWindow::Content content;
    };

    // Hands `read` to the shared pool. Window's thread only.
    static void start(Read read) {
        Shared& shared = PreviewReads::shared();
        {
            const std::lock_guard hold(shared.lock);
            if (shared.delivery == nullptr) shared.delivery = new PreviewReads(QCoreApplication::instance());
            shared.pending.push_back(std::move(read));
        }
        QThreadPool::globalInstance()->start(&PreviewReads::readOne);
    }

    ~PreviewReads() override {
        const std::lock_guard hold(shared().lock);
        shared().delivery = nullptr;
    }

    // Shows what was read in the windows still waiting for it.
    Q_INVOKABLE void deliver() {
        std::vector<Read> finished;
        {
            const std::lock_guard hold(shared().lock);
            finished.swap(shared().finished);
        }
        for (const Read& read : finished) {
            if (read.window && read.window->request_ == read.request) read.window->present(read.content);
        }
    }

private:
    struct Shared {
        std::mutex lock;
        std::deque<Read> pending;
        std::vector<Read> finished;
        PreviewReads* delivery = nullptr;
    };

    explicit PreviewReads(QObject* parent) : QObject(parent) {}

    static Shared& shared() {
        static Shared shared;
        return shared;
    }

    // One task of the pool: the oldest read handed over.
    static void readOne() {
        Shared& shared = PreviewReads::shared();
        Read read;
        {
            const std::lock_guard hold(shared.lock);
            if (shared.pending.empty()) return;
            read = std::move(shared.pending.front());
            shared.pending.pop_front();
        }
        read.content = PreviewWindow::load(read.read, read.fd, read.size);
        ::close(read.fd);
        read.read = nullptr;
        const std::lock_guard hold(shared.lock);
        shared.finished.push_back(std::move(read));
        if (shared.delivery == nullptr) return;
        QMetaObject::invokeMethod(shared.delivery, "deliver", Qt::QueuedConnection);
    }
};

PreviewWindow::PreviewWindow(QWidget* parent, ContentReader read)
    : QWidget(parent, Qt::Window),
      read_(read ? std::move(read) : ContentReader(readStart)),
      pages_(new QStackedWidget(this)),
      loading_(new QLabel(QStringLiteral("Loading\u2026"), this)),
      image_(new QLabel(this)),
      text_(new QPlainTextEdit(this)),
      facts_(new QLabel(this)) {
    setObjectName(QStringLiteral("fileActions.previewPanel"));
    loading_->setAlignment(Qt::AlignCenter);
    image_->setAlignment(Qt::AlignCenter);
    text_->setReadOnly(true);
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts_->setTextFormat(Qt::PlainText);
    pages_->addWidget(loading_);
    pages_->addWidget(image_);
    pages_->addWidget(text_);
    pages_->addWidget(facts_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    resize(640, 480);
}

QString PreviewWindow::shownText() const {
    switch (kind_) {
        case Kind::loading: return loading_->text();
        case Kind::text: return text_->toPlainText();
        case Kind::image: return {};
        case Kind::facts: return facts_->text();
    }
    return {};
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
    ++request_;
    path_ = path;
    size_ = static_cast<qint64>(status.st_size);
    modifiedSeconds_ = static_cast<qint64>(status.st_mtim.tv_sec);
    imageSize_ = {};
    setWindowTitle(QFileInfo(path).fileName());

    if (folder) {
        ::close(fd);
        showFacts(true);
        emit contentShown();
    } else {
        kind_ = Kind::loading;
        pages_->setCurrentWidget(loading_);
        // The read owns the descriptor; the window may be gone by the time
        // it is done, or show another item.
        PreviewReads::start(
            {.window = this, .request = request_, .read = read_, .fd = fd, .size = size_, .content = {}});
    }
    show();
    raise();
    activateWindow();
    return true;
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    ++request_;
    QWidget::closeEvent(event);
}

PreviewWindow::Content PreviewWindow::load(const ContentReader& read, int fd, qint64 size) {
    Content content;
    QByteArray bytes = read(fd, size <= maxImageBytes ? std::max(size, maxTextBytes) : maxTextBytes);
    if (size <= maxImageBytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        if (!image.isNull()) {
            content.imageSize = image.size();
            if (image.width() > largestImage.width() || image.height() > largestImage.height()) {
                image = image.scaled(largestImage, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            content.image = std::move(image);
            return content;
        }
    }
    content.text = asText(bytes.left(maxTextBytes), size > maxTextBytes);
    return content;
}

void PreviewWindow::present(const Content& content) {
    if (!content.image.isNull()) {
        imageSize_ = content.imageSize;
        image_->setPixmap(QPixmap::fromImage(content.image));
        pages_->setCurrentWidget(image_);
        kind_ = Kind::image;
    } else if (content.text) {
        text_->setPlainText(*content.text);
        pages_->setCurrentWidget(text_);
        kind_ = Kind::text;
    } else {
        showFacts(false);
    }
    emit contentShown();
}

void PreviewWindow::showFacts(bool folder) {
    const QFileInfo item(path_);
    QStringList lines;
    lines << QStringLiteral("Name: ") + item.fileName();
    lines << QStringLiteral("Kind: ") + (folder ? QStringLiteral("Folder") : QStringLiteral("File"));
    if (!folder) lines << QStringLiteral("Size: ") + mvcore::MVFormat::size(mvcore::ByteSize{static_cast<std::uint64_t>(size_)});
    lines << QStringLiteral("Modified: ") +
                 QDateTime::fromSecsSinceEpoch(modifiedSeconds_).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    lines << QStringLiteral("Where: ") + item.path();
    facts_->setText(lines.join(QLatin1Char('\n')));
    pages_->setCurrentWidget(facts_);
    kind_ = Kind::facts;
}

}  // namespace morvane

#include "PreviewWindow.moc"
