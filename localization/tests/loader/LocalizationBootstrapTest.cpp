// The module's entry over the shipped bundle and over bundles the tests
// write: what it answers and which single failure it gives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/CatalogFixtures.h"

namespace mvlocalization {

using namespace Qt::Literals::StringLiterals;

namespace {

using testing::shippedCatalogBytes;

// The tests load a context through `LocalizationBootstrap::load`, from the application's own
// resources or from folders written here, and check its texts or the failure. A context is made
// from a validated catalog and a revision number: `resolve` looks a message up in the catalog's
// values, while `project` renders a text or key given to it. `everyMessage` gathers one message
// for each file kind, location and menu, so that each can be resolved in each language.
std::vector<Message> everyMessage() {
    std::vector<Message> messages;
    for (auto kind : allLargeTextFileKinds) messages.push_back(Message::largeFileKind(kind));
    for (auto location : allLargeTextLocations) messages.push_back(Message::largeLocation(location));
    for (auto menu : allLargeTextMenus) messages.push_back(Message::largeMenu(menu));
    return messages;
}

// For every language the loaded values are compared with what the context itself renders from the
// built-in legacy messages, so no translated text is written out here.
TEST(LocalizationBootstrapTest, EveryLanguageLoadsFromTheApplicationsResources) {
    for (AppTextLanguage language : allAppTextLanguages) {
        const auto context = LocalizationBootstrap::load(ApplicationBundle::main(), language, 42);
        ASSERT_TRUE(context) << rawValue(language);
        EXPECT_EQ(context->language(), language);
        EXPECT_EQ(context->presentationRevision(), 42u);
        EXPECT_EQ(context->catalog().language, language);
        // The catalog's `validated` is an optional and must be filled here, since a context is
        // made only from a validated catalog.
        EXPECT_EQ(context->validated(), *context->catalog().validated);
        // The loop below starts from the legacy keys and would not notice an additional entry in
        // the catalog; the size check does.
        EXPECT_EQ(context->catalog().values.size(), 16u);
        for (const auto& [key, text] : CompiledCatalogDescriptor::legacyMessages()) {
            // `at` throws for a missing key, which also fails the test.
            EXPECT_EQ(context->catalog().values.at(key), context->project(text)) << key.toStdString();
        }
        for (const Message& message : everyMessage()) {
            const auto resolved = context->resolve(message);
            ASSERT_TRUE(resolved) << message.key().toStdString();
            EXPECT_EQ(*resolved,
                      context->project(CompiledCatalogDescriptor::legacyMessages().at(message.key())));
        }
    }
}

// Ties the compiled English catalog to the built-in English list: both must hold the same 16
// pairs.
TEST(LocalizationBootstrapTest, TheEnglishLabelsAreTheBuiltInOnes) {
    const auto context = LocalizationBootstrap::load(ApplicationBundle::main(), AppTextLanguage::en, 0);
    ASSERT_TRUE(context);
    const Message documents = Message::largeLocation(LargeTextLocation::documents);
    EXPECT_EQ(documents.key(), u"large.location.documents"_s);
    EXPECT_EQ(context->resolve(documents), u"Documents"_s);
    EXPECT_EQ(context->catalog().values, EnglishCatalog::values());
    // The argument goes into the text's placeholder: "Zoom" gives "App data Zoom".
    EXPECT_EQ(context->project(k_leftover_item_app_data(u"Zoom"_s)), u"App data Zoom"_s);
    // Zero is an ordinary revision and is handed through like 42 above.
    EXPECT_EQ(context->presentationRevision(), 0u);
}

// An application's resources with a localization bundle holding the shipped
// catalogs of the given languages; `contents` puts them in the bundle's
// "Contents/Resources".
class WrittenBundle {
public:
    // `directory_` is already made when the body runs, so `bundle()` can be used here. The checks
    // are `EXPECT_`, as gtest's fatal assertions cannot be used in a constructor.
    WrittenBundle(std::initializer_list<AppTextLanguage> languages, bool contents = false) {
        const QString resources = bundle() + (contents ? u"/Contents/Resources"_s : QString());
        // `mkpath` makes every missing folder on the way, so the bundle exists even when
        // `languages` is empty.
        EXPECT_TRUE(QDir().mkpath(resources));
        for (AppTextLanguage language : languages) {
            testing::writeCatalog(resources, language, shippedCatalogBytes(language));
        }
    }
    // The application is the folder around the bundle, not the bundle itself.
    ApplicationBundle application() const { return ApplicationBundle(directory_.path()); }
    // The loader looks for the bundle under this name in the application's folder; under another
    // name the tests would get `missingBundle`.
    QString bundle() const { return directory_.path() + u"/MorvaneKit_MVLocalization.bundle"_s; }

private:
    // Deletes the folder with everything in it when the object goes, so a `WrittenBundle` must
    // live as long as anything is loaded from it.
    QTemporaryDir directory_;
};

// The bundle is there and two languages load from it, so German fails with `missingTable` and not
// `missingBundle`.
TEST(LocalizationBootstrapTest, AMissingCatalogRefusesOnlyItsLanguage) {
    const WrittenBundle written({AppTextLanguage::en, AppTextLanguage::fr});
    EXPECT_TRUE(LocalizationBootstrap::load(written.application(), AppTextLanguage::en, 1));
    EXPECT_TRUE(LocalizationBootstrap::load(written.application(), AppTextLanguage::fr, 1));
    EXPECT_EQ(LocalizationBootstrap::load(written.application(), AppTextLanguage::de, 1).error(),
              CatalogFailure::missingTable);
}

TEST(LocalizationBootstrapTest, ABundleKeepsItsCatalogsInContentsResourcesWhenItHasThem) {
    const WrittenBundle written({AppTextLanguage::es}, true);
    const auto context = LocalizationBootstrap::load(written.application(), AppTextLanguage::es, 7);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->language(), AppTextLanguage::es);
    // Beside "Contents", the bundle's own folder is not looked at.
    testing::writeCatalog(written.bundle(), AppTextLanguage::de, shippedCatalogBytes(AppTextLanguage::de));
    // The German catalog just written is a complete shipped one, so only its place can be the
    // reason for the failure. `loadCompiled` takes the bundle's own path and not the application.
    EXPECT_EQ(Catalog::loadCompiled(written.bundle(), AppTextLanguage::de).error(),
              CatalogFailure::missingTable);
}

// An empty application folder, a folder that does not exist and a plain file in the bundle's place
// all give the same failure.
TEST(LocalizationBootstrapTest, NoBundleIsAnsweredAsAValue) {
    QTemporaryDir empty;
    EXPECT_EQ(LocalizationBootstrap::load(ApplicationBundle(empty.path()), AppTextLanguage::en, 1).error(),
              CatalogFailure::missingBundle);
    EXPECT_EQ(
        LocalizationBootstrap::load(ApplicationBundle(empty.path() + u"/gone"_s), AppTextLanguage::en, 1)
            .error(),
        CatalogFailure::missingBundle);
    // A file of the bundle's name is no bundle.
    QFile file(empty.path() + u"/MorvaneKit_MVLocalization.bundle"_s);
    // Opening for writing is enough to create the file; it stays empty.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(LocalizationBootstrap::load(ApplicationBundle(empty.path()), AppTextLanguage::en, 1).error(),
              CatalogFailure::missingBundle);
}

// What counts for `make` is the `validated` mark and not the values: the right English values
// without the mark are refused, while a marked catalog that lacks an entry is accepted.
TEST(LocalizationBootstrapTest, AContextNeedsAValidatedCatalog) {
    Catalog plain{
        .language = AppTextLanguage::en, .values = EnglishCatalog::values(), .validated = std::nullopt};
    EXPECT_EQ(plain.resolve(Message::largeMenu(LargeTextMenu::other)), u"Other"_s);
    EXPECT_EQ(LocalizationContext::make(plain, 3).error(), CatalogFailure::incompatibleCatalog);

    auto loaded = Catalog::loadCompiled(testing::shippedBundle, AppTextLanguage::fr);
    ASSERT_TRUE(loaded);
    // Removed after loading, so the catalog keeps its mark. The gap shows only when this very
    // message is resolved.
    loaded->values.erase(u"large.menu.other"_s);
    const auto context = LocalizationContext::make(*loaded, 3);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->resolve(Message::largeMenu(LargeTextMenu::other)).error(),
              CatalogFailure::incompatibleCatalog);
    // Projecting a key still gives its text although an entry is gone from the catalog's values.
    EXPECT_EQ(context->project(CatalogKey::k_file_kind_other), u"Other"_s);
}

}  // namespace
}  // namespace mvlocalization
