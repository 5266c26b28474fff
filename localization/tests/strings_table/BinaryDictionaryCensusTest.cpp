// The census of a binary list's top dictionary over hand-made bytes: every
// bound on the trailer, the offset table, the count and the references.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/StringsTableFixtures.h"

namespace mvlocalization {

namespace {

using testing::bigEndian;
using testing::dictionaryList;
using testing::HandMadeList;

// Overwrites bytes in place, counting from the end when `from` is negative.
QByteArray patched(QByteArray bytes, qsizetype from, const QByteArray& replacement) {
    // With 50 bytes, a `from` of -26 gives position 24. Counting from the end reaches the
    // trailer's fields whatever the size of the objects before them.
    const qsizetype at = from < 0 ? bytes.size() + from : from;
    // As many bytes are replaced as are put in, so the length and all other positions stay the
    // same.
    bytes.replace(at, replacement.size(), replacement);
    return bytes;
}

// `bytes` is a function, so each list is built only when its case is checked. Some of the
// functions refer to the test's `valid`, which must outlive them.
struct RefusedCase {
    std::string name;
    std::function<QByteArray()> bytes;
};

// Up to 14 entries the count sits in the marker's low four bits, 0xD0 to 0xDE. From 15 on the
// marker is 0xDF and an integer follows, so 14, 15 and 16 stand around the change; 300 needs a
// count of more than one byte.
TEST(BinaryDictionaryCensusTest, CountsTheEntriesAsWritten) {
    for (std::uint64_t entries : {0u, 1u, 14u, 15u, 16u, 300u}) {
        EXPECT_EQ(BinaryDictionaryCensus::entryCount(dictionaryList(entries).bytes()), entries) << entries;
    }
    // Wider offsets and references are read the same way.
    HandMadeList wide;
    // Marker 0xD2 announces two entries, so four references of two bytes follow: keys 1 and 2,
    // then values 2 and 1.
    wide.offsetWidth = 8;
    wide.referenceWidth = 2;
    wide.objects = {
        QByteArray("\xD2", 1) + bigEndian(1, 2) + bigEndian(2, 2) + bigEndian(2, 2) + bigEndian(1, 2),
        testing::asciiObject("k"), testing::asciiObject("v")};
    EXPECT_EQ(BinaryDictionaryCensus::entryCount(wide.bytes()), 2u);
    // The count's integer may be wider than it needs.
    HandMadeList padded = dictionaryList(0);
    // 0x13 announces an integer of 2^3 = 8 bytes, here holding 1. The two bytes after it are the
    // key reference 1 and the value reference 2.
    padded.objects[0] = QByteArray("\xDF\x13", 2) + bigEndian(1, 8) + "\x01\x02";
    EXPECT_EQ(BinaryDictionaryCensus::entryCount(padded.bytes()), 1u);
}

// Each case breaks one rule of a list that is otherwise good, and every one must end in the same
// `invalidTable`.
TEST(BinaryDictionaryCensusTest, RefusesEveryBoundThatDoesNotHold) {
    // The list has an 8-byte header, three objects, three one-byte offsets and a 32-byte trailer.
    // Counted from the end, the offset table starts at -35, the offset width is at -26, the
    // reference width at -25 and the table's position in the last 8 bytes.
    const QByteArray valid = dictionaryList(2).bytes();
    // Changes the list before its bytes are laid out, whereas `patched` changes finished bytes.
    // Each call starts from a new list, so no change reaches another case.
    const auto withList = [](auto change) {
        return [change] {
            HandMadeList list = dictionaryList(2);
            change(list);
            return list.bytes();
        };
    };
    // A single zero byte is written as `QByteArray(1, '\0')`, because a literal "\0" would give an
    // empty array. 2^63 is the first value a signed 64-bit size cannot hold. Objects are numbered
    // 0 to 2, so 3 is the first number out of range, and four offsets do not fit in the table's
    // three bytes. A table position of the size less 31 lies one byte inside the trailer.
    const std::vector<RefusedCase> cases = {
        {"39 bytes", [] { return QByteArray("bplist00") + QByteArray(31, '\0'); }},
        {"bplist01", [&] { return patched(valid, 0, "bplist01"); }},
        {"not a list", [&] { return patched(valid, 0, "plistxyz"); }},
        {"offset width 0", [&] { return patched(valid, -26, QByteArray(1, '\0')); }},
        {"offset width 9", [&] { return patched(valid, -26, "\x09"); }},
        {"reference width 0", [&] { return patched(valid, -25, QByteArray(1, '\0')); }},
        {"reference width 9", [&] { return patched(valid, -25, "\x09"); }},
        {"no objects", withList([](HandMadeList& list) { list.objectCount = 0; })},
        {"object count of 2^63",
         withList([](HandMadeList& list) { list.objectCount = std::uint64_t{1} << 63; })},
        {"more objects than offsets", withList([](HandMadeList& list) { list.objectCount = 4; })},
        {"top object at the object count", withList([](HandMadeList& list) { list.topObject = 3; })},
        {"top object number of 2^63",
         withList([](HandMadeList& list) { list.topObject = std::uint64_t{1} << 63; })},
        {"offset table below 8", withList([](HandMadeList& list) { list.offsetTable = 7; })},
        {"offset table inside the trailer",
         [&] { return patched(valid, -8, bigEndian(static_cast<std::uint64_t>(valid.size()) - 31, 8)); }},
        {"offset table past the end", withList([](HandMadeList& list) { list.offsetTable = 1'000'000; })},
        {"offset table position of 2^63",
         withList([](HandMadeList& list) { list.offsetTable = std::uint64_t{1} << 63; })},
        {"top object inside the header",
         [&] { return patched(valid, -35, "\x07"); }},  // first offset entry: 3 objects, width 1
        {"top object at the offset table",
         [&] { return patched(valid, -35, QByteArray(1, static_cast<char>(valid.size() - 35))); }},
        {"top object not a dictionary", withList([](HandMadeList& list) { list.objects[0][0] = '\xA2'; })},
        {"a 0xDF marker followed by 0x14", withList([](HandMadeList& list) {
             // 0x14 announces an integer of 2^4 = 16 bytes. All 16 are there, so the refusal is
             // for the width, as no integer wider than 8 bytes is read.
             list.objects[0] = QByteArray("\xDF\x14", 2) + bigEndian(1, 16);
         })},
        {"a 0xDF marker followed by a string",
         withList([](HandMadeList& list) { list.objects[0] = QByteArray("\xDF\x51\x01\x01\x02", 5); })},
        {"a 0xDF marker at the offset table", withList([](HandMadeList& list) {
             // The dictionary goes last, so the byte after its 0xDF marker already belongs to the
             // offset table and must not be read as the count.
             list.objects = {testing::asciiObject("k"), testing::asciiObject("v"), QByteArray("\xDF", 1)};
             list.topObject = 2;
         })},
        {"a count cut by the offset table", withList([](HandMadeList& list) {
             // The integer should have 8 bytes and only two are written. Dropping the other
             // objects keeps their bytes from filling it up.
             list.objects[0] = QByteArray("\xDF\x13\x00\x00", 4);
             list.objects.resize(1);
         })},
        {"a count of 2^63", withList([](HandMadeList& list) {
             list.objects[0] = QByteArray("\xDF\x13", 2) + bigEndian(std::uint64_t{1} << 63, 8) + "\x01\x02";
         })},
        {"a count too large for the space left", withList([](HandMadeList& list) {
             // Last before the offset table, so that no other object's bytes follow it.
             list.objects = {testing::asciiObject("v"), testing::asciiObject("k"),
                             QByteArray("\xD3\x01\x01\x01\x00\x00", 6)};
             // 0xD3 needs three keys and three values, 6 bytes of references, and only 5 follow.
             // The top object's number moves with the dictionary to the last place.
             list.topObject = 2;
         })},
        {"a huge count for the space left", withList([](HandMadeList& list) {
             // 2^62 is itself a readable integer, so the space has to refuse it: two references
             // for each entry would take 2^63 bytes.
             list.objects[0] = QByteArray("\xDF\x13", 2) + bigEndian(std::uint64_t{1} << 62, 8) + "\x01\x02";
         })},
        {"a key reference equal to the object count",
         withList([](HandMadeList& list) { list.objects[0][1] = '\x03'; })},
        {"a value reference equal to the object count",
         withList([](HandMadeList& list) { list.objects[0][4] = '\x03'; })},
        {"a reference of 2^63",
         [] {
             // The eight-byte references leave room for a number of 2^63 as the key; the value's
             // reference, 1, is good.
             HandMadeList list;
             list.referenceWidth = 8;
             list.objects = {QByteArray("\xD1", 1) + bigEndian(std::uint64_t{1} << 63, 8) + bigEndian(1, 8),
                             testing::asciiObject("k")};
             return list.bytes();
         }},
    };
    // Shows that the unchanged list is accepted, so each refusal below comes from its case's one
    // change.
    EXPECT_TRUE(BinaryDictionaryCensus::entryCount(valid));
    for (const RefusedCase& refused : cases) {
        EXPECT_EQ(BinaryDictionaryCensus::entryCount(refused.bytes()),
                  std::unexpected(CatalogFailure::invalidTable))
            << refused.name;
    }
}

// The arguments are the data, the offset, the width and the limit, which is the position the
// integer must not go past.
TEST(BinaryDictionaryCensusTest, ReadsIntegersOnlyInsideTheirLimit) {
    // The length is given because the data contains zero bytes, at which a plain literal would
    // end.
    const QByteArray bytes("\x01\x02\x03\x80\x00\x00\x00\x00\x00\x00\x00", 11);
    // The three bytes end exactly at the limit, which is allowed, and are read with the highest
    // byte first.
    EXPECT_EQ(BinaryDictionaryCensus::readInteger(bytes, 0, 3, 3), 0x010203u);
    EXPECT_EQ(BinaryDictionaryCensus::readInteger(bytes, 2, 1, 11), 3u);
    EXPECT_FALSE(BinaryDictionaryCensus::readInteger(bytes, 0, 3, 2));   // past the limit
    EXPECT_FALSE(BinaryDictionaryCensus::readInteger(bytes, 0, 1, 12));  // limit past the data
    EXPECT_FALSE(BinaryDictionaryCensus::readInteger(bytes, 0, 0, 11));  // width 0
    EXPECT_FALSE(BinaryDictionaryCensus::readInteger(bytes, 0, 9, 11));  // width 9
    // The eight bytes from 3 to 10 lie within the limit; it is their value that is refused.
    EXPECT_FALSE(BinaryDictionaryCensus::readInteger(bytes, 3, 8, 11));  // 2^63
    // The largest offset plus 2 wraps round to 1, which would pass a plain comparison of the sum
    // with the limit.
    EXPECT_FALSE(BinaryDictionaryCensus::readInteger(bytes, ~std::uint64_t{0}, 2, 11));  // wraps
}

}  // namespace

}  // namespace mvlocalization
