// Opens arbitrary bytes as the program's own compound file, walks every storage, reads every
// stream, then writes a little, commits, and reads the result again: nothing may crash,
// hang, leak or allocate without bound.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/documents/compound/BlkIStream.h"
#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/KelStg.h"
#include "platform/com/LittleEndian.h"

namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxElements = 64;
constexpr DWORD kMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

void ReadStream(IStream* stream)
{
    uint8_t buffer[4096];
    ULONG read = 0;
    ULARGE_INTEGER middle{};
    int pieces = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        if (++pieces == 1)
            stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &middle);
    // Back to a position the stream handed out, and pointers into it.
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(middle.QuadPart);
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    stream->Read(buffer, 100, &read);
    IKelStream* kel = nullptr;
    if (SUCCEEDED(stream->QueryInterface(&kel))) {
        const void* pointer = nullptr;
        kel->GetDirectPointer(middle, 64, &pointer);
        ULARGE_INTEGER offset{};
        offset.QuadPart = middle.LowPart;
        kel->GetDirectPointer(offset, 64, &pointer);
        // Pieces here and there along the chain, past its end too, out of order.
        const uint64_t offsets[] = {middle.LowPart + 5000u, 3, 4090, middle.LowPart, 1u << 20};
        const ULONG lengths[] = {16, 4096, 12, 100, 8};
        uint8_t* outs[] = {buffer, buffer, buffer + 16, buffer + 32, buffer + 200};
        ULONG got[5] = {};
        kel->ReadPieces(5, offsets, lengths, outs, got);
        kel->Release();
    }
}

// As a recording reads its samples: through a block stream, from block to block of a table
// of used words and places (a damaged table names any place), then again after another user
// of the storage cut the stream under it, and after it wrote the stream anew.
void ReadAsBlocks(IStorage* storage, const char16_t* name)
{
    Kel::KelBlkIStream blocks(storage, Kel::String(name));
    if (!blocks.Open(0))
        return;
    uint8_t buffer[512];
    auto readBlocks = [&] {
        uint64_t position = 4;
        for (int i = 0; i < 16; ++i) {
            blocks.SetOk();
            uint8_t entry[12] = {};
            if (!blocks.MoveTo(position) || !blocks.Read(entry, sizeof entry))
                break;
            const uint32_t used = le::LoadU32(entry);
            blocks.ReadUpTo(buffer, std::min<uint32_t>(used, sizeof buffer));
            const uint64_t named = le::LoadU64(entry + 4);
            blocks.SetOk();
            if (blocks.MoveTo(named))
                blocks.Read(buffer, 16);
            blocks.GetDirectPointer(named, 16);
            position += sizeof entry + used;
        }
    };
    readBlocks();
    IStream* writer = nullptr;
    if (FAILED(storage->OpenStream(name, nullptr, kMode, 0, &writer)))
        return;
    ULARGE_INTEGER cut;
    cut.QuadPart = 20;
    if (SUCCEEDED(writer->SetSize(cut))) {
        readBlocks();
        LARGE_INTEGER end;
        end.QuadPart = 20;
        writer->Seek(end, STREAM_SEEK_SET, nullptr);
        std::memset(buffer, 0, sizeof buffer);
        writer->Write(buffer, sizeof buffer, nullptr);
        readBlocks();
    }
    writer->Release();
}

void Walk(IStorage* storage, int depth, int& elements)
{
    IEnumSTATSTG* items = nullptr;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &items)))
        return;
    STATSTG stat;
    while (elements < kMaxElements && items->Next(1, &stat, nullptr) == S_OK) {
        ++elements;
        if (stat.type == STGTY_STREAM) {
            IStream* stream = nullptr;
            if (SUCCEEDED(storage->OpenStream(stat.pwcsName, nullptr, kMode, 0, &stream))) {
                ReadStream(stream);
                stream->Release();
            }
            ReadAsBlocks(storage, stat.pwcsName);
        } else if (stat.type == STGTY_STORAGE && depth < kMaxDepth) {
            IStorage* child = nullptr;
            if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, kMode, nullptr, 0, &child))) {
                Walk(child, depth + 1, elements);
                child->Release();
            }
        }
        CoTaskMemFree(stat.pwcsName);
    }
    items->Release();
}

// Changes of every kind: new elements, growth by writing and seeking, shrinking, removal.
void Change(IStorage* root)
{
    IStream* stream = nullptr;
    if (SUCCEEDED(root->CreateStream(u"fuzz", STGM_CREATE | kMode, 0, 0, &stream))) {
        std::vector<uint8_t> payload(3000, 0x5A);
        stream->Write(payload.data(), static_cast<ULONG>(payload.size()), nullptr);
        LARGE_INTEGER move;
        move.QuadPart = 7000;
        stream->Seek(move, STREAM_SEEK_SET, nullptr);
        stream->Write(payload.data(), 10, nullptr);
        ULARGE_INTEGER size;
        size.QuadPart = 100;
        stream->SetSize(size);
        stream->Release();
    }
    IStorage* child = nullptr;
    if (SUCCEEDED(root->CreateStorage(u"fz", STGM_CREATE | kMode, 0, 0, &child))) {
        IStream* inner = nullptr;
        if (SUCCEEDED(child->CreateStream(u"in", STGM_CREATE | kMode, 0, 0, &inner))) {
            inner->Write("inner", 5, nullptr);
            inner->Release();
        }
        child->Release();
    }
    IEnumSTATSTG* items = nullptr;
    STATSTG stat;
    if (SUCCEEDED(root->EnumElements(0, nullptr, 0, &items))) {
        if (items->Next(1, &stat, nullptr) == S_OK) {
            root->DestroyElement(stat.pwcsName);
            CoTaskMemFree(stat.pwcsName);
        }
        items->Release();
    }
    root->RenameElement(u"fz", u"fz2");
}

ILockBytes* LockBytesOn(const uint8_t* data, size_t size)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (size)
        std::memcpy(GlobalLock(memory), data, size);
    GlobalUnlock(memory);
    ILockBytes* bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(memory, TRUE, &bytes)))
        return nullptr;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ILockBytes* bytes = LockBytesOn(data, size);
    if (!bytes)
        return 0;
    IStorage* root = nullptr;
    if (SUCCEEDED(KelStgOpenStorageOnILockBytes(bytes, nullptr, kMode, nullptr, 0, &root))) {
        int elements = 0;
        Walk(root, 0, elements);
        // A copy into a new file of its own.
        ILockBytes* copyBytes = LockBytesOn(nullptr, 0);
        IStorage* copy = nullptr;
        if (copyBytes && SUCCEEDED(KelStgCreateDocfileOnILockBytes(copyBytes, STGM_CREATE | kMode, 0, &copy))) {
            root->CopyTo(0, nullptr, nullptr, copy);
            copy->Release();
        }
        if (copyBytes)
            copyBytes->Release();
        Change(root);
        const HRESULT committed = root->Commit(STGC_DEFAULT);
        root->Release();
        if (SUCCEEDED(committed)) {
            IStorage* again = nullptr;
            if (SUCCEEDED(KelStgOpenStorageOnILockBytes(bytes, nullptr, kMode, nullptr, 0, &again))) {
                int count = 0;
                Walk(again, 0, count);
                again->Release();
            }
        }
    }
    bytes->Release();
    return 0;
}
