// Monospaced text draws in the face the text setup installs, whatever the
// machine's font configuration makes of the "monospace" alias. Here that
// alias names a proportional face: fontconfig reads its configuration once
// per process, so this binary writes a configuration of its own (the
// system's, plus the alias) and points fontconfig at it before the
// application, and with it the font database, exists.
#include <cmath>

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/grab.h"

namespace mvdesign {
namespace {

const QString proportionalFace = QStringLiteral("DejaVu Serif");

// The system configuration, with "monospace" naming `proportionalFace`
// before anything the system's own rules put there.
QByteArray fontConfiguration() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n"
        "  <match target=\"pattern\">\n"
        "    <test qual=\"any\" name=\"family\"><string>monospace</string></test>\n"
        "    <edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>DejaVu "
        "Serif</string></edit>\n"
        "  </match>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        "</fontconfig>\n");
}

TEST(MonospaceAlias, NamesAProportionalFaceOnThisMachine) {
    // What the system's fixed font gives here: the alias's face, which is
    // not monospaced. The pinned face must not depend on it.
    const QFontInfo fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    EXPECT_EQ(fixed.family().toStdString(), proportionalFace.toStdString());
    EXPECT_FALSE(fixed.fixedPitch());
}

TEST(MonospaceAlias, MonospacedTextStillDrawsInDejaVuSansMono) {
    for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
        const QFont font = MVFont::monospaced(11, weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family().toStdString(), "DejaVu Sans Mono");
        EXPECT_STREQ(MVFont::monospacedFamily, "DejaVu Sans Mono");
        EXPECT_TRUE(info.fixedPitch());
        EXPECT_EQ(info.pixelSize(), 11);
        // Every glyph takes the same advance.
        const QFontMetricsF metrics(font);
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiiiiii")),
                  metrics.horizontalAdvance(QStringLiteral("MMMMMMMM")));
    }
    // Line heights of monospaced text are measured in the same face.
    QFont pinned(QStringLiteral("DejaVu Sans Mono"));
    pinned.setPixelSize(11);
    EXPECT_EQ(MVLineHeight::natural(11, QFont::Normal, true), std::ceil(QFontMetricsF(pinned).height()));
}

TEST(MonospaceAlias, AMonospacedTextViewDrawsInThePinnedFace) {
    QWidget window;
    setTheme(&window, MVTheme::light);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(12, 12, 12, 12);
    auto* narrow = new MVText(QStringLiteral("iiiiiiiiiiiiiiii"), &window);
    auto* wide = new MVText(QStringLiteral("MMMMMMMMMMMMMMMM"), &window);
    for (MVText* text : {narrow, wide}) {
        text->setFont(MVFont::monospaced(11, QFont::Normal));
        text->setColor(MVColorToken::text);
        column->addWidget(text);
    }
    window.resize(240, 70);
    window.show();
    testing::grab(window, QStringLiteral("monospace-alias-pinned-face"));
    EXPECT_EQ(QFontInfo(narrow->font()).family().toStdString(), "DejaVu Sans Mono");
    // Sixteen narrow and sixteen wide glyphs take the same width.
    EXPECT_EQ(narrow->sizeHint().width(), wide->sizeHint().width());
}

}  // namespace
}  // namespace mvdesign

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) return 2;
    QFile configuration(folder.filePath(QStringLiteral("fonts.conf")));
    if (!configuration.open(QIODevice::WriteOnly) || configuration.write(mvdesign::fontConfiguration()) < 0)
        return 2;
    configuration.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(configuration.fileName()));
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    return RUN_ALL_TESTS();
}
