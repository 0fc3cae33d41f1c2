#pragma once
// Sample buffers that may vanish: buddy blocks in pages of one block size B inside a large
// reserved range, committed a chunk at a time up to a budget. When the budget or the range
// is used up, a page that no one has locked is taken back by a clock sweep over the lock
// table (a page used since the hand last passed it is passed once more, so the least
// recently used go first); the owners of its buffers find their data pointer cleared and
// read their samples again from the file. Pages taken back are used again as they are, so
// memory once committed never has to be faulted in anew. Memory new to the process costs
// a fault per system page on its first write; with a look-ahead set, a thread of the heap's
// own makes the chunks after the committed end resident before they are needed (never past
// the budget), and a chunk it has not reached is made resident at once when committed.
//
// A block of order k spans 2^k bytes with its 20-byte header and starts at a multiple of
// 2^k from the base; its buddy lies at its offset XOR 2^k. The header keeps 32-bit offsets
// from the base (the range stays below 4 GiB) and the owner as a handle into the heap's
// table of owner variables, which live outside the range.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/data/heaps/Heap.h"

namespace KelUtil {

// A heap that cannot go on: no address range at construction, or no page to take back.
class HeapFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace KelUtil

class DiscardHeap final : public Heap, public KelUtil::AllocationRecord {
public:
    static constexpr uint32_t kHeaderBytes = 20;
    static constexpr uint16_t kReferenced = 0x8000;
    static constexpr uint16_t kLockCountMask = 0x7FFF;

    // Block size, chunk size and reserve size; each hint is raised to a power of two (the
    // reserve to a multiple of the chunk). A reserve of 0 is chosen from the memory status.
    DiscardHeap(uint32_t blockHint, uint32_t chunkHint, uint64_t reserveHint);
    ~DiscardHeap() override;

    void* Alloc(ULONG size) override;
    void Free(void* data) override;
    HRESULT IsFull() override { return 0; }
    HRESULT GetStatus(HeapStatus*) override { return E_FAIL; }
    void* AttachOwner(void** owner) override;
    void* LockPage(void* data) override;
    void UnlockPage(void* data) override;
    HRESULT GetOffset(void*, int32_t*) override { return E_NOTIMPL; }
    HRESULT FlushFile(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT FlushBlock(void*, ULONG) override { return E_NOTIMPL; }

    uint32_t RecordedSize(const void* data) const override;

    // The most the heap commits: raised to a whole chunk, at least one, at most the range.
    // A budget below what is committed already stops the growth; what is committed stays.
    void SetBudget(uint64_t bytes);
    uint64_t Budget() const { return m_budget; }

    // How far past the committed end the heap's pages are made resident ahead of use, by a
    // thread of its own; 0 (the default) stops it and leaves pages to fault in when written.
    void SetPrefaultAhead(uint64_t bytes);

    uint32_t BlockSize() const { return m_blockSize; }
    uint32_t ChunkSize() const { return m_chunkSize; }
    uint64_t ReservedSize() const { return m_reserved; }
    // The largest request: one page less its header.
    uint32_t MaxRequest() const { return m_blockSize - kHeaderBytes; }

    // Inspection, for the heap's own checks and tests.
    int OrderOf(const void* data) const;
    size_t FreeBlocks(int order) const;
    size_t PageCount() const { return m_locks.size(); }
    uint16_t LockEntry(size_t page) const { return m_locks[page]; }
    size_t ClockHand() const { return m_hand; }
    size_t CommittedBytes() const { return m_committedEnd - m_base; }

    // Pages taken back by any discard heap of the process.
    static uint64_t Evictions();

private:
    static constexpr int kLists = 32;

    struct Node {
        uint32_t head;  // bit 31 free, bits 0-4 the order
        uint32_t next;
        uint32_t prev;
        uint32_t owner;  // handle + 1 into m_owners; 0 for none
        uint32_t size;   // the requested size
    };

    Node* At(uint32_t link) const;
    uint32_t LinkOf(const Node* node) const;
    Node* NodeOfData(const void* data) const;
    bool Holds(const void* data) const;
    size_t PageOf(const void* data) const;

    void InitList(int order);
    bool Empty(int order) const;
    void PushFront(int order, Node* node);
    void PushBack(int order, Node* node);
    void Unlink(Node* node);
    Node* PopFront(int order);

    static int Order(const Node* node) { return static_cast<int>(node->head & 0x1F); }
    static bool IsFree(const Node* node) { return (node->head & 0x80000000u) != 0; }
    static void SetState(Node* node, int order, bool free);

    bool CommitChunk();
    Node* SplitDown(Node* node, int from, int to);
    Node* EvictPage();
    void Reclaim(uint32_t offset, int order);
    void TakeOut(Node* node);

    class Prefaulter;
    bool PrepareChunk(uintptr_t start);
    uintptr_t LookAheadEnd(uintptr_t committedEnd) const;

    uint32_t NewOwnerHandle(void** owner);
    void DropOwner(Node* node);

    uint32_t m_blockSize = 0;
    int m_maxOrder = 0;
    uint32_t m_chunkSize = 0;
    uint64_t m_reserved = 0;
    uint64_t m_budget = 0;
    void* m_reservation = nullptr;
    uintptr_t m_base = 0;
    uintptr_t m_committedEnd = 0;
    uintptr_t m_lastCommit = 0;  // start of the chunk committed last (base - C before the first)
    Node m_heads[kLists] = {};
    std::vector<uint16_t> m_locks;
    size_t m_hand = 0;
    std::vector<void**> m_owners;
    std::vector<uint32_t> m_freeOwners;
    std::unique_ptr<Prefaulter> m_prefaulter;
};
