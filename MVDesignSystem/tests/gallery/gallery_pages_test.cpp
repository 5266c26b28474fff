// The gallery's pages: their identifiers, canvases, themes and backgrounds;
// each page drawn at exactly its canvas size on its background; the
// component sheets forcing their own theme; the scroll following the theme
// around it; and the host program rendering every page twice to the same
// files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/gallery/DesignSystemGallery.h"
#include "MVDesignSystem/gallery/MVComponentSheet.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/accessibility.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

using testing::near;

const QColor surface2Light(0xF7, 0xF7, 0xF8);
const QColor surfaceDark(0x1E, 0x1E, 0x20);
const QColor surfaceLight(0xFF, 0xFF, 0xFF);

QString partName(DesignSystemGalleryPart part) {
    const std::string_view id = mvdesign::id(part);
    return QString::fromLatin1(id.data(), qsizetype(id.size()));
}

struct PartFacts {
    DesignSystemGalleryPart part;
    const char* id;
    QSize size;
    MVTheme theme;
    MVColorToken background;
};

const std::vector<PartFacts> expectedParts = {
    {DesignSystemGalleryPart::header, "00-header", {1400, 177}, MVTheme::light, MVColorToken::surface2},
    {DesignSystemGalleryPart::colors, "01-colors", {1500, 2588}, MVTheme::light, MVColorToken::surface2},
    {DesignSystemGalleryPart::type, "02-type", {1340, 439}, MVTheme::light, MVColorToken::surface2},
    {DesignSystemGalleryPart::spacingRadiusSizes,
     "03-spacing-radius-sizes",
     {1500, 432},
     MVTheme::light,
     MVColorToken::surface2},
    {DesignSystemGalleryPart::components,
     "04-components",
     {1500, 2006},
     MVTheme::light,
     MVColorToken::surface2},
    {DesignSystemGalleryPart::componentsLight,
     "04a-components-light",
     {730, 1939},
     MVTheme::light,
     MVColorToken::surface2},
    {DesignSystemGalleryPart::componentsDark,
     "04b-components-dark",
     {730, 1939},
     MVTheme::dark,
     MVColorToken::surface},
    {DesignSystemGalleryPart::navmap, "05-navmap", {1400, 927}, MVTheme::light, MVColorToken::surface2},
};

TEST(GalleryParts, ListTheEightPagesInOrderWithTheirCanvasThemeAndBackground) {
    ASSERT_EQ(allDesignSystemGalleryParts.size(), expectedParts.size());
    for (std::size_t index = 0; index < expectedParts.size(); ++index) {
        const PartFacts& expected = expectedParts[index];
        const DesignSystemGalleryPart part = allDesignSystemGalleryParts[index];
        EXPECT_EQ(part, expected.part) << expected.id;
        EXPECT_EQ(rawValue(part), expected.id);
        EXPECT_EQ(id(part), rawValue(part));
        EXPECT_EQ(size(part), expected.size) << expected.id;
        EXPECT_EQ(theme(part), expected.theme) << expected.id;
        EXPECT_EQ(background(part), expected.background) << expected.id;
        EXPECT_EQ(designSystemGalleryPartFromRawValue(expected.id), part);
    }
}

TEST(GalleryParts, AreCreatedOnlyFromAnIdentifierExactly) {
    EXPECT_EQ(designSystemGalleryPartFromRawValue("05-navmap"), DesignSystemGalleryPart::navmap);
    for (const char* odd : {"05-NAVMAP", "05-navmap ", " 05-navmap", "06", "05", "navmap", ""}) {
        EXPECT_EQ(designSystemGalleryPartFromRawValue(odd), std::nullopt) << '"' << odd << '"';
    }
}

// A point of the canvas where no content lies. The bottom-right corner lies
// below and beside the content of most pages; the component sheets run
// past the canvas's bottom, so there it is the gap between the two sheets,
// or the corner outside a single sheet's rounded top-left corner.
QPoint freeSpot(DesignSystemGalleryPart part, QSize canvas) {
    switch (part) {
        case DesignSystemGalleryPart::components: return {canvas.width() / 2, canvas.height() - 2};
        case DesignSystemGalleryPart::componentsLight:
        case DesignSystemGalleryPart::componentsDark: return {1, 1};
        default: return {canvas.width() - 2, canvas.height() - 2};
    }
}

TEST(GalleryPages, MeasureExactlyTheirCanvasAndShowTheirBackgroundWhereNoContentLies) {
    for (const PartFacts& expected : expectedParts) {
        const std::unique_ptr<QWidget> page = view(expected.part);
        EXPECT_EQ(page->size(), expected.size) << expected.id;
        const QImage image = testing::grab(*page, QStringLiteral("gallery-") + partName(expected.part));
        EXPECT_EQ(image.size(), expected.size) << expected.id;
        const QColor background = expected.theme == MVTheme::dark ? surfaceDark : surface2Light;
        const QPoint spot = freeSpot(expected.part, expected.size);
        EXPECT_TRUE(near(image.pixelColor(spot), background, 2))
            << expected.id << ' ' << image.pixelColor(spot).name().toStdString();
    }
}

TEST(GalleryPages, AreAlsoGrabbedUnderIncreasedContrast) {
    for (DesignSystemGalleryPart part :
         {DesignSystemGalleryPart::components, DesignSystemGalleryPart::componentsLight,
          DesignSystemGalleryPart::componentsDark}) {
        const std::unique_ptr<QWidget> page = view(part);
        setAccessibilityOverride(page.get(), testing::contrast);
        const QImage image =
            testing::grab(*page, QStringLiteral("gallery-") + partName(part) + QStringLiteral("-contrast"));
        EXPECT_EQ(image.size(), size(part));
        // Every sheet's hairline edge turns solid `text3` of its theme.
        for (MVComponentSheet* sheet : page->findChildren<MVComponentSheet*>()) {
            const QPoint edge = sheet->mapTo(page.get(), QPoint(0, 200));
            const QColor text3 =
                sheet->theme() == MVTheme::dark ? QColor(0xA3, 0xA3, 0xAA) : QColor(0x6B, 0x6B, 0x71);
            EXPECT_TRUE(near(image.pixelColor(edge), text3, 2))
                << partName(part).toStdString() << ' ' << image.pixelColor(edge).name().toStdString();
        }
    }
}

// The texts of a page as its reader meets them.
QStringList texts(const QWidget& root) {
    QStringList shown;
    for (const MVText* text : root.findChildren<MVText*>()) shown.append(text->paragraph());
    return shown;
}

// The component sheets' stand-ins, in order.
std::vector<QWidget*> sheets(const QWidget& root) {
    std::vector<QWidget*> found;
    for (QWidget* sheet : root.findChildren<MVComponentSheet*>()) found.push_back(sheet);
    return found;
}

TEST(GalleryPages, TheComponentPagesForceEachSheetsThemeOnItsHolder) {
    const std::unique_ptr<QWidget> both = view(DesignSystemGalleryPart::components);
    EXPECT_EQ(mvdesign::theme(both.get()), MVTheme::light);
    const std::vector<QWidget*> pair = sheets(*both);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(mvdesign::theme(pair[0]), MVTheme::light);
    EXPECT_EQ(mvdesign::theme(pair[1]), MVTheme::dark);
    EXPECT_TRUE(texts(*pair[0]).contains(QStringLiteral("LIGHT")));
    EXPECT_TRUE(texts(*pair[1]).contains(QStringLiteral("DARK")));

    const QImage image = testing::grab(*both, QStringLiteral("gallery-components-pair"));
    // Inside each sheet, beside its heading: the light surface, then the dark.
    for (std::size_t index = 0; index < 2; ++index) {
        const QRect sheet(pair[index]->mapTo(both.get(), QPoint(0, 0)), pair[index]->size());
        const QPoint inside(sheet.right() - 20, sheet.top() + 16);
        EXPECT_TRUE(near(image.pixelColor(inside), index == 0 ? surfaceLight : surfaceDark, 2)) << index;
        // The two share the row and sit at its top.
        EXPECT_GT(sheet.width(), 600);
        EXPECT_EQ(sheet.top(), pair[0]->mapTo(both.get(), QPoint(0, 0)).y());
    }

    const std::unique_ptr<QWidget> dark = view(DesignSystemGalleryPart::componentsDark);
    const std::unique_ptr<QWidget> light = view(DesignSystemGalleryPart::componentsLight);
    ASSERT_EQ(sheets(*dark).size(), 1u);
    ASSERT_EQ(sheets(*light).size(), 1u);
    EXPECT_EQ(mvdesign::theme(sheets(*dark)[0]), MVTheme::dark);
    EXPECT_EQ(mvdesign::theme(sheets(*light)[0]), MVTheme::light);
    // The two sheets differ only in their heading.
    QStringList darkTexts = texts(*dark);
    QStringList lightTexts = texts(*light);
    ASSERT_FALSE(darkTexts.isEmpty());
    ASSERT_FALSE(lightTexts.isEmpty());
    EXPECT_EQ(darkTexts.takeFirst(), QStringLiteral("DARK"));
    EXPECT_EQ(lightTexts.takeFirst(), QStringLiteral("LIGHT"));
    EXPECT_EQ(darkTexts, lightTexts);
    EXPECT_FALSE(darkTexts.contains(QStringLiteral("LIGHT")) || darkTexts.contains(QStringLiteral("DARK")));
    // Laid out alike: drawing lays every part out.
    testing::grab(*dark, QStringLiteral("gallery-04b-components-dark"));
    testing::grab(*light, QStringLiteral("gallery-04a-components-light"));
    std::vector<QRect> darkPlaces;
    std::vector<QRect> lightPlaces;
    for (QWidget* each : sheets(*dark)[0]->findChildren<QWidget*>()) darkPlaces.push_back(each->geometry());
    for (QWidget* each : sheets(*light)[0]->findChildren<QWidget*>()) lightPlaces.push_back(each->geometry());
    EXPECT_EQ(darkPlaces, lightPlaces);
}

// The component pages show every button title whole, each button inside
// its sheet: the "Delete Permanently" column included.
TEST(GalleryPages, TheComponentPagesShowEveryButtonTitleWhole) {
    for (DesignSystemGalleryPart part :
         {DesignSystemGalleryPart::components, DesignSystemGalleryPart::componentsLight,
          DesignSystemGalleryPart::componentsDark}) {
        const std::unique_ptr<QWidget> page = view(part);
        testing::grab(*page, QStringLiteral("gallery-buttons-") + partName(part));
        std::size_t destructive = 0;
        for (QWidget* sheet : sheets(*page)) {
            for (const MVButton* button : sheet->findChildren<MVButton*>()) {
                if (button->accessibleName().isEmpty()) continue;
                EXPECT_EQ(button->text(), button->accessibleName()) << partName(part).toStdString();
                const QRect inSheet(button->mapTo(sheet, QPoint(0, 0)), button->size());
                EXPECT_TRUE(sheet->rect().contains(inSheet)) << button->accessibleName().toStdString();
                if (button->accessibleName() == QStringLiteral("Delete Permanently")) ++destructive;
            }
        }
        EXPECT_EQ(destructive, sheets(*page).size() * 4) << partName(part).toStdString();
    }
}

TEST(GalleryPages, SetNoIdentifiersOnTheirSpecimens) {
    for (DesignSystemGalleryPart part : allDesignSystemGalleryParts) {
        const std::unique_ptr<QWidget> page = view(part);
        EXPECT_TRUE(page->objectName().isEmpty());
        // The overlay that draws focus rings is the design system's own
        // part of a window, found by its name; the specimens carry none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QWidget* widget : page->findChildren<QWidget*>()) {
            if (widget == mvDecorationOverlay(page.get())) continue;
            EXPECT_TRUE(widget->objectName().isEmpty())
                << partName(part).toStdString() << ' ' << widget->objectName().toStdString();
        }
    }
}

QAccessible::Role role(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element == nullptr ? QAccessible::NoRole : element->role();
}

TEST(GalleryScroll, ShowsTheSixSectionsUnderHeadingsAndFollowsTheThemeAroundIt) {
    for (MVTheme theme : allThemes) {
        testing::Surface host(theme);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* gallery = new DesignSystemGallery(&host);
        layout->addWidget(gallery);
        host.resize(1440, 700);

        QStringList titles;
        for (GallerySection* section : gallery->content()->findChildren<GallerySection*>()) {
            titles.append(static_cast<MVText*>(section->titleText())->text());
            EXPECT_EQ(role(section->titleText()), QAccessible::Heading);
        }
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Color tokens"), QStringLiteral("Type"),
                                       QStringLiteral("Spacing · 8 px grid"), QStringLiteral("Radius"),
                                       QStringLiteral("Sizes"), QStringLiteral("Components and states")}));
        EXPECT_EQ(gallery->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The scroll sets no theme of its own; only the sheet holders do.
        EXPECT_EQ(mvdesign::theme(gallery->content()), theme);
        const std::vector<QWidget*> pair = sheets(*gallery->content());
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_EQ(mvdesign::theme(pair[0]), MVTheme::light);
        EXPECT_EQ(mvdesign::theme(pair[1]), MVTheme::dark);

        const QImage image = testing::grab(
            host, QStringLiteral("gallery-scroll-") + QString::fromLatin1(rawValue(theme).data()));
        const QColor expected = theme == MVTheme::dark ? surfaceDark : surfaceLight;
        // Beside the first section's title, inside the content's padding.
        EXPECT_TRUE(near(image.pixelColor(8, 8), expected, 2)) << rawValue(theme);
        EXPECT_TRUE(near(image.pixelColor(1300, 12), expected, 2)) << rawValue(theme);
    }
}

// At the program's window size the pair of sheets shares the row: no
// sideways scrolling, both sheets whole and equally wide, and every button
// title whole inside its cell (the matrix takes more bands instead).
TEST(GalleryScroll, AtTheWindowSizeThePairSharesTheRowWithoutScrollingSideways) {
    testing::Surface host(MVTheme::light);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* gallery = new DesignSystemGallery(&host);
    layout->addWidget(gallery);
    host.resize(MVSize::window.toSize());
    host.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(host.size(), QSize(1440, 960));

    EXPECT_EQ(gallery->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(gallery->horizontalScrollBar()->isVisible());
    const std::vector<QWidget*> pair = sheets(*gallery->content());
    ASSERT_EQ(pair.size(), 2u);
    const QWidget* viewport = gallery->viewport();
    const QRect light(pair[0]->mapTo(viewport, QPoint(0, 0)), pair[0]->size());
    const QRect dark(pair[1]->mapTo(viewport, QPoint(0, 0)), pair[1]->size());
    EXPECT_EQ(light.left(), DesignSystemGalleryContent::padding);
    EXPECT_EQ(dark.left() - light.right() - 1, 24);
    EXPECT_LE(dark.right() + 1, viewport->width() - DesignSystemGalleryContent::padding);
    EXPECT_LE(std::abs(light.width() - dark.width()), 1);

    for (QWidget* sheet : pair) {
        for (const MVButton* button : sheet->findChildren<MVButton*>()) {
            const QString title = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
            EXPECT_EQ(button->text(), title);
            // The button lies inside its cell and its sheet.
            const QRect inSheet(button->mapTo(sheet, QPoint(0, 0)), button->size());
            EXPECT_TRUE(sheet->rect().contains(inSheet)) << title.toStdString();
            if (button->parentWidget() != nullptr && button->parentWidget()->layout() == nullptr) {
                EXPECT_LE(button->geometry().right(), button->parentWidget()->rect().right());
            }
            const QFontMetricsF metrics(MVFont::system(button->buttonStyle().fontSize(),
                                                       button->buttonStyle().fontWeight()));
            EXPECT_LE(metrics.horizontalAdvance(button->text()),
                      button->width() - 2 * button->buttonStyle().padding() + 0.01)
                << title.toStdString();
        }
    }
    testing::grab(host, QStringLiteral("gallery-scroll-1440x960"));
    // Scrolled down to the sheets.
    gallery->verticalScrollBar()->setValue(pair[0]->mapTo(gallery->content(), QPoint(0, 0)).y() - 40);
    QCoreApplication::processEvents();
    testing::grab(host, QStringLiteral("gallery-scroll-1440x960-sheets"));
}

// The bytes of every file of a folder, by name.
std::map<QString, QByteArray> filesOf(const QString& folder) {
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly)) files[name] = file.readAll();
    }
    return files;
}

// Runs the gallery program with `arguments` and answers its exit code;
// nothing when it could not start, was ended by a signal, or still ran after
// `milliseconds` (it is then ended). It is spawned rather than forked: a
// child forked from this test's process, which earlier tests left with
// threads, runs library code before the program starts, and the thread
// sanitizer stops such a child when it starts a thread. Its standard output
// is dropped; its standard error, where a sanitizer reports, is the test's.
std::optional<int> runGallery(const QStringList& arguments, int milliseconds) {
    std::vector<std::string> strings{MVDESIGN_GALLERY_PROGRAM};
    for (const QString& argument : arguments) strings.push_back(QFile::encodeName(argument).toStdString());
    std::vector<char*> argv;
    for (std::string& string : strings) argv.push_back(string.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
    bool finished = true;
    if (ended >= 0) {
        pollfd wait{ended, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&wait, 1, milliseconds)) < 0 && errno == EINTR) {
        }
        finished = ready > 0;
        ::close(ended);
    }
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

bool renderInto(const QString& folder) {
    return runGallery({QStringLiteral("--render"), folder}, 120000) == 0;
}

TEST(GalleryProgram, RendersEveryPageAtItsCanvasSizeTheSameEachTime) {
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(renderInto(first.filePath(QStringLiteral("pages"))));
    ASSERT_TRUE(renderInto(second.filePath(QStringLiteral("pages"))));
    const std::map<QString, QByteArray> once = filesOf(first.filePath(QStringLiteral("pages")));
    const std::map<QString, QByteArray> again = filesOf(second.filePath(QStringLiteral("pages")));

    ASSERT_EQ(once.size(), expectedParts.size());
    for (const PartFacts& expected : expectedParts) {
        const QString name = QString::fromLatin1(expected.id) + QStringLiteral(".png");
        ASSERT_TRUE(once.contains(name)) << expected.id;
        QImage image;
        ASSERT_TRUE(image.loadFromData(once.at(name), "PNG")) << expected.id;
        EXPECT_EQ(image.size(), expected.size) << expected.id;
        const QColor background = expected.theme == MVTheme::dark ? surfaceDark : surface2Light;
        EXPECT_TRUE(near(image.pixelColor(freeSpot(expected.part, expected.size)), background, 2))
            << expected.id;
    }
    EXPECT_TRUE(once == again);
    // The program's pages are the views the tests grab: the light sheet of
    // the single page, drawn at its canvas width.
    QImage single;
    ASSERT_TRUE(single.loadFromData(once.at(QStringLiteral("04a-components-light.png")), "PNG"));
    const QImage grabbed = testing::grab(*view(DesignSystemGalleryPart::componentsLight),
                                         QStringLiteral("gallery-04a-components-light"));
    // Beside the heading, and on the sheet's left hairline.
    for (const QPoint spot : {QPoint(700, 20), QPoint(0, 300)}) {
        EXPECT_TRUE(near(single.pixelColor(spot), grabbed.pixelColor(spot), 2))
            << spot.x() << ',' << spot.y();
    }
}

TEST(GalleryProgram, RefusesArgumentsItDoesNotKnow) {
    for (const QStringList& arguments : {QStringList{QStringLiteral("--render")},
                                         QStringList{QStringLiteral("--paint"), QStringLiteral("x")}}) {
        EXPECT_EQ(runGallery(arguments, 60000), 2) << arguments.join(u' ').toStdString();
    }
}

}  // namespace
}  // namespace mvdesign
