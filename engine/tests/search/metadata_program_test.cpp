// Our metadata program's command line and answer, as the helper runs rely
// on them: attributes in the byte order of their names, values joined by
// NUL bytes with none after the last, "(null)" for what is not known,
// content types from the name's extension, and bad arguments refused with
// status 1 and one line on standard error.
#include <gtest/gtest.h>

#include <cstdio>

#include "search/large_old_test_support.h"
#include "search/owned_mdls.h"

namespace mvengine::owned_mdls {
namespace {

using large_old_testing::ourProgram;
using namespace std::string_literals;

class MetadataProgramTest : public ::testing::Test {
public:
    std::shared_ptr<ChildContext> context = std::make_shared<Unlimited>();

    std::expected<std::string, HelperFailure> ask(std::vector<std::string> arguments) {
        return run(context, Command{ourProgram, std::move(arguments)}, HelperLimits{});
    }

    // Status and standard error of a run with `arguments`.
    static std::pair<int, std::string> refused(const std::string& arguments) {
        const std::string command = "'" + ourProgram + "' " + arguments + " 2>&1 >/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) throw std::runtime_error("popen failed");
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
        const int status = ::pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }

private:
    // Its clock stands still: the helper's time-out never passes, however
    // slowly the program starts.
    class Unlimited final : public ChildContext {
    public:
        bool stopped() override { return false; }
        large_old::MonotonicInstant deadline() const override {
            return large_old::MonotonicInstant{} + std::chrono::seconds(30);
        }
        large_old::MonotonicInstant now() const override { return large_old::MonotonicInstant{}; }
        std::expected<large_old::ChildAdmission, HelperFailure> enter_child() override {
            return large_old::ChildAdmission{};
        }
        void mark_uncertain() override {}
    };
};

TEST_F(MetadataProgramTest, AttributesComeInTheOrderOfTheirNames) {
    const auto answer = ask({"-raw", "-name", "kMDItemLastUsedDate", "-name", "kMDItemContentType", "/x/Photo.JPG",
                             "/x/archive.tar.gz", "/x/.profile", "/x/notes", "/x/Tool.app"});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "public.jpeg\0(null)\0org.gnu.gnu-zip-archive\0(null)\0public.data\0(null)\0"
                       "public.data\0(null)\0com.apple.application-bundle\0(null)"s);
    const auto dates = ask({"-raw", "-name", "kMDItemLastUsedDate", "-name", "kMDItemDateAdded", "/x/A.app"});
    EXPECT_EQ(dates.value(), "(null)\0(null)"s);
}

TEST_F(MetadataProgramTest, BadArgumentsExitWithOneLineOnStandardError) {
    for (const char* arguments : {"", "-name kMDItemContentType /x/a", "-raw /x/a", "-raw -name", "-raw -name kMDItemContentType",
                                  "-raw -name kMDItemContentType -bogus /x/a"}) {
        const auto [status, text] = refused(arguments);
        EXPECT_EQ(status, 1) << '"' << arguments << '"';
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << '"' << arguments << "\": " << text;
    }
}

}  // namespace
}  // namespace mvengine::owned_mdls
