// Recovery of an Empty Trash that a crash cut off while it removed an item.
//
// The run journals with its plan, before it touches anything, how it will
// remove each item: the temporary name the object takes while it is deleted,
// the object's full identity and the item's ".trashinfo" record. A crash can
// then leave the object under that name, half removed, or gone with its record
// still there; left alone, the object would be the user's from then on (its
// name no longer the journalled one) and no later Empty Trash would remove it,
// and the record would stay without its item for good.
//
// At the next opening of the journal each item of such a run that has no
// outcome is settled here. An object under the temporary name that is still
// the one the user confirmed (device, inode and birth time as journalled, the
// same kind, and for anything but a folder the same modification time and
// size) is deleted, as the user confirmed; anything else there gets its
// listed name back, with its record. When nothing is left under either name,
// the record the run journalled goes. Everything acts relative to the
// descriptor of the Trash folder, follows no link and enters no other mount;
// without a birth time nothing can be proven the confirmed object, and it is
// given back rather than deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cleanup/journal_format.h"

namespace mvengine::trash_bin {

enum class Recovered : std::uint8_t {
    // Nothing was deleted here: the object was never renamed, or what is
    // under the temporary name is not the confirmed object (it has its name
    // back), or nothing could be proven.
    Kept,
    // The confirmed object was under its temporary name and its removal was
    // finished here.
    Finished,
};

// Settles one item of a cut-off Empty Trash. `roots` are the account's Trash
// roots (its "files" folders); an item whose folder is not one of them is
// left alone. `path` is the item's listed path, `planned` and `emptying` what
// the plan journalled for it.
Recovered recover_removal(const std::vector<std::string>& roots, const std::string& path,
                          const journal::IdentRec& planned, const journal::EmptyingRec& emptying);

}  // namespace mvengine::trash_bin
