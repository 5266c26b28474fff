// Exclusion patterns and the effective date; see old_files.h.
#include "search/old_files.h"

#include <algorithm>

namespace mvengine::old_files {

namespace {

// Written out instead of using the C library's function, so the result does not depend on the
// process locale and the bytes of a multi-byte UTF-8 character pass through unchanged.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool equal_folded(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool ends_with_folded(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && equal_folded(text.substr(text.size() - suffix.size()), suffix);
}

// The pieces of a pattern: split at every slash, empty and single-dot
// pieces dropped, so "//a/./b" and "a/b" are one rule.
std::vector<std::string> pattern_pieces(std::string_view pattern) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // A missing slash is clamped to the end of the text, and the step past it ends the loop: "a/b"
    // gives [0,1), then [2,3), then start 4 exceeds size 3.
    while (start <= pattern.size()) {
        const std::size_t slash = std::min(pattern.find('/', start), pattern.size());
        const std::string_view piece = pattern.substr(start, slash - start);
        if (!piece.empty() && piece != ".") pieces.push_back(lowered(piece));
        start = slash + 1;
    }
    return pieces;
}

// The components of a walked path as their text: a leading root as "/",
// then the names; empty and "." pieces (doubled or trailing slashes) carry
// no component.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> components;
    // The root needs its own component because the loop drops the empty piece before the first
    // slash: "/a/b" gives "/", "a", "b". The names are views into `path`, so the result must not
    // outlive it.
    if (!path.empty() && path.front() == '/') components.emplace_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, slash - start);
        if (!piece.empty() && piece != ".") components.push_back(piece);
        start = slash + 1;
    }
    return components;
}

}  // namespace

ExclusionSet ExclusionSet::compile(std::span<const std::string> patterns) {
    ExclusionSet set;
    for (const std::string& pattern : patterns) {
        if (!pattern.empty() && pattern.front() == '*') {
            const std::string_view suffix = std::string_view(pattern).substr(1);
            // "*.app" becomes the suffix ".app", while "*", "*." and "*.a/b" are dropped. A star
            // anywhere but in front is an ordinary character of a components rule.
            if (suffix.size() >= 2 && suffix.front() == '.' && suffix.find('/') == std::string_view::npos) {
                set.rules_.emplace_back(SuffixRule{lowered(suffix)});
            }
            continue;
        }
        std::vector<std::string> pieces = pattern_pieces(pattern);
        // A pattern such as "/" or "./" leaves no pieces. It must not become a rule, since
        // comparing zero components in `matches` would succeed for every path.
        if (!pieces.empty()) set.rules_.emplace_back(ComponentsRule{std::move(pieces)});
    }
    return set;
}

bool ExclusionSet::matches(std::string_view path, bool directory) const {
    if (rules_.empty()) return false;
    const std::vector<std::string_view> components = path_components(path);
    for (const Rule& rule : rules_) {
        if (const auto* suffix = std::get_if<SuffixRule>(&rule)) {
            if (!directory || components.empty()) continue;
            const std::string_view last = components.back();
            // The root and the parent reference are not folder names; without this test the
            // pattern "*.." would match a path ending in "..".
            if (last == "/" || last == "..") continue;
            if (ends_with_folded(last, suffix->suffix)) return true;
            continue;
        }
        const auto& wanted = std::get<ComponentsRule>(rule).components;
        if (components.size() < wanted.size()) continue;
        // Aligns the rule with the path's tail: for "x/Build/out" and the rule "build/out" the
        // offset is 3 - 2 = 1, so "Build" and "out" are compared. Unlike suffix rules, this
        // applies to files as well as directories.
        const std::size_t offset = components.size() - wanted.size();
        bool all = true;
        for (std::size_t i = 0; i < wanted.size() && all; ++i) all = equal_folded(components[offset + i], wanted[i]);
        if (all) return true;
    }
    return false;
}

EffectiveDate effective_date(std::optional<OldDateRule> rule, std::int64_t atime, std::int64_t mtime,
                             std::optional<std::int64_t> lastUsed, std::int64_t now) noexcept {
    const auto both = [&]() -> EffectiveDate {
        if (mtime >= atime) return {mtime, OldDateSource::Mtime};
        return {atime, OldDateSource::Atime};
    };
    EffectiveDate date;
    if (!rule) {
        date = {lastUsed.value_or(mtime), std::nullopt};
    } else {
        switch (*rule) {
        case OldDateRule::BothAtimeMtime: date = both(); break;
        case OldDateRule::Mtime: date = {mtime, OldDateSource::Mtime}; break;
        case OldDateRule::Atime: date = {atime, OldDateSource::Atime}; break;
        case OldDateRule::WithSpotlight:
            // Both comparisons are strict: with atime 100 and mtime 200, a last use at 200 falls
            // through to `both` and is reported as the modification time.
            if (lastUsed && *lastUsed > atime && *lastUsed > mtime) {
                date = {*lastUsed, OldDateSource::Spotlight};
            } else {
                date = both();
            }
            break;
        }
    }
    // Capping comes after the choice, so the source still names the winning timestamp: atime 500,
    // mtime 900 and now 400 give 400 with `Mtime`.
    date.secs = std::min(date.secs, now);
    return date;
}

}  // namespace mvengine::old_files
