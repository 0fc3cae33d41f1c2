#pragma once
// The form of a process's list of temporary files, and the hook by which a deleted or
// renamed file leaves it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kernel::internal {

struct ListedFile {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t bornNs = 0; // birth time, 0 where the file system keeps none
    std::string path; // absolute, in the file system's bytes
};

// Entries "<device> <inode> <birth> <path>", each ended by a null byte; a damaged entry is skipped.
std::string EncodeTemporaryFileList(const std::vector<ListedFile>& files);
std::vector<ListedFile> DecodeTemporaryFileList(std::string_view bytes);

// The path (in the file system's bytes) was deleted or renamed: it leaves the list.
void ForgetListedFile(const std::string& native);
// Lists a file about to be made, without its identity yet (an empty file of that name is
// taken as it); false when nothing is listed.
bool ListPendingFile(const std::string& native);
// The pending file was made: its identity goes on the list.
void ConfirmListedFile(const std::string& native);

} // namespace kernel::internal
