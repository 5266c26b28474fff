// What a hover over the treemap costs the main thread: the panel builds the
// panel view model and the readable canvas layout again for each render, so
// both must fit well inside one frame. Builds an engine result of the
// largest size the panel asks for (256 tiles, most of them too small to
// read on the panel, and a remainder), then times N builds, each with
// another hovered tile, as the panel makes them: the view model, its tiles
// for the panel's aspect and the canvas layout of those tiles. Prints
// `key=value` lines: the fixture's shape, the median and slowest build in
// milliseconds of wall time (for the whole and for each half), how many
// builds took 4 ms or more, and the median and slowest build in processor
// time of the thread.
//
// Usage: treemap_bench [--builds N] [--width W] [--height H]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/ReadableTreemapLayout.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int tileCount = 256;
constexpr int readableTiles = 56;  // the other 200 are too small on a 1,176 × 300 panel

// What a hover's rebuild may take: well inside one 60 Hz frame.
constexpr double frameBudgetMilliseconds = 4;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The processor time this thread has used. Wall time also counts the
// moments the scheduler gave the processor to other work, which on a busy
// machine are most of the slowest build; this is the build's own cost.
double threadProcessorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// 256 tiles in the engine's order (largest first): 56 from 40 GB down by
// 2 % each, then 200 of 2 to 4 MB; and the remainder the engine reports
// beside a cut list of tiles.
mvengine::Treemap fixture() {
    mvengine::Treemap result;
    result.sessionId = "bench";
    result.directory.id = "dir";
    result.directory.name = "Home";
    result.directory.displayPath = "~";
    std::uint64_t total = 0;
    double bytes = 40e9;
    for (int i = 0; i < tileCount; ++i) {
        mvengine::TreeEntry entry;
        entry.id = "entry-" + std::to_string(i);
        entry.name = "Folder " + std::to_string(i);
        entry.displayPath = "~/Folder " + std::to_string(i);
        entry.kind = i % 3 == 0 ? mvengine::EntryKind::File : mvengine::EntryKind::Directory;
        entry.accounting = mvengine::Accounting::AllocatedUpperBound;
        entry.fileCount = 120;
        entry.directoryCount = 7;
        if (i < readableTiles) {
            entry.allocatedBytes = static_cast<std::uint64_t>(bytes);
            bytes *= 0.98;
        } else {
            entry.allocatedBytes = 4'000'000 - static_cast<std::uint64_t>(i - readableTiles) * 10'000;
        }
        total += *entry.allocatedBytes;
        result.tiles.push_back(mvengine::TreemapTile{std::move(entry)});
    }
    result.remainder = mvengine::TreemapRemainder{.entries = 9'000, .allocatedBytes = 3'000'000'000};
    total += 3'000'000'000;
    result.directory.allocatedBytes = total;
    return result;
}

struct Figures {
    double median = 0;
    double slowest = 0;
};

Figures figures(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int builds = 200;
    double width = 1176;
    double height = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--builds") == 0) {
            builds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--width") == 0) {
            width = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--height") == 0) {
            height = std::atof(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: treemap_bench [--builds N] [--width W] [--height H]\n");
            return 2;
        }
    }

    const mvengine::Treemap result = fixture();
    const double aspect = height > 0 ? width / height : mvcore::LiveTreemapViewModel::defaultAspect;
    const bool hasUnplottedRemainder = result.remainder.has_value() || result.unreadableOmitted != 0;
    const std::optional<QString> selected = QStringLiteral("entry-3");

    // The shape: how many tiles the first layout finds too small, and what
    // the final layout keeps.
    {
        const mvcore::LiveTreemapViewModel model(result, selected, std::nullopt, {}, false);
        const std::vector<mvcore::TreemapRectModel> rects = model.rects(aspect);
        const double firstHeight = std::max(0.0, height - 22);
        int tooSmall = 0;  // of the engine's tiles, the remainder aside
        for (const mvcore::TreemapRectModel& rect : rects) {
            if (rect.key == mvcore::LiveTreemapViewModel::remainderKey()) continue;
            if (rect.width * width < 44 || rect.height * firstHeight < 24) ++tooSmall;
        }
        const mvcore::ReadableTreemapCanvasLayout canvas(rects, width, height, hasUnplottedRemainder);
        std::printf("tiles=%zu\ntoo_small_tiles=%d\nchart_height=%.0f\ngrouped_keys=%lld\nshown_tiles=%zu\n",
                    rects.size(), tooSmall, canvas.chartHeight,
                    static_cast<long long>(canvas.layout.groupedKeys.size()), canvas.layout.rects.size());
    }

    std::vector<double> whole;
    std::vector<double> wholeProcessor;
    std::vector<double> viewModel;
    std::vector<double> canvasLayout;
    int overFrameBudget = 0;
    std::size_t checksum = 0;  // keeps the work from being optimised away
    for (int i = 0; i < builds; ++i) {
        const std::optional<QString> hover = QStringLiteral("entry-") + QString::number(i % readableTiles);
        const double processorStart = threadProcessorMilliseconds();
        const Clock::time_point start = Clock::now();
        const mvcore::LiveTreemapViewModel model(result, selected, hover, {}, false);
        const std::vector<mvcore::TreemapRectModel> rects = model.rects(aspect);
        const Clock::time_point built = Clock::now();
        const mvcore::ReadableTreemapCanvasLayout canvas(rects, width, height, hasUnplottedRemainder);
        const Clock::time_point laidOut = Clock::now();
        wholeProcessor.push_back(threadProcessorMilliseconds() - processorStart);
        checksum += canvas.layout.rects.size() + rects.size();
        whole.push_back(milliseconds(laidOut - start));
        if (whole.back() >= frameBudgetMilliseconds) ++overFrameBudget;
        viewModel.push_back(milliseconds(built - start));
        canvasLayout.push_back(milliseconds(laidOut - built));
    }

    const Figures all = figures(whole);
    const Figures processor = figures(wholeProcessor);
    const Figures model = figures(viewModel);
    const Figures canvas = figures(canvasLayout);
    std::printf("builds=%d\npanel=%.0fx%.0f\n", builds, width, height);
    std::printf("build_median_ms=%.3f\nbuild_slowest_ms=%.3f\n", all.median, all.slowest);
    std::printf("builds_over_4_ms=%d\n", overFrameBudget);
    std::printf("build_cpu_median_ms=%.3f\nbuild_cpu_slowest_ms=%.3f\n", processor.median, processor.slowest);
    std::printf("view_model_median_ms=%.3f\nview_model_slowest_ms=%.3f\n", model.median, model.slowest);
    std::printf("canvas_layout_median_ms=%.3f\ncanvas_layout_slowest_ms=%.3f\n", canvas.median,
                canvas.slowest);
    std::printf("checksum=%zu\n", checksum);
    return 0;
}
