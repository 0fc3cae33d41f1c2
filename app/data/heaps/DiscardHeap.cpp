#include "app/data/heaps/DiscardHeap.h"

#include <algorithm>
#include <bit>

#include "app/data/heaps/Reservers.h"
#include "base/bootlog/BootLog.h"
#include "platform/kernel/MemoryStatus.h"
#include "platform/kernel/VirtualMemory.h"

namespace {

// Links from here up name the list heads (order = link - kHeadLink).
constexpr uint32_t kHeadLink = 0xFFFFFF00;
static_assert(KelUtil::kMaxDiscardReserve <= kHeadLink);

constexpr uint32_t kFreeBit = 0x80000000;
constexpr uint32_t kOrderMask = 0x1F;
constexpr uint32_t kMinBlockSize = 64;
constexpr double kShrinkFactor = 0.9;
constexpr uint64_t kMinBlocks = 20;

uint64_t g_evictions = 0;

uint64_t RoundUpTo(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

int OrderFor(uint64_t bytes) { return std::bit_width(std::bit_ceil(bytes)) - 1; }

} // namespace

DiscardHeap::DiscardHeap(uint32_t blockHint, uint32_t chunkHint, uint64_t reserveHint)
{
    m_discardable = true;
    m_blockSize = static_cast<uint32_t>(KelUtil::PowerOfTwoAtLeast(std::max(blockHint, kMinBlockSize)));
    m_maxOrder = OrderFor(m_blockSize);
    m_chunkSize = static_cast<uint32_t>(KelUtil::PowerOfTwoAtLeast(std::max(chunkHint, m_blockSize)));
    m_locks.reserve(m_chunkSize / m_blockSize);

    uint64_t size = reserveHint;
    if (size == 0) {
        MEMORYSTATUS memory;
        GlobalMemoryStatus(&memory);
        size = KelUtil::DiscardReserveSize(memory);
    }
    const uint64_t largest = KelUtil::kMaxDiscardReserve / m_chunkSize * m_chunkSize;
    for (;;) {
        m_reserved = std::clamp<uint64_t>(RoundUpTo(size, m_chunkSize), m_chunkSize, largest);
        m_reservation = VirtualAlloc(nullptr, static_cast<SIZE_T>(m_reserved + m_blockSize), MEM_RESERVE, PAGE_NOACCESS);
        if (m_reservation)
            break;
        size = static_cast<uint64_t>(kShrinkFactor * static_cast<double>(size));
        if (size <= kMinBlocks * m_blockSize)
            throw KelUtil::HeapFailure("Discard heap VirtualAlloc reserve failed");
    }
    m_budget = m_reserved;
    m_base = RoundUpTo(reinterpret_cast<uintptr_t>(m_reservation), m_blockSize);
    m_committedEnd = m_base;
    m_lastCommit = m_base - m_chunkSize;
    for (int order = 0; order < kLists; ++order)
        InitList(order);
    if (m_committedEnd < m_base + m_reserved)
        CommitChunk();
    m_hand = 0;
}

DiscardHeap::~DiscardHeap()
{
    // Blocks that outlive the heap find their buffers gone rather than dangling.
    for (void** owner : m_owners) {
        if (owner)
            *owner = nullptr;
    }
    if (m_reservation)
        VirtualFree(m_reservation, 0, MEM_RELEASE);
}

uint64_t DiscardHeap::Evictions() { return g_evictions; }

void DiscardHeap::SetBudget(uint64_t bytes)
{
    m_budget = std::clamp<uint64_t>(RoundUpTo(bytes, m_chunkSize), m_chunkSize, m_reserved);
}

DiscardHeap::Node* DiscardHeap::At(uint32_t link) const
{
    if (link >= kHeadLink)
        return const_cast<Node*>(&m_heads[link - kHeadLink]);
    return reinterpret_cast<Node*>(m_base + link);
}

uint32_t DiscardHeap::LinkOf(const Node* node) const
{
    if (node >= m_heads && node < m_heads + kLists)
        return kHeadLink + static_cast<uint32_t>(node - m_heads);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node) - m_base);
}

bool DiscardHeap::Holds(const void* data) const
{
    const auto at = reinterpret_cast<uintptr_t>(data);
    return at >= m_base + kHeaderBytes && at < m_committedEnd;
}

DiscardHeap::Node* DiscardHeap::NodeOfData(const void* data) const
{
    return reinterpret_cast<Node*>(reinterpret_cast<uintptr_t>(data) - kHeaderBytes);
}

size_t DiscardHeap::PageOf(const void* data) const
{
    return (reinterpret_cast<uintptr_t>(data) - m_base) / m_blockSize;
}

void DiscardHeap::SetState(Node* node, int order, bool free)
{
    node->head = (node->head & ~(kFreeBit | kOrderMask)) | static_cast<uint32_t>(order) | (free ? kFreeBit : 0);
}

void DiscardHeap::InitList(int order)
{
    Node& head = m_heads[order];
    head.head = kFreeBit | static_cast<uint32_t>(order);
    head.next = head.prev = LinkOf(&head);
}

bool DiscardHeap::Empty(int order) const { return m_heads[order].next == LinkOf(&m_heads[order]); }

void DiscardHeap::PushFront(int order, Node* node)
{
    Node& head = m_heads[order];
    const uint32_t link = LinkOf(node);
    node->next = head.next;
    node->prev = LinkOf(&head);
    At(head.next)->prev = link;
    head.next = link;
}

void DiscardHeap::PushBack(int order, Node* node)
{
    Node& head = m_heads[order];
    const uint32_t link = LinkOf(node);
    node->prev = head.prev;
    node->next = LinkOf(&head);
    At(head.prev)->next = link;
    head.prev = link;
}

void DiscardHeap::Unlink(Node* node)
{
    At(node->prev)->next = node->next;
    At(node->next)->prev = node->prev;
}

DiscardHeap::Node* DiscardHeap::PopFront(int order)
{
    if (Empty(order))
        return nullptr;
    Node* node = At(m_heads[order].next);
    Unlink(node);
    return node;
}

bool DiscardHeap::CommitChunk()
{
    const uintptr_t start = m_lastCommit + m_chunkSize;
    if (!VirtualAlloc(reinterpret_cast<void*>(start), m_chunkSize, MEM_COMMIT, PAGE_READWRITE)) {
        BootLogLine(u"Discard heap VirtualAlloc commit failed");
        return false;
    }
    // The pages of the chunk committed before this one count as unused again.
    if (m_lastCommit >= m_base) {
        for (size_t page = (m_lastCommit - m_base) / m_blockSize; page < m_locks.size(); ++page)
            m_locks[page] &= static_cast<uint16_t>(~kReferenced);
    }
    m_lastCommit = start;
    m_committedEnd = start + m_chunkSize;
    for (uintptr_t at = start; at < m_committedEnd; at += m_blockSize) {
        Node* node = reinterpret_cast<Node*>(at);
        node->head = 0;
        SetState(node, m_maxOrder, true);
        node->owner = 0;
        node->size = 0;
        PushBack(m_maxOrder, node);
    }
    m_locks.resize((m_committedEnd - m_base) / m_blockSize, 0);
    return true;
}

DiscardHeap::Node* DiscardHeap::SplitDown(Node* node, int from, int to)
{
    const uint32_t offset = LinkOf(node);
    for (int order = from - 1; order >= to; --order) {
        Node* upper = At(offset + (uint32_t{1} << order));
        upper->head = 0;
        SetState(upper, order, true);
        upper->owner = 0;
        PushFront(order, upper);
    }
    SetState(node, to, false);
    node->owner = 0;
    return node;
}

void* DiscardHeap::Alloc(ULONG size)
{
    // Larger requests have no answer in the buddy scheme; no caller makes them.
    if (size > MaxRequest())
        return nullptr;
    const int order = std::max(OrderFor(uint64_t{size} + kHeaderBytes), 0);
    Node* node = nullptr;
    for (int from = order; from <= m_maxOrder && !node; ++from) {
        if (!Empty(from))
            node = SplitDown(PopFront(from), from, order);
    }
    if (!node) {
        if (m_committedEnd < m_base + m_reserved && CommittedBytes() + m_chunkSize <= m_budget && CommitChunk())
            node = SplitDown(PopFront(m_maxOrder), m_maxOrder, order);
        else
            node = SplitDown(EvictPage(), m_maxOrder, order);
    }
    node->size = size;
    m_locks[PageOf(node)] |= kReferenced;
    return reinterpret_cast<uint8_t*>(node) + kHeaderBytes;
}

DiscardHeap::Node* DiscardHeap::EvictPage()
{
    const size_t pages = m_locks.size();
    auto victim = [this](size_t page) {
        const uint16_t entry = m_locks[page];
        m_locks[page] = entry & static_cast<uint16_t>(~kReferenced);
        return entry == 0;
    };
    bool found = pages > 0 && victim(m_hand);
    for (size_t step = 0; !found && step < 2 * pages; ++step) {
        m_hand = (m_hand + 1) % pages;
        found = victim(m_hand);
    }
    if (!found)
        throw KelUtil::HeapFailure("Discard heap alloc failed");
    ++g_evictions;
    const auto offset = static_cast<uint32_t>(m_hand * m_blockSize);
    Reclaim(offset, m_maxOrder);
    Node* node = At(offset);
    SetState(node, m_maxOrder, false);
    node->owner = 0;
    return node;
}

// Makes [offset, offset + 2^order) one block: every block inside leaves its free list or,
// when used, has its owner's pointer cleared.
void DiscardHeap::Reclaim(uint32_t offset, int order)
{
    Node* node = At(offset);
    if (Order(node) >= order) {
        TakeOut(node);
        return;
    }
    Reclaim(offset, order - 1);
    Reclaim(offset + (uint32_t{1} << (order - 1)), order - 1);
}

void DiscardHeap::TakeOut(Node* node)
{
    if (IsFree(node)) {
        Unlink(node);
        return;
    }
    if (node->owner != 0) {
        if (void** owner = m_owners[node->owner - 1])
            *owner = nullptr;
    }
    DropOwner(node);
}

void DiscardHeap::Free(void* data)
{
    if (!data || !Holds(data))
        return;
    Node* node = NodeOfData(data);
    if (IsFree(node))
        return;
    DropOwner(node);
    int order = Order(node);
    uint32_t offset = LinkOf(node);
    while (order < m_maxOrder) {
        const uint32_t buddyOffset = offset ^ (uint32_t{1} << order);
        Node* buddy = At(buddyOffset);
        if (!IsFree(buddy) || Order(buddy) != order)
            break;
        Unlink(buddy);
        offset = std::min(offset, buddyOffset);
        ++order;
    }
    node = At(offset);
    SetState(node, order, true);
    node->owner = 0;
    PushFront(order, node);
}

uint32_t DiscardHeap::NewOwnerHandle(void** owner)
{
    if (!m_freeOwners.empty()) {
        const uint32_t handle = m_freeOwners.back();
        m_freeOwners.pop_back();
        m_owners[handle - 1] = owner;
        return handle;
    }
    m_owners.push_back(owner);
    return static_cast<uint32_t>(m_owners.size());
}

void DiscardHeap::DropOwner(Node* node)
{
    if (node->owner == 0)
        return;
    m_owners[node->owner - 1] = nullptr;
    m_freeOwners.push_back(node->owner);
    node->owner = 0;
}

void* DiscardHeap::AttachOwner(void** owner)
{
    if (!owner)
        return nullptr;
    void* data = *owner;
    if (!data || !Holds(data))
        return data;
    Node* node = NodeOfData(data);
    m_locks[PageOf(data)] |= kReferenced;
    if (node->owner != 0)
        m_owners[node->owner - 1] = owner;
    else
        node->owner = NewOwnerHandle(owner);
    return data;
}

void* DiscardHeap::LockPage(void* data)
{
    if (!data || !Holds(data))
        return data;
    uint16_t& entry = m_locks[PageOf(data)];
    const uint16_t count = entry & kLockCountMask;
    entry = static_cast<uint16_t>(std::min<uint16_t>(count + 1, kLockCountMask) | kReferenced);
    return data;
}

void DiscardHeap::UnlockPage(void* data)
{
    if (!data || !Holds(data))
        return;
    uint16_t& entry = m_locks[PageOf(data)];
    if ((entry & kLockCountMask) != 0)
        --entry;
}

uint32_t DiscardHeap::RecordedSize(const void* data) const
{
    return Holds(data) ? NodeOfData(data)->size : 0;
}

int DiscardHeap::OrderOf(const void* data) const { return Holds(data) ? Order(NodeOfData(data)) : -1; }

size_t DiscardHeap::FreeBlocks(int order) const
{
    size_t count = 0;
    const uint32_t headLink = LinkOf(&m_heads[order]);
    for (uint32_t link = m_heads[order].next; link != headLink; link = At(link)->next)
        ++count;
    return count;
}
