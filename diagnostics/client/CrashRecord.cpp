/*
 * Prepares the part of a crash record that is known before a fault, and turns a finished record
 * back into an event. `loadedImages` collects the ELF objects of the process, and `recordTail`
 * writes them after the tags as lines closed by "end". `eventFromRecord` reads the header, then
 * signal, time, thread, frames, tags, images and "end" in just that order, and one malformed line
 * rejects the whole record. The reader, `recordTail` and the signal handler share this text
 * format, so a change to one needs the others changed too.
 */
#include "diagnostics/client/CrashRecord.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstring>
#include <limits>

namespace tessaryn_diagnostics::client {

namespace {

constexpr std::uint32_t gnuBuildIdNote = NT_GNU_BUILD_ID;

std::string executablePath() {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // `readlink` cuts a long path silently and adds no terminator. A result that fills the buffer
    // may therefore be cut, and counts as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Rounds up to a multiple of four, as notes pad their name and descriptor: 4 stays 4, and 5
// becomes 8.
std::size_t alignedToFour(std::size_t size) {
    return (size + 3) & ~std::size_t{3};
}

// The GNU build identifier among the notes of one PT_NOTE segment.
std::vector<std::uint8_t> buildIdIn(const std::uint8_t* notes, std::size_t size) {
    std::size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        // Copied out so that the read does not depend on the alignment of `notes + offset`.
        std::memcpy(&header, notes + offset, sizeof header);
        const std::size_t nameAt = offset + sizeof header;
        const std::size_t descAt = nameAt + alignedToFour(header.n_namesz);
        // For a note at offset 0 with a 4-byte name and a 20-byte descriptor, the name is at 12,
        // the descriptor at 16 and the next note at 36.
        const std::size_t next = descAt + alignedToFour(header.n_descsz);
        // Must come before the name and descriptor are read: it stops at a note that runs past the
        // segment, and at a sum that wrapped around and would not move forward.
        if (next > size || next <= offset) break;
        // The four bytes compared include the name's terminating NUL.
        if (header.n_type == gnuBuildIdNote && header.n_namesz == 4 &&
            std::memcmp(notes + nameAt, "GNU", 4) == 0) {
            return {notes + descAt, notes + descAt + header.n_descsz};
        }
        offset = next;
    }
    return {};
}

// Called by `dl_iterate_phdr` once per object, with the result vector as `data`. It returns 0 even
// for objects it leaves out, since any other value would end the walk.
int collectImage(dl_phdr_info* info, std::size_t, void* data) {
    auto& images = *static_cast<std::vector<LoadedImage>*>(data);
    LoadedImage image;
    image.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    // The program itself comes first and without a name.
    if (image.path.empty() && images.empty()) image.path = executablePath();
    if (image.path.empty()) return 0;

    // Opposite extremes, so that the first loadable segment replaces both.
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t highest = 0;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type == PT_LOAD) {
            lowest = std::min<std::uint64_t>(lowest, segment.p_vaddr);
            // Once a build identifier is found, later note segments are skipped.
            highest = std::max<std::uint64_t>(highest, segment.p_vaddr + segment.p_memsz);
        } else if (segment.p_type == PT_NOTE && image.buildId.empty()) {
            image.buildId = buildIdIn(
                reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + segment.p_vaddr), segment.p_memsz);
        }
    }
    if (highest == 0) return 0;
    // `dlpi_addr` is the offset between the file's addresses and those in memory, not the image's
    // start. With an offset of 0, a lowest segment at 0x400000 and a highest end at 0x452000, the
    // address and `vmAddress` are 0x400000 and the size is 0x52000.
    image.address = info->dlpi_addr + lowest;
    image.size = highest - lowest;
    image.vmAddress = lowest;
    images.push_back(std::move(image));
    return 0;
}

// Sixteen digits hold any 64-bit value, so the conversion cannot run out of room. There is no
// padding: zero becomes "0x0".
std::string hexAddress(std::uint64_t value) {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    return "0x" + std::string(digits.data(), end);
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

bool fitsOnALine(std::string_view text) {
    return text.find('\n') == std::string_view::npos;
}

// A strict reader of one record, line by line.
class RecordReader {
public:
    explicit RecordReader(QByteArrayView record) : rest_(record) {}

    bool atEnd() const { return rest_.empty(); }

    // The next line without its LF; nothing when no LF ends it.
    std::optional<QByteArrayView> line() {
        const qsizetype end = rest_.indexOf('\n');
        if (end < 0) return std::nullopt;
        const QByteArrayView found = rest_.first(end);
        rest_ = rest_.sliced(end + 1);
        return found;
    }

    // Lets the repeated sections of `eventFromRecord` look at a line and leave it for the next
    // section when its keyword differs.
    std::optional<QByteArrayView> peek() const {
        const qsizetype end = rest_.indexOf('\n');
        if (end < 0) return std::nullopt;
        return rest_.first(end);
    }

private:
    // A view of the caller's bytes, which must outlive the reader and the lines it returns.
    QByteArrayView rest_;
};

// The text after `keyword` and one space, when `line` begins so.
std::optional<QByteArrayView> after(QByteArrayView line, QByteArrayView keyword) {
    // The length test comes first so that the character after the keyword exists. "signal 11"
    // gives "11", while "signal" and "signals 11" give nothing.
    if (line.size() <= keyword.size() || !line.startsWith(keyword) || line[keyword.size()] != ' ')
        return std::nullopt;
    return line.sliced(keyword.size() + 1);
}

// The whole text must be a number that fits `T`: "12a", an empty text and an overflow all give
// nothing. In base 16 the "0x" is required, and is removed because `from_chars` does not accept
// it: "0x1f" gives 31.
template <typename T>
std::optional<T> number(QByteArrayView text, int base = 10) {
    if (base == 16) {
        if (!text.startsWith("0x")) return std::nullopt;
        text = text.sliced(2);
    }
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// An empty vector stands for the "-" that `recordTail` writes when there is no build identifier;
// nothing at all means malformed text.
std::optional<std::vector<std::uint8_t>> bytesOfHex(QByteArrayView text) {
    if (text == "-") return std::vector<std::uint8_t>{};
    if (text.size() % 2 != 0 || text.empty()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (qsizetype at = 0; at < text.size(); at += 2) {
        unsigned value = 0;
        const char* pairEnd = text.data() + at + 2;
        const auto [stop, error] = std::from_chars(text.data() + at, pairEnd, value, 16);
        // A pair such as "1g" parses without error but stops after one digit, so the stopping
        // point is checked as well.
        if (error != std::errc{} || stop != pairEnd) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::string text(QByteArrayView view) {
    return std::string(view.data(), static_cast<std::size_t>(view.size()));
}

std::optional<DebugImage> imageOfLine(QByteArrayView fields) {
    // "<address> <size> <vm address> <build id or -> <path>", the path last
    // since it may hold spaces.
    std::array<QByteArrayView, 4> parts{};
    for (QByteArrayView& part : parts) {
        const qsizetype space = fields.indexOf(' ');
        // Rejects an empty field as well as a missing separator. After four rounds, `fields` holds
        // the path with its spaces intact.
        if (space <= 0) return std::nullopt;
        part = fields.first(space);
        fields = fields.sliced(space + 1);
    }
    const auto address = number<std::uint64_t>(parts[0], 16);
    const auto size = number<std::uint64_t>(parts[1], 16);
    const auto vmAddress = number<std::uint64_t>(parts[2], 16);
    const auto buildId = bytesOfHex(parts[3]);
    if (!address || !size || !vmAddress || !buildId || fields.empty()) return std::nullopt;
    DebugImage image{.type = "elf"};
    if (!buildId->empty()) image.debugId = debugIdentifier(*buildId);
    image.codeFile = text(fields);
    image.imageAddress = hexAddress(*address);
    image.imageVmAddress = hexAddress(*vmAddress);
    image.imageSize = *size;
    return image;
}

}  // namespace

// The list is a snapshot, so objects loaded after this call are not in it.
std::vector<LoadedImage> loadedImages() {
    std::vector<LoadedImage> images;
    dl_iterate_phdr(collectImage, &images);
    return images;
}

// Uses the first 16 bytes and pads a shorter identifier with zeros. Bytes 01 to 10 (hex) in rising
// order give "04030201-0605-0807-090a-0b0c0d0e0f10".
std::string debugIdentifier(std::span<const std::uint8_t> buildId) {
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(buildId.begin(), std::min(buildId.size(), bytes.size()), bytes.begin());
    // The first three fields are read as little-endian numbers.
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    const std::string hex = hexBytes(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

std::string recordTail(const std::map<std::string, std::string>& tags,
                       const std::vector<LoadedImage>& images) {
    std::string tail;
    for (const auto& [key, value] : tags) {
        // Entries that would break the line format are dropped, since one bad line would cost the
        // whole record. A key "a b" with the value "c" would be read back as key "a" with the
        // value "b c".
        if (key.empty() || key.find(' ') != std::string::npos || !fitsOnALine(key) || !fitsOnALine(value))
            continue;
        tail += "tag " + key + " " + value + "\n";
    }
    for (const LoadedImage& image : images) {
        if (image.path.empty() || !fitsOnALine(image.path)) continue;
        tail += "image " + hexAddress(image.address) + " " + hexAddress(image.size) + " " +
                hexAddress(image.vmAddress) + " " + (image.buildId.empty() ? "-" : hexBytes(image.buildId)) +
                " " + image.path + "\n";
    }
    // The closing line lets the reader tell a complete record from one whose writing was cut
    // short.
    tail += "end\n";
    return tail;
}

std::string signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "SIG" + std::to_string(signal);
    }
}

std::optional<Event> eventFromRecord(const QByteArray& record) {
    if (!record.startsWith(QByteArrayView(recordHeader.data(), static_cast<qsizetype>(recordHeader.size()))))
        return std::nullopt;
    RecordReader reader(QByteArrayView(record).sliced(static_cast<qsizetype>(recordHeader.size())));

    const auto signalLine = reader.line();
    const auto timeLine = reader.line();
    const auto threadLine = reader.line();
    // Checking after all three reads is enough, because `line` returns nothing again once no LF is
    // left.
    if (!signalLine || !timeLine || !threadLine) return std::nullopt;
    const auto signal = after(*signalLine, "signal");
    const auto time = after(*timeLine, "time");
    const auto thread = after(*threadLine, "thread");
    if (!signal || !time || !thread) return std::nullopt;
    const auto signalNumber = number<int>(*signal);
    const auto threadId = number<std::int64_t>(*thread);
    const qsizetype space = time->indexOf(' ');
    if (!signalNumber || !threadId || space < 0) return std::nullopt;
    const auto seconds = number<std::int64_t>(time->first(space));
    const auto nanoseconds = number<std::int64_t>(time->sliced(space + 1));
    if (!seconds || !nanoseconds || *nanoseconds >= 1'000'000'000) return std::nullopt;

    std::vector<Frame> frames;
    while (const auto line = reader.peek()) {
        const auto address = after(*line, "frame");
        if (!address) break;
        // The handler stores at most `recordedFramesLimit` frames, so more than that is not a
        // record it wrote. The address is parsed only as a check, and its text is kept as it
        // stands.
        if (!number<std::uint64_t>(*address, 16) || frames.size() == recordedFramesLimit) return std::nullopt;
        frames.push_back(Frame{.instructionAddress = text(*address)});
        reader.line();
    }
    std::map<std::string, std::string> tags;
    while (const auto line = reader.peek()) {
        const auto tag = after(*line, "tag");
        if (!tag) break;
        const qsizetype split = tag->indexOf(' ');
        if (split <= 0) return std::nullopt;
        // A repeated key keeps its last value.
        tags[text(tag->first(split))] = text(tag->sliced(split + 1));
        reader.line();
    }
    std::vector<DebugImage> images;
    while (const auto line = reader.peek()) {
        const auto fields = after(*line, "image");
        if (!fields) break;
        auto image = imageOfLine(*fields);
        if (!image) return std::nullopt;
        images.push_back(std::move(*image));
        reader.line();
    }
    const auto end = reader.line();
    if (!end || *end != "end" || !reader.atEnd()) return std::nullopt;

    Event event{.level = Level::fatal};
    // Seconds 1700000000 and nanoseconds 250000000 become 1700000000.25. A double of this size
    // cannot hold single nanoseconds, so the finest digits are rounded away.
    event.timestamp =
        diagnosticTime(static_cast<double>(*seconds) + static_cast<double>(*nanoseconds) / 1'000'000'000.0);
    if (!tags.empty()) event.tags = std::move(tags);
    event.exceptions = std::vector<Exception>{Exception{
        .value = "Fatal signal " + std::to_string(*signalNumber),
        .type = signalName(*signalNumber),
        .mechanism = Mechanism{.type = "signalhandler", .handled = false},
    }};
    // A record holds the stack of the faulting thread alone, which is why this one entry is marked
    // both crashed and current.
    event.threads = std::vector<Thread>{Thread{.threadId = *threadId,
                                               .crashed = true,
                                               .current = true,
                                               .stacktrace = StackTrace{.frames = std::move(frames)}}};
    // Set even when the record lists no images, unlike the tags, which stay unset when there are
    // none.
    event.debugImages = std::move(images);
    return event;
}

}  // namespace tessaryn_diagnostics::client
