/*
 * Pins down the journal's line format from both sides: the exact text that encoding writes, and
 * what a scan accepts, skips or refuses. Encoded lines are compared with literal JSON, so a change
 * of key order or of an optional key fails here. The scan tests join lines into an image and check
 * the records read, the count of corrupt lines, the last sequence number and the end of the valid
 * part. Damaged lines are counted and passed over, while an intact line of a newer version fails
 * the whole read. The last tests cover the hex and outcome tag conversions that the records rely
 * on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/journal_format.h"
#include "common/blake3_hash.h"

namespace mvengine::journal {
namespace {

// The time 1000 and the item count 1 are fixed because tests below compare the encoded line byte
// for byte.
Rec begin_rec(std::uint64_t seq, std::string op = "op-1", OperationKind kind = OperationKind::Cleanup) {
    return Rec{schemaVersion, seq, 1000, BeginBody{std::move(op), 1, kind}};
}

// A line whose checksum matches `json`.
std::string line_of(std::string_view json) {
    // With a matching checksum, a line that scan refuses must have been refused for its content.
    return checksum(json) + "\t" + std::string(json) + "\n";
}

TEST(JournalFormatTest, LineIsChecksumTabCompactJsonLf) {
    // The literal below has no spaces and a fixed key order. The checksum covers that exact text,
    // so any other layout would change the whole line.
    const std::string line = encode(Rec{schemaVersion, 7, 1234, EndBody{"op-1", false}});
    const std::string json = R"({"v":1,"seq":7,"ts":1234,"kind":"end","op":"op-1","reconciled":false})";
    EXPECT_EQ(line, line_of(json));
    // The checksum is the first 16 hex digits of the BLAKE3 hash of the JSON only.
    EXPECT_EQ(line.substr(0, 16), blake3_hash::hex_digest(json).substr(0, 16));
}

TEST(JournalFormatTest, KeysFollowTheFixedOrderAndOptionalKeysAreLeftOut) {
    // A cleanup carries no kind; an uninstall does.
    EXPECT_EQ(encode(begin_rec(1)), line_of(R"({"v":1,"seq":1,"ts":1000,"kind":"begin","op":"op-1","items":1})"));
    // Only the kind differs from the record above, so the extra "op_kind" key comes from it alone.
    // A reader must therefore take a missing key to mean a cleanup.
    EXPECT_EQ(encode(begin_rec(1, "op-1", OperationKind::PermanentDelete)),
              line_of(R"({"v":1,"seq":1,"ts":1000,"kind":"begin","op":"op-1","items":1,"op_kind":"permanent_delete"})"));

    // A plan item without bytes lacks the key; an outcome always writes "dest",
    // "observed" and "dest_identity".
    PlanBody plan{"op", {PlanRec{"a", hex("/x\xff"), IdentRec{1, 2, -3, 4, 5}, std::nullopt}}};
    // The path "/x" plus the byte FF is written as the hex 2f78ff, since that byte could not stand
    // in JSON text. The negative seconds show that times before 1970 are kept.
    EXPECT_EQ(encode(Rec{1, 2, 3, plan}),
              line_of(R"({"v":1,"seq":2,"ts":3,"kind":"plan","op":"op","items":[{"item":"a","path":"2f78ff",)"
                      R"("planned":{"dev":1,"ino":2,"mtime_secs":-3,"mtime_nsec":4,"size":5}}]})"));
    // Fields not named here stay empty. Two of them, "observed" and "dest_identity", are still
    // written as null, while the destination kind and the allocation leave no key at all.
    OutcomeBody outcome{.op = "op", .item = "a", .outcome = outcome_rec(ItemOutcomeGone{})};
    EXPECT_EQ(encode(Rec{1, 3, 3, outcome}),
              line_of(R"({"v":1,"seq":3,"ts":3,"kind":"outcome","op":"op","item":"a",)"
                      R"("outcome":{"tag":"gone","dest":null},"observed":null,"dest_identity":null})"));

    // The record above is filled in further, so the two expected lines together show which keys
    // appear only when set. An identity without a birth time is a plain pair of numbers, and the
    // allocation's version is a string, unlike the record's own.
    outcome.outcome = outcome_rec(ItemOutcomeTrashed{"/t/a"});
    outcome.dest_identity = DestIdentity{9, 10};
    outcome.destination_kind = DestinationKind::Directory;
    outcome.allocation = allocation::FrozenObservation{
        allocation::CountingConvention::FilesAndLinks,
        allocation::ObservationComplete{8192, 4096, {allocation::ObservationEstimate::ApfsSharedExtents}}};
    EXPECT_EQ(encode(Rec{1, 4, 3, outcome}),
              line_of(R"({"v":1,"seq":4,"ts":3,"kind":"outcome","op":"op","item":"a",)"
                      R"("outcome":{"tag":"trashed","dest":"/t/a"},"observed":null,"dest_identity":[9,10],)"
                      R"("destination_kind":"directory","allocation":{"version":"1","convention":"FilesAndLinks",)"
                      R"("measurement":{"state":"Complete","subtree_allocated_bytes":8192,)"
                      R"("operation_contribution_bytes":4096,"estimate_reasons":["ApfsSharedExtents"]}}})"));
}

TEST(JournalFormatTest, EveryRecordKindReadsBackAsWritten) {
    // The values are chosen to be easily lost: a name outside ASCII, an identity with a birth time
    // before 1970, and an allocation that holds a failure instead of figures.
    OutcomeBody outcome{.op = "op",
                        .item = "a",
                        .outcome = outcome_rec(ItemOutcomeChangedDuringClean{"/t/ä"}),
                        .observed = IdentRec{1, 2, 3, 4, 5},
                        .dest_identity = DestIdentity{6, 7, BirthTime{-8, 9}},
                        .destination_kind = DestinationKind::Symlink,
                        .allocation = allocation::FrozenObservation{
                            allocation::CountingConvention::AllEntries,
                            allocation::ObservationUnavailable{allocation::ObservationFailure::DepthLimit}}};
    // The sequence numbers must rise, because a repeated one would be counted as corrupt instead
    // of being read back.
    const std::vector<Rec> records = {
        begin_rec(1, "op", OperationKind::Uninstall),
        Rec{1, 2, 9, PlanBody{"op", {PlanRec{"a", hex("/a"), IdentRec{1, 2, 3, 4, 5}, 4096}}}},
        Rec{1, 3, 9, outcome},
        Rec{1, 4, 9, ReconciledBody{"op", "b", ReconState::Replaced}},
        Rec{1, 5, 9, EndBody{"op", true}},
    };
    std::string image;
    for (const Rec& record : records) image += encode(record);
    auto scanned = scan(image);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->records, records);
    EXPECT_EQ(scanned->corrupt, 0u);
    EXPECT_EQ(scanned->last_seq, 5u);
    // With nothing torn off, the valid part reaches the end of the image.
    EXPECT_EQ(scanned->valid_end, image.size());
}

// A complete line that is damaged is counted and stays inside the valid part, but it neither
// yields a record nor moves the last sequence number. An unfinished last line is different: it is
// left out of the valid part and not counted.
TEST(JournalFormatTest, ScanTable) {
    const std::string good1 = encode(begin_rec(1));
    const std::string good2 = encode(begin_rec(2, "op-2"));
    const std::string good3 = encode(begin_rec(3, "op-3"));
    std::string badChecksum = good2;
    // Swapping one digit for another always changes the checksum and keeps the line's length, so
    // the expected offsets still hold.
    badChecksum[0] = badChecksum[0] == '0' ? '1' : '0';
    // The checksum is right, so this line is believed when it claims version 2. The copy below
    // with a wrong checksum proves nothing about its version and is just damage.
    const std::string newer = line_of(R"({"v":2,"seq":2,"ts":1,"kind":"end","op":"x"})");
    std::string newerBadChecksum = newer;
    newerBadChecksum[0] = newerBadChecksum[0] == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string image;
        std::size_t records;
        std::uint64_t validEnd;
        std::uint64_t lastSeq;
        std::uint64_t corrupt;
    };
    // Sequence numbers may leave gaps, as the third line with number 3 is accepted after number 2
    // was lost, but they may not repeat or be zero. In the duplicate case both operation names
    // have four characters, so the two lines are equally long and the valid part is twice the
    // first.
    const Case cases[] = {
        {"empty file", "", 0, 0, 0, 0},
        {"torn tail", good1 + good2.substr(0, 20), 1, good1.size(), 1, 0},
        {"good, bad checksum, good", good1 + badChecksum + good3, 2, (good1 + badChecksum + good3).size(), 3, 1},
        {"duplicate sequence", good1 + encode(begin_rec(1, "op-9")), 1, 2 * good1.size(), 1, 1},
        {"newer version with a wrong checksum is only corrupt", good1 + newerBadChecksum,
         1, (good1 + newerBadChecksum).size(), 1, 1},
        // A damaged complete line at the end stays in the file and is counted.
        {"good, then two bad lines", good1 + badChecksum + "garbage\n", 1,
         (good1 + badChecksum + "garbage\n").size(), 1, 2},
        {"an empty line", good1 + "\n" + good2, 2, (good1 + "\n" + good2).size(), 2, 1},
        {"version 0", good1 + line_of(R"({"v":0,"seq":2,"ts":1,"kind":"end","op":"x"})"), 1,
         good1.size() + line_of(R"({"v":0,"seq":2,"ts":1,"kind":"end","op":"x"})").size(), 1, 1},
        {"sequence 0", line_of(R"({"v":1,"seq":0,"ts":1,"kind":"end","op":"x"})"), 0,
         line_of(R"({"v":1,"seq":0,"ts":1,"kind":"end","op":"x"})").size(), 0, 1},
    };
    for (const Case& c : cases) {
        auto scanned = scan(c.image);
        ASSERT_TRUE(scanned) << c.name;
        EXPECT_EQ(scanned->records.size(), c.records) << c.name;
        EXPECT_EQ(scanned->valid_end, c.validEnd) << c.name;
        EXPECT_EQ(scanned->last_seq, c.lastSeq) << c.name;
        EXPECT_EQ(scanned->corrupt, c.corrupt) << c.name;
    }

    // No partial result is returned, not even the good first record.
    EXPECT_FALSE(scan(good1 + newer)) << "a newer schema fails the whole read";
}

TEST(JournalFormatTest, MalformedRecordsAreCorruptLines) {
    // The prefix leaves the object open after a comma, and each body closes it. Sequence number 2
    // follows the valid first record, so the number is never the reason for a refusal.
    const std::string prefix = R"({"v":1,"seq":2,"ts":1,)";
    // The item count 4294967296 is 2 to the power of 32, one more than 32 bits can hold. An
    // identity of one number lacks the inode, and three plain numbers are refused as well, since a
    // birth time is not simply a third number.
    const char* bodies[] = {
        R"("kind":"end"})",                                               // op missing
        R"("kind":"finish","op":"x"})",                                   // unknown kind
        R"("kind":"end","op":"x","op":"y"})",                             // repeated key
        R"("v":2,"kind":"end","op":"x"})",                                // repeated version: not newer, damaged
        R"("kind":"end","op":"x","reconciled":"yes"})",                   // wrong type
        R"("kind":"begin","op":"x","items":4294967296})",                 // items beyond 32 bits
        R"("kind":"begin","op":"x","items":1,"op_kind":"erase"})",        // unknown kind of operation
        R"("kind":"reconciled","op":"x","item":"a","state":"lost"})",     // unknown state
        R"("kind":"plan","op":"x","items":[{"item":"a","path":"2f","planned":{"dev":1}}]})",
        R"("kind":"outcome","op":"x","item":"a","outcome":{"dest":null},"observed":null,"dest_identity":null})",
        R"("kind":"outcome","op":"x","item":"a","outcome":{"tag":"gone","dest":null},"observed":null,)"
        R"("dest_identity":[1]})",
        R"("kind":"outcome","op":"x","item":"a","outcome":{"tag":"gone","dest":null},"observed":null,)"
        R"("dest_identity":[1,2,3]})",
        R"("kind":"outcome","op":"x","item":"a","outcome":{"tag":"gone","dest":null},"observed":null,)"
        R"("dest_identity":null,"destination_kind":"socket"})",
        // An allocation whose contribution exceeds its subtree.
        R"("kind":"outcome","op":"x","item":"a","outcome":{"tag":"gone","dest":null},"observed":null,)"
        R"("dest_identity":null,"allocation":{"version":"1","convention":"FilesAndLinks","measurement":)"
        R"({"state":"Complete","subtree_allocated_bytes":1,"operation_contribution_bytes":2,"estimate_reasons":[]}}})",
        // An allocation of another version, and one with a repeated key inside.
        R"("kind":"outcome","op":"x","item":"a","outcome":{"tag":"gone","dest":null},"observed":null,)"
        R"("dest_identity":null,"allocation":{"version":"2","convention":"FilesAndLinks","measurement":)"
        R"({"state":"Unavailable","reason":"Overflow"}}})",
        R"("kind":"outcome","op":"x","item":"a","outcome":{"tag":"gone","dest":null},"observed":null,)"
        R"("dest_identity":null,"allocation":{"version":"1","convention":"FilesAndLinks","measurement":)"
        R"({"state":"Unavailable","reason":"Overflow","reason":"Overflow"}}})",
    };
    const std::string first = encode(begin_rec(1, "x"));
    for (const char* body : bodies) {
        auto scanned = scan(first + line_of(prefix + body));
        // The scan itself must succeed: a damaged record costs only its own line, and the good one
        // before it is kept.
        ASSERT_TRUE(scanned) << body;
        EXPECT_EQ(scanned->records.size(), 1u) << body;
        EXPECT_EQ(scanned->corrupt, 1u) << body;
    }

    // Unknown keys are ignored, optional keys read as absent, and the
    // variant-index form of a destination kind is read.
    auto lenient = scan(first + line_of(prefix + std::string(R"("kind":"outcome","op":"x","item":"a","extra":{"n":[1]},)"
                                                             R"("outcome":{"tag":"gone"},"destination_kind":1})")));
    ASSERT_TRUE(lenient);
    ASSERT_EQ(lenient->records.size(), 2u);
    // The record left out "dest", "observed" and "dest_identity", which encoding writes as null,
    // so a missing key and a null read the same here. The number 1 stands for the directory kind.
    const auto& read = std::get<OutcomeBody>(lenient->records[1].body);
    EXPECT_EQ(read.outcome.dest, std::nullopt);
    EXPECT_EQ(read.observed, std::nullopt);
    EXPECT_EQ(read.destination_kind, DestinationKind::Directory);
    auto end = scan(first + line_of(prefix + std::string(R"("kind":"end","op":"x"})")));
    ASSERT_TRUE(end);
    ASSERT_EQ(end->records.size(), 2u);
    // An end record without the "reconciled" key counts as a normal end.
    EXPECT_FALSE(std::get<EndBody>(end->records[1].body).reconciled);
}

// A destination whose name is not UTF-8 keeps its exact bytes, as hex,
// beside the display text that replaced them.
TEST(JournalFormatTest, TheDestinationsExactBytesTravelBesideItsText) {
    // The exact path contains a zero byte, so its length of 6 is given explicitly; a string built
    // from the bare literal would stop at that byte.
    OutcomeBody outcome{.op = "x",
                        .item = "a",
                        .outcome = outcome_rec(ItemOutcomeTrashed{"/t/\xef\xbf\xbd"}),
                        .dest_identity = DestIdentity{9, 10},
                        .dest_path = std::string("/t/\xff\x00\x01", 6)};
    const std::string line = encode(Rec{1, 2, 3, outcome});
    // Byte by byte the hex is 2f 74 2f ff 00 01. The middle piece is an ordinary literal because a
    // raw one would not turn the \x escapes into bytes.
    EXPECT_EQ(line, line_of(R"({"v":1,"seq":2,"ts":3,"kind":"outcome","op":"x","item":"a",)"
                            "\"outcome\":{\"tag\":\"trashed\",\"dest\":\"/t/\xef\xbf\xbd\",\"dest_path\":\"2f742fff0001\"},"
                            R"("observed":null,"dest_identity":[9,10]})"));
    const std::string first = encode(begin_rec(1, "x"));
    auto scanned = scan(first + line);
    ASSERT_TRUE(scanned);
    ASSERT_EQ(scanned->records.size(), 2u);
    // Comparing the whole body shows that the display text and the exact bytes both survive and
    // neither is rebuilt from the other.
    EXPECT_EQ(std::get<OutcomeBody>(scanned->records[1].body), outcome);

    // Text that is not the hex of bytes is a damaged record.
    const std::string prefix = R"({"v":1,"seq":2,"ts":1,"kind":"outcome","op":"x","item":"a","outcome":{"tag":"trashed",)";
    // The cases are an odd number of digits, letters that are not hex, a null and a number. The
    // key may be absent, but if it is present it must hold valid hex, so null is not taken as
    // absent here.
    for (const char* bad : {R"("dest":"/t","dest_path":"2f7"})", R"("dest":"/t","dest_path":"zz"})",
                            R"("dest":"/t","dest_path":null})", R"("dest":"/t","dest_path":47})"}) {
        auto damaged = scan(first + line_of(prefix + bad + R"(,"observed":null,"dest_identity":null})"));
        ASSERT_TRUE(damaged) << bad;
        EXPECT_EQ(damaged->records.size(), 1u) << bad;
        EXPECT_EQ(damaged->corrupt, 1u) << bad;
    }
}

// A newer record is known by its version before it is parsed: what it holds
// beyond this version's reach (deeper nesting, a key repeated outside the
// version) fails the whole read rather than passing for a damaged line, which
// would let this version append to a journal it cannot read. The same shapes
// at this version are damaged lines.
TEST(JournalFormatTest, ANewerRecordIsKnownWhateverElseItHolds) {
    const std::string first = encode(begin_rec(1, "x"));
    // Forty nested arrays are more than the reader accepts at its own version, as the second half
    // of the loop shows.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::string shapes[] = {
        R"("seq":2,"ts":1,"kind":"end","op":"x","op":"y"})",
        R"("seq":2,"ts":1,"kind":"end","op":"x","extra":)" + deep + "}",
        R"("seq":2,"ts":1,"kind":"end","op":"x","extra":{"n":1,"n":2}})",
    };
    for (const std::string& shape : shapes) {
        SCOPED_TRACE(shape);
        // Only the version digit differs between the two lines. With 2 the scan gives no result,
        // and with 1 the same shape is one corrupt line after a good record.
        EXPECT_FALSE(scan(first + line_of(R"({"v":2,)" + shape))) << "a newer schema fails the read";
        auto ours = scan(first + line_of(R"({"v":1,)" + shape));
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->records.size(), 1u);
        EXPECT_EQ(ours->corrupt, 1u);
    }
}

TEST(JournalFormatTest, ALargeObjectIsReadInOnePass) {
    // Many unknown keys in one object: refused only for a repeat, found by a
    // hashed set rather than by scanning the object.
    std::string json = R"({"v":1,"seq":2,"ts":1,"kind":"end","op":"x","extra":{)";
    // The keys k0 to k49999 are all different, so the record is valid despite its size. Comparing
    // each key with all earlier ones would take over a billion steps.
    for (int index = 0; index < 50000; ++index) {
        if (index != 0) json += ',';
        json += "\"k" + std::to_string(index) + "\":0";
    }
    json += "}}";
    const std::string first = encode(begin_rec(1, "x"));
    auto scanned = scan(first + line_of(json));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->records.size(), 2u);
    // The text ends in two braces, one for "extra" and one for the record. Inserting before both
    // puts the second "k7" inside "extra", which makes the whole record damaged.
    json.insert(json.size() - 2, R"(,"k7":1)");
    scanned = scan(first + line_of(json));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->records.size(), 1u);
}

// Hex is written in lowercase but read in either case. Text of odd length or with other characters
// gives no value instead of a shortened one.
TEST(JournalFormatTest, HexRoundTripsEveryByteAndRefusesBadText) {
    std::string bytes;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    EXPECT_EQ(unhex(hex(bytes)), bytes);
    EXPECT_EQ(hex(""), "");
    EXPECT_EQ(hex("\xff"), "ff");
    EXPECT_EQ(unhex("FF"), std::string("\xff"));
    EXPECT_EQ(unhex("abc"), std::nullopt);
    EXPECT_EQ(unhex("zz"), std::nullopt);
    // These two bytes have a valid even length, so they are refused only because they are not hex
    // digits.
    EXPECT_EQ(unhex("\xc3\xa4"), std::nullopt);
}

// An outcome is stored as one text tag, with the skip reason or the partial flag after a colon and
// the destination in a field of its own.
TEST(JournalFormatTest, OutcomeTagsRoundTrip) {
    const ItemOutcome outcomes[] = {
        ItemOutcomeTrashed{"/t/a"},
        ItemOutcomeChangedDuringClean{"Trash"},
        ItemOutcomeSkipped{SkipReason::OtherVolume},
        ItemOutcomeSkipped{SkipReason::UninstallBlocked},
        ItemOutcomeSkipped{SkipReason::ExclusionsNotChecked},
        ItemOutcomeInUse{},
        ItemOutcomePermissionDenied{},
        ItemOutcomeGone{},
        ItemOutcomeChangedSinceScan{},
        ItemOutcomeProtected{},
        ItemOutcomeCancelled{},
        ItemOutcomeTimedOut{},
        ItemOutcomeDeleted{},
        ItemOutcomeDeleteFailed{false},
        ItemOutcomeDeleteFailed{true},
    };
    for (const ItemOutcome& outcome : outcomes) {
        // Decoding gives an optional, so a tag that cannot be read back fails the comparison too.
        EXPECT_EQ(decode_outcome(outcome_rec(outcome)), outcome) << outcome_rec(outcome).tag;
    }
    // The spellings are checked literally because a round trip alone would still pass if the
    // writer and the reader changed together, and older journals would then no longer be
    // understood.
    EXPECT_EQ(outcome_rec(ItemOutcomeSkipped{SkipReason::OtherVolume}).tag, "skipped:other_volume");
    EXPECT_EQ(outcome_rec(ItemOutcomeSkipped{SkipReason::ExclusionsNotChecked}).tag,
              "skipped:exclusions_not_checked");
    EXPECT_EQ(outcome_rec(ItemOutcomeDeleteFailed{true}).tag, "delete_failed:partial");
    // A trashed outcome is meaningless without its destination, so it is refused although the tag
    // is known. An empty or unknown skip reason and an unknown tag are refused too, rather than
    // mapped to some default.
    EXPECT_EQ(decode_outcome(OutcomeRec{"trashed", std::nullopt}), std::nullopt);
    EXPECT_EQ(decode_outcome(OutcomeRec{"skipped:", std::nullopt}), std::nullopt);
    EXPECT_EQ(decode_outcome(OutcomeRec{"skipped:elsewhere", std::nullopt}), std::nullopt);
    EXPECT_EQ(decode_outcome(OutcomeRec{"vanished", std::nullopt}), std::nullopt);
}

}  // namespace
}  // namespace mvengine::journal
