// Shows the design gallery, or draws its pages to PNG files.
//
//     mvdesign_gallery                   the scroll of specimen sections in a window
//     mvdesign_gallery --render <folder> each page at its canvas size to "<id>.png"
//
// Rendering runs offscreen on a fixed animation clock and in DejaVu Sans,
// the face every machine with the text setup has, so two renders of the same
// build give the same files byte for byte.
#include <cstdio>

#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include "MVDesignSystem/controls/MVAnimationDriver.h"
#include "MVDesignSystem/gallery/DesignSystemGallery.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace {

// 2001-01-01 00:00 UTC, the driver's epoch: any fixed instant will do.
constexpr double renderClock = 0;

QImage render(QWidget& page) {
    page.ensurePolished();
    if (QLayout* layout = page.layout()) layout->activate();
    QImage image(page.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    page.render(&painter);
    painter.end();
    return image;
}

int renderPages(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "mvdesign_gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    for (mvdesign::DesignSystemGalleryPart part : mvdesign::allDesignSystemGalleryParts) {
        const std::unique_ptr<QWidget> page = mvdesign::view(part);
        const QImage image = render(*page);
        const std::string_view id = mvdesign::id(part);
        const QString path = QDir(folder).filePath(QString::fromLatin1(id.data(), qsizetype(id.size())) +
                                                   QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "mvdesign_gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

void usage() {
    std::fprintf(stderr, "usage: mvdesign_gallery [--render <folder>]\n");
}

}  // namespace

int main(int argc, char** argv) {
    const bool rendering = argc >= 2 && QByteArray(argv[1]) == "--render";
    if ((argc != 1 && !rendering) || (rendering && argc != 3)) {
        usage();
        return 2;
    }
    // Drawing to files needs no display.
    if (rendering && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    if (rendering) {
        mvdesign::MVAnimationDriver::shared().setClock([] { return renderClock; });
        return renderPages(QString::fromLocal8Bit(argv[2]));
    }

    mvdesign::DesignSystemGallery gallery;
    gallery.setWindowTitle(QStringLiteral("Design gallery"));
    gallery.resize(mvdesign::MVSize::window.toSize());
    gallery.show();
    return application.exec();
}
