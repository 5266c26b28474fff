/*
 * Checks that accountHome() answers the home directory the account database records for the
 * effective user, while HOME and XDG_DATA_HOME are pointed at made-up paths. The expected path is
 * read first, and scoped guards put the environment back when the test ends.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "MVEngine/Engine.h"

namespace mvengine {
namespace {

// Sets an environment variable for one test and restores it after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied into a string at once, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Empty when the variable was unset before, so the destructor removes it instead of leaving an
    // empty value.
    std::optional<std::string> old_;
};

std::string databaseHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr) return {};
    char resolved[PATH_MAX];
    // Symbolic links are resolved; a home that cannot be resolved is compared as recorded.
    if (::realpath(entry->pw_dir, resolved) == nullptr) return entry->pw_dir;
    return resolved;
}

TEST(AccountHomeTest, ComesFromTheAccountDatabaseAndNeverFromTheEnvironment) {
    const std::string expected = databaseHome();
    if (expected.empty()) GTEST_SKIP() << "the account database has no entry for this user";
    ScopedEnvironment home("HOME", "/nonexistent-home-of-someone-else");
    ScopedEnvironment xdg("XDG_DATA_HOME", "/nonexistent-data");
    const auto found = accountHome();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, expected);
    EXPECT_NE(*found, "/nonexistent-home-of-someone-else");
}

}  // namespace
}  // namespace mvengine
