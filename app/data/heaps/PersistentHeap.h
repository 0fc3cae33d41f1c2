#pragma once
// The heap of live samples: a size-class heap over a memory-mapped buffer file, so that the
// samples of a recording survive a crash of the program and the disk buffer can rebuild the
// recording at the next start.
//
// The file starts with a header word (0xAA005555 with the format version in bits 16-23) and
// holds the slots from byte 256 on. Each allocation begins with a 16-byte header {serial,
// link to the data offset of the next allocation made, requested size, -}, and the file
// reads as a block stream: the offset of an allocation's data is its blob's position.
#include <cstdint>
#include <new>

#include "app/data/heaps/InMemHeap.h"
#include "app/documents/compound/BlkIStream.h"
#include "app/documents/compound/MappedRegion.h"
#include "base/string/KelString.h"
#include "platform/kernel/Handle.h"

namespace KelUtil {

// No room left in the mapping.
class PersistentHeap_bad_alloc : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

class PersistentHeap : public InMemHeap {
public:
    static constexpr uint32_t kHeaderWordBase = 0xAA005555;
    static constexpr uint32_t kAllocationHeaderBytes = 16;
    static constexpr uint32_t kFirstSlot = 256;
    // The messages of Open, in the program's string table.
    static constexpr UINT kMsgSwitchingDrive = 20002;
    static constexpr UINT kMsgNoFixedDrive = 20003;
    static constexpr UINT kMsgCannotCreate = 20004;
    static constexpr UINT kMsgCannotMap = 20005;
    static constexpr UINT kMsgNoSpace = 20006;

    // Closed: no file, full, in the Reset state.
    PersistentHeap();
    // Closes the file as Close without deleting does; the file stays on disk.
    ~PersistentHeap() override;

    void* Alloc(ULONG size) override;
    void Free(void* data) override;
    HRESULT IsFull() override { return m_full ? 1 : 0; }
    HRESULT GetStatus(HeapStatus* status) override;
    HRESULT GetOffset(void* data, int32_t* offset) override;
    HRESULT FlushFile(VARIANT_BOOL flag) override;
    HRESULT FlushBlock(void* data, ULONG count) override;
    HRESULT GetFolder(Kel::String* folder) override;
    // Hands the rest of the mapping to the free extents: S_OK, or 1 (full) when none is left.
    HRESULT Grow() override;

    // Creates and maps a new buffer file (see the source for the steps); false, with the
    // user told why, when none could be had. Refused (false, nothing changed) while the heap
    // holds allocations. Folder and file name may be null or empty; a maximum of 0 lets the
    // heap choose; unit size x unit count is the growth step of a growable mapping.
    virtual bool Open(const char16_t* folder, const char16_t* fileName, uint32_t unitSize, uint32_t unitCount,
                      uint8_t version, uint32_t maxSize, bool flag, bool growable);

    // With deleteFile, CloseAndDelete; otherwise the open file is cut behind the high-water
    // mark and closed, so that it survives for recovery. No allocation counts afterwards.
    void Close(bool deleteFile);
    // Empties, closes and deletes the file (when a path is set), with boot-log lines.
    void CloseAndDelete();
    // Forgets every allocation and the path; the heap is full until opened again.
    void Reset();

    // The bytes usable at data: the slot less its class offset and the allocation header.
    uint32_t RecordedSize(const void* data) const override;

    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    // The open buffer file (for a crash handler that must cut it without the heap).
    HANDLE FileHandle() const { return m_file; }
    const Kel::String& FilePath() const { return m_path; }
    uint8_t* MappingBase() const { return static_cast<uint8_t*>(m_region.View()); }
    uint64_t MappingSize() const { return m_region.ViewSize(); }
    // The mapping's offset up to which the free extents have been given memory.
    uint64_t HighWaterOffset() const { return m_highWater ? m_highWater - reinterpret_cast<uintptr_t>(MappingBase()) : 0; }
    uint64_t MaximumSize() const { return m_maximum; }
    uint32_t NextSerial() const { return m_serial; }
    // The block stream over the buffer file (null while closed).
    Kel::BlkIStream* BlockStream() const { return m_stream.get(); }

private:
    bool OpenFile(const Kel::String& folder, const char16_t* fileName);
    bool MapFile(uint64_t size, uint32_t growthStep, bool growable);
    void CloseMapping();

    HANDLE m_file = INVALID_HANDLE_VALUE;
    Kel::MappedRegion m_region;
    Kel::String m_path;
    Kel::String m_folder;
    uintptr_t m_highWater = 0;
    uint8_t* m_last = nullptr;  // header of the last allocation, for chaining
    uint32_t m_serial = 0;
    bool m_full = true;
    uint8_t m_version = 0;
    uint32_t m_growthStep = 0;
    uint64_t m_initialSize = 0;
    uint64_t m_maximum = 0;
    Kel::BlkIStreamRef m_stream;
};

} // namespace KelUtil
