// Decode times of the engine's stored documents at their largest shapes:
// a stored file that a user (or a fault) filled to the limit must not stall
// the engine. Prints `key=value` lines; run it on a release build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "cleanup/journal_format.h"
#include "common/strict_json.h"
#include "storage/last_scan.h"
#include "storage/last_scan_record.h"
#include "storage/preferences_document.h"

namespace {

constexpr std::string_view settings =
    R"({"app_language":null,"scan_mode":"startup_disk","theme":"light","setup_goals":[],)"
    R"("cleanup_level":"balanced","reminder":"monthly","background_scan_choice":"not_asked",)"
    R"("background_scan_interval_hours":2,"skipped_setup":false,"onboarding_completed":false,)"
    R"("stale_days":7,"roots":[],"exclusions":[],"scope_home":true,"scope_apps":true,)"
    R"("scope_library":true,"scope_external":false,"confirm_expanded":false,"last_scan_secs":null})";

// A preferences document of at most `limit` bytes whose "old_files" value is
// one object with as many short members as fit.
std::string preferences_with_large_object(std::size_t limit, std::size_t& members) {
    const std::string head = R"({"schema_version":3,"revision":1,"preferences":)" + std::string(settings) +
                             R"(,"old_files":{)";
    std::string text = head;
    members = 0;
    for (;;) {
        std::string member = (members ? "," : "") + ("\"k" + std::to_string(members) + "\":0");
        if (text.size() + member.size() + 2 > limit) break;
        text += member;
        ++members;
    }
    text += "}}";
    return text;
}

// The fastest of five runs: the figure of the work itself, not of whatever
// else the machine was doing.
template <class Body>
double seconds_of(Body&& body) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    using namespace mvengine;
    std::size_t members = 0;
    const std::string document =
        preferences_with_large_object(preferences_document::maxDocumentBytes, members);
    bool accepted = false;
    const double parse = seconds_of([&] {
        accepted = strict_json::parse<nlohmann::ordered_json>(document, preferences_document::maxNestingDepth,
                                                              strict_json::RepeatedKeys::KeepLast)
                       .has_value();
    });
    std::printf("preferences_parse_seconds=%.4f\n", parse);
    const double decode = seconds_of([&] { accepted = preferences_document::decode(document).has_value(); });
    std::printf("preferences_bytes=%zu\npreferences_members=%zu\npreferences_accepted=%d\n"
                "preferences_decode_seconds=%.4f\n",
                document.size(), members, accepted ? 1 : 0, decode);

    // The same members as a top-level array of objects: the other extreme of
    // shape, many small objects instead of one large one.
    std::string array = "[";
    for (std::size_t i = 0; array.size() + 16 < preferences_document::maxDocumentBytes; ++i) {
        if (i) array += ',';
        array += "{\"k\":" + std::to_string(i) + "}";
    }
    array += ']';
    const double objects = seconds_of([&] {
        accepted = strict_json::parse_strict<nlohmann::ordered_json>(array, 64).has_value();
    });
    std::printf("small_objects_bytes=%zu\nsmall_objects_parse_seconds=%.4f\n", array.size(), objects);

    // A journal image of 1 MiB of plan records of 128 items
    // each (the largest records an operation writes), then one line holding a
    // single object of as many members as fit in 1 MiB (kept as a damaged
    // line, but still read through).
    const std::size_t journalLimit = preferences_document::maxDocumentBytes;
    std::string image;
    std::uint64_t seq = 0;
    while (image.size() < journalLimit) {
        journal::PlanBody plan{.op = "op-" + std::to_string(seq), .items = {}};
        for (std::size_t i = 0; i < journal::planChunkItems; ++i) {
            plan.items.push_back(journal::PlanRec{.item = "item-" + std::to_string(i),
                                                  .path_hex = journal::hex("/home/user/.cache/pip/" + std::to_string(i)),
                                                  .planned = {.dev = 1, .ino = i, .mtime_secs = 1, .mtime_nsec = 2, .size = 3},
                                                  .bytes = 4096});
        }
        image += journal::encode(journal::Rec{.v = journal::schemaVersion, .seq = ++seq, .ts = 1, .body = plan});
    }
    std::string wide = "{";
    for (std::size_t i = 0; wide.size() + 16 < preferences_document::maxDocumentBytes; ++i) {
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    }
    wide += "}";
    image += journal::checksum(wide) + "\t" + wide + "\n";
    std::size_t records = 0;
    const double scan = seconds_of([&] {
        auto scanned = journal::scan(image);
        records = scanned ? scanned->records.size() : 0;
    });
    std::printf("journal_bytes=%zu\njournal_records=%zu\njournal_scan_seconds=%.4f\n", image.size(), records, scan);

    // A last-scan record at the read cap, in its two extreme shapes: one
    // unknown member holding one large object (skipped member by member),
    // and one section with as many rows as fit (the store refuses them after
    // the read, so the read itself must stay linear).
    const std::string recordHead =
        R"({"schema_version":1,"generation":1,"record":{"completed_at_secs":1,)"
        R"("scope":{"mode":"Custom","roots":[],"exclusions":[]},)"
        R"("coverage":{"coverage":"Complete","accounting":"Exact","skipped_count":0,"unreadable_count":0,)"
        R"("placeholder_count":0,"full_disk_access":"Unknown"},)"
        R"("totals":{"allocated_bytes":0,"shared_bytes":0,"file_count":0,"examined_items":0},)";
    // Both shapes at 1 MiB and at the store's read cap.
    for (const std::size_t limit : {std::size_t{1} << 20, last_scan::maxDocumentBytes}) {
        std::string unknown = recordHead + R"("later":{)";
        for (std::size_t i = 0; unknown.size() + 32 < limit; ++i) {
            unknown += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        }
        unknown += "}}}";
        std::string rows = recordHead + R"("cleanup":{"rows":[)";
        std::size_t rowCount = 0;
        const std::string row = R"({"rule_id":"r","display_path":"/p","allocated_bytes":1,"review":false})";
        while (rows.size() + row.size() + 128 < limit) {
            rows += (rowCount++ ? "," : "") + row;
        }
        rows += R"(],"total_count":)" + std::to_string(rowCount) +
                R"(,"total_bytes":0,"omitted_count":0,"not_offered_count":0}}})";
        bool decided = false;
        const double unknownSeconds =
            seconds_of([&] { decided = std::holds_alternative<LastScanRecord>(last_scan::decode(unknown, 1)); });
        std::printf("last_scan_unknown_bytes=%zu\nlast_scan_unknown_accepted=%d\n"
                    "last_scan_unknown_decode_seconds=%.4f\n",
                    unknown.size(), decided ? 1 : 0, unknownSeconds);
        const double rowsSeconds = seconds_of([&] { decided = last_scan::read_stored_record(rows).has_value(); });
        std::printf("last_scan_rows=%zu\nlast_scan_rows_bytes=%zu\nlast_scan_rows_read=%d\n"
                    "last_scan_rows_read_seconds=%.4f\n",
                    rowCount, rows.size(), decided ? 1 : 0, rowsSeconds);
    }
    return 0;
}
