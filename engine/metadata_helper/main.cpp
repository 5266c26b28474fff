// morvane-metadata: answers metadata attributes of files the way the engine's
// helper runs expect them.
//
//   morvane-metadata -raw -name <attribute> [-name <attribute> ...] <file>...
//
// A file is a path or "/dev/fd/<n>", a descriptor the engine passed down; the
// latter is named by the link behind it, so the answer concerns exactly the
// file the engine opened. For each file, in argument order, the requested
// attributes are printed in the byte order of their names, every value
// followed by a NUL byte except the very last one. A value that is not known
// is "(null)". The content type comes from the file name's extension; there
// is no metadata index, so last-used and date-added dates are never known.
// Bad arguments exit with status 1 and one line on standard error.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content_types.h"

namespace {

constexpr std::string_view contentTypeAttribute = "kMDItemContentType";
constexpr std::string_view absentValue = "(null)";
constexpr std::string_view descriptorPrefix = "/dev/fd/";

struct Request {
    std::vector<std::string> names;  // sorted, without duplicates
    std::vector<std::string> files;
};

// The request, or the reason it is refused.
bool parse(int argc, char** argv, Request& request, std::string& problem) {
    int at = 1;
    if (at >= argc || std::string_view(argv[at]) != "-raw") {
        problem = "expected -raw as the first argument";
        return false;
    }
    ++at;
    while (at < argc && std::string_view(argv[at]) == "-name") {
        if (at + 1 >= argc) {
            problem = "-name needs an attribute name";
            return false;
        }
        request.names.emplace_back(argv[at + 1]);
        at += 2;
    }
    if (request.names.empty()) {
        problem = "expected at least one -name";
        return false;
    }
    for (; at < argc; ++at) {
        const std::string_view file = argv[at];
        if (file.empty() || file.front() == '-') {
            problem = "unexpected argument " + std::string(file);
            return false;
        }
        request.files.emplace_back(file);
    }
    if (request.files.empty()) {
        problem = "expected at least one file";
        return false;
    }
    std::sort(request.names.begin(), request.names.end());
    request.names.erase(std::unique(request.names.begin(), request.names.end()), request.names.end());
    return true;
}

// The path behind a descriptor's link, or nothing when it cannot be read
// whole. The helper links nothing of the engine: it is started once per batch
// of files, and its start is most of its cost.
std::optional<std::string> link_target(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    const ::ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::string content_type(const std::string& file) {
    if (!file.starts_with(descriptorPrefix)) {
        return std::string(mvengine::metadata_helper::content_type_for_name(file));
    }
    auto target = link_target(file);
    if (!target) return std::string(absentValue);
    return std::string(mvengine::metadata_helper::content_type_for_name(*target));
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    std::string problem;
    if (!parse(argc, argv, request, problem)) {
        std::fprintf(stderr, "morvane-metadata: %s\n", problem.c_str());
        return 1;
    }
    std::string answer;
    bool first = true;
    for (const std::string& file : request.files) {
        for (const std::string& name : request.names) {
            if (!first) answer.push_back('\0');
            first = false;
            answer += name == contentTypeAttribute ? content_type(file) : std::string(absentValue);
        }
    }
    if (std::fwrite(answer.data(), 1, answer.size(), stdout) != answer.size() || std::fflush(stdout) != 0) return 1;
    return 0;
}
