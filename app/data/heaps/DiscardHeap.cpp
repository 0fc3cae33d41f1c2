/*
 * Serves sample buffers by searching the free lists from the smallest order that fits, then
 * committing a chunk, and taking back an unlocked page as the last resort. The block found is cut
 * down to the request, and a free joins the pieces again, up to one page. A block's state sits in
 * the header just before its data. AttachOwner has to follow Alloc for the caller's variable to be
 * cleared on eviction. Only the Prefaulter takes a lock, so calls on one heap must not overlap.
 */
#include "app/data/heaps/DiscardHeap.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/data/heaps/Reservers.h"
#include "base/bootlog/BootLog.h"
#include "platform/kernel/MemoryStatus.h"
#include "platform/kernel/VirtualMemory.h"

namespace {

// Links from here up name the list heads (order = link - kHeadLink).
constexpr uint32_t kHeadLink = 0xFFFFFF00;
// Offsets stay below the reserve size, so with this bound no block's offset can be mistaken for a
// head link. The 32 heads take links 0xFFFFFF00 to 0xFFFFFF1F.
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

// Makes the heap's chunks resident in address order up to a limit, on a thread of its own
// (a second one only contends for the same locks of the system's memory). Chunks below
// m_next are resident but those still in m_working.
class DiscardHeap::Prefaulter {
public:
    Prefaulter(uint32_t chunk, uintptr_t from) : m_chunk(chunk), m_next(from), m_limit(from)
    {
        m_thread = std::thread([this] { Run(); });
    }

    ~Prefaulter()
    {
        {
            // Set under the mutex so that the thread cannot find m_stop false and then sleep
            // through the notify.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Whether the chunk at start is resident already. A chunk no thread has come to is the
    // caller's to make resident, and so is one still in the making: waiting for a thread
    // the system has not run lately would cost more than the caller doing it alongside.
    bool Resident(uintptr_t start)
    {
        std::lock_guard lock(m_mutex);
        // Moving m_next past the chunk claims it for the caller, so the thread will not start on
        // it as well.
        if (start >= m_next) {
            m_next = start + m_chunk;
            return false;
        }
        return std::find(m_working.begin(), m_working.end(), start) == m_working.end();
    }

    // A chunk that could not be committed: it, and what follows, are to be tried again.
    void GiveBack(uintptr_t start)
    {
        std::lock_guard lock(m_mutex);
        m_next = std::min(m_next, start);
        m_limit = std::min(m_limit, start);
    }

    void SetLimit(uintptr_t limit)
    {
        {
            std::lock_guard lock(m_mutex);
            m_limit = limit;
        }
        m_wake.notify_all();
    }

    uint64_t ahead = 0;

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || m_next + m_chunk <= m_limit; });
            if (m_stop)
                return;
            const uintptr_t start = m_next;
            // Advanced and entered in m_working before the lock is let go, so that Resident can
            // tell a chunk still in the making from a finished one.
            m_next += m_chunk;
            m_working.push_back(start);
            lock.unlock();
            const bool committed = VirtualAlloc(reinterpret_cast<void*>(start), m_chunk, MEM_COMMIT, PAGE_READWRITE);
            if (committed)
                PrefaultPages(reinterpret_cast<void*>(start), m_chunk);
            lock.lock();
            m_working.erase(std::find(m_working.begin(), m_working.end(), start));
            if (!committed) {
                m_next = std::min(m_next, start);
                // With the limit left higher, the wait would pass at once and the failed commit
                // would be retried in a tight loop; now the thread sleeps until the next SetLimit.
                m_limit = std::min(m_limit, start);
            }
        }
    }

    const uint32_t m_chunk;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    uintptr_t m_next;
    uintptr_t m_limit;
    std::vector<uintptr_t> m_working;
    bool m_stop = false;
    std::thread m_thread;
};

DiscardHeap::DiscardHeap(uint32_t blockHint, uint32_t chunkHint, uint64_t reserveHint)
{
    m_discardable = true;
    // The floor of 64 leaves room for data after the header. The XOR for a buddy and the halving
    // in SplitDown both rely on powers of two.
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
        // One extra block is reserved so that m_base can be rounded up to a block boundary and
        // still have m_reserved bytes behind it.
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
    // One chunk before the base, so that the first CommitChunk starts at m_base and finds no
    // earlier chunk to age.
    m_lastCommit = m_base - m_chunkSize;
    for (int order = 0; order < kLists; ++order)
        InitList(order);
    if (m_committedEnd < m_base + m_reserved)
        CommitChunk();
    m_hand = 0;
}

DiscardHeap::~DiscardHeap()
{
    // The thread may still be at work on the range, so it is joined before the range is released.
    m_prefaulter.reset();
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
    if (m_prefaulter)
        m_prefaulter->SetLimit(LookAheadEnd(m_committedEnd));
}

void DiscardHeap::SetPrefaultAhead(uint64_t bytes)
{
    if (bytes == 0) {
        m_prefaulter.reset();
        return;
    }
    // A new Prefaulter has its limit at the committed end and so sleeps; the next PrepareChunk or
    // SetBudget gives it a limit worked out from the look-ahead.
    if (!m_prefaulter)
        m_prefaulter = std::make_unique<Prefaulter>(m_chunkSize, m_committedEnd);
    m_prefaulter->ahead = RoundUpTo(bytes, m_chunkSize);
}

// Commits a chunk; with a look-ahead, makes it resident at once and sends the thread on. The thread
// runs ahead by as much as is committed, up to the look-ahead, so a heap that stays small
// keeps little memory it does not use.
bool DiscardHeap::PrepareChunk(uintptr_t start)
{
    void* at = reinterpret_cast<void*>(start);
    // A chunk the thread made resident is committed: committing it again would only hold
    // up the thread's work on the next one.
    if (m_prefaulter && m_prefaulter->Resident(start)) {
        m_prefaulter->SetLimit(LookAheadEnd(start + m_chunkSize));
        return true;
    }
    if (!VirtualAlloc(at, m_chunkSize, MEM_COMMIT, PAGE_READWRITE)) {
        if (m_prefaulter)
            m_prefaulter->GiveBack(start);
        return false;
    }
    if (m_prefaulter) {
        PrefaultPages(at, m_chunkSize);
        m_prefaulter->SetLimit(LookAheadEnd(start + m_chunkSize));
    }
    return true;
}

uintptr_t DiscardHeap::LookAheadEnd(uintptr_t committedEnd) const
{
    // With a look-ahead of 8 MiB, 3 MiB committed lets the thread reach 6 MiB, and 10 MiB lets it
    // reach 18, each cut to the budget.
    const uint64_t ahead = std::min<uint64_t>(m_prefaulter->ahead, committedEnd - m_base);
    return std::min<uintptr_t>(committedEnd + ahead, m_base + m_budget);
}

DiscardHeap::Node* DiscardHeap::At(uint32_t link) const
{
    // Heads share the link space with blocks, so the ends of a list need no case of their own in
    // PushFront, PushBack or Unlink.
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
    // The bound is the committed end, not the reserved one, because a header beyond it could not
    // be read.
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
    // Other bits of head are kept, so on new or reused memory head has to be zeroed first, as
    // CommitChunk and SplitDown do.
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
    if (!PrepareChunk(start)) {
        BootLogLine(u"Discard heap VirtualAlloc commit failed");
        return false;
    }
    // The pages of the chunk committed before this one count as unused again.
    if (m_lastCommit >= m_base) {
        // Lock counts stay. m_locks has not grown yet, so the loop covers just the previous
        // chunk's pages.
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

// Halves a block already off its list and keeps the lowest part. From order 10 to 7 at offset 0,
// the halves at 512, 256 and 128 go on the lists of orders 9, 8 and 7, and the 128 bytes at 0 are
// returned.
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
    // A request of 108 bytes makes 128 with its header and takes order 7; 109 takes order 8. The
    // header alone makes order 5 the smallest that occurs.
    const int order = std::max(OrderFor(uint64_t{size} + kHeaderBytes), 0);
    Node* node = nullptr;
    for (int from = order; from <= m_maxOrder && !node; ++from) {
        if (!Empty(from))
            node = SplitDown(PopFront(from), from, order);
    }
    if (!node) {
        // CommitChunk stands last because it acts: it runs only when range and budget both have
        // room for a chunk, and when it fails a page is evicted instead.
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
    // Clears the flag but judges by the entry as it was: 0x8000 becomes 0 and is passed over, 0 is
    // taken, and 0x0001 is locked and stays.
    auto victim = [this](size_t page) {
        const uint16_t entry = m_locks[page];
        m_locks[page] = entry & static_cast<uint16_t>(~kReferenced);
        return entry == 0;
    };
    bool found = pages > 0 && victim(m_hand);
    // Two rounds are enough: the first clears the flags, so the second finds an unlocked page if
    // there is one.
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
    // Reclaim can leave a header of a lower order here, so it is made a used block of a whole page
    // before SplitDown cuts it.
    SetState(node, m_maxOrder, false);
    node->owner = 0;
    return node;
}

// Makes [offset, offset + 2^order) one block: every block inside leaves its free list or,
// when used, has its owner's pointer cleared.
void DiscardHeap::Reclaim(uint32_t offset, int order)
{
    // A block begins at each offset visited: if it is smaller than the range, it ends within the
    // lower half, and the upper half starts with a header of its own. A page of 1024 bytes holding
    // blocks of 512, 256 and 256 is taken apart at offsets 0, 512 and 768.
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
    // Lets go of the table slot only; the caller's own variable keeps its value, unlike on
    // eviction.
    DropOwner(node);
    int order = Order(node);
    uint32_t offset = LinkOf(node);
    while (order < m_maxOrder) {
        const uint32_t buddyOffset = offset ^ (uint32_t{1} << order);
        Node* buddy = At(buddyOffset);
        // A block starts at the buddy's offset, but if the buddy was split its order is lower and
        // the merge must stop. A block of order 7 at 128 joins a free one at 0 into order 8, whose
        // buddy is then at 256.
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

// Handles are the index plus one, so that 0 in a header can mean no owner: the first owner gets
// handle 1 and slot 0.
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
    // One owner is kept per block: a later call puts its variable in the same slot, and the
    // earlier one is no longer cleared on eviction.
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
    // The count stops at 0x7FFF rather than carry into the flag in bit 15. It belongs to the page,
    // so locking one buffer holds every block there.
    entry = static_cast<uint16_t>(std::min<uint16_t>(count + 1, kLockCountMask) | kReferenced);
    return data;
}

void DiscardHeap::UnlockPage(void* data)
{
    if (!data || !Holds(data))
        return;
    uint16_t& entry = m_locks[PageOf(data)];
    // At a count of 0 the decrement would borrow from the flag. The flag itself stays as it was,
    // so eviction may still pass the page over once.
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
