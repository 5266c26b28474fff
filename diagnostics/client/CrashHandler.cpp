#include "diagnostics/client/CrashHandler.h"

#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "diagnostics/client/CrashRecord.h"

namespace tessaryn_diagnostics::client {

namespace {

constexpr std::array<int, 5> handledSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Room for the handler, libunwind's cursor and sanitizer frames, well above
// the system's minimum.
constexpr std::size_t alternateStackBytes = 128 * 1024;
alignas(16) char alternateStack[alternateStackBytes];

// Set while installing and removing; never touched by the handler.
std::mutex installation;

// Written before the actions are installed and only read by the handler.
struct Prepared {
    std::string recordPath;
    std::string tail;
    std::array<struct sigaction, handledSignals.size()> previous{};
};
Prepared prepared;
std::atomic<bool> installed = false;
// Only the first fault writes; later ones go straight to the previous action.
std::atomic<bool> fired = false;

int slotOf(int signal) {
    for (std::size_t index = 0; index < handledSignals.size(); ++index) {
        if (handledSignals[index] == signal) return static_cast<int>(index);
    }
    return -1;
}

// A fixed buffer that collects one record's text and writes it out whole;
// async-signal-safe: no allocation, no lock, no stdio.
class RecordWriter {
public:
    explicit RecordWriter(int descriptor) : descriptor_(descriptor) {}

    void put(const char* text, std::size_t length) {
        for (std::size_t at = 0; at < length; ++at) {
            if (used_ == buffer_.size()) flush();
            buffer_[used_++] = text[at];
        }
    }
    void put(const char* text) {
        std::size_t length = 0;
        while (text[length] != '\0') ++length;
        put(text, length);
    }
    void putDecimal(std::uint64_t value) {
        std::array<char, 20> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(&digits[--count], 1);
    }
    void putHex(std::uint64_t value) {
        static constexpr char hex[] = "0123456789abcdef";
        std::array<char, 16> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = hex[value & 0x0f];
            value >>= 4;
        } while (value != 0);
        put("0x", 2);
        while (count > 0) put(&digits[--count], 1);
    }
    void flush() {
        std::size_t at = 0;
        while (at < used_) {
            const ssize_t written = ::write(descriptor_, buffer_.data() + at, used_ - at);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        used_ = 0;
    }

private:
    int descriptor_;
    std::array<char, 1024> buffer_{};
    std::size_t used_ = 0;
};

void writeRecord(int signal, void* context) {
    if (prepared.recordPath.empty()) return;
    // The frames first, before anything else could disturb the stack.
    std::array<unw_word_t, recordedFramesLimit> frames{};
    std::size_t frameCount = 0;
    unw_cursor_t cursor;
    // The signal's context makes the first frame the faulting instruction
    // itself, not a return address.
    if (unw_init_local2(&cursor, static_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) == 0) {
        do {
            unw_word_t instruction = 0;
            if (unw_get_reg(&cursor, UNW_REG_IP, &instruction) != 0 || instruction == 0) break;
            frames[frameCount++] = instruction;
        } while (frameCount < frames.size() && unw_step(&cursor) > 0);
    }

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int descriptor =
        ::open(prepared.recordPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return;
    RecordWriter writer(descriptor);
    writer.put(recordHeader.data(), recordHeader.size());
    writer.put("signal ");
    writer.putDecimal(static_cast<std::uint64_t>(signal));
    writer.put("\ntime ");
    writer.putDecimal(static_cast<std::uint64_t>(now.tv_sec));
    writer.put(" ");
    writer.putDecimal(static_cast<std::uint64_t>(now.tv_nsec));
    writer.put("\nthread ");
    writer.putDecimal(static_cast<std::uint64_t>(::syscall(SYS_gettid)));
    writer.put("\n");
    for (std::size_t index = 0; index < frameCount; ++index) {
        writer.put("frame ");
        writer.putHex(frames[index]);
        writer.put("\n");
    }
    writer.put(prepared.tail.data(), prepared.tail.size());
    writer.flush();
    ::close(descriptor);
}

void handleFatalSignal(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    if (!fired.exchange(true)) writeRecord(signal, context);
    const int slot = slotOf(signal);
    if (slot >= 0) ::sigaction(signal, &prepared.previous[static_cast<std::size_t>(slot)], nullptr);
    errno = saved;
    // A fault the kernel raised happens again when the handler returns, and
    // the previous action then sees it with its own address and context; a
    // signal that was sent (abort among them) is sent again.
    if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

// libunwind sets itself up on first use; doing that here keeps it out of the
// handler.
void warmUpUnwinder() {
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) return;
    while (unw_step(&cursor) > 0) {
    }
}

void useAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t ours{};
    ours.ss_sp = alternateStack;
    ours.ss_size = alternateStackBytes;
    ::sigaltstack(&ours, nullptr);
}

}  // namespace

bool installCrashHandler(std::string recordPath, std::string tail) {
    const std::lock_guard lock(installation);
    if (installed) return false;
    prepared.recordPath = std::move(recordPath);
    prepared.tail = std::move(tail);
    warmUpUnwinder();
    useAlternateStack();
    fired = false;

    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : handledSignals) sigaddset(&action.sa_mask, signal);
    for (std::size_t index = 0; index < handledSignals.size(); ++index) {
        ::sigaction(handledSignals[index], &action, &prepared.previous[index]);
    }
    installed = true;
    return true;
}

void uninstallCrashHandler() {
    const std::lock_guard lock(installation);
    if (!installed) return;
    for (std::size_t index = 0; index < handledSignals.size(); ++index) {
        ::sigaction(handledSignals[index], &prepared.previous[index], nullptr);
    }
    installed = false;
}

}  // namespace tessaryn_diagnostics::client
