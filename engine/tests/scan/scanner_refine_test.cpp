// Tests of the exclusive-size pass behind the reclaimable refinement: when it
// may run, the id limit, repeated ids, ids that no longer resolve to the
// scanned file, and files with links outside the scan.
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/volume.h"
#include "scan/scanner_test_support.h"

namespace mvengine::scanner {
namespace {

using namespace testing;

std::string id_of_path(const Scanner& scanner, const std::string& path) {
    for (const ScanItem& item : scanner.snapshot().items) {
        if (item.displayPath == path) return item.id;
    }
    throw std::runtime_error("no item for " + path);
}

// Whether this file system can tell a file's private size at all; where it
// cannot, every figure is absent by design and the value checks are moot.
bool private_sizes_known(const TempDir& dir, const std::string& name) {
    return platform::private_size_at(dir.fd(), name).has_value();
}

TEST(ScannerRefineTest, RefusedUntilTheWalkCompleted) {
    TempDir dir;
    for (int i = 0; i < 300; ++i) dir.file("f" + std::to_string(i), "x");
    Scanner scanner = make_scanner({dir.path()});
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(scanner.refine({}, cancel).error(), EngineError::NotReady);
    scanner.advance(cancel);
    ASSERT_FALSE(scanner.finished());
    EXPECT_EQ(scanner.refine({}, cancel).error(), EngineError::NotReady);
    run_to_end(scanner);
    EXPECT_TRUE(scanner.refine({}, cancel).has_value());

    const std::vector<std::string> tooMany(513, "session:1:1");
    EXPECT_EQ(scanner.refine(tooMany, cancel).error(), EngineError::ResourceLimit);
}

TEST(ScannerRefineTest, RepeatedIdsCountOnce) {
    TempDir dir;
    dir.folder("sub");
    dir.file("a", std::string(20000, 'a'));
    dir.file("sub/b", std::string(9000, 'b'));
    if (!private_sizes_known(dir, "a")) GTEST_SKIP() << "no extent map on this file system";
    Scanner scanner = make_scanner({dir.path()});
    run_to_end(scanner);
    const std::string a = id_of_path(scanner, dir / "a");
    const std::string b = id_of_path(scanner, dir / "sub/b");

    const std::atomic<bool> cancel{false};
    auto refinement = scanner.refine({a, b, a}, cancel);
    ASSERT_TRUE(refinement.has_value());
    EXPECT_EQ(refinement->sessionId, "session");
    EXPECT_EQ(refinement->examinedItems, 2u);
    EXPECT_EQ(refinement->unresolvedItems, 0u);
    // Nothing shares these files' blocks.
    EXPECT_EQ(refinement->reclaimableBytes, allocated_of(dir / "a") + allocated_of(dir / "sub/b"));
    EXPECT_EQ(refinement->sharedBytes, std::optional<std::uint64_t>(0));
    EXPECT_EQ(refinement->confidence, ReclaimConfidence::LowerBound);
}

// An id that does not resolve to the very file the walk counted is left out
// of the figures, and only it: the other ids of the request stay measured.
TEST(ScannerRefineTest, AnUnresolvedIdLeavesTheOthersMeasured) {
    const struct {
        const char* label;
        std::function<std::string(const TempDir&, const Scanner&)> candidate;
    } cases[] = {
        {"deleted after the scan",
         [](const TempDir& dir, const Scanner& scanner) {
             const std::string id = id_of_path(scanner, dir / "victim");
             ::unlink((dir / "victim").c_str());
             return id;
         }},
        {"replaced after the scan",
         [](const TempDir& dir, const Scanner& scanner) {
             const std::string id = id_of_path(scanner, dir / "victim");
             ::unlink((dir / "victim").c_str());
             dir.file("victim", "new");
             return id;
         }},
        {"moved into a link",
         [](const TempDir& dir, const Scanner& scanner) {
             const std::string id = id_of_path(scanner, dir / "sub/inner");
             ::rename((dir / "sub").c_str(), (dir / "real").c_str());
             dir.link("real", "sub");
             return id;
         }},
        {"unknown to the scan", [](const TempDir&, const Scanner&) { return std::string("session:1:2"); }},
        {"not an item id", [](const TempDir&, const Scanner&) { return std::string("session:dir:1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        dir.folder("sub");
        dir.file("victim", std::string(5000, 'v'));
        dir.file("sub/inner", std::string(5000, 'i'));
        dir.file("fine", std::string(5000, 'f'));
        Scanner scanner = make_scanner({dir.path()});
        run_to_end(scanner);
        const std::string fine = id_of_path(scanner, dir / "fine");
        const std::string candidate = c.candidate(dir, scanner);

        const std::atomic<bool> cancel{false};
        auto refinement = scanner.refine({fine, candidate}, cancel);
        ASSERT_TRUE(refinement.has_value());
        EXPECT_EQ(refinement->examinedItems, 2u);
        EXPECT_EQ(refinement->unresolvedItems, 1u);
        // The candidate that cannot be found again adds nothing; "fine" is
        // still measured (where the file system tells private sizes at all).
        if (private_sizes_known(dir, "fine")) {
            EXPECT_EQ(refinement->reclaimableBytes, allocated_of(dir / "fine"));
            EXPECT_EQ(refinement->confidence, ReclaimConfidence::LowerBound);
        } else {
            EXPECT_EQ(refinement->confidence, ReclaimConfidence::Unknown);
        }
    }
}

// Items are found again through the raw bytes of their names, not through
// the display text (which replaces what is not UTF-8).
TEST(ScannerRefineTest, ANameThatIsNotUtf8RefinesLikeAnyOther) {
    TempDir dir;
    dir.file("ok", std::string(5000, 'o'));
    const std::string odd = "caf\xe9-\xff";
    dir.file(odd, std::string(7000, 'x'));
    Scanner scanner = make_scanner({dir.path()});
    run_to_end(scanner);
    std::vector<std::string> ids;
    for (const ScanItem& item : scanner.snapshot().items) ids.push_back(item.id);
    ASSERT_EQ(ids.size(), 2u);

    const std::atomic<bool> cancel{false};
    auto refinement = scanner.refine(ids, cancel);
    ASSERT_TRUE(refinement.has_value());
    EXPECT_EQ(refinement->unresolvedItems, 0u);
    if (private_sizes_known(dir, "ok")) {
        EXPECT_EQ(refinement->reclaimableBytes, allocated_of(dir / "ok") + allocated_of(dir / odd));
    }
}

// A file with a second link outside the scanned root would not be freed by
// removing the scanned link: it adds nothing.
TEST(ScannerRefineTest, FileWithALinkOutsideTheScanAddsNothing) {
    TempDir dir;
    dir.folder("root");
    dir.file("root/linked", std::string(30000, 'l'));
    dir.file("root/single", std::string(4000, 's'));
    hard_link(dir / "root/linked", dir / "outside");
    if (!private_sizes_known(dir, "outside")) GTEST_SKIP() << "no extent map on this file system";
    Scanner scanner = make_scanner({dir / "root"});
    run_to_end(scanner);

    const std::atomic<bool> cancel{false};
    auto refinement = scanner.refine(
        {id_of_path(scanner, dir / "root/linked"), id_of_path(scanner, dir / "root/single")}, cancel);
    ASSERT_TRUE(refinement.has_value());
    EXPECT_EQ(refinement->unresolvedItems, 0u);
    EXPECT_EQ(refinement->reclaimableBytes, allocated_of(dir / "root/single"));
    EXPECT_EQ(refinement->confidence, ReclaimConfidence::LowerBound);
}

}  // namespace
}  // namespace mvengine::scanner
