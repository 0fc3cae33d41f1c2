// A process that keeps rewriting a compound file that others may have open.
//     storage_test_writer <path> <rounds>
// After a line on standard input it opens the file for writing, sharing it with everyone
// (transacted), and prints "open" and the result. When the open succeeded it rewrites the
// streams "Data" and "Other" and commits, rounds times, printing "commit <round>" after
// each commit, then waits for its standard input to close before it lets the file go.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/com/CodePage.h"
#include "platform/storage/Storage.h"
#include "platform/storage/tests/SharedFileWriter.h"

namespace {

constexpr DWORD kShared = STGM_READWRITE | STGM_SHARE_DENY_NONE | STGM_TRANSACTED;
constexpr DWORD kElement = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

bool Rewrite(IStorage* root, const char16_t* name, const std::vector<uint8_t>& bytes)
{
    IStream* stream = nullptr;
    if (FAILED(root->CreateStream(name, kElement, 0, 0, &stream)))
        return false;
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    stream->Release();
    return SUCCEEDED(hr) && written == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace storage_test;
    if (argc != 3)
        return 2;
    std::string line;
    std::getline(std::cin, line);
    const std::u16string path = Utf8ToUtf16(argv[1]);
    const uint32_t rounds = static_cast<uint32_t>(std::stoul(argv[2]));
    IStorage* root = nullptr;
    HRESULT hr = StgOpenStorage(path.c_str(), nullptr, kShared, nullptr, 0, &root);
    std::printf("open %08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
    if (FAILED(hr))
        return 0;
    for (uint32_t round = 1; round <= rounds; ++round) {
        if (!Rewrite(root, u"Data", RoundBytes(round, kSharedDataSize, 0)) ||
            !Rewrite(root, u"Other", RoundBytes(round, kSharedOtherSize, 1)) || FAILED(root->Commit(STGC_DEFAULT)))
            return 1;
        std::printf("commit %u\n", round);
        std::fflush(stdout);
    }
    while (std::getline(std::cin, line)) {
    }
    root->Release();
    return 0;
}
