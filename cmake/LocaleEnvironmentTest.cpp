// Added by morvane_add_locale_runs to every suite that runs again under
// other locales.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// The suite also runs with a German and with a Turkish locale in the
// environment. This test fails when the locale it was started for is not in
// force, so those runs cannot pass without exercising it. The locale comes
// into force when the suite's application object is built, before any test.
TEST(LocaleEnvironmentTest, TheRequestedLocaleIsInForce) {
    const char* expected = std::getenv("MORVANE_EXPECT_LOCALE");
    if (expected == nullptr) return;  // the ordinary run
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(numeric, nullptr);
    ASSERT_NE(ctype, nullptr);
    EXPECT_EQ(std::string(numeric), expected) << "the locale is not generated: run scripts/setup";
    EXPECT_EQ(std::string(ctype), expected);
}

}  // namespace
