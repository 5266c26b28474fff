// History: the journalled operations as the application shows them, newest
// first, one row per operation and one line per planned item, with what
// happened to the item and where it is now. Computed from the journal's
// operations each time it is asked for; nothing of it is stored. Rows carry
// bare names and byte counts, never a path. Where a moved item is now is
// decided by looking at the file system at read time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/JournalHistory.h"
#include "cleanup/journal.h"

namespace mvengine::history {

// The rows, newest first (reverse journal order of the begin records).
std::vector<HistoryOperation> project(std::vector<journal::OperationRecord> operations);

HistoryOperationStatus status_of(const journal::OperationRecord& operation);

// Where the item is now, given the result History shows for it.
WhereNow where_now(const journal::ItemRecord& item, const HistoryItemResult& result);

enum class Sameness : std::uint8_t { Same, Different, CannotTell };

// Whether the object at `path` (its final link not followed) is the object
// `device`/`inode`. Nothing at the path is `Different`.
Sameness same_object(std::string_view path, std::uint64_t device, std::uint64_t inode);

// The last component of `path`, or the whole path when it has none, as
// UTF-8 with invalid bytes replaced.
std::string name_of(std::string_view path);

}  // namespace mvengine::history
