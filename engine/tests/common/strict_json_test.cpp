#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/strict_json.h"

namespace mvengine::strict_json {
namespace {

using Ordered = nlohmann::ordered_json;

TEST(StrictJsonTest, AcceptsExactlyOneValueAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<Refusal> refusal;
    };
    const Case cases[] = {
        {R"({"a":1})", std::nullopt},
        {" \n\t[1, -2, 3.5, \"x\", null, true]\r\n", std::nullopt},
        {"7", std::nullopt},
        {"", Refusal::Syntax},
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
        const auto unordered = parse_strict<nlohmann::json>(c.text, 4);
        const auto ordered = parse_strict<Ordered>(c.text, 4);
        if (c.refusal) {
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
    const std::string text = R"({"z":1,"a":{"k":1,"k":[2]},"z":3,"m":null})";
    const auto parsed = parse<Ordered>(text, 8, RepeatedKeys::KeepLast).value();
    EXPECT_TRUE(parsed.repeatedKey);
    EXPECT_EQ(parsed.value.dump(), R"({"z":3,"a":{"k":[2]},"m":null})");
    const auto unordered = parse<nlohmann::json>(text, 8, RepeatedKeys::KeepLast).value();
    EXPECT_TRUE(unordered.repeatedKey);
    EXPECT_EQ(unordered.value, nlohmann::json::parse(R"({"a":{"k":[2]},"m":null,"z":3})"));
    EXPECT_FALSE(parse<Ordered>(R"({"a":1})", 8, RepeatedKeys::KeepLast)->repeatedKey);
}

TEST(StrictJsonTest, NumbersKeepTheirKinds) {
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
        if (i) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += '}';
    const auto value = parse_strict<Ordered>(text, 2).value();
    ASSERT_EQ(value.size(), static_cast<std::size_t>(members));
    EXPECT_EQ(value.begin().key(), "k0");
    EXPECT_EQ((--value.end()).value(), members - 1);
    EXPECT_EQ(parse_strict<Ordered>(text.substr(0, text.size() - 1) + ",\"k7\":0}", 2).error(),
              Refusal::RepeatedKey);
}

}  // namespace
}  // namespace mvengine::strict_json
