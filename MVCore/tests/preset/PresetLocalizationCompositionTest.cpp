/*
 * Tests how a localization composition is loaded for a bundle, a language and a presentation
 * revision. The plain load returns the composition itself, while the overload with a callback
 * hands it to the callback and returns what that gives back; both report a failed load as a
 * CatalogFailure. One test points at an empty directory, the others at the main application
 * bundle, which must hold usable French and Spanish localization for them to pass.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "MVCore/preset/LocalizationComposition.h"
#include "QtPrinting.h"

namespace mvcore::preset {

// Reads what only tests may see: the identity of a composition.
struct LocalizationCompositionTestAccess {
    // It stands outside the nested test namespace so that a friend declaration in the class can
    // name it.
    static QUuid generation(const LocalizationComposition& composition) { return composition.generation_; }
};

namespace localization_composition_test {

using mvlocalization::ApplicationBundle;
using mvlocalization::AppTextLanguage;
using mvlocalization::CatalogFailure;

TEST(PresetLocalizationCompositionTest, ABundleWithoutLocalizationGivesTheLoadersFailure) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const ApplicationBundle bundle(empty.path());

    const auto composition = LocalizationComposition::load(bundle, AppTextLanguage::de, 3);
    ASSERT_FALSE(composition.has_value());
    // error() may be read only when there is no value, so the assertion above has to end the test
    // first.
    EXPECT_EQ(composition.error(), CatalogFailure::missingBundle);

    int calls = 0;
    const auto composed = LocalizationComposition::load(
        bundle, AppTextLanguage::de, 3,
        [&](std::shared_ptr<const LocalizationComposition>) { return ++calls; });
    ASSERT_FALSE(composed.has_value());
    EXPECT_EQ(composed.error(), CatalogFailure::missingBundle);
    // Zero runs show that a failed load returns before the callback gets anything to compose.
    EXPECT_EQ(calls, 0);
}

TEST(PresetLocalizationCompositionTest, TwoLoadsShareTheContextButNotTheGeneration) {
    const auto first = LocalizationComposition::load(ApplicationBundle::main(), AppTextLanguage::fr, 9);
    const auto second = LocalizationComposition::load(ApplicationBundle::main(), AppTextLanguage::fr, 9);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());

    const mvlocalization::LocalizationContext context = (*first)->context();
    EXPECT_EQ(context.language(), AppTextLanguage::fr);
    EXPECT_EQ(context.presentationRevision(), 9U);
    EXPECT_EQ(context.catalog(), (*second)->context().catalog());
    EXPECT_EQ(context.validated(), (*second)->context().validated());
    EXPECT_EQ((*second)->context().presentationRevision(), 9U);

    // The generation tells apart two compositions whose language, revision and catalog are equal,
    // which a null id could not do.
    const QUuid generation = LocalizationCompositionTestAccess::generation(**first);
    EXPECT_FALSE(generation.isNull());
    EXPECT_NE(generation, LocalizationCompositionTestAccess::generation(**second));
}

TEST(PresetLocalizationCompositionTest, ComposeRunsOnceWithTheNewComposition) {
    int calls = 0;
    const auto language =
        LocalizationComposition::load(ApplicationBundle::main(), AppTextLanguage::es, 1,
                                      [&](std::shared_ptr<const LocalizationComposition> composition) {
                                          ++calls;
                                          return composition->context().language();
                                      });
    ASSERT_TRUE(language.has_value());
    EXPECT_EQ(*language, AppTextLanguage::es);
    EXPECT_EQ(calls, 1);
}

}  // namespace localization_composition_test
}  // namespace mvcore::preset
