#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "MVEngine/MVEngine.h"

namespace mvengine {
namespace {

// Declared free functions must link and answer, even before they are built:
// an unbuilt one offers nothing rather than failing the caller's build.
TEST(UnbuiltOperationsTest, FreeFunctionsLinkAndOfferNothing) {
    const FileActionRequest requests[] = {
        FileActionRequestReveal{{"/tmp"}},
        FileActionRequestQuickLook{"/tmp"},
        FileActionRequestCopyPath{"~/notes.txt"},
        FileActionRequestOpenTrash{},
    };
    for (const FileActionRequest& request : requests) {
        EXPECT_TRUE(std::holds_alternative<FileActionPlanUnavailable>(resolveFileAction(request, "/root")));
    }
    EXPECT_FALSE(appIconBundleAvailable("/Applications/Editor.app"));
}

}  // namespace
}  // namespace mvengine
