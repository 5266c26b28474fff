// Races of our own code that the thread sanitizer must report under the
// project's suppression file (scripts/tsan.supp). Qt is built without the
// sanitizer, so the file leaves alone what happens inside Qt's libraries;
// code of ours that merely uses Qt's containers or connections stays
// checked. Each case races once: a worker thread and the main thread reach
// the same memory in turn, ordered only by a relaxed flag, which orders
// nothing for the sanitizer. The program ends with 0 when no report stopped
// it first.
//
//   mvcore_own_races qstring   two threads assign one global QString
//   mvcore_own_races capture   the capture of a lambda connected to a signal
//                              is destroyed on the worker, where its sender
//                              goes, while the main thread writes to it
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

std::atomic<bool> handedOver{false};

void awaitHandOver() {
    while (!handedOver.load(std::memory_order_relaxed)) std::this_thread::yield();
}

void handOver() {
    handedOver.store(true, std::memory_order_relaxed);
}

QString shown;

void qstringRace() {
    std::thread worker([] {
        shown = QString::number(42);
        handOver();
    });
    awaitHandOver();
    shown = QStringLiteral("main");
    worker.join();
}

// What a connected lambda keeps alive; its end writes to it.
struct Kept {
    int uses = 0;
    ~Kept() { uses = -1; }
};

void captureRace() {
    auto kept = std::make_shared<Kept>();
    Kept* const raw = kept.get();
    std::thread worker([kept = std::move(kept)]() mutable {
        QObject sender;
        QObject::connect(&sender, &QObject::objectNameChanged, [kept = std::move(kept)] { ++kept->uses; });
        awaitHandOver();
        // The sender goes here, and with it the connection and the capture.
    });
    raw->uses = 1;
    handOver();
    worker.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "qstring") == 0) {
        qstringRace();
    } else if (argc == 2 && std::strcmp(argv[1], "capture") == 0) {
        captureRace();
    } else {
        std::fprintf(stderr, "usage: %s qstring|capture\n", argv[0]);
        return 2;
    }
    std::fprintf(stderr, "no race was reported\n");
    return 0;
}
