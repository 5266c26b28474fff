// What the treemap map costs: the squarified layout of a long list of
// values, and a hover over the drawn map of the panel.
//
// `squarify`: lays out 100,000 values on a 1,176 × 300 rectangle with the
// squarified layout the panel's tiles use, N times, in two lists: a
// heavy-tailed one from a fixed seed (a Pareto law of index 1.2, sorted
// largest first) and 100,000 equal values. `--values-out PREFIX` writes both
// lists, one value a line, to PREFIX-heavy.txt and PREFIX-equal.txt, so that
// a yardstick can lay the very same values out (bench/treemap_map_compare.sh).
//
// `hover`: the map of a 256-tile level (56 readable tiles, 200 too small
// and a remainder, as the engine sends them) in its container on the
// offscreen platform, 1,176 × 358; each of N hovers moves the pointer to
// another tile, rebuilds the map as the panel does on a render and repaints
// it.
//
// Prints `key=value` lines: median and slowest in milliseconds.
//
// Usage: treemap_map_bench squarify [--runs N] [--values-out PREFIX]
//        treemap_map_bench hover [--runs N]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/TreemapSquarify.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/LiveTreemapMap.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double width = 1176;
constexpr double height = 300;
constexpr std::size_t valueCount = 100'000;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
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

// Pareto values from a fixed seed through our own transform, so every
// standard library draws the same list; largest first.
std::vector<double> heavyTailed() {
    std::mt19937_64 random(20261215);
    std::vector<double> values(valueCount);
    for (double& value : values) {
        const double uniform = (double(random() >> 11) + 0.5) / double(std::uint64_t(1) << 53);
        value = std::pow(uniform, -1.0 / 1.2);
    }
    std::sort(values.begin(), values.end(), [](double a, double b) { return a > b; });
    return values;
}

// The areas the layout takes: the values scaled to fill the rectangle.
std::vector<double> areas(const std::vector<double>& values) {
    double total = 0;
    for (double value : values) total += value;
    std::vector<double> scaled(values.size());
    for (std::size_t index = 0; index < values.size(); ++index)
        scaled[index] = values[index] / total * width * height;
    return scaled;
}

void write(const std::string& path, const std::vector<double>& values) {
    std::ofstream file(path);
    file.precision(17);
    for (double value : values) file << value << '\n';
}

void timeSquarify(const char* name, const std::vector<double>& values, int runs) {
    std::vector<double> times;
    std::size_t checksum = 0;  // keeps the work from being optimised away
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        const std::vector<double> scaled = areas(values);
        const std::vector<mvcore::AnalysisViewModel::Rect> rects =
            mvcore::AnalysisViewModel::squarify(scaled, width, height);
        times.push_back(milliseconds(Clock::now() - start));
        checksum += rects.size();
    }
    const Figures result = figures(times);
    std::printf("%s_values=%zu\n%s_median_ms=%.3f\n%s_slowest_ms=%.3f\n%s_checksum=%zu\n", name,
                values.size(), name, result.median, name, result.slowest, name, checksum);
}

int squarify(int runs, const std::string& valuesOut) {
    const std::vector<double> heavy = heavyTailed();
    const std::vector<double> equal(valueCount, 1.0);
    if (!valuesOut.empty()) {
        write(valuesOut + "-heavy.txt", heavy);
        write(valuesOut + "-equal.txt", equal);
    }
    std::printf("runs=%d\nrectangle=%.0fx%.0f\n", runs, width, height);
    timeSquarify("heavy", heavy, runs);
    timeSquarify("equal", equal, runs);
    return 0;
}

// 256 tiles in the engine's order: 56 from 40 GB down by 2 % each, then 200
// of 2 to 4 MB, and a remainder.
mvengine::Treemap level() {
    mvengine::Treemap result;
    result.sessionId = "bench";
    result.directory.id = "dir";
    result.directory.name = "Home";
    result.directory.displayPath = "/home/bench";
    double bytes = 40e9;
    std::uint64_t total = 0;
    for (int index = 0; index < 256; ++index) {
        mvengine::TreeEntry entry;
        entry.id = "entry-" + std::to_string(index);
        entry.name = "Folder " + std::to_string(index);
        entry.displayPath = "/home/bench/Folder " + std::to_string(index);
        entry.kind = mvengine::EntryKind::Directory;
        entry.accounting = mvengine::Accounting::AllocatedUpperBound;
        if (index < 56) {
            entry.allocatedBytes = std::uint64_t(bytes);
            bytes *= 0.98;
        } else {
            entry.allocatedBytes = 4'000'000 - std::uint64_t(index - 56) * 10'000;
        }
        total += *entry.allocatedBytes;
        result.tiles.push_back({std::move(entry)});
    }
    result.remainder = mvengine::TreemapRemainder{.entries = 9'000, .allocatedBytes = 3'000'000'000};
    result.directory.allocatedBytes = total + 3'000'000'000;
    return result;
}

int hover(int argc, char** argv, int runs) {
    QApplication application(argc, argv);
    const mvengine::Treemap result = level();
    mvfeatures::LiveTreemapCanvas canvas({});
    mvdesign::setTheme(&canvas, mvdesign::MVTheme::light);
    canvas.resize(int(width), 358);
    canvas.show();
    const std::optional<QString> selected = QStringLiteral("entry-3");
    canvas.render(mvcore::LiveTreemapViewModel(result, selected, std::nullopt, {}, false), result,
                  std::nullopt);
    QApplication::processEvents();
    const std::vector<mvfeatures::TreemapCell*> cells = canvas.map()->cells();
    std::printf("runs=%d\ncanvas=%.0fx358\ntiles_drawn=%zu\n", runs, width, cells.size());

    std::vector<double> times;
    std::vector<double> hoverTimes;
    std::vector<double> rebuildTimes;
    std::vector<double> repaintTimes;
    for (int run = 0; run < runs; ++run) {
        const QString key = cells[std::size_t(run) % cells.size()]->c().key;
        const Clock::time_point start = Clock::now();
        canvas.map()->hoverChanged(key, true);
        const Clock::time_point hovered = Clock::now();
        canvas.render(mvcore::LiveTreemapViewModel(result, selected, std::nullopt, {}, false), result,
                      std::nullopt);
        const Clock::time_point rebuilt = Clock::now();
        canvas.repaint();
        const Clock::time_point repainted = Clock::now();
        times.push_back(milliseconds(repainted - start));
        hoverTimes.push_back(milliseconds(hovered - start));
        rebuildTimes.push_back(milliseconds(rebuilt - hovered));
        repaintTimes.push_back(milliseconds(repainted - rebuilt));
        canvas.map()->hoverChanged(key, false);
    }
    const Figures hovers = figures(times);
    std::printf("hover_median_ms=%.3f\nhover_slowest_ms=%.3f\n", hovers.median, hovers.slowest);
    std::printf("dimming_median_ms=%.3f\nrebuild_median_ms=%.3f\nrepaint_median_ms=%.3f\n",
                figures(hoverTimes).median, figures(rebuildTimes).median, figures(repaintTimes).median);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: treemap_map_bench squarify|hover [--runs N] [--values-out PREFIX]\n");
        return 2;
    }
    const std::string mode = argv[1];
    int runs = mode == "hover" ? 200 : 20;
    std::string valuesOut;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--values-out") == 0) {
            valuesOut = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (mode == "squarify") return squarify(runs, valuesOut);
    if (mode == "hover") return hover(argc, argv, runs);
    std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
    return 2;
}
