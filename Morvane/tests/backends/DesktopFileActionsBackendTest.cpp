/*
 * Checks how DesktopFileActionsBackend reveals, opens, copies and previews files, using a private
 * bus, a temporary folder and a folder opener that only records. The reveal tests vary whether a
 * FakeFileManager is on the bus and look at which way the request went. The preview tests write
 * real files and check what PreviewWindow makes of them. The last ones give the window a HeldReads
 * reader, whose semaphores stop a background read at a known point while the test shows another
 * item, closes the window or turns the event loop.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <semaphore>

#include <QCoro/QCoroTask>

#include "Morvane/backends/DesktopFileActionsBackend.h"
#include "Morvane/backends/PreviewWindow.h"
#include "PrivateBus.h"
#include "QtPrinting.h"

namespace morvane {

// A file manager of the test's own, answering on the private bus.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // These keep the arguments of the latest call only; calls tells whether there was more than
    // one.
    QStringList uris;
    QString startupId;
    int calls = 0;

public slots:
    // Exported as a D-Bus method under the slot's own name, in the interface named by the class
    // info, so renaming the slot would hide it from the backend.
    void ShowItems(const QStringList& shownUris, const QString& shownStartupId) {
        ++calls;
        uris = shownUris;
        startupId = shownStartupId;
    }
};

namespace {

using testing::PrivateBus;

// The backend with its folder opener recorded instead of run.
struct Recorded {
    // The opener captures this, so a Recorded must stay where it was constructed. What it returns,
    // opens, plays a desktop that manages or fails to open the folder.
    explicit Recorded(QDBusConnection bus, bool opens = true)
        : backend(std::move(bus), [this, opens](const QUrl& url) {
              opened.append(url.toLocalFile());
              return opens;
          }) {}

    // Reveals and waits (on the event loop, for the bus) until the reveal was
    // handed on; answers whether the file manager took it.
    std::optional<bool> reveal(const QStringList& paths) {
        // The spy exists before the call, so a signal emitted during reveal is caught too; only
        // when there was none yet does the event loop run. Nullopt means nothing came within 20
        // seconds, which keeps a timeout apart from a false answer.
        QSignalSpy handled(&backend, &DesktopFileActionsBackend::revealHandled);
        QList<QUrl> items;
        for (const QString& path : paths) items.append(QUrl::fromLocalFile(path));
        backend.reveal(items);
        if (handled.isEmpty() && !handled.wait(20000)) return std::nullopt;
        return handled.first().first().toBool();
    }

    // Declared before backend, whose opener appends to it, so it is constructed first and
    // destroyed last.
    QStringList opened;
    DesktopFileActionsBackend backend;
};

TEST(DesktopRevealTest, TheFileManagerOnTheBusShowsTheItems) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    QDBusConnection service = bus.connect("file-manager");
    // Lives on the test's thread, so the event loop that runs while reveal waits is also what
    // delivers the call to it.
    FakeFileManager fileManager;
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    Recorded recorded(bus.connect("client"));
    EXPECT_EQ(recorded.reveal({"/tmp/a b.txt", "/var/log"}), std::optional<bool>(true));
    EXPECT_EQ(fileManager.calls, 1);
    // Paths arrive as encoded file URLs: the space in "/tmp/a b.txt" becomes %20.
    EXPECT_EQ(fileManager.uris, (QStringList{"file:///tmp/a%20b.txt", "file:///var/log"}));
    EXPECT_EQ(fileManager.startupId, "");
    EXPECT_TRUE(recorded.opened.isEmpty());
}

TEST(DesktopRevealTest, WithoutAFileManagerTheItemsFoldersOpenOnceEachInOrder) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    Recorded recorded(bus.connect("client"));
    // Three items give two folders: /srv/b comes first because of "one", /srv/a follows, and
    // "three" adds nothing as /srv/b is already there. Sorted output would put /srv/a first.
    EXPECT_EQ(recorded.reveal({"/srv/b/one", "/srv/a/two", "/srv/b/three"}), std::optional<bool>(false));
    EXPECT_EQ(recorded.opened, (QStringList{"/srv/b", "/srv/a"}));
}

TEST(DesktopRevealTest, WithoutABusTheItemsFoldersOpen) {
    // A connection made from an unknown name is simply not connected, so no daemon is needed here.
    Recorded recorded(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(recorded.reveal({"/srv/b/one"}), std::optional<bool>(false));
    EXPECT_EQ(recorded.opened, QStringList{"/srv/b"});
}

TEST(DesktopFileActionsBackendTest, OpensFoldersAndCopiesText) {
    Recorded willOpen(QDBusConnection(QStringLiteral("never-connected")), true);
    EXPECT_TRUE(QCoro::waitFor(willOpen.backend.openFolderInFinder(QUrl::fromLocalFile("/home/ada/Trash"))));
    EXPECT_EQ(willOpen.opened, QStringList{"/home/ada/Trash"});
    Recorded wontOpen(QDBusConnection(QStringLiteral("never-connected")), false);
    EXPECT_FALSE(QCoro::waitFor(wontOpen.backend.openFolderInFinder(QUrl::fromLocalFile("/x"))));

    EXPECT_TRUE(willOpen.backend.copy("/home/ada/Documents/ü.txt"));
    EXPECT_EQ(QApplication::clipboard()->text(), "/home/ada/Documents/ü.txt");
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Previews through the backend and waits, on the event loop, until the
    // item is shown in full.
    bool preview(const QString& name) {
        if (!recorded.backend.preview(QUrl::fromLocalFile(path(name)))) return false;
        PreviewWindow* window = recorded.backend.previewWindow();
        // An item may already be shown when the backend's preview returns. Waiting for
        // contentShown would then run into the timeout, so the kind is checked first.
        if (window->kind() != PreviewWindow::Kind::loading) return true;
        QSignalSpy shown(window, &PreviewWindow::contentShown);
        return shown.wait(20000);
    }

    // Declared before recorded, so the backend is destroyed before the folder is removed from
    // disk.
    QTemporaryDir folder;
    Recorded recorded{QDBusConnection(QStringLiteral("never-connected"))};
};

TEST_F(PreviewTest, ShowsImagesTextOrTheFacts) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path("picture.png")));
    write("notes.txt", "first line\nzweite Zeile ü\n");
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    write("data.bin", QByteArray("\x00\x01\x02binary", 9));
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder"));

    auto& backend = recorded.backend;
    ASSERT_TRUE(preview("picture.png"));
    PreviewWindow* window = backend.previewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), "fileActions.previewPanel");
    EXPECT_EQ(window->kind(), PreviewWindow::Kind::image);
    EXPECT_EQ(window->imageSize(), QSize(40, 30));
    EXPECT_EQ(window->windowTitle(), "picture.png");

    ASSERT_TRUE(preview("notes.txt"));
    EXPECT_EQ(backend.previewWindow(), window) << "one window is reused";
    EXPECT_EQ(window->kind(), PreviewWindow::Kind::text);
    EXPECT_EQ(window->shownText(), "first line\nzweite Zeile ü\n");

    ASSERT_TRUE(preview("data.bin"));
    EXPECT_EQ(window->kind(), PreviewWindow::Kind::facts);
    EXPECT_TRUE(window->shownText().contains("Name: data.bin"));
    EXPECT_TRUE(window->shownText().contains("Kind: File"));
    EXPECT_TRUE(window->shownText().contains("Size: "));

    ASSERT_TRUE(preview("folder"));
    EXPECT_EQ(window->kind(), PreviewWindow::Kind::facts);
    EXPECT_TRUE(window->shownText().contains("Kind: Folder"));
}

TEST_F(PreviewTest, RefusesWhatIsGoneALinkOrNoFile) {
    // The link's target is an ordinary text file, so a refusal of link.txt can only be due to the
    // link itself.
    write("target.txt", "text");
    ASSERT_TRUE(QFile::link(path("target.txt"), path("link.txt")));
    // Nobody writes to this pipe, and an ordinary blocking open for reading would wait for a
    // writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);

    auto& backend = recorded.backend;
    EXPECT_FALSE(backend.preview(QUrl::fromLocalFile(path("gone.txt"))));
    EXPECT_FALSE(backend.preview(QUrl::fromLocalFile(path("link.txt"))));
    EXPECT_FALSE(backend.preview(QUrl::fromLocalFile(path("pipe")))) << "and does not hang on it";
}

TEST_F(PreviewTest, ShowsOnlyTheStartOfALongText) {
    // Whole lines of 80 bytes are added until the size is between maxTextBytes - 80 and
    // maxTextBytes - 1. The filler after the loop, 0 to 79 bytes long, then brings it to exactly
    // maxTextBytes - 1, leaving room for just one of the two bytes of "ü".
    QByteArray text;
    while (text.size() < PreviewWindow::maxTextBytes - 80) text += QByteArray(79, 'a') + '\n';
    text += QByteArray(PreviewWindow::maxTextBytes - 1 - text.size(), 'a');
    text += "\xC3\xBC";  // "ü" cut in half at the limit
    text += QByteArray(1000, 'b');
    write("long.txt", text);
    ASSERT_TRUE(preview("long.txt"));
    PreviewWindow* window = recorded.backend.previewWindow();
    EXPECT_EQ(window->kind(), PreviewWindow::Kind::text);
    // Everything before the cut is ASCII, one character per byte, so this size means that the half
    // "ü" was left out and not shown as a replacement character.
    EXPECT_EQ(window->shownText().size(), PreviewWindow::maxTextBytes - 1);
}

// A read the test holds until it lets it go, and that tells whether it ran on
// the window's thread (where holding it would freeze the window, so it is
// not held there).
struct HeldReads {
    HeldReads() = default;
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;
    // Lets every read go, even after a failed assertion, before the reads
    // lose their semaphores.
    ~HeldReads() {
        // The tests start at most two reads on one HeldReads, so 16 is more than enough, and
        // surplus permits do no harm.
        letGo.release(16);
        QThreadPool::globalInstance()->waitForDone();
    }

    // The returned function captures this, so the HeldReads has to outlive the reads made through
    // it. Tests declare it before the window for that reason.
    PreviewWindow::ContentReader reader() {
        return [this](int fd, qint64 limit) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                onWindowThread = true;
            } else {
                // Released before blocking, so a test that acquires begun knows that a read has
                // started and cannot get past letGo.
                begun.release();
                letGo.acquire();
            }
            QFile file;
            // The descriptor stays the caller's: DontCloseHandle keeps this QFile from closing it
            // on the way out. A failed open yields empty content.
            if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return QByteArray();
            return file.read(limit);
        };
    }

    std::atomic<bool> onWindowThread = false;
    std::counting_semaphore<> begun{0};
    std::counting_semaphore<> letGo{0};
};

// Delivers what the reading tasks posted once they are all done.
void settleReads() {
    // The order matters: a task may post its result up to its very end, so events are sent only
    // after all tasks are done. Held reads must be let go first, or this wait never returns.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

TEST_F(PreviewTest, ALargeFileIsReadOffTheWindowsThreadWhileTheWindowShowsItLoads) {
    QByteArray text;
    text.reserve(PreviewWindow::maxImageBytes);
    while (text.size() < PreviewWindow::maxImageBytes) text += QByteArray(99, 'a') + '\n';
    // The lines of 100 bytes may overshoot, so the file is cut to exactly maxImageBytes.
    text.truncate(PreviewWindow::maxImageBytes);
    write("large.txt", text);

    HeldReads reads;
    PreviewWindow window(nullptr, reads.reader());
    QSignalSpy shown(&window, &PreviewWindow::contentShown);
    ASSERT_TRUE(window.showItem(path("large.txt")));
    // Has to stop the test before begun.acquire: a read on the window's thread never releases
    // begun, and the acquire would block for ever.
    ASSERT_FALSE(reads.onWindowThread) << "the file was read on the window's thread";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "large.txt");
    EXPECT_EQ(window.kind(), PreviewWindow::Kind::loading);
    EXPECT_EQ(window.shownText(), "Loading\u2026");

    reads.begun.acquire();
    bool turned = false;
    // A queued call runs only from the event loop, so turned proves that the loop is free while
    // the read is held.
    QMetaObject::invokeMethod(
        &window, [&turned] { turned = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(turned) << "the event loop turns while the read is held";
    EXPECT_EQ(window.kind(), PreviewWindow::Kind::loading);
    EXPECT_TRUE(shown.isEmpty());

    reads.letGo.release();
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(window.kind(), PreviewWindow::Kind::text);
    // The whole file was offered, yet only its first maxTextBytes may appear. The text is ASCII,
    // so bytes and characters match.
    EXPECT_EQ(window.shownText(), QString::fromLatin1(text.left(PreviewWindow::maxTextBytes)));
}

TEST_F(PreviewTest, WhatArrivesForAnEarlierItemIsDropped) {
    write("first.txt", "first");
    write("second.txt", "second");
    HeldReads reads;
    PreviewWindow window(nullptr, reads.reader());
    QSignalSpy shown(&window, &PreviewWindow::contentShown);
    ASSERT_TRUE(window.showItem(path("first.txt")));
    ASSERT_FALSE(reads.onWindowThread) << "the file was read on the window's thread";
    reads.begun.acquire();
    ASSERT_TRUE(window.showItem(path("second.txt")));
    EXPECT_EQ(window.windowTitle(), "second.txt");
    // One permit for each file. The two reads may finish in either order, and the result must be
    // the same.
    reads.letGo.release(2);
    ASSERT_TRUE(shown.wait(20000));
    // The first file's read may still be under way when the second is shown; settling lets its
    // late result arrive before the signals are counted.
    settleReads();
    EXPECT_EQ(shown.size(), 1) << "the first file's text was shown on its way";
    EXPECT_EQ(window.kind(), PreviewWindow::Kind::text);
    EXPECT_EQ(window.shownText(), "second");
}

TEST_F(PreviewTest, WhatArrivesAfterTheWindowClosedIsDropped) {
    write("notes.txt", "notes");
    for (const bool deleteOnClose : {true, false}) {
        SCOPED_TRACE(deleteOnClose ? "deleted on close" : "kept when closed");
        HeldReads reads;
        QPointer<PreviewWindow> window = new PreviewWindow(nullptr, reads.reader());
        // In one round the result finds its window destroyed, in the other it finds it closed but
        // alive.
        window->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
        QSignalSpy shown(window.data(), &PreviewWindow::contentShown);
        ASSERT_TRUE(window->showItem(path("notes.txt")));
        ASSERT_FALSE(reads.onWindowThread) << "the file was read on the window's thread";
        reads.begun.acquire();
        window->close();
        // Closing with WA_DeleteOnClose only posts the deletion; naming the event type delivers it
        // now, while the read is still held.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.isNull(), deleteOnClose);
        reads.letGo.release();
        settleReads();
        EXPECT_TRUE(shown.isEmpty());
        if (!window.isNull()) {
            // Still loading, because the text that came after the close was not taken in.
            EXPECT_EQ(window->kind(), PreviewWindow::Kind::loading);
            // The window has no parent, so the test deletes it, while the HeldReads its reader
            // points to still exists.
            delete window.data();
        }
    }
}

}  // namespace
}  // namespace morvane

#include "DesktopFileActionsBackendTest.moc"
