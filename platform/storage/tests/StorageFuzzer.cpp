// Opens arbitrary bytes as a compound file, reads every element, then changes and
// commits it and reads the result again: nothing may crash, hang or leak.
#include <cstring>
#include <vector>

#include "platform/storage/Storage.h"

namespace {

// The root is read at depth 0. A storage at depth 8 still has its streams read, but the storages
// inside it stay closed, which bounds the recursion on deeply nested input.
constexpr int kMaxDepth = 8;
// One budget for a whole walk, since the count passes by reference through the recursion. A
// directory whose entries lead back to themselves cannot keep the walk going.
constexpr int kMaxElements = 64;

void ReadAll(IStorage* storage, int depth, int& elements)
{
    IEnumSTATSTG* items = nullptr;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &items)))
        return;
    STATSTG stat;
    ULONG got = 0;
    // The budget is tested before Next, so no name is fetched that the loop would then leave
    // unfreed.
    while (elements < kMaxElements && items->Next(1, &stat, &got) == S_OK) {
        ++elements;
        if (stat.type == STGTY_STREAM) {
            IStream* stream = nullptr;
            if (SUCCEEDED(storage->OpenStream(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
                uint8_t buffer[4096];
                ULONG read = 0;
                while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
                }
                // A second read, from offset 1, covers seeking and an unaligned start. Its results
                // are ignored, as only survival counts.
                LARGE_INTEGER move;
                move.QuadPart = 1;
                stream->Seek(move, STREAM_SEEK_SET, nullptr);
                stream->Read(buffer, 100, &read);
                stream->Release();
            }
        } else if (stat.type == STGTY_STORAGE && depth < kMaxDepth) {
            IStorage* child = nullptr;
            if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                               &child))) {
                ReadAll(child, depth + 1, elements);
                child->Release();
            }
        }
        CoTaskMemFree(stat.pwcsName);
    }
    items->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (size)
        std::memcpy(GlobalLock(memory), data, size);
    GlobalUnlock(memory);
    ILockBytes* bytes = nullptr;
    // TRUE gives the memory to the lock bytes, which free it at their last release.
    if (FAILED(CreateILockBytesOnHGlobal(memory, TRUE, &bytes)))
        return 0;
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                                             nullptr, 0, &root))) {
        int elements = 0;
        ReadAll(root, 0, elements);
        // Writing into the damaged file and committing must work or fail cleanly.
        IStream* stream = nullptr;
        if (SUCCEEDED(root->CreateStream(u"fuzz", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream))) {
            // 5000 bytes lie above the usual 4096-byte mini stream limit, so the write normally
            // has to allocate full sectors.
            std::vector<uint8_t> payload(5000, 0x5A);
            stream->Write(payload.data(), static_cast<ULONG>(payload.size()), nullptr);
            stream->Release();
        }
        if (SUCCEEDED(root->Commit(STGC_DEFAULT))) {
            IStorage* again = nullptr;
            if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &again))) {
                // The first storage goes before the second is walked, and the null keeps the
                // release below from running a second time.
                root->Release();
                root = nullptr;
                int count = 0;
                ReadAll(again, 0, count);
                again->Release();
            }
        }
        if (root)
            root->Release();
    }
    bytes->Release();
    return 0;
}
