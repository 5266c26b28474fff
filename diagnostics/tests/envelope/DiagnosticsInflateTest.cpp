// The one zlib call sequence that unpacks compressed request bodies.
#include "diagnostics/envelope/diagnostics_inflate.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "DiagnosticsTestSupport.h"

namespace tessaryn_diagnostics {
namespace {

using tessaryn_diagnostics::testing::compress;

// Unpacks gzip and zlib streams into a caller's buffer and checks the returned byte count, where 0
// stands for every kind of refusal. A stream has to be complete, fill its source exactly and fit
// the given capacity; there is no partial result.
TEST(DiagnosticsInflateTest, InflatesWholeStreamsThatFitAndNothingElse) {
    const QByteArray plain = QByteArray("an envelope\n").repeated(100);
    // The ten spare bytes show that the result is the number of bytes produced, 1200, and not the
    // capacity of 1210.
    QByteArray destination(plain.size() + 10, '\0');
    const auto inflate = [&](const QByteArray& source, std::size_t capacity) {
        return diagnostics_inflate(source.constData(), static_cast<std::size_t>(source.size()),
                                   destination.data(), capacity);
    };
    const auto size = static_cast<std::size_t>(plain.size());
    for (const bool gzip : {true, false}) {
        SCOPED_TRACE(gzip ? "gzip" : "zlib");
        const QByteArray packed = compress(plain, gzip);
        EXPECT_EQ(inflate(packed, size + 10), size);
        EXPECT_EQ(destination.first(plain.size()), plain);
        EXPECT_EQ(inflate(packed, size), size);
        // The exact size fits, but a capacity of 1199 gives 0 and not a shortened text.
        EXPECT_EQ(inflate(packed, size - 1), 0u);
        // The source must end where the stream ends, so one byte more or one byte less is refused.
        EXPECT_EQ(inflate(packed + '\0', size), 0u);
        EXPECT_EQ(inflate(packed.chopped(1), size), 0u);
        EXPECT_EQ(inflate(packed.first(0), size), 0u);
    }
    EXPECT_EQ(inflate(plain, size + 10), 0u);

    const QByteArray packed = compress(plain, true);
    // Null pointers are refused even when the length beside them is not zero.
    EXPECT_EQ(diagnostics_inflate(nullptr, 10, destination.data(), size), 0u);
    EXPECT_EQ(diagnostics_inflate(packed.constData(), static_cast<std::size_t>(packed.size()), nullptr, size),
              0u);
    // Lengths that zlib's 32-bit counters cannot hold are refused before any
    // byte is read.
    EXPECT_EQ(diagnostics_inflate(packed.constData(), std::size_t{1} << 32, destination.data(), size), 0u);
    EXPECT_EQ(diagnostics_inflate(packed.constData(), static_cast<std::size_t>(packed.size()),
                                  destination.data(), std::size_t{1} << 32),
              0u);
}

}  // namespace
}  // namespace tessaryn_diagnostics
