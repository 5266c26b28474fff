// Hard-link accounting of a scan: how many links of each multiply linked file
// the walk met, so that the exclusive-size pass can tell whether removing the
// scanned links would really free the file's blocks.
//
// Counting each file's bytes once is the scanner's business; the tracker only
// remembers links. It is filled during the walk and read afterwards, by one
// thread at a time under the session's lock.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace mvengine::accounting {

// The (device, inode) identity of a file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& identity) const noexcept;
};

class LinkTracker {
public:
    // Called for every regular-file entry the walk meets (each link is one
    // entry). A link count below 2 is ignored; the link count stored is the
    // one seen first.
    void observe(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount);

    // True when the file has fewer than 2 links, or when the walk met it with
    // this very link count and met exactly that many links: every link lies
    // inside the scan and none was added or removed since. A file the walk
    // never met is not fully linked.
    bool fully_linked(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount) const;

    std::size_t tracked_files() const noexcept { return links_.size(); }

private:
    struct Links {
        std::uint64_t linkCount = 0;
        std::uint64_t seen = 0;
    };
    std::unordered_map<FileIdentity, Links, FileIdentityHash> links_;
};

}  // namespace mvengine::accounting
