// Lock bytes and streams over global memory blocks.
#include <cstring>
#include <memory>
#include <new>

#include "platform/com/ComObject.h"
#include "platform/storage/Storage.h"

namespace {

// One memory block, freed with its last user when asked to.
struct SharedBlock {
    // Objects over the same block hold it through one shared_ptr, so a write or resize through one
    // of them shows in the others.
    HGLOBAL memory = nullptr;
    bool deleteOnRelease = false;
    // Runs when the last shared_ptr to the block goes. Handles given out by Memory() do not count
    // as users, so with deleteOnRelease set such a handle is dead from here on.
    ~SharedBlock()
    {
        if (deleteOnRelease)
            GlobalFree(memory);
    }
};

// Copies what lies between offset and the end of the block. A short or empty read is still S_OK
// and shows only in the count.
HRESULT ReadBlock(HGLOBAL memory, uint64_t offset, void* buffer, ULONG count, ULONG* read)
{
    uint64_t size = GlobalSize(memory);
    // Testing the offset first keeps size - offset from wrapping around. In a block of 10 bytes
    // with count 5, offset 8 gives 2 bytes and offset 12 gives 0.
    ULONG n = offset >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(count, size - offset));
    if (n > 0) {
        auto* base = static_cast<uint8_t*>(GlobalLock(memory));
        std::memcpy(buffer, base + offset, n);
        GlobalUnlock(memory);
    }
    if (read)
        *read = n;
    return S_OK;
}

// Writes all of count or nothing: the block is grown first, and when that fails the count stays 0
// and the bytes are untouched.
HRESULT WriteBlock(HGLOBAL memory, uint64_t offset, const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    // An empty write past the end must not grow the block, so it returns before the size is looked
    // at.
    if (count == 0)
        return S_OK;
    // The sum can wrap in 64 bits, which shows as an end below the offset. The SIZE_MAX test
    // matters where SIZE_T is narrower than 64 bits and the cast below would cut the size.
    uint64_t end = offset + count;
    if (end < offset || end > SIZE_MAX)
        return STG_E_MEDIUMFULL;
    if (end > GlobalSize(memory) && !GlobalReAlloc(memory, static_cast<SIZE_T>(end), GMEM_MOVEABLE))
        return STG_E_MEDIUMFULL;
    // Locked only after the resize, because growing may move the bytes and leave an earlier
    // pointer stale.
    auto* base = static_cast<uint8_t*>(GlobalLock(memory));
    std::memcpy(base + offset, buffer, count);
    GlobalUnlock(memory);
    if (written)
        *written = count;
    return S_OK;
}

// Serves SetSize of both classes. The stream's position is not adjusted, so after a shrink it may
// lie past the end, where Read returns 0 bytes.
HRESULT ResizeBlock(HGLOBAL memory, uint64_t size)
{
    if (size > SIZE_MAX || !GlobalReAlloc(memory, static_cast<SIZE_T>(size), GMEM_MOVEABLE))
        return STG_E_MEDIUMFULL;
    return S_OK;
}

class MemoryLockBytes final : public ComObject<ILockBytes> {
public:
    // Takes over one share of the block; the memory lives at least as long as this object.
    explicit MemoryLockBytes(std::shared_ptr<SharedBlock> block) : block_(std::move(block)) {}

    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        return ReadBlock(block_->memory, offset.QuadPart, buffer, count, read);
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        return WriteBlock(block_->memory, offset.QuadPart, buffer, count, written);
    }
    // Writes go straight into the block, so there is nothing buffered to flush.
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER size) override { return ResizeBlock(block_->memory, size.QuadPart); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        // The name stays null from the reset above. A root storage over these lock bytes therefore
        // falls back to its node's name in its own Stat.
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = GlobalSize(block_->memory);
        return S_OK;
    }

    HGLOBAL Memory() const { return block_->memory; }

private:
    ~MemoryLockBytes() = default;
    std::shared_ptr<SharedBlock> block_;
};

class MemoryStream final : public ComObject<ComInterface<IStream, ISequentialStream>> {
public:
    explicit MemoryStream(std::shared_ptr<SharedBlock> block, uint64_t position = 0)
        : block_(std::move(block)), position_(position)
    {
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        // The count goes to a local because the position needs it even when the caller passes a
        // null read pointer.
        ReadBlock(block_->memory, position_, buffer, count, &n);
        position_ += n;
        if (read)
            *read = n;
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        HRESULT hr = WriteBlock(block_->memory, position_, buffer, count, &n);
        // After a failed write n is still 0, so the position stays where it was and the caller can
        // retry.
        position_ += n;
        if (written)
            *written = n;
        return hr;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<int64_t>(position_);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<int64_t>(GlobalSize(block_->memory));
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // A negative move goes backwards: with a block of 10 bytes, STREAM_SEEK_END and -4 give
        // position 6. A target before the start is refused with the position unchanged, while one
        // past the end is accepted.
        int64_t target = base + move.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(target);
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override { return ResizeBlock(block_->memory, size.QuadPart); }
    HRESULT CopyTo(IStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        if (!destination)
            return STG_E_INVALIDPOINTER;
        uint64_t size = GlobalSize(block_->memory);
        // The length is fixed before the loop. Growth of the block while copying into itself
        // therefore cannot extend the copy without end.
        uint64_t n = position_ >= size ? 0 : std::min<uint64_t>(count.QuadPart, size - position_);
        uint64_t done = 0;
        HRESULT hr = S_OK;
        while (done < n) {
            // Pieces of at most 1 MiB bound the extra memory: 2.5 MiB are copied as 1 MiB, 1 MiB
            // and 0.5 MiB.
            ULONG chunk = static_cast<ULONG>(std::min<uint64_t>(n - done, 1u << 20));
            // The destination may be this very block, so copy out first.
            std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk]);
            if (!buffer)
                return STG_E_INSUFFICIENTMEMORY;
            ULONG got = 0;
            ReadBlock(block_->memory, position_ + done, buffer.get(), chunk, &got);
            ULONG put = 0;
            hr = destination->Write(buffer.get(), got, &put);
            done += put;
            if (FAILED(hr) || put < got)
                break;
        }
        // The position and both counts follow the bytes that the destination took, not those read
        // from the block.
        position_ += done;
        if (read)
            read->QuadPart = done;
        if (written)
            written->QuadPart = done;
        return hr;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = GlobalSize(block_->memory);
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }
    // The clone shares the bytes and starts at the current position; from then on the two
    // positions move independently.
    HRESULT Clone(IStream** stream) override
    {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = new (std::nothrow) MemoryStream(block_, position_);
        return *stream ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

    HGLOBAL Memory() const { return block_->memory; }

private:
    ~MemoryStream() = default;
    std::shared_ptr<SharedBlock> block_;
    uint64_t position_ = 0;
};

// Wraps the caller's memory, or a new block of size 0 when it is null. The fields are filled in
// last, so a failure on the way leaves deleteOnRelease false and the destructor frees nothing.
HRESULT MakeBlock(HGLOBAL memory, BOOL deleteOnRelease, std::shared_ptr<SharedBlock>& block)
{
    try {
        block = std::make_shared<SharedBlock>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!memory) {
        memory = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!memory)
            return E_OUTOFMEMORY;
    }
    block->memory = memory;
    block->deleteOnRelease = deleteOnRelease != FALSE;
    return S_OK;
}

// A new object over the block (a new empty one when memory is null), with one reference.
template <typename Object, typename Interface>
HRESULT CreateOnBlock(HGLOBAL memory, BOOL deleteOnRelease, Interface** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    std::shared_ptr<SharedBlock> block;
    if (HRESULT hr = MakeBlock(memory, deleteOnRelease, block); FAILED(hr))
        return hr;
    *out = new (std::nothrow) Object(std::move(block));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The block under one of our objects; E_INVALIDARG for any other object.
template <typename Object, typename Interface>
HRESULT BlockOf(Interface* object, HGLOBAL* memory)
{
    if (!memory)
        return E_INVALIDARG;
    *memory = nullptr;
    // A null object also ends here, since dynamic_cast of a null pointer gives null.
    auto* own = dynamic_cast<Object*>(object);
    if (!own)
        return E_INVALIDARG;
    *memory = own->Memory();
    // The handle is lent, not handed over: the objects over the block go on using it and still
    // free it when deleteOnRelease was set.
    return S_OK;
}

} // namespace

HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, ILockBytes** lockBytes)
{
    return CreateOnBlock<MemoryLockBytes>(memory, deleteOnRelease, lockBytes);
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* lockBytes, HGLOBAL* memory)
{
    return BlockOf<MemoryLockBytes>(lockBytes, memory);
}

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream)
{
    return CreateOnBlock<MemoryStream>(memory, deleteOnRelease, stream);
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* memory)
{
    return BlockOf<MemoryStream>(stream, memory);
}
