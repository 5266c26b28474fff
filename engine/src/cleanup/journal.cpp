// Opening, appending to, retrying and rewriting the durable journal.
#include "cleanup/journal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "platform/durable_files.h"
#include "platform/opens.h"
#include "platform/services.h"
#include "platform/status.h"

namespace mvengine::journal {

namespace {

constexpr ::mode_t privateMode = 0600;
// A mode of 0640 gives 0640 & 077 = 040, which is refused; privateMode gives 0 and passes.
constexpr ::mode_t groupOrOtherBits = 077;

std::unexpected<JournalError> journal_error(JournalError::Kind kind, std::string detail = {}) {
    return std::unexpected(JournalError{kind, std::move(detail)});
}

std::unexpected<JournalError> io_failure(const platform::PlatformError& error) {
    return journal_error(JournalError::Kind::Io, platform::describe(error));
}

std::unexpected<JournalError> io_failure(const IoError& error) {
    return journal_error(JournalError::Kind::Io, describe(error));
}

// The empty cause marks a refusal of the journal's own; system_failure below fills it in, so a
// caller can tell the two apart.
std::unexpected<IoError> refusal(std::string message) {
    return std::unexpected(IoError{std::move(message), std::nullopt});
}

std::unexpected<IoError> system_failure(const platform::PlatformError& error) {
    return std::unexpected(IoError{platform::describe(error), error});
}

// A full flush; an interrupted flush says nothing about the data and is
// made again.
platform::PlatformResult<void> full_flush(int fd) {
    for (;;) {
        auto flushed = platform::full_sync(fd);
        if (flushed || flushed.error().error_number() != EINTR) return flushed;
    }
}

// The journal's privacy rules for a file it opened: a regular file of the
// effective user with no group or other permission.
std::expected<void, JournalError> check_private_file(int fd) {
    // The status is taken from the open descriptor, so the answer is about the file that will be
    // used, whatever happens to its name meanwhile.
    auto status = platform::metadata(fd);
    if (!status) return io_failure(status.error());
    if (!status->is_regular()) return journal_error(JournalError::Kind::Insecure, "not a regular file");
    if (status->uid != platform::effective_uid()) {
        return journal_error(JournalError::Kind::Insecure, "file owned by another user");
    }
    if ((status->mode & groupOrOtherBits) != 0) {
        return journal_error(JournalError::Kind::Insecure, "file is accessible by others");
    }
    return {};
}

// Opens `name` in `dirfd` (created with mode 0600 when missing) with
// `access`, never through a symbolic link, and checks it is private.
std::expected<platform::UniqueFd, JournalError> open_private(int dirfd, std::string_view name, int access) {
    auto opened = platform::open_private_at(dirfd, name, access | O_CREAT, privateMode);
    if (!opened) return io_failure(opened.error());
    // The mode above matters only for a file being created; one that already existed is judged
    // here, and a refused one is closed when `opened` goes out of scope.
    if (auto checked = check_private_file(opened->get()); !checked) return std::unexpected(checked.error());
    return std::move(*opened);
}

// Reads the first `length` bytes with positioned reads; more than the size
// limit is refused unread. A file shorter than `length` gives fewer bytes.
std::expected<std::string, JournalError> read_prefix(int fd, std::uint64_t length) {
    // Tested before the buffer is allocated, so an oversized length costs no memory.
    if (length > maxJournalBytes) return journal_error(JournalError::Kind::TooLarge);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t filled = 0;
    // One read may give less than was asked for: with a length of 10 and a first read of 6, the
    // next asks for 4 bytes at offset 6.
    while (filled < bytes.size()) {
        auto count = platform::read_at(
            fd, std::as_writable_bytes(std::span(bytes.data() + filled, bytes.size() - filled)), filled);
        if (!count) {
            if (count.error().error_number() == EINTR) continue;
            return io_failure(count.error());
        }
        if (*count == 0) break;
        filled += *count;
    }
    // Drops the zero bytes that were never filled when the file ended early; callers that need the
    // full length compare the size themselves.
    bytes.resize(filled);
    return bytes;
}

// Creates the journal folder when missing and opens it, after checking that
// it is a folder of the effective user that nobody else may enter.
std::expected<platform::UniqueFd, JournalError> open_private_directory(std::string_view dir) {
    if (!platform::strict_path(dir)) {
        return io_failure(platform::PlatformError::invalid_input());
    }
    auto status = platform::status_of_final_name(dir);
    // Only a missing folder is created; any other error is returned below. The status is read
    // again after creation, so the new folder goes through the same checks as an old one.
    if (!status && status.error().kind() == platform::PlatformErrorKind::NotFound) {
        if (auto made = platform::create_private_dir_all(dir); !made) return io_failure(made.error());
        status = platform::status_of_final_name(dir);
    }
    if (!status) return io_failure(status.error());
    if (!status->is_directory()) return journal_error(JournalError::Kind::Insecure, "not a directory");
    if (status->uid != platform::effective_uid()) {
        return journal_error(JournalError::Kind::Insecure, "directory owned by another user");
    }
    if ((status->mode & groupOrOtherBits) != 0) {
        return journal_error(JournalError::Kind::Insecure, "directory is accessible by others");
    }
    const auto [parent, name] = platform::parent_and_name(dir);
    auto parentFd = platform::open_directory(parent);
    if (!parentFd) return io_failure(parentFd.error());
    // The checks above went by path, so the open is given the identity of the folder they looked
    // at, in case the name has come to stand for another one.
    auto opened = platform::open_directory_at(parentFd->get(), name, status->identity());
    if (!opened) return io_failure(opened.error());
    return std::move(*opened);
}

}  // namespace

std::uint64_t system_clock() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string describe(const IoError& error) {
    return error.message;
}

std::string JournalError::message() const {
    switch (kind) {
        case Kind::Io: return "journal I/O error: " + detail;
        case Kind::Locked: return "the journal is open in another writer";
        case Kind::Insecure: return "journal storage is not private to this user: " + detail;
        case Kind::TooLarge: return "journal is larger than the supported maximum";
        case Kind::UnsupportedVersion: return "journal was written by a newer schema version";
    }
    // Reached only when `kind` holds a value outside its enumerators, since each case above
    // returns.
    return "journal I/O error";
}

// Takes over the three descriptors and nothing more: lengths, sequence numbers and hashers keep
// their defaults until `open` sets them from the scanned file.
DurableJournal::DurableJournal(std::string dirPath, platform::UniqueFd dir, platform::UniqueFd lockFile,
                               platform::UniqueFd file, Clock clock)
    : dir_path_(std::move(dirPath)),
      dir_(std::move(dir)),
      lock_file_(std::move(lockFile)),
      file_(std::move(file)),
      clock_(std::move(clock)) {}

// Closing the lock file's descriptor releases the writer lock.
DurableJournal::~DurableJournal() = default;

// The writer lock is taken before the journal file is opened, so reading, cutting, reconciling and
// retention all happen as the sole writer. A failure at any step returns an error and closes what
// was opened, which also gives up the lock.
std::expected<DurableJournal::Opened, JournalError> DurableJournal::open(std::string_view dir,
                                                                        const RetentionPolicy& retention,
                                                                        Clock clock,
                                                                        std::optional<std::string> trash_home) {
    auto dirFd = open_private_directory(dir);
    if (!dirFd) return std::unexpected(dirFd.error());

    auto lockFile = open_private(dirFd->get(), lockFileName, O_RDWR);
    if (!lockFile) return std::unexpected(lockFile.error());
    if (auto locked = platform::try_lock_exclusive(lockFile->get()); !locked) {
        if (locked.error().error_number() == EWOULDBLOCK) return journal_error(JournalError::Kind::Locked);
        return io_failure(locked.error());
    }

    // Must be asked before the open below, which creates a missing file. Only a new file needs the
    // folder flushed, so that its name survives a crash.
    const bool existed = platform::metadata_at(dirFd->get(), journalFileName).has_value();
    auto file = open_private(dirFd->get(), journalFileName, O_RDWR | O_APPEND);
    if (!file) return std::unexpected(file.error());
    if (!existed) {
        if (auto synced = full_flush(dirFd->get()); !synced) return io_failure(synced.error());
    }

    auto status = platform::metadata(file->get());
    if (!status) return io_failure(status.error());
    auto bytes = read_prefix(file->get(), static_cast<std::uint64_t>(status->size));
    if (!bytes) return std::unexpected(bytes.error());
    auto scanned = scan(*bytes);
    if (!scanned) return journal_error(JournalError::Kind::UnsupportedVersion);

    OpenReport report;
    report.corrupt_records = scanned->corrupt;
    // With 1000 bytes read and valid_end at 940, 60 bytes are reported and cut. The cut is flushed
    // before anything is appended after it, and `bytes` shrinks too, because the hasher below must
    // cover exactly what the file holds.
    if (scanned->valid_end != bytes->size()) {
        report.truncated_tail_bytes = bytes->size() - scanned->valid_end;
        if (auto cut = platform::truncate_to(file->get(), scanned->valid_end); !cut) return io_failure(cut.error());
        if (auto synced = full_flush(file->get()); !synced) return io_failure(synced.error());
        bytes->resize(static_cast<std::size_t>(scanned->valid_end));
    }

    std::unique_ptr<DurableJournal> journal(new DurableJournal(std::string(dir), std::move(*dirFd),
                                                               std::move(*lockFile), std::move(*file),
                                                               std::move(clock)));
    // Written and durable positions start out equal, meaning an empty tail. Numbering goes on
    // after the last record: a last_seq of 41 makes 42 the next.
    journal->written_len_ = journal->durable_len_ = scanned->valid_end;
    journal->next_seq_ = journal->durable_next_seq_ = scanned->last_seq + 1;
    journal->written_hasher_.update(*bytes);
    journal->durable_hasher_ = journal->written_hasher_.copy();
    // Set before `reconcile`, which depends on it to decide whether to look in the Trash.
    journal->trash_home_ = std::move(trash_home);

    auto reconciled = journal->reconcile(scanned->records);
    if (!reconciled) return std::unexpected(reconciled.error());
    report.reconciled = std::move(*reconciled);
    // Runs after reconciliation because retention selects among ended operations, and
    // reconciliation is what gives an interrupted operation its end.
    auto dropped = journal->apply_retention(retention);
    if (!dropped) return std::unexpected(dropped.error());
    report.dropped_by_retention = *dropped;
    return Opened{std::move(journal), std::move(report)};
}

// Not owned: a failure here leaves nothing for `retry_pending_commit` to work on.
IoResult DurableJournal::append(const std::vector<Body>& bodies, bool durable) {
    return append_records(bodies, durable, false);
}

IoResult DurableJournal::append_owned(const std::vector<Body>& bodies) {
    return append_records(bodies, true, true);
}

// Call only after a successful flush. It restores the rule that tail_bytes_ holds exactly the
// bytes between durable_len_ and written_len_, here none. The hasher is copied because the written
// one goes on with later appends.
void DurableJournal::move_durable_boundary() {
    durable_len_ = written_len_;
    durable_next_seq_ = next_seq_;
    durable_hasher_ = written_hasher_.copy();
    tail_bytes_.clear();
    tail_owner_.reset();
}

// Keeps the tail and its owner in step with each write. Records of A set the owner to A; a record
// of B then clears it, and a further record of A does not bring it back, because the tail is no
// longer empty. Only a new boundary starts the ownership afresh.
void DurableJournal::note_tail(const std::vector<Body>& bodies, std::string_view bytes) {
    const bool wasEmpty = tail_bytes_.empty();
    tail_bytes_.append(bytes);
    for (std::size_t index = 0; index < bodies.size(); ++index) {
        const std::string& op = op_of(bodies[index]);
        if (wasEmpty && index == 0) {
            tail_owner_ = op;
        } else if (tail_owner_ && *tail_owner_ != op) {
            tail_owner_.reset();
        }
    }
}

// The descriptor is in append mode, so the bytes land at the end of the file, which must be at
// written_len_. A failure that is undone does not poison the journal, and the counters, which the
// caller moves only on success, still match the file.
IoResult DurableJournal::write_at_end(std::string_view bytes) {
    auto written = platform::write_all(file_.get(), std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (written) return {};
    // Undo whatever part reached the file, so that the next append starts
    // on a line boundary; when that fails too the file can no longer be
    // trusted to be what this object believes it is.
    if (!platform::truncate_to(file_.get(), written_len_)) poisoned_ = true;
    return system_failure(written.error());
}

IoResult DurableJournal::flush_file() {
    if (auto flushed = full_flush(file_.get()); !flushed) {
        // After a failed flush it is unknown which bytes reached stable storage, so appends stop
        // until a retry or a reopen settles it.
        poisoned_ = true;
        return system_failure(flushed.error());
    }
    return {};
}

// Encodes and checks the batch, remembers it when owned, proves the file when owned, then writes,
// updates the counters and flushes. The point at which an owned batch becomes pending decides what
// a failure means: refusals before it leave nothing to retry, failures after it leave the
// transaction waiting for its owner.
IoResult DurableJournal::append_records(const std::vector<Body>& bodies, bool durable, bool owned) {
    if (pending_) return refusal("owned transaction already pending");
    const std::uint64_t ts = clock_();

    // An owned transaction adopts the records its own operation wrote since
    // the durable boundary; any other tail keeps it from starting.
    const bool adoptsTail = owned && !tail_bytes_.empty();
    // With the durable boundary at sequence 10 and two adopted tail records, next_seq_ is 12 and
    // the new records start there. Without a tail both numbers should agree, which is checked
    // further down before writing.
    const std::uint64_t firstSeq = owned && !adoptsTail ? durable_next_seq_ : next_seq_;
    std::string buffer;
    for (std::size_t index = 0; index < bodies.size(); ++index) {
        buffer += encode(Rec{schemaVersion, firstSeq + index, ts, bodies[index]});
    }
    // Handled before `bodies.front()` is used below. An empty durable append still has work to do:
    // it flushes what earlier non-durable appends wrote and moves the boundary over it.
    if (bodies.empty()) {
        if (owned) return refusal("empty owned transaction");
        if (poisoned_) return refusal("journal is poisoned by an earlier failure");
        if (!durable) return {};
        if (auto flushed = flush_file(); !flushed) return flushed;
        move_durable_boundary();
        return {};
    }

    // Known before anything is written, so nothing is left to retry: the
    // journal never grows past what can be read back, and an operation only
    // begins with room for the records the rest of its life will write.
    std::uint64_t reserve = buffer.size();
    // A begin is looked for only at the front of the batch. With 3 items it adds (3 + 1) * 4096 =
    // 16384 bytes to the size of the batch; this room is only tested, not written.
    if (const auto* begin = std::get_if<BeginBody>(&bodies.front())) {
        reserve += (static_cast<std::uint64_t>(begin->items) + 1) * reservedBytesPerItem;
    }
    // The first test keeps the unsigned subtraction in the second from wrapping round to a huge
    // amount of free room.
    if (written_len_ > maxJournalBytes || reserve > maxJournalBytes - written_len_) {
        return refusal("journal is larger than the supported maximum");
    }

    if (owned) {
        // The transaction starts at the durable boundary, not at the end of the file, so adopted
        // tail bytes and their records are part of it: 2 tail records and 1 new one give a
        // record_count of 3. prefix_hash fixes the content before that point, which a retry must
        // find unchanged.
        PendingTransaction transaction;
        transaction.op = op_of(bodies.front());
        transaction.bytes = adoptsTail ? tail_bytes_ + buffer : buffer;
        transaction.start_len = durable_len_;
        transaction.start_seq = durable_next_seq_;
        transaction.record_count = (adoptsTail ? next_seq_ - durable_next_seq_ : 0) + bodies.size();
        transaction.prefix_hash = durable_hasher_.finalize();
        // With an adopted tail the operation already has records in the file, so a retry must
        // finish the transaction; only a begin with nothing before it may be removed.
        transaction.opens_operation = !adoptsTail && std::holds_alternative<BeginBody>(bodies.front());
        pending_ = std::move(transaction);
    }
    // Checked after the transaction is stored, so an owned append refused here can still be
    // completed by `retry_pending_commit`, which also lifts the poisoning.
    if (poisoned_) return refusal("journal is poisoned by an earlier failure");
    if (owned) {
        // An adopted tail must belong wholly to this operation; otherwise a retry would answer for
        // records of others. The length and sequence tests confirm that the counters agree with
        // the remembered tail.
        const bool ownTail = !adoptsTail || (tail_owner_ && *tail_owner_ == pending_->op);
        if (!ownTail || written_len_ - durable_len_ != tail_bytes_.size() ||
            (!adoptsTail && next_seq_ != durable_next_seq_)) {
            return refusal("retryable transaction must start at durable boundary");
        }
        auto prefix = read_prefix(file_.get(), written_len_);
        if (!prefix) return std::unexpected(IoError{prefix.error().message(), std::nullopt});
        // Compares the file itself with what this object believes: its length, the hash up to the
        // durable boundary, and the tail byte for byte. A difference stops the append before it
        // can build on altered content.
        if (prefix->size() != written_len_ ||
            blake3_hash::digest(std::string_view(*prefix).substr(0, durable_len_)) != pending_->prefix_hash ||
            std::string_view(*prefix).substr(durable_len_) != tail_bytes_) {
            return refusal("durable prefix changed before append");
        }
    }

    if (auto written = write_at_end(buffer); !written) return written;
    // Hasher, length, sequence and tail advance together, and only after the whole write
    // succeeded, since each later check relies on their agreement.
    written_hasher_.update(buffer);
    written_len_ += buffer.size();
    next_seq_ += bodies.size();
    note_tail(bodies, buffer);

    if (durable) {
        // Returning here leaves the written position ahead of the durable one and, for an owned
        // batch, the transaction pending.
        if (auto flushed = flush_file(); !flushed) return flushed;
        move_durable_boundary();
    }
    pending_.reset();
    return {};
}

// Decides from the file, not from the counters, because a failed append may have left none, some
// or all of the transaction there. Until the end each failure returns with pending_ still set, so
// the call can be repeated.
IoResult DurableJournal::retry_pending_commit(std::string_view op) {
    if (!pending_) return refusal("no owned transaction to retry");
    if (pending_->op != op) return refusal("transaction belongs to a different operation");
    // Refers into pending_, so it must not be used after the reset at the end.
    const PendingTransaction& transaction = *pending_;

    auto status = platform::metadata(file_.get());
    if (!status) return system_failure(status.error());
    const auto length = static_cast<std::uint64_t>(status->size);
    // With start_len 1000 and 200 transaction bytes, lengths from 1000 to 1200 are accepted. The
    // first test also keeps the subtraction from wrapping.
    if (length < transaction.start_len || length - transaction.start_len > transaction.bytes.size()) {
        return refusal("unexpected transaction extent");
    }
    auto image = read_prefix(file_.get(), length);
    if (!image) return std::unexpected(IoError{image.error().message(), std::nullopt});
    if (image->size() != length) return refusal("durable prefix changed");
    const std::string_view bytes(*image);
    if (blake3_hash::digest(bytes.substr(0, transaction.start_len)) != transaction.prefix_hash) {
        return refusal("durable prefix changed");
    }
    const std::string_view suffix = bytes.substr(transaction.start_len);
    // The suffix may be empty or cut off in the middle of a record, but each byte of it must match
    // the transaction; otherwise cutting the file could destroy something else.
    if (suffix != std::string_view(transaction.bytes).substr(0, suffix.size())) {
        return refusal("unowned transaction suffix");
    }

    auto truncate_and_flush = [&]() -> IoResult {
        if (auto cut = platform::truncate_to(file_.get(), transaction.start_len); !cut) {
            return system_failure(cut.error());
        }
        if (auto flushed = full_flush(file_.get()); !flushed) return system_failure(flushed.error());
        return {};
    };

    if (transaction.opens_operation) {
        // The operation never started as far as anyone was told: remove it.
        if (auto undone = truncate_and_flush(); !undone) return undone;
        // Both positions return to the start, so the sequence numbers of the removed records are
        // used again. durable_hasher_ never took in the transaction, so its copy describes the
        // shortened file.
        written_len_ = durable_len_ = transaction.start_len;
        next_seq_ = durable_next_seq_ = transaction.start_seq;
        written_hasher_ = durable_hasher_.copy();
    } else {
        // With 120 of 200 bytes present, the file is cut back to the start and all 200 are written
        // again. When all are there, only the flush is missing.
        if (suffix.size() < transaction.bytes.size()) {
            if (auto undone = truncate_and_flush(); !undone) return undone;
            auto written = platform::write_all(
                file_.get(), std::as_bytes(std::span(transaction.bytes.data(), transaction.bytes.size())));
            // A part written here is left in place: the next retry finds it as a prefix of the
            // transaction and starts over.
            if (!written) return system_failure(written.error());
        }
        if (auto flushed = full_flush(file_.get()); !flushed) return system_failure(flushed.error());
        // Start 1000 with 200 bytes gives 1200; start sequence 10 with 3 records gives 13. The
        // durable hasher stood at the start, so it takes in the whole transaction, adopted tail
        // included.
        written_len_ = durable_len_ = transaction.start_len + transaction.bytes.size();
        next_seq_ = durable_next_seq_ = transaction.start_seq + transaction.record_count;
        durable_hasher_.update(transaction.bytes);
        written_hasher_ = durable_hasher_.copy();
    }
    tail_bytes_.clear();
    tail_owner_.reset();
    pending_.reset();
    // The file has been checked against the transaction and flushed, so the reason for refusing
    // appends is gone.
    poisoned_ = false;
    return {};
}

// Covers everything written so far, flushed or not. The bytes and their scan stay together because
// the spans are offsets into those bytes.
std::expected<DurableJournal::Image, JournalError> DurableJournal::read_written() {
    auto bytes = read_prefix(file_.get(), written_len_);
    if (!bytes) return std::unexpected(bytes.error());
    auto scanned = scan(*bytes);
    if (!scanned) return journal_error(JournalError::Kind::UnsupportedVersion);
    return Image{std::move(*bytes), std::move(*scanned)};
}

std::expected<std::uint64_t, JournalError> DurableJournal::drop_operations(
    const std::unordered_set<std::string>& ops) {
    if (ops.empty()) return 0;
    auto image = read_written();
    if (!image) return std::unexpected(image.error());
    return rewrite_without(*image, ops);
}

// The image becomes the entire new journal, so it must be current: a record appended after it was
// read would be lost. Until the rename, a failure leaves the journal file and this object's state
// as they were.
std::expected<std::uint64_t, JournalError> DurableJournal::rewrite_without(
    const Image& image, const std::unordered_set<std::string>& ops) {
    if (ops.empty()) return 0;
    // A rewrite would take the ground from under a transaction its owner may
    // still retry, or write over a file this object no longer trusts.
    if (pending_) return io_failure(IoError{"owned transaction already pending", std::nullopt});
    if (poisoned_) return io_failure(IoError{"journal is poisoned by an earlier failure", std::nullopt});

    // Kept records and unreadable lines are copied byte for byte; only the
    // lines of the dropped operations' records are left out.
    std::string buffer;
    buffer.reserve(image.bytes.size());
    std::uint64_t copiedTo = 0;
    for (std::size_t index = 0; index < image.scan.records.size(); ++index) {
        // With three lines of 100 bytes and the second dropped, bytes 0 to 100 are copied,
        // copiedTo becomes 200, and the rest from 200 is added after the loop. This relies on
        // spans matching records by index and rising in order.
        if (!ops.contains(op_of(image.scan.records[index].body))) continue;
        const LineSpan& span = image.scan.spans[index];
        buffer.append(image.bytes, copiedTo, span.begin - copiedTo);
        copiedTo = span.end;
    }
    buffer.append(image.bytes, copiedTo, image.bytes.size() - copiedTo);

    // O_TRUNC empties whatever an earlier, interrupted rewrite left under this name. The file lies
    // in the journal folder itself, so the rename below can replace the journal in one step.
    auto temporary = platform::open_private_at(dir_.get(), rewriteFileName, O_WRONLY | O_CREAT | O_TRUNC, privateMode);
    if (!temporary) return io_failure(temporary.error());
    if (auto checked = check_private_file(temporary->get()); !checked) return std::unexpected(checked.error());
    if (auto written = platform::write_all(temporary->get(), std::as_bytes(std::span(buffer.data(), buffer.size())));
        !written) {
        return io_failure(written.error());
    }
    // Flushed before the rename, so that after a crash the journal's name cannot stand for content
    // that never reached storage.
    if (auto flushed = full_flush(temporary->get()); !flushed) return io_failure(flushed.error());
    if (auto renamed = platform::rename_at(dir_.get(), rewriteFileName, journalFileName); !renamed) {
        return io_failure(renamed.error());
    }

    // From here the file on disk is the rewritten one. Should the new name
    // not be made durable or reopened, this object holds the replaced file
    // and must never append to it: it stays poisoned until it is reopened.
    auto after_rename_failure = [&](const platform::PlatformError& error) {
        poisoned_ = true;
        return io_failure(error);
    };
    if (auto synced = full_flush(dir_.get()); !synced) return after_rename_failure(synced.error());
    // The temporary descriptor is write-only and not in append mode, while file_ must also be
    // readable and write at the end, so the file is opened anew by its final name.
    auto reopened = platform::open_private_at(dir_.get(), journalFileName, O_RDWR | O_APPEND | O_CREAT, privateMode);
    if (!reopened) return after_rename_failure(reopened.error());
    if (auto checked = check_private_file(reopened->get()); !checked) {
        poisoned_ = true;
        return std::unexpected(checked.error());
    }
    // Closes the replaced file. The writer lock sits on its own file, so it stays held throughout.
    file_ = std::move(*reopened);
    // The whole new file was flushed, so a tail that was not yet durable is durable now and both
    // positions meet. next_seq_ is not wound back: this object does not give out the numbers of
    // dropped records again.
    written_len_ = durable_len_ = buffer.size();
    durable_next_seq_ = next_seq_;
    written_hasher_ = blake3_hash::Hasher();
    written_hasher_.update(buffer);
    durable_hasher_ = written_hasher_.copy();
    tail_bytes_.clear();
    tail_owner_.reset();
    return ops.size();
}

}  // namespace mvengine::journal
