// The bounded Info.plist reader over every form: what it captures, what it
// refuses, and that it gives back every reservation.
#include <gtest/gtest.h>

#include "apps/plist_fixtures.h"
#include "scan/derived_scope_test_support.h"

namespace mvengine::bounded_app_plist {
namespace {

using apps::testing::BinaryBuilder;
using apps::testing::identifier_dict;
using apps::testing::library_binary;
using apps::testing::library_identifier;
using apps::testing::library_xml;
using apps::testing::outcome_text;
using apps::testing::PlistNode;
using derived_scope::ScopeBudget;
using derived_scope::testing::counters_of;

// Feeds the bounded reader documents in XML, binary and text form and compares the outcome, turned
// into text, with the expected one. Helpers build the documents: libplist writes the ordinary
// ones, while a builder makes the binary shapes that test repeated keys, counts and depth. A table
// joins each document to an outcome, and libplist's own reading is a second opinion for the marked
// ones. Nearly all tests share one further rule: the counters of the scope budget must end where
// they began, whether the read succeeded or not.
std::string xml_dict(std::string_view body) { return "<plist version=\"1.0\"><dict>" + std::string(body) + "</dict></plist>"; }

// Repeats both marks `depth` times around the inner text: a depth of 2 with round brackets and x
// gives ((x)).
std::string nested(std::size_t depth, std::string_view open, std::string_view close, std::string_view inner = "") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Built by hand because a libplist dictionary holds a key once; setting it again replaces the
// value.
std::string binary_identifier_twice() {
    BinaryBuilder builder;
    const auto key = builder.string("CFBundleIdentifier");
    const auto first = builder.string("com.example.first");
    const auto second = builder.string("com.example.second");
    const auto top = builder.dict({{key, first}, {key, second}});
    return builder.build(top);
}

// The innermost array is the first level, so the loop starts at 1: a depth of 3 wraps it twice.
std::string binary_nested_arrays(std::size_t depth) {
    BinaryBuilder builder;
    std::uint64_t inner = builder.array({});
    for (std::size_t i = 1; i < depth; ++i) inner = builder.array({inner});
    return builder.build(inner);
}

// A dictionary with the identifier and `fillers` objects nobody refers to.
std::string binary_with_objects(std::size_t total) {
    BinaryBuilder builder(4);
    const auto key = builder.string("CFBundleIdentifier");
    const auto value = builder.string("com.example.a");
    const auto top = builder.dict({{key, value}});
    // `null` adds an object and returns its index, so the index plus one is the number of objects
    // so far. The key, the value and the dictionary take the first three places, and for a total
    // of 65,536 the loop ends at index 65,535. The total must be above 3, since at least one null
    // is added.
    while (builder.null() + 1 < total) {
    }
    return builder.build(top);
}

// The same dictionary and one unreferenced array, so that the document holds
// `references` object references in all.
std::string binary_with_references(std::size_t references) {
    BinaryBuilder builder(4);
    const auto key = builder.string("CFBundleIdentifier");
    const auto value = builder.string("com.example.a");
    const auto top = builder.dict({{key, value}});
    // The dictionary already uses two references, one for the key and one for the value, so the
    // array takes the rest; a count below 2 would wrap round. All of them point to the same
    // string, which keeps the document at four objects and leaves the reference limit as the only
    // one reached.
    builder.array(std::vector<std::uint64_t>(references - 2, key));
    return builder.build(top);
}

// Arrays whose two entries both refer to the array one level down: about
// 200 bytes whose tree, expanded, has 2^levels leaves.
std::string binary_shared_references(std::size_t levels) {
    BinaryBuilder builder(1);
    std::uint64_t below = builder.string("x");
    for (std::size_t i = 0; i < levels; ++i) below = builder.array({below, below});
    return builder.build(below);
}

// Setting an item hands the node over to the dictionary, so `value` must be a new node that
// belongs to no other tree. When nested, the identifier sits one level down, where the reader must
// not find it.
PlistNode library_dict_with(plist_t value, bool nested) {
    PlistNode dict(plist_new_dict());
    if (nested) {
        plist_t inner = plist_new_dict();
        plist_dict_set_item(inner, "CFBundleIdentifier", value);
        plist_dict_set_item(dict.get(), "Inner", inner);
    } else {
        plist_dict_set_item(dict.get(), "CFBundleIdentifier", value);
    }
    return dict;
}

PlistNode library_array() {
    PlistNode array(plist_new_array());
    plist_array_append_item(array.get(), plist_new_string("com.example.a"));
    return array;
}

// The expected text is "id:" with the identifier, "none" for a sound document without a usable
// one, "malformed", or the name of an engine error.
struct Case {
    std::string name;
    std::string document;
    std::string expected;
    bool crossCheck = false;  // written by the library, which must agree
};

// Limits are tested in pairs, at the last accepted value and one above it: 64 and 65 levels,
// 65,536 and 65,537 objects or references. An identifier of the wrong type, blank or in the wrong
// place gives "none", which is kept apart from a document that cannot be parsed.
std::vector<Case> cases() {
    const std::string spaced = " \n com.example a\t\r\n ";
    // In the trimmed text case the doubled backslash leaves an escape sequence in the document
    // itself, so the reader has to decode it to a line break before it trims.
    return {
        // Trimming: surrounding spaces and line breaks go, inner spaces stay.
        {"xml trimmed", xml_dict("<key>CFBundleIdentifier</key><string>" + spaced + "</string>"), "id:com.example a"},
        {"binary trimmed", library_binary(identifier_dict(spaced)), "id:com.example a", true},
        {"library xml trimmed", library_xml(identifier_dict(spaced)), "id:com.example a", true},
        {"text trimmed", "{ CFBundleIdentifier = \" \\n com.example a\\n \"; }", "id:com.example a"},
        // A repeated key keeps the last value.
        {"xml repeated", xml_dict("<key>CFBundleIdentifier</key><string>com.example.first</string>"
                                  "<key>CFBundleIdentifier</key><string>com.example.second</string>"),
         "id:com.example.second"},
        {"binary repeated", binary_identifier_twice(), "id:com.example.second"},
        {"text repeated", "{ CFBundleIdentifier = a.b.first; CFBundleIdentifier = a.b.second; }", "id:a.b.second"},
        // No identifier, and not malformed.
        {"xml integer", xml_dict("<key>CFBundleIdentifier</key><integer>5</integer>"), "none"},
        {"binary integer", library_binary(library_dict_with(plist_new_uint(5), false)), "none", true},
        {"xml spaces", xml_dict("<key>CFBundleIdentifier</key><string>  \n </string>"), "none"},
        {"binary spaces", library_binary(identifier_dict("   ")), "none", true},
        {"text spaces", "{ CFBundleIdentifier = \"   \"; }", "none"},
        {"xml nested only", xml_dict("<key>Inner</key><dict><key>CFBundleIdentifier</key><string>a.b.c</string></dict>"),
         "none"},
        {"binary nested only", library_binary(library_dict_with(plist_new_string("a.b.c"), true)), "none", true},
        {"text nested only", "{ Inner = { CFBundleIdentifier = a.b.c; }; }", "none"},
        {"xml top array", "<plist><array><string>com.example.a</string></array></plist>", "none"},
        {"binary top array", library_binary(library_array()), "none", true},
        {"library xml top array", library_xml(library_array()), "none", true},
        {"text top array", "( com.example.a )", "none"},
        {"xml top string", "<plist><string>com.example.a</string></plist>", "none"},
        // Keys: a namespace prefix still counts; a long key never matches.
        {"xml prefixed key", xml_dict("<x:key>CFBundleIdentifier</x:key><string>com.example.a</string>"),
         "id:com.example.a"},
        {"xml long key", xml_dict("<key>CFBundleIdentifierX</key><string>com.example.a</string>"), "none"},
        // Entities.
        {"xml unknown entity inside", xml_dict("<key>CFBundleIdentifier</key><string>com.&foo;example</string>"),
         "id:com.example"},
        {"xml known entities", xml_dict("<key>CFBundleIdentifier</key><string>a&amp;b&#46;c</string>"), "id:a&b.c"},
        {"xml unknown entity outside", "<plist><dict>&foo;</dict></plist>", "malformed"},
        // Depth.
        {"xml 64 arrays", nested(64, "<array>", "</array>"), "none"},
        {"xml 65 arrays", nested(65, "<array>", "</array>"), "ResourceLimit"},
        {"text 64 arrays", nested(64, "(", ")"), "none"},
        {"text 65 arrays", nested(65, "(", ")"), "ResourceLimit"},
        {"binary 64 arrays", binary_nested_arrays(64), "none"},
        {"binary 65 arrays", binary_nested_arrays(65), "ResourceLimit"},
        // Counts of the binary form.
        {"binary 65536 objects", binary_with_objects(65'536), "id:com.example.a"},
        {"binary 65537 objects", binary_with_objects(65'537), "ResourceLimit"},
        {"binary 65536 references", binary_with_references(65'536), "id:com.example.a"},
        {"binary 65537 references", binary_with_references(65'537), "ResourceLimit"},
        {"binary shared references", binary_shared_references(24), "ResourceLimit"},
        // The text form.
        {"text form", "{ CFBundleIdentifier = \"com.example.a\"; }", "id:com.example.a"},
        // Malformed shapes.
        {"xml unknown element", "<plist><thing/></plist>", "malformed"},
        {"xml mismatched end", "<plist><dict></array></plist>", "malformed"},
        {"xml key without value", xml_dict("<key>CFBundleIdentifier</key>"), "malformed"},
        {"xml bad base64", xml_dict("<key>A</key><data>ab=c</data>"), "malformed"},
        {"xml good base64", xml_dict("<key>A</key><data>YQ==</data><key>CFBundleIdentifier</key><string>a.b.c</string>"),
         "id:a.b.c"},
        {"xml bad integer", xml_dict("<key>A</key><integer>-</integer>"), "malformed"},
        {"xml bad date", xml_dict("<key>A</key><date>yesterday</date>"), "malformed"},
        {"truncated binary", library_binary(identifier_dict("a.b.c")).substr(0, 30), "malformed"},
        {"empty", "", "malformed"},
    };
}

TEST(BoundedAppPlist, ReadsEachFormAndGivesEveryReservationBack) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new budget for each case, so a reservation left behind by one document cannot change
        // the outcome of the next.
        const auto budget = ScopeBudget::create();
        const auto before = counters_of(*budget);
        EXPECT_EQ(outcome_text(extract(c.document, nullptr, budget, 0)), c.expected);
        EXPECT_EQ(counters_of(*budget), before);
        // The marked cases are ones that libplist can read in full, so its answer is either an
        // identifier or none. The refusals have no counterpart there and are not compared.
        if (c.crossCheck) {
            const std::optional<std::string> library = library_identifier(c.document);
            EXPECT_EQ(library ? "id:" + *library : std::string("none"), c.expected);
        }
    }
}

// A small file shows that the refusal comes from following the references and not from the length
// of the document, which is far below the size limit.
TEST(BoundedAppPlist, TheSharedReferenceFileStaysSmall) {
    // The fixture of the refusal above is a couple of hundred bytes.
    EXPECT_LT(binary_shared_references(24).size(), 260u);
}

TEST(BoundedAppPlist, ACancellationStopsTheReadAndIsPassedThrough) {
    const auto cancelled = std::make_shared<bool>(false);
    const auto check = derived_scope::testing::cancellable(cancelled);
    const auto budget = ScopeBudget::create();
    const std::string document = library_binary(identifier_dict("a.b.c"));
    // The check is passed in here as well but its flag is still false, which shows that a check
    // alone does not disturb the read.
    EXPECT_EQ(outcome_text(extract(document, check, budget, 0)), "id:a.b.c");
    *cancelled = true;
    // The last document has no identifier and would otherwise give "none", so a cancellation must
    // win over an ordinary outcome in all three forms.
    for (const std::string& form : {document, library_xml(identifier_dict("a.b.c")), std::string("{ a = b; }")}) {
        EXPECT_EQ(outcome_text(extract(form, check, budget, 0)), "Cancelled");
    }
    EXPECT_EQ(counters_of(*budget), counters_of(*ScopeBudget::create()));
}

TEST(BoundedAppPlist, ADocumentAboveFourMebibytesIsRefused) {
    const auto budget = ScopeBudget::create();
    // Nothing but blanks, one byte beyond the limit: the size decides the outcome before the
    // contents can be called malformed.
    const std::string document(maxDocumentBytes + 1, ' ');
    EXPECT_EQ(outcome_text(extract(document, nullptr, budget, 0)), "ResourceLimit");
}

// A parse whose reservations, with the document its caller keeps, exceed
// the whole retained-bytes budget is oversized and reserves nothing; a parse
// that would fit an empty budget but finds it taken is a `ResourceLimit`.
TEST(BoundedAppPlist, AParseBeyondTheWholeBudgetIsOversizedNotARefusal) {
    const std::string text = "{ CFBundleIdentifier = a.b.c; }";
    // Text form: the document kept, eight times its length plus 65,536, and
    // 8,192 more: 3,720,078 bytes fill the budget to two bytes below its top.
    const auto padded_text = [&](std::size_t size) { return text + std::string(size - text.size(), ' '); };
    const std::string xml = xml_dict("<key>CFBundleIdentifier</key><string>a.b.c</string>");
    const std::string bigXml = xml + std::string(maxDocumentBytes - xml.size(), ' ');
    const std::string bigBinary = apps::testing::large_library_binary("a.b.c", 4'000'000);
    // `leftFree` counts what remains after the kept document is reserved. Inside this test the
    // struct hides the one of the same name above.
    struct Case {
        std::string name;
        std::string document;
        bool retained;           // the caller keeps the document on the budget
        std::uint64_t leftFree;  // what the rest of the scope leaves (0: all)
        std::string expected;
    };
    // For text the need is nine times the size plus 73,728 when the document is kept: 3,720,079
    // bytes come to 33,554,439, seven above the budget of 33,554,432. Not kept, the same text
    // needs 29,834,360 and fits. The small list needs 73,976 bytes but finds 40,000 free, and the
    // text of three million needs 24,073,728 but finds 20,000,000. Both would fit an empty budget,
    // hence a limit and not "oversized".
    const std::vector<Case> table = {
        {"text that just fits", padded_text(3'720'078), true, 0, "id:a.b.c"},
        {"text one byte longer", padded_text(3'720'079), true, 0, "oversized"},
        {"the same text not kept on the budget", padded_text(3'720'079), false, 0, "id:a.b.c"},
        {"binary of four million bytes", bigBinary, true, 0, "oversized"},
        {"the same binary not kept on the budget", bigBinary, false, 0, "id:a.b.c"},
        {"XML of four mebibytes always fits", bigXml, true, 0, "id:a.b.c"},
        {"a small list in a taken budget", text, true, 40'000, "ResourceLimit"},
        {"a large text in a taken budget", padded_text(3'000'000), true, 20'000'000, "ResourceLimit"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const auto budget = ScopeBudget::create();
        const auto before = counters_of(*budget);
        derived_scope::RetainedBytesLease kept;
        if (c.retained) kept = budget->reserve_retained_bytes(c.document.size()).value();
        derived_scope::RetainedBytesLease rest;
        if (c.leftFree != 0) {
            // For the small list of 31 bytes this reserves 33,554,432 - 31 - 40,000 = 33,514,401
            // bytes, so the free space is exact whatever the document's size.
            const std::uint64_t taken = derived_scope::maxRetainedBytes -
                                        budget->value(derived_scope::Counter::RetainedBytes) - c.leftFree;
            rest = budget->reserve_retained_bytes(taken).value();
        }
        const auto during = counters_of(*budget);
        // The reader is told how much the caller already holds for this document. With that it can
        // tell a need that no budget could meet from one that merely came at a bad time.
        EXPECT_EQ(outcome_text(extract(c.document, nullptr, budget, kept.amount())), c.expected);
        EXPECT_EQ(counters_of(*budget), during) << "every reservation given back";
        // Released by hand, before the leases go out of scope, so that the comparison below sees
        // the budget empty again.
        kept.release();
        rest.release();
        EXPECT_EQ(counters_of(*budget), before);
    }
}

TEST(BoundedAppPlist, GuardedCursorLimitsSeeksAndStaysFailed) {
    const std::string bytes(100, 'a');
    const derived_scope::Check none;
    GuardedCursor cursor(bytes, none);
    EXPECT_FALSE(cursor.seek(101, GuardedCursor::Whence::Start)) << "outside the document";
    EXPECT_FALSE(cursor.error()) << "a seek outside is not sticky";
    // Ten bytes before the end of a document of 100 is position 90, so the read of 50 below is cut
    // to the 10 that remain.
    ASSERT_TRUE(cursor.seek(-10, GuardedCursor::Whence::End));
    EXPECT_EQ(cursor.read(50)->size(), 10u);
    // Counting starts at 2 for the two seeks already made above, the one outside the document
    // included. The loop uses up the allowance and the next seek is refused.
    for (std::uint64_t i = 2; i < maxCursorSeeks; ++i) ASSERT_TRUE(cursor.seek(0, GuardedCursor::Whence::Start)) << i;
    EXPECT_FALSE(cursor.seek(0, GuardedCursor::Whence::Start));
    EXPECT_EQ(cursor.error(), EngineError::ResourceLimit);
    // The position is 0 and the document has bytes to give, so this read fails solely because the
    // limit error stays.
    EXPECT_FALSE(cursor.read(1));
}

}  // namespace
}  // namespace mvengine::bounded_app_plist
