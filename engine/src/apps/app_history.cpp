// The known-applications document: reading it safely, validating it, and
// the rules by which an observation advances it.
#include "apps/app_history.h"

#include <fcntl.h>

#include <cerrno>
#include <limits>
#include <span>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/path_fold.h"
#include "common/strict_json.h"
#include "common/utf8.h"
#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"

namespace mvengine::app_history {

namespace {

// Object, array, record.
constexpr std::size_t documentDepth = 3;

// The bytes of the open file from its start, at most `limit`; nothing on a
// read error.
std::optional<std::string> read_bounded(int fd, std::size_t limit) {
    std::string bytes;
    std::array<char, 65536> chunk{};
    while (bytes.size() < limit) {
        // Capped by what is left, so the result cannot exceed the limit: with a limit of 70000 the
        // requests are for 65536 and then 4464 bytes.
        const std::size_t want = std::min(chunk.size(), limit - bytes.size());
        auto count =
            platform::read_at(fd, std::as_writable_bytes(std::span(chunk.data(), want)), bytes.size());
        if (!count) {
            // An interrupted read appended nothing, so the retry asks again at the same offset.
            if (count.error().error_number() == EINTR) continue;
            return std::nullopt;
        }
        if (*count == 0) break;
        bytes.append(chunk.data(), *count);
    }
    return bytes;
}

// The document's own safety test: the user's regular file, private, one link.
bool private_file(const platform::Stat& status) {
    // Any permission bit for group or others disqualifies the file: mode 0600 passes, 0644 does
    // not. A second hard link would let the document be changed under another name.
    return status.is_regular() && (status.mode & 077) == 0 && status.nlink == 1 &&
           status.uid == platform::effective_uid();
}

std::optional<Record> record_of(const nlohmann::json& value) {
    // Exactly two members, both found by name below, leave no room for an unknown key.
    if (!value.is_object() || value.size() != 2) return std::nullopt;
    const auto id = value.find("bundle_id");
    const auto name = value.find("name");
    if (id == value.end() || name == value.end() || !id->is_string() || !name->is_string())
        return std::nullopt;
    return Record{id->get<std::string>(), name->get<std::string>()};
}

std::optional<std::vector<Record>> records_of(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<Record> records;
    records.reserve(value.size());
    for (const nlohmann::json& element : value) {
        auto record = record_of(element);
        // One bad record voids the whole array; dropping it quietly would lose history unnoticed.
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

nlohmann::ordered_json json_of(const std::vector<Record>& records) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Record& record : records) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["bundle_id"] = record.bundle_id;
        object["name"] = record.name;
        array.push_back(std::move(object));
    }
    return array;
}

bool all_plain(const std::vector<Record>& records) {
    for (const Record& record : records) {
        if (!plain(record.bundle_id) || !plain(record.name)) return false;
    }
    return true;
}

// The one key for "same application", shared by dedup and advance. If they folded differently, an
// application could be listed as both installed and removed.
std::string folded(std::string_view bundleId) {
    return path_fold::fold_lossy(bundleId);
}

}  // namespace

bool plain(std::string_view text) {
    if (text.empty() || text.size() > maxPlainBytes || !utf8::valid(text)) return false;
    // The explicit length matters: the set begins with a NUL, at which a view built from the bare
    // literal would end, empty, and refuse nothing.
    return text.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

// The version must match exactly, so a document of any other version is refused as a whole, not
// read in part.
bool valid(const Store& store) {
    return store.version == storeVersion && store.installed.size() <= maxRecords &&
           store.removed.size() <= maxRecords && all_plain(store.installed) && all_plain(store.removed);
}

// Keeps order, and of records whose identifiers fold alike keeps the first with its name. advance
// relies on the order when it trims.
std::vector<Record> dedup(std::vector<Record> records) {
    std::unordered_set<std::string> seen;
    std::vector<Record> kept;
    kept.reserve(records.size());
    for (Record& record : records) {
        if (seen.insert(folded(record.bundle_id)).second) kept.push_back(std::move(record));
    }
    return kept;
}

std::optional<Store> parse(std::string_view bytes) {
    try {
        auto parsed = strict_json::parse_strict<nlohmann::json>(bytes, documentDepth);
        if (!parsed || !parsed->is_object() || parsed->size() != 3) return std::nullopt;
        const auto version = parsed->find("version");
        const auto installed = parsed->find("installed");
        const auto removed = parsed->find("removed");
        if (version == parsed->end() || installed == parsed->end() || removed == parsed->end())
            return std::nullopt;
        // Negative and fractional versions are refused by type. The range test comes before the
        // cast, which would otherwise turn 4294967297 into 1.
        if (!version->is_number_unsigned() ||
            version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        Store store;
        store.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
        auto installedRecords = records_of(*installed);
        auto removedRecords = records_of(*removed);
        if (!installedRecords || !removedRecords) return std::nullopt;
        store.installed = std::move(*installedRecords);
        store.removed = std::move(*removedRecords);
        // The limits on counts and text are checked here as well, so a store returned by parse
        // satisfies valid().
        if (!valid(store)) return std::nullopt;
        return store;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string serialise(const Store& store) {
    // The ordered type writes members as inserted; nlohmann::json would sort them by name and put
    // "version" last.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["version"] = store.version;
    document["installed"] = json_of(store.installed);
    document["removed"] = json_of(store.removed);
    // dump() throws on text that is not UTF-8, so the store should satisfy valid() first.
    return document.dump();
}

// Tells apart a document that does not exist, one that cannot be opened, read or accepted as
// private, and one whose size or content is refused. The checks use the open descriptor, so the
// file examined is the file read, even if its name is replaced meanwhile.
Loaded load_in(int dirfd) {
    auto opened = platform::open_readonly_nofollow_at(dirfd, documentName);
    if (!opened) {
        if (opened.error().error_number() == ENOENT) return Missing{};
        return Unreadable{};
    }
    auto status = platform::metadata(opened->get());
    if (!status || !private_file(*status)) return Unreadable{};
    if (status->size < 0 || static_cast<std::uint64_t>(status->size) > maxDocumentBytes) return Invalid{};
    // The extra byte reveals a file that is too long; without it the text would be cut at the
    // bound and taken as complete.
    auto bytes = read_bounded(opened->get(), maxDocumentBytes + 1);
    if (!bytes) return Unreadable{};
    // The file grew after its status was taken.
    if (bytes->size() > maxDocumentBytes) return Invalid{};
    auto store = parse(*bytes);
    if (!store) return Invalid{};
    return std::move(*store);
}

// Applies the same open and privacy test as load_in but does not parse, so a document with invalid
// content can still be described. Nothing means that the present target could not be established.
std::optional<HistoryPreviousTarget> previous_target(int dirfd) {
    auto opened = platform::open_readonly_nofollow_at(dirfd, documentName);
    if (!opened) {
        if (opened.error().error_number() == ENOENT) return HistoryPreviousTarget{TargetMissing{}};
        return std::nullopt;
    }
    auto status = platform::metadata(opened->get());
    if (!status || !private_file(*status)) return std::nullopt;
    // Prepared before either size test, as both may return it. With no digest of the content, the
    // times and size stand beside the device and inode to tell the file from a later one.
    const TargetOversized oversized{status->device, status->inode, status->mtime_seconds,
                                    status->mtime_nanoseconds, status->size};
    if (status->size < 0 || static_cast<std::uint64_t>(status->size) > maxDocumentBytes) return oversized;
    auto bytes = read_bounded(opened->get(), maxDocumentBytes + 1);
    if (!bytes) return std::nullopt;
    if (bytes->size() > maxDocumentBytes) return oversized;
    return TargetContent{status->device, status->inode, blake3_hash::digest(*bytes)};
}

// Builds the next store without changing the previous one. For example, with A and B installed
// before, C removed, and B and C found now, A becomes removed, C leaves the removed list, and B
// and C are installed.
Store advance(const std::optional<Store>& previous, const leftovers::AppInventory& inventory) {
    std::vector<Record> current;
    current.reserve(inventory.apps.size());
    for (const leftovers::InstalledApp& app : inventory.apps) {
        // An entry that is not plain would make valid() refuse the whole document when it is next
        // read.
        if (plain(app.bundle_id) && plain(app.name)) current.push_back(Record{app.bundle_id, app.name});
    }
    std::unordered_set<std::string> currentSet;
    // Filled before `current` is moved away and cut to maxRecords, so an application beyond the
    // cut still counts as installed and is not reported as removed.
    for (const Record& record : current) currentSet.insert(folded(record.bundle_id));
    const auto installedNow = [&](const Record& record) {
        return currentSet.contains(folded(record.bundle_id));
    };

    std::vector<Record> removed;
    if (previous) {
        removed = previous->removed;
        for (const Record& record : previous->installed) {
            // New removals go behind the older ones, which makes the front of the list the oldest
            // part.
            if (!installedNow(record)) removed.push_back(record);
        }
    }
    // Also clears older removals, so an application that was installed again leaves the list.
    std::erase_if(removed, installedNow);
    // Duplicates go before the trimming, or they would take places from other applications.
    removed = dedup(std::move(removed));
    if (removed.size() > maxRecords) {
        // Drops from the front, so the latest removals survive: with two records too many, the
        // first two go.
        removed.erase(removed.begin(),
                      removed.begin() + static_cast<std::ptrdiff_t>(removed.size() - maxRecords));
    }

    std::vector<Record> installed = dedup(std::move(current));
    if (installed.size() > maxRecords) installed.resize(maxRecords);
    return Store{storeVersion, std::move(installed), std::move(removed)};
}

// ---------------------------------------------------------------------------
// Outcomes and the status record

AppHistoryPersistenceFact fact_of(HistoryOutcome outcome) noexcept {
    switch (outcome) {
        case HistoryOutcome::ReadOnly: return AppHistoryPersistenceFact::ReadOnly;
        case HistoryOutcome::Unchanged: return AppHistoryPersistenceFact::Unchanged;
        case HistoryOutcome::Durable: return AppHistoryPersistenceFact::Durable;
        case HistoryOutcome::NotWritten: return AppHistoryPersistenceFact::NotWritten;
        case HistoryOutcome::WriteUncertain: return AppHistoryPersistenceFact::WriteUncertain;
        case HistoryOutcome::CleanupUncertain: return AppHistoryPersistenceFact::CleanupUncertain;
        case HistoryOutcome::NamespaceUncertain: return AppHistoryPersistenceFact::NamespaceUncertain;
    }
    // Reached for a value that no case names. Having no default lets the compiler warn when an
    // enumerator is added without a case.
    return AppHistoryPersistenceFact::NotWritten;
}

// Outcomes after which the caller cannot tell what is durably on disk; NotWritten is not among
// them, as it is a definite answer.
bool durability_unknown(HistoryOutcome outcome) noexcept {
    return outcome == HistoryOutcome::WriteUncertain || outcome == HistoryOutcome::CleanupUncertain ||
           outcome == HistoryOutcome::NamespaceUncertain;
}

SharedObservation HistoryStatusRecord::publish(SharedObservation observation) {
    // A record left failed still takes the first publication: the outcome
    // is what it is, whoever failed before.
    auto guard = mutex_.lock();
    // The first publication stays; later ones do not replace it. Each caller gets back its own
    // observation, which may differ from the stored one.
    if (!stored_) stored_ = observation;
    return observation;
}

EngineResult<SharedObservation> HistoryStatusRecord::snapshot() {
    auto [tried, guard] = mutex_.try_lock();
    // Does not wait for a publisher: any result other than Acquired is answered with Busy. Before
    // the first publication the call succeeds with an empty observation, so callers must test for
    // that too.
    if (tried != PoisonableMutex::TryResult::Acquired) return std::unexpected(EngineError::Busy);
    return stored_;
}

}  // namespace mvengine::app_history
