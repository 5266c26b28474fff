// Odd input for the strings table's readers: every prefix of a valid binary,
// text and UTF-16 table, and seeded mutations of each, must end in a table
// or a failure. The suite runs under the address and undefined-behaviour
// sanitizers, which turn any read out of bounds into a failure, and under
// CTest's timeout, which catches a loop that never ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "localization/loader/EnglishStringsTable.h"
#include "support/StringsTableFixtures.h"

namespace mvlocalization {

namespace {

constexpr int mutationsPerTable = 20'000;

// Bytes that mean something to one of the forms.
constexpr std::array<unsigned char, 26> telling = {0x00, 0x01, 0x08, 0x0F, 0x10, 0x13, 0x14, 0x3F, 0x5F,
                                                   0x6F, 0x7F, 0x80, 0xD0, 0xDF, 0xFE, 0xFF, '"',  '\\',
                                                   '{',  '}',  '(',  '/',  '*',  ';',  '=',  '\n'};

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    QByteArray mutate(QByteArray bytes) {
        const int edits = 1 + below(4);
        for (int edit = 0; edit < edits; ++edit) apply(bytes);
        return bytes;
    }

private:
    int below(qsizetype bound) { return bound <= 0 ? 0 : static_cast<int>(random_() % std::uint64_t(bound)); }

    char someByte() {
        return static_cast<char>(below(2) == 0 ? telling[std::size_t(below(telling.size()))] : below(256));
    }

    void apply(QByteArray& bytes) {
        const int at = below(bytes.size() + 1);
        switch (below(7)) {
            case 0:  // overwrite
                if (at < bytes.size()) bytes[at] = someByte();
                break;
            case 1:  // insert
                bytes.insert(at, someByte());
                break;
            case 2:  // remove a run
                bytes.remove(at, 1 + below(8));
                break;
            case 3:  // repeat a run
                bytes.insert(at, bytes.mid(below(bytes.size()), 1 + below(16)));
                break;
            case 4:  // a combining mark after something
                bytes.insert(at, "\xCC\x81");
                break;
            case 5: {  // a large big-endian field, as in the trailer or a count
                const int width = 1 << below(4);
                QByteArray field = testing::bigEndian(random_() >> below(64), width);
                if (at + width <= bytes.size()) bytes.replace(at, width, field);
                break;
            }
            default:  // a byte of the trailer
                if (bytes.size() >= 32) bytes[bytes.size() - 1 - below(32)] = someByte();
                break;
        }
    }

    std::mt19937_64 random_;
};

// Every reader over the bytes: each answers, whatever the bytes are.
void readEverything(const QByteArray& bytes) {
    const auto verified = EnglishStringsTable::verify(bytes);
    if (verified) {
        EXPECT_EQ(*verified, EnglishCatalog::values());
    }
    (void)BinaryDictionaryCensus::entryCount(bytes);
    (void)PropertyListReader::read(bytes);
    // The parser is reached by the loader only when the reader's map is the
    // built-in table, so it gets every decodable text here as well.
    if (auto text = PropertyListReader::decodeText(bytes)) {
        OpenStepAssignments::Parser parser(std::move(*text));
        (void)parser.parse();
    }
}

struct ValidTable {
    const char* name;
    QByteArray bytes;
};

std::vector<ValidTable> validTables() {
    return {
        {"binary", testing::libplistBinary(EnglishCatalog::values())},
        {"text", testing::shippedStringsTable()},
    };
}

TEST(StringsTableRobustnessTest, EveryPrefixEndsInATableOrAFailure) {
    std::vector<ValidTable> tables = validTables();
    tables.push_back(
        {"UTF-16 text", testing::utf16(testing::shippedStringsTable(), testing::Utf16::littleEndianMarked)});
    for (const ValidTable& table : tables) {
        ASSERT_TRUE(EnglishStringsTable::verify(table.bytes)) << table.name;
        for (qsizetype length = 0; length < table.bytes.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << table.name << " prefix of " << length);
            readEverything(table.bytes.left(length));
        }
    }
}

TEST(StringsTableRobustnessTest, SeededMutationsEndInATableOrAFailure) {
    std::uint64_t seed = 118;
    for (const ValidTable& table : validTables()) {
        Mutator mutator(seed++);
        for (int round = 0; round < mutationsPerTable; ++round) {
            const QByteArray mutated = mutator.mutate(table.bytes);
            SCOPED_TRACE(::testing::Message()
                         << table.name << " mutation " << round << ": " << mutated.toHex().toStdString());
            readEverything(mutated);
        }
    }
}

}  // namespace

}  // namespace mvlocalization
