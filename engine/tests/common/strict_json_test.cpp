/*
 * Checks a JSON reader through parse_strict, with and without a member filter, parse with a policy
 * for repeated keys, and probe_version. The tables for parse_strict run each text through both the
 * unordered and the insertion-ordered document type, so the two must accept, refuse and build
 * alike. Accepted values are compared with the JSON library's own parse of a text or with an
 * expected dump, refusals with the exact Refusal. The probe tolerates nesting and repeated keys
 * that parse_strict refuses here, so it has its own table of a number or nothing. The
 * known_members filter is shared by two tests, and no state passes between tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/strict_json.h"

namespace mvengine::strict_json {
namespace {

using Ordered = nlohmann::ordered_json;

TEST(StrictJsonTest, AcceptsExactlyOneValueAndNothingElse) {
    struct Case {
        std::string text;
        // Absent means the text must be accepted.
        std::optional<Refusal> refusal;
        // A default view has no storage at all (a null data pointer), unlike an empty string.
        bool defaultView = false;
    };
    // A literal converted to std::string stops at its first NUL, so those rows append the NUL as a
    // char. It must be reported as NulByte after the value, before trailing garbage and inside a
    // string alike, not as a plain syntax error.
    const Case cases[] = {
        {R"({"a":1})", std::nullopt},
        {" \n\t[1, -2, 3.5, \"x\", null, true]\r\n", std::nullopt},
        {"7", std::nullopt},
        {"", Refusal::Syntax},
        {"", Refusal::Syntax, /*defaultView=*/true},
        {R"({"a":1} x)", Refusal::Syntax},
        {R"({"a":1}{})", Refusal::Syntax},
        {R"({"a":1,})", Refusal::Syntax},
        {std::string(R"({"a":1})") + '\0', Refusal::NulByte},
        {std::string(R"({"a":1})") + '\0' + "garbage", Refusal::NulByte},
        {std::string(R"({"a":"x)") + '\0' + R"("})", Refusal::NulByte},
        {"\xEF\xBB\xBF{}", Refusal::ByteOrderMark},
        {R"({"a":1,"a":2})", Refusal::RepeatedKey},
        {R"({"o":{"k":1,"k":1}})", Refusal::RepeatedKey},
        {R"([{"k":1},{"k":1}])", std::nullopt},  // one key per object
        {"[[[[1]]]]", std::nullopt},
        {"[[[[[1]]]]]", Refusal::TooDeep},
        {R"({"a":{"b":{"c":{"d":{}}}}})", Refusal::TooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The two empty rows hold the same text, so this choice is what tells them apart.
        const std::string_view input = c.defaultView ? std::string_view{} : std::string_view{c.text};
        // The limit counts nested containers, empty ones included: four arrays around 1 pass and
        // five do not, and the objects under a, b, c and d make five with the innermost {}.
        const auto unordered = parse_strict<nlohmann::json>(input, 4);
        const auto ordered = parse_strict<Ordered>(input, 4);
        if (c.refusal) {
            // These must be assertions that stop the test, because error() may not be called on a
            // result that holds a value.
            ASSERT_FALSE(unordered.has_value());
            ASSERT_FALSE(ordered.has_value());
            EXPECT_EQ(unordered.error(), *c.refusal);
            EXPECT_EQ(ordered.error(), *c.refusal);
        } else {
            ASSERT_TRUE(unordered.has_value());
            ASSERT_TRUE(ordered.has_value());
            EXPECT_EQ(*unordered, nlohmann::json::parse(c.text));
            EXPECT_EQ(*ordered, Ordered::parse(c.text));
        }
    }
}

TEST(StrictJsonTest, KeepLastReportsTheRepeatAndKeepsMemberOrder) {
    // The key z repeats at the top and k repeats one level down, so the policy has to hold in
    // nested objects too.
    const std::string text = R"({"z":1,"a":{"k":1,"k":[2]},"z":3,"m":null})";
    const auto parsed = parse<Ordered>(text, 8, RepeatedKeys::KeepLast).value();
    EXPECT_TRUE(parsed.repeatedKey);
    // Comparing the dump shows the order as well as the values: z takes its last value, 3, but
    // stays at its first place, ahead of a and m.
    EXPECT_EQ(parsed.value.dump(), R"({"z":3,"a":{"k":[2]},"m":null})");
    const auto unordered = parse<nlohmann::json>(text, 8, RepeatedKeys::KeepLast).value();
    EXPECT_TRUE(unordered.repeatedKey);
    // This document type sorts its keys, so here the values alone are compared.
    EXPECT_EQ(unordered.value, nlohmann::json::parse(R"({"a":{"k":[2]},"m":null,"z":3})"));
    EXPECT_FALSE(parse<Ordered>(R"({"a":1})", 8, RepeatedKeys::KeepLast)->repeatedKey);
}

TEST(StrictJsonTest, NumbersKeepTheirKinds) {
    // The first two are the largest unsigned and the smallest signed 64-bit integers, which a
    // detour through double or the wrong signedness would not keep in kind. The last two have
    // whole values but are written with a fraction or an exponent, so they stay floating point.
    const auto value = parse_strict<Ordered>("[18446744073709551615, -9223372036854775808, 1.0, 1e2]", 2).value();
    EXPECT_TRUE(value[0].is_number_unsigned());
    EXPECT_EQ(value[0].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(value[1].is_number_integer());
    EXPECT_TRUE(value[2].is_number_float());
    EXPECT_TRUE(value[3].is_number_float());
}

// A document of one object with very many members is read whole; the
// reader's cost does not grow with the square of the members (the benchmark
// measures it; here only the result is checked).
TEST(StrictJsonTest, ReadsAnObjectOfManyMembers) {
    std::string text = "{";
    constexpr int members = 20'000;
    for (int i = 0; i < members; ++i) {
        // The comma goes before each member but the first, since a trailing one would be refused
        // as a syntax error.
        if (i) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += '}';
    const auto value = parse_strict<Ordered>(text, 2).value();
    ASSERT_EQ(value.size(), static_cast<std::size_t>(members));
    EXPECT_EQ(value.begin().key(), "k0");
    // Text order puts k19999 last; sorted by bytes, k9999 would stand there instead.
    EXPECT_EQ((--value.end()).value(), members - 1);
    // The closing brace is cut off and one more member added before a new one. Its key repeats the
    // eighth of 20,000, so a comparison with nearby members would not find it.
    EXPECT_EQ(parse_strict<Ordered>(text.substr(0, text.size() - 1) + ",\"k7\":0}", 2).error(),
              Refusal::RepeatedKey);
}

// At the top "keep" and "all" are known, "all" built whole; below "keep"
// only "k", at any depth.
std::optional<std::size_t> known_members(std::size_t shape, std::string_view key) {
    // The number returned is the shape under which the member's own value is read, and nullopt
    // skips the member. In {"keep":{"k":[1,{"k":2,"x":3}]}} keep leads from shape 0 to 1 and k
    // from 1 to 1 again, so the inner k is built and x is not. An x below "all" would get nullopt
    // from this function, so building it means the filter is not followed there.
    if (shape == 0 && key == "all") return everyMember;
    if ((shape == 0 && key == "keep") || (shape == 1 && key == "k")) return 1;
    return std::nullopt;
}

TEST(StrictJsonTest, SkippedMembersAreCheckedButNotBuilt) {
    struct Case {
        std::string text;
        std::expected<std::string, Refusal> built;  // the compact text of what is built
    };
    const Case cases[] = {
        {R"({"keep":{"k":[1,{"k":2,"x":3}],"x":[[1]],"keep":4},"x":{"a":[1,{"b":null}]},"y":"s","z":-1.5e3,)"
         R"("n":null,"t":true,"all":{"x":[1,{"y":2}]}})",
         R"({"keep":{"k":[1,{"k":2}]},"all":{"x":[1,{"y":2}]}})"},
        {R"([{"keep":1,"k":2},[{"keep":3}]])", R"([{"keep":1},[{"keep":3}]])"},  // elements share a shape
        {R"({"k":{"keep":1}})", "{}"},                                           // known only where it belongs
        {R"({"x":[[[1]]],"keep":[]})", R"({"keep":[]})"},
        // Nothing is kept of a skipped member to compare, so its key may
        // repeat; a built member's may not.
        {R"({"x":1,"x":{"a":1,"a":2},"keep":0})", R"({"keep":0})"},
        {R"({"keep":0,"keep":0})", std::unexpected(Refusal::RepeatedKey)},
        {R"({"keep":{"k":0,"x":1,"k":0}})", std::unexpected(Refusal::RepeatedKey)},
        // The limits and the syntax hold inside a skipped member as anywhere.
        {R"({"x":[[[[1]]]]})", std::unexpected(Refusal::TooDeep)},
        {R"({"keep":{"x":[[[1]]]}})", std::unexpected(Refusal::TooDeep)},
        {R"({"x":[1,]})", std::unexpected(Refusal::Syntax)},
        {R"({"x":"\ud800"})", std::unexpected(Refusal::Syntax)},
        {"{\"x\":\"\xff\"}", std::unexpected(Refusal::Syntax)},
        {R"({"x":tru})", std::unexpected(Refusal::Syntax)},
        {R"({"keep":1} {})", std::unexpected(Refusal::Syntax)},
        {std::string(R"({"x":")") + '\0' + R"("})", std::unexpected(Refusal::NulByte)},
        {"\xEF\xBB\xBF{}", std::unexpected(Refusal::ByteOrderMark)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Depth counts from the top of the document, through skipped members too: one object and
        // four arrays under x make five and are refused, while one object and three arrays fit.
        const auto ordered = parse_strict<Ordered>(c.text, 4, known_members);
        const auto unordered = parse_strict<nlohmann::json>(c.text, 4, known_members);
        if (c.built) {
            // The streamed error() is evaluated when the assertion fails, which is exactly when
            // there is an error to read.
            ASSERT_TRUE(ordered.has_value()) << static_cast<int>(ordered.error());
            ASSERT_TRUE(unordered.has_value()) << static_cast<int>(unordered.error());
            EXPECT_EQ(ordered->dump(), *c.built);
            EXPECT_EQ(*unordered, nlohmann::json::parse(*c.built));
        } else {
            ASSERT_FALSE(ordered.has_value());
            ASSERT_FALSE(unordered.has_value());
            EXPECT_EQ(ordered.error(), c.built.error());
            EXPECT_EQ(unordered.error(), c.built.error());
        }
    }
}

// 12 MiB of nested arrays in an unknown member leave nothing built.
TEST(StrictJsonTest, ALargeSkippedMemberBuildsNothing) {
    std::string text = R"({"keep":{"k":1},"x":[)";
    // Inside the object and the array of x these three levels reach depth 5, within the limit of
    // 8.
    constexpr std::string_view nested = "[[[]],[[1]]],";
    while (text.size() < 12 * 1024 * 1024) text += nested;
    // Each repeated piece ends in a comma, so a last empty array completes the list.
    text += "[]]}";
    const auto value = parse_strict<Ordered>(text, 8, known_members);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), R"({"keep":{"k":1}})");
}

TEST(StrictJsonTest, TheVersionProbeReadsOnlyTheTopLevelVersion) {
    // A reader that used a stack frame for each level would risk running out of stack on 100,000
    // of them.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    struct Case {
        std::string text;
        std::optional<std::uint32_t> version;
    };
    const Case cases[] = {
        {R"({"v":1})", 1},
        {" \r\n\t{ \"v\" : 2 }\n", 2},
        {R"({"a":{"b":[1,2.5e3,-0,"x",true,false,null,{}]},"v":3,"c":[]})", 3},
        // What a later schema may hold beside its version: any depth, and
        // keys repeated anywhere but in the version itself.
        {R"({"v":4,"x":)" + deep + "}", 4},
        {R"({"v":5,"a":1,"a":2,"o":{"k":1,"k":2}})", 5},
        {R"({"\u0076":6})", 6},  // the same key, escaped
        {R"({"v":4294967295})", 4294967295u},
        {R"({"v":0})", 0},
        // No single unsigned 32-bit version at the top of one object.
        {R"({"v":1,"v":1})", std::nullopt},
        {R"({"v":2,"x":{},"\u0076":2})", std::nullopt},
        {R"({"o":{"v":1}})", std::nullopt},
        {R"({"vv":1,"V":1})", std::nullopt},
        {R"([{"v":1}])", std::nullopt},
        {R"({"v":4294967296})", std::nullopt},
        {R"({"v":-1})", std::nullopt},
        {R"({"v":1.0})", std::nullopt},
        {R"({"v":1e0})", std::nullopt},
        {R"({"v":01})", std::nullopt},
        {R"({"v":+1})", std::nullopt},
        {R"({"v":"1"})", std::nullopt},
        {R"({"v":null})", std::nullopt},
        // Nothing that is not JSON, wherever it stands.
        {"", std::nullopt},
        {R"({"v":1} x)", std::nullopt},
        {R"({"v":1}{})", std::nullopt},
        {R"({"v":1,})", std::nullopt},
        {R"({"v":1,"x":[1,]})", std::nullopt},
        {R"({"v":1,"x":[1})", std::nullopt},
        {R"({"v":1,"x":tru})", std::nullopt},
        {R"({"v":1,"x":"\q"})", std::nullopt},
        {R"({"v":1,"x":"\ud800"})", std::nullopt},
        {"{\"v\":1,\"x\":\"\xff\"}", std::nullopt},
        {"{\"v\":1,\"x\":\"\xc0\xaf\"}", std::nullopt},
        {std::string(R"({"v":1,"x":")") + '\0' + R"("})", std::nullopt},
        {std::string(R"({"v":1})") + '\0', std::nullopt},
        {"\xEF\xBB\xBF{\"v\":1}", std::nullopt},
        {R"({"v":1,"x":)" + std::string(100'000, '['), std::nullopt},
    };
    for (const Case& c : cases) {
        // Some texts run to 200,000 brackets, so a failure shows just the start.
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(probe_version(c.text, "v"), c.version);
    }
    // The key is the caller's choice: with another name asked for, v is an ordinary member.
    EXPECT_EQ(probe_version(R"({"schema_version":7,"v":1})", "schema_version"), 7u);
    EXPECT_EQ(probe_version(R"({"v":"Ã©","é":9})", "é"), 9u);
    // The escaped key matches the UTF-8 bytes of the name asked for, so names are compared after
    // unescaping.
    EXPECT_EQ(probe_version(R"({"\u00e9":9})", "é"), 9u);
}

}  // namespace
}  // namespace mvengine::strict_json
