#pragma once
// Temporary files a run writes beside the files it saves, listed while they exist: a run
// that is killed leaves them, and a later start removes those of runs that are gone.
//
// Each process keeps its own list, "<pid>-<start time>.list", in a folder the program names
// at its start; a list names each file with its device and inode, so that a file of the same
// name made later, or a file a rename put in the place of the listed one, is never taken.
// A listed file is forgotten again when it is deleted or renamed (DeleteFileW, MoveFileW,
// MoveFileExW) or by ForgetTemporaryFile.
#include <string>
#include <string_view>

#include "platform/kernel/FileSystem.h"

namespace kernel {

// Makes a new empty file as GetTempFileNameW does, "<folder>/<first 3 characters of
// prefix><hex number>.TMP" (its name into a buffer of MAX_PATH), listed before it exists
// so that no kill leaves it unlisted. Its number, or 0 on failure with the last error set.
UINT CreateListedTemporaryFile(LPCWSTR folder, LPCWSTR prefix, LPWSTR name);

// Lists this process's temporary files in the folder (the user's own) from now on; an empty
// folder stops the listing. Before it is called nothing is listed.
void ListTemporaryFilesIn(std::u16string_view folder);

// Adds a file that exists to this process's list (a file made by another name, for one made
// new CreateListedTemporaryFile leaves no moment unlisted); false when it is not listed (no
// folder, no such file, or the list cannot be written).
bool NoteTemporaryFile(std::u16string_view path);
// Takes the file off the list, without touching the file (one kept on purpose).
void ForgetTemporaryFile(std::u16string_view path);

// Removes the files listed by processes that have ended, each only while it is still the
// regular file listed and this user's, and then their lists. The number of files removed.
int RemoveStaleTemporaryFiles(std::u16string_view folder);

} // namespace kernel
