// The last-scan store: its files, lock and generations, the admission of a
// scan session, loading, clearing and the write of one section.
#include "storage/last_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "protection/access.h"
#include "storage/last_scan_record.h"
#include "storage/persistence.h"

namespace mvengine {

namespace {

std::optional<std::uint64_t> entropy_generation() {
    std::uint64_t value = 0;
    if (!platform::random_bytes(std::as_writable_bytes(std::span<std::uint64_t>(&value, 1))))
        return std::nullopt;
    return value;
}

}  // namespace

LastScanState::LastScanState(bool recording)
    : recording(recording),
      pause([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }),
      random_generation(entropy_generation) {}

namespace last_scan {

namespace {

template <class T>
using Result = persistence::Result<T>;

std::unexpected<PersistenceError> fail(PersistenceError error) {
    return std::unexpected(error);
}

constexpr std::uint64_t maxGeneration = std::numeric_limits<std::uint64_t>::max();

// The generation file as read.
struct NoGeneration {};
struct DamagedGeneration {};
using GenerationRead = std::variant<NoGeneration, DamagedGeneration, std::uint64_t>;

// The status of an entry of the store's directory; nothing when it is absent.
using EntryMeta = std::optional<platform::Stat>;

// The store's directory and its lock file, opened for one operation and
// closed at its end; the lock (when taken) is released first.
class Store {
public:
    // Opens the engine directory under `home` and "last-scan.lock" in it,
    // creating what is missing when `create` is set. The lock file must be a
    // private file of the effective user.
    static Result<Store> open(std::string_view home, bool create) {
        auto directory = persistence::open_app_directory(home, create);
        if (!directory) return fail(directory.error());
        auto lockFile = persistence::open_lock(directory->descriptor.get(), lockName, create);
        if (!lockFile) return fail(lockFile.error());
        // A new entry is durable only once its directory is flushed.
        if (lockFile->created) {
            if (auto flushed = persistence::flush(directory->descriptor.get()); !flushed)
                return fail(flushed.error());
        }
        auto status = platform::metadata(lockFile->descriptor.get());
        if (!status) return fail(PersistenceError::Unavailable);
        if (auto valid = persistence::validate_private(*status, false); !valid) return fail(valid.error());
        return Store(std::move(*directory), std::move(lockFile->descriptor));
    }

    // Tries the lock `tries` times, pausing between tries (not after the
    // last); then removes the left-over temporary files of an interrupted
    // write, which only a holder of the lock can have left.
    std::expected<void, StoreFailure> try_lock(unsigned tries,
                                               const std::function<void(std::chrono::milliseconds)>& pause) {
        for (unsigned attempt = 1; attempt <= tries; ++attempt) {
            auto locked = persistence::ProcessLock::try_acquire(lockFile_.get());
            if (!locked) return std::unexpected(StoreFailure::Failed);
            if (*locked) {
                lock_ = std::move(*locked);
                remove_left_over(recordTempName);
                remove_left_over(generationTempName);
                return {};
            }
            if (attempt < tries) pause(retryPause);
        }
        return std::unexpected(StoreFailure::Busy);
    }

    // The entry's status, opened without following a link: absent when it
    // does not exist; a link is `UnsafeStorage`.
    Result<EntryMeta> entry_meta(std::string_view name) const {
        auto opened = platform::open_readonly_nofollow_at(directory(), name);
        if (!opened) {
            if (opened.error().error_number() == ENOENT) return EntryMeta();
            return fail(persistence::persistence_error(opened.error()));
        }
        auto status = platform::metadata(opened->get());
        if (!status) return fail(PersistenceError::Unavailable);
        return EntryMeta(*status);
    }

    // Removes `name` when it is still the file (device, inode) that was
    // read; nothing to do when it is gone. Another file there is `Conflict`
    // and stays; a failed directory flush after the removal is
    // `WriteUncertain`.
    Result<void> discard(std::string_view name, const lifecycle::DeviceInode& identity) const {
        auto meta = entry_meta(name);
        if (!meta) return fail(meta.error());
        if (!*meta) return {};
        if ((*meta)->device != identity.device || (*meta)->inode != identity.inode) {
            return fail(PersistenceError::Conflict);
        }
        if (!platform::discard_temp_at(directory(), name)) return fail(PersistenceError::Unavailable);
        if (!persistence::flush(directory())) return fail(PersistenceError::WriteUncertain);
        return {};
    }

    Result<GenerationRead> read_generation() const {
        auto read = persistence::read_private_inspected(directory(), generationName, maxGenerationBytes);
        if (!read) return fail(read.error());
        if (std::holds_alternative<persistence::PrivateMissing>(*read)) return GenerationRead(NoGeneration{});
        const auto* found = std::get_if<persistence::PrivateFound>(&*read);
        if (!found) return GenerationRead(DamagedGeneration{});
        auto stored = read_stored_generation(std::string_view(found->contents));
        if (!stored || stored->schemaVersion == 0) return GenerationRead(DamagedGeneration{});
        return GenerationRead(stored->generation);
    }

    Result<persistence::PrivateRead> read_record() const {
        return persistence::read_private_inspected(directory(), recordName, maxDocumentBytes);
    }

    Result<void> write_generation(std::uint64_t generation) const {
        const std::string text =
            to_text(StoredGeneration{.schemaVersion = schemaVersion, .generation = generation});
        return persistence::replace_entry(directory(), generationTempName, generationName, text, {},
                                          [&] { return anchor_holds(); })
            .outcome;
    }

    // Replaces the record, but only while the generation file still holds
    // the writer's generation at the moment of the rename.
    Result<void> replace(std::string_view bytes, std::uint64_t generation) const {
        const persistence::WriteOptions options{.claimsLease = nullptr, .backupExclusion = true};
        return persistence::replace_entry(directory(), recordTempName, recordName, bytes, options,
                                          [&]() -> Result<void> {
                                              if (auto held = anchor_holds(); !held) return held;
                                              auto current = read_generation();
                                              if (!current) return fail(current.error());
                                              const auto* value = std::get_if<std::uint64_t>(&*current);
                                              if (!value || *value != generation) {
                                                  return fail(PersistenceError::Conflict);
                                              }
                                              return {};
                                          })
            .outcome;
    }

private:
    Store(persistence::AppDirectory directory, platform::UniqueFd lockFile)
        : directory_(std::move(directory)), lockFile_(std::move(lockFile)) {}

    int directory() const { return directory_.descriptor.get(); }

    // The directory at the anchor path is still the one held, and its lock
    // file the one locked.
    Result<void> anchor_holds() const {
        return persistence::validate_anchor(directory_.path, directory(), lockFile_.get(), lockName);
    }

    // Failures are ignored: the next holder of the lock tries again.
    void remove_left_over(std::string_view name) const {
        auto meta = entry_meta(name);
        if (!meta || !*meta || !persistence::validate_private(**meta, false)) return;
        (void)discard(name, persistence::identity_of(**meta));
    }

    persistence::AppDirectory directory_;
    platform::UniqueFd lockFile_;
    std::optional<persistence::ProcessLock> lock_;  // released before the descriptors close
};

// The generation after `stored`: one more, or a new random chain when none
// is stored, the file is damaged, or one more would wrap to 0 (which could
// meet a generation an older record was written under).
std::optional<std::uint64_t> next_generation(const LastScanState& state, const GenerationRead& stored) {
    const auto* value = std::get_if<std::uint64_t>(&stored);
    if (value && *value != maxGeneration) return *value + 1;
    return state.random_generation();
}

// Whether an admission keeps the stored record. It keeps the record of the
// last completed scan, which a load may still show, so that a scan that never
// completes (cancelled, failed, given up) loses nothing: the new scan's first
// section write replaces it in one rename, and never builds on it, since that
// write accepts only a record of its own generation. It keeps what may belong
// to a newer schema. A new chain of generations (none was stored, the file
// was damaged, or the largest was reached) cannot be ordered against the
// record's generation, so then only a newer schema's record stays.
bool admission_keeps(const persistence::PrivateRead& read, const GenerationRead& stored) {
    if (const auto* oversize = std::get_if<persistence::PrivateTooLarge>(&read)) {
        return peek_oversize_schema(oversize->prefix);
    }
    const auto* found = std::get_if<persistence::PrivateFound>(&read);
    if (!found) return false;
    const auto* current = std::get_if<std::uint64_t>(&stored);
    if (!current || *current == maxGeneration) {
        auto header = read_schema_header(std::string_view(found->contents));
        return header && header->schemaVersion > schemaVersion;
    }
    return !std::holds_alternative<DecodedInvalid>(decode_retained(found->contents, *current));
}

// The status of what a record read saw, for a later removal.
lifecycle::DeviceInode identity_of_read(const persistence::PrivateRead& read) {
    if (const auto* oversize = std::get_if<persistence::PrivateTooLarge>(&read)) {
        return persistence::identity_of(oversize->status);
    }
    return persistence::identity_of(std::get<persistence::PrivateFound>(read).status);
}

std::expected<std::uint64_t, StoreFailure> invalidate_files(const LastScanState& state, std::string_view home,
                                                            bool removing) {
    constexpr auto failed = std::unexpected(StoreFailure::Failed);
    auto store = Store::open(home, true);
    if (!store) return failed;
    if (auto locked = store->try_lock(waitingTries, state.pause); !locked)
        return std::unexpected(locked.error());

    auto stored = store->read_generation();
    if (!stored) return failed;
    const std::optional<std::uint64_t> next = next_generation(state, *stored);
    if (!next) return failed;

    // A record is removed before the generation moves on: a load accepts a
    // record of an earlier generation of the chain, so one that a failed
    // removal left behind a new generation would come back.
    auto record = store->read_record();
    if (!record) return failed;
    if (!std::holds_alternative<persistence::PrivateMissing>(*record) &&
        (removing || !admission_keeps(*record, *stored))) {
        if (!store->discard(recordName, identity_of_read(*record))) return failed;
    }
    if (!store->write_generation(*next)) return failed;
    return *next;
}

bool is_json_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool StampCell::set(const SessionStamp& stamp) {
    std::lock_guard lock(mutex_);
    if (stamp_) return false;
    stamp_ = stamp;
    return true;
}

std::optional<SessionStamp> StampCell::get() const {
    std::lock_guard lock(mutex_);
    return stamp_;
}

namespace {

template <class GenerationAccepted>
Decoded decode_record(std::string_view bytes, GenerationAccepted accepted) {
    // The version first, apart from the strict parse, which a newer schema
    // need not pass.
    auto header = read_schema_header(bytes);
    if (!header || header->schemaVersion == 0) return DecodedInvalid{};
    if (header->schemaVersion > schemaVersion) return DecodedNewerSchema{};
    auto document = parse_document(bytes);
    if (!document) return DecodedInvalid{};
    auto stored = read_stored_record(*document);
    if (!stored || !accepted(stored->generation) || stored->record.completedAtSecs == 0 ||
        string_bytes(stored->record) > maxStringBytes || !is_valid(stored->record)) {
        return DecodedInvalid{};
    }
    return std::move(stored->record);
}

}  // namespace

Decoded decode(std::string_view bytes, std::uint64_t expectedGeneration) {
    return decode_record(bytes, [&](std::uint64_t generation) { return generation == expectedGeneration; });
}

Decoded decode_retained(std::string_view bytes, std::uint64_t storedGeneration) {
    return decode_record(bytes, [&](std::uint64_t generation) { return generation <= storedGeneration; });
}

bool peek_oversize_schema(std::string_view prefix) {
    constexpr std::string_view versionKey = "\"schema_version\"";
    std::size_t at = 0;
    const auto skip_space = [&] {
        while (at < prefix.size() && is_json_space(prefix[at])) ++at;
    };
    const auto take = [&](std::string_view expected) {
        if (prefix.substr(at, expected.size()) != expected) return false;
        at += expected.size();
        return true;
    };

    skip_space();
    if (!take("{")) return true;
    skip_space();
    if (!take(versionKey)) return true;
    skip_space();
    if (!take(":")) return true;
    skip_space();
    if (at < prefix.size() && prefix[at] == '+') ++at;
    const std::size_t digitsStart = at;
    std::uint64_t value = 0;
    while (at < prefix.size() && prefix[at] >= '0' && prefix[at] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(prefix[at] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return true;
        ++at;
    }
    // No digits, or a number that runs to the end of what was read.
    if (at == digitsStart || at == prefix.size()) return true;
    const char next = prefix[at];
    if (!is_json_space(next) && next != ',' && next != '}') return true;
    return value > schemaVersion;
}

std::expected<std::uint64_t, StoreFailure> invalidate(LastScanState& state, std::string_view home,
                                                      bool removing) {
    auto result = invalidate_files(state, home, removing);
    state.untrusted.store(!result.has_value(), std::memory_order_release);
    return result;
}

std::optional<SessionStamp> admit(LastScanState& state, std::string_view home, std::uint64_t ticket) {
    if (!state.recording) return std::nullopt;
    std::optional<std::uint64_t> generation;
    {
        // A holder that failed left the admitted ticket as it was; carry on
        // with it.
        auto guard = state.mutex.lock();
        if (ticket <= state.admittedTicket) return std::nullopt;
        state.admittedTicket = ticket;
        auto invalidated = invalidate(state, home, false);
        if (!invalidated) return std::nullopt;
        generation = *invalidated;
    }
    return SessionStamp{.generation = *generation, .fullDiskAccess = access::probe_home(home)};
}

std::expected<void, StoreFailure> clear(LastScanState& state, std::string_view home) {
    if (!state.recording) return {};
    auto guard = state.mutex.lock();
    state.admittedTicket =
        std::max(state.admittedTicket, state.ticketCounter.load(std::memory_order_acquire));
    auto invalidated = invalidate(state, home, true);
    if (!invalidated) return std::unexpected(invalidated.error());
    return {};
}

std::optional<LastScanRecord> load(const LastScanState& state, std::string_view home) {
    if (!state.recording || state.untrusted.load(std::memory_order_acquire)) return std::nullopt;
    auto store = Store::open(home, false);
    if (!store || !store->try_lock(waitingTries, state.pause)) return std::nullopt;
    auto stored = store->read_generation();
    if (!stored) return std::nullopt;
    const auto* generation = std::get_if<std::uint64_t>(&*stored);
    if (!generation) return std::nullopt;

    auto read = store->read_record();
    if (!read || std::holds_alternative<persistence::PrivateMissing>(*read)) return std::nullopt;
    if (const auto* oversize = std::get_if<persistence::PrivateTooLarge>(&*read)) {
        if (!peek_oversize_schema(oversize->prefix)) {
            (void)store->discard(recordName, persistence::identity_of(oversize->status));
        }
        return std::nullopt;
    }
    const auto& found = std::get<persistence::PrivateFound>(*read);
    Decoded decoded = decode_retained(found.contents, *generation);
    if (auto* record = std::get_if<LastScanRecord>(&decoded)) return std::move(*record);
    if (std::holds_alternative<DecodedInvalid>(decoded)) {
        (void)store->discard(recordName, persistence::identity_of(found.status));
    }
    return std::nullopt;
}

void write_section(const LastScanState& state, std::string_view home, std::uint64_t generation,
                   const ScanFacts& facts, const SectionUpdate& update) {
    if (!state.recording || state.untrusted.load(std::memory_order_acquire)) return;
    auto store = Store::open(home, false);
    if (!store || !store->try_lock(writeTries, state.pause)) return;
    auto stored = store->read_generation();
    if (!stored) return;
    const auto* current = std::get_if<std::uint64_t>(&*stored);
    // The writer belongs to an older scan, or the chain was restarted.
    if (!current || *current != generation) return;

    auto read = store->read_record();
    if (!read) return;
    LastScanRecord record = fresh_record(facts);
    if (const auto* oversize = std::get_if<persistence::PrivateTooLarge>(&*read)) {
        // Left for the newer version that may have written it.
        if (peek_oversize_schema(oversize->prefix)) return;
    } else if (const auto* found = std::get_if<persistence::PrivateFound>(&*read)) {
        Decoded decoded = decode(found->contents, generation);
        if (std::holds_alternative<DecodedNewerSchema>(decoded)) return;
        if (auto* base = std::get_if<LastScanRecord>(&decoded)) {
            record = std::move(*base);
            apply_facts(record, facts);
        }
    }
    put_section(record, update);

    std::string bytes;
    try {
        bytes.reserve(128);
        JsonSink sink(bytes);
        write(sink,
              StoredRecord{
                  .schemaVersion = schemaVersion, .generation = generation, .record = std::move(record)});
    } catch (const std::bad_alloc&) {
        return;
    }
    if (bytes.size() > maxDocumentBytes) return;
    (void)store->replace(bytes, generation);
}

}  // namespace last_scan
}  // namespace mvengine
