// A damaged palette must not give an invisible window: the tokens draw
// their compiled-in values, the error is said once in the log, and
// `resolved()` still answers nothing. The module palette loads once per
// process, so this binary replaces its bytes before anything draws.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/gallery/GalleryTables.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

QStringList paletteMessages;

void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QLatin1String(context.category) == QLatin1String("mvdesign.palette")) paletteMessages.append(message);
}

// The shipped file with one byte changed: still JSON, no longer the file
// whose digest is compiled in.
QByteArray damagedPalette() {
    QFile shipped(QStringLiteral(":/MorvaneKit_MVDesignSystem.bundle/Palette.json"));
    if (!shipped.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = shipped.readAll();
    bytes.replace("\"text\"", "\"TEXT\"");
    return bytes;
}

class DamagedPaletteEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qInstallMessageHandler(recordMessage);
        const QByteArray bytes = damagedPalette();
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_TRUE(MVModulePalette::replaceResourceForTesting(bytes));
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new DamagedPaletteEnvironment);

TEST(DamagedPalette, IsRefusedAndResolvesNothingWhileTheCompiledInValuesRemain) {
    EXPECT_EQ(MVModulePalette::value(), nullptr);
    EXPECT_EQ(MVModulePalette::error(), MVPaletteError::digestMismatch);
    EXPECT_EQ(resolved(MVColorToken::text, MVTheme::light), std::nullopt);
    EXPECT_EQ(spec(MVColorToken::text, MVTheme::light), (MVRGBA{29, 29, 31, 1}));
    EXPECT_EQ(lightSpec(MVColorToken::text), "#1D1D1F");
}

TEST(DamagedPalette, TokensDrawTheirCompiledInValuesInsteadOfTheClearColour) {
    for (MVColorToken token : allColorTokens) {
        for (MVTheme theme : allThemes) {
            EXPECT_EQ(color(token).value(theme), spec(token, theme)) << rawValue(token);
        }
    }
    EXPECT_EQ(MVColor::text().resolve(MVTheme::dark), QColor(0xF2, 0xF2, 0xF5));
}

TEST(DamagedPalette, ALabelStillDrawsInTheTextColour) {
    for (MVTheme theme : allThemes) {
        testing::Surface host(theme);
        auto* layout = new QVBoxLayout(&host);
        auto* label = new MVText(QStringLiteral("█████"), &host);
        label->mvCSSText(MVTextStyle::title1);
        layout->addWidget(label);

        const QImage image = testing::grab(host, QStringLiteral("damaged-palette-label-") +
                                                      QString::fromLatin1(rawValue(theme).data()));
        const QColor expected = theme == MVTheme::dark ? QColor(0xF2, 0xF2, 0xF5) : QColor(0x1D, 0x1D, 0x1F);
        int solid = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) solid += testing::near(image.pixelColor(x, y), expected, 2) ? 1 : 0;
        }
        EXPECT_GT(solid, 100) << rawValue(theme);
    }
}

// The gallery's swatches show what the palette gives: nothing, when it
// failed. The texts beside them are compiled in and stay.
TEST(DamagedPalette, LeavesTheGallerysSwatchesClearBesideTheirTexts) {
    testing::Surface host(MVTheme::light);
    auto* layout = new QVBoxLayout(&host);
    auto* table = new MVTokenTable(&host);
    layout->addWidget(table);
    host.resize(1100, host.sizeHint().height());
    const QImage image = testing::grab(host, QStringLiteral("damaged-palette-gallery-tokens"));

    QWidget* row = table->row(MVColorToken::accent);
    QStringList texts;
    for (const MVText* text : row->findChildren<MVText*>()) texts.append(text->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("--cs-accent"), QStringLiteral("#0A66D8"),
                                  QStringLiteral("#1273EA"),
                                  QStringLiteral("Primary button, checked checkbox, progress")}));
    const QList<MVTokenSwatch*> swatches = row->findChildren<MVTokenSwatch*>();
    ASSERT_EQ(swatches.size(), 2);
    // Only each theme's surface shows through: white, and the dark surface.
    const std::vector<QColor> surfaces = {QColor(0xFF, 0xFF, 0xFF), QColor(0x1E, 0x1E, 0x20)};
    for (qsizetype index = 0; index < swatches.size(); ++index) {
        const QPoint centre = swatches[index]->mapTo(&host, swatches[index]->rect().center());
        EXPECT_TRUE(testing::near(image.pixelColor(centre), surfaces[std::size_t(index)], 2))
            << index << ' ' << image.pixelColor(centre).name().toStdString();
    }
}

TEST(DamagedPalette, IsReportedOnceThroughTheLog) {
    for (int round = 0; round < 3; ++round) {
        (void)MVModulePalette::value();
        (void)color(MVColorToken::accent);
    }
    ASSERT_EQ(paletteMessages.size(), 1);
    EXPECT_TRUE(paletteMessages.front().contains(QStringLiteral("digest-mismatch")));
}

}  // namespace
}  // namespace mvdesign
