/*
 * Hands out equal-sized nodes cut from larger blocks, and uses them for the chains of a hash map
 * keyed by pointer. A free node holds the link to the next free one in its own memory, so freeing
 * and reusing nodes needs no further allocation. The pool runs no destructors, and memory returns
 * to the system only when all blocks go together.
 */
#include "base/containers/NodePool.h"

#include <algorithm>
#include <new>

// A node must at least hold the free-list link. Sizes are rounded up to the strictest standard
// alignment: with 16, a 24-byte element takes 32 bytes.
NodePool::NodePool(size_t elementSize, int32_t elementsPerBlock)
    : m_elementSize(std::max(elementSize, sizeof(FreeNode))), m_elementsPerBlock(std::max(elementsPerBlock, 1))
{
    // Keep every node pointer-aligned.
    m_elementSize = (m_elementSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                    alignof(std::max_align_t);
}

NodePool::~NodePool()
{
    FreeBlocks();
}

void NodePool::FreeBlocks()
{
    while (m_blocks) {
        Block* next = m_blocks->next;
        ::operator delete(static_cast<void*>(m_blocks));
        m_blocks = next;
    }
    m_blockCount = 0;
    m_free = nullptr;
}

void NodePool::Grow()
{
    const size_t header = alignof(std::max_align_t) > sizeof(Block) ? alignof(std::max_align_t) : sizeof(Block);
    auto* raw = static_cast<char*>(::operator new(header + m_elementSize * static_cast<size_t>(m_elementsPerBlock)));
    auto* block = new (raw) Block{m_blocks};
    m_blocks = block;
    ++m_blockCount;
    char* first = raw + header;
    // Runs from the last node to the first, so that nodes are later handed out in ascending
    // address order.
    for (int32_t i = m_elementsPerBlock - 1; i >= 0; --i)
        m_free = new (first + m_elementSize * static_cast<size_t>(i)) FreeNode{m_free};
}

void* NodePool::Allocate()
{
    if (!m_free)
        Grow();
    FreeNode* node = m_free;
    m_free = node->next;
    return node;
}

void NodePool::Free(void* node)
{
    if (node)
        m_free = new (node) FreeNode{m_free};
}

PtrHashMap::PtrHashMap(int32_t buckets, int32_t nodesPerBlock)
    : m_bucketCount(std::max(buckets, 1)), m_pool(sizeof(Node), nodesPerBlock)
{
    m_buckets = new Node*[m_bucketCount]();
}

PtrHashMap::~PtrHashMap()
{
    // Only the bucket array goes here; the nodes go with the blocks when m_pool is destroyed.
    delete[] m_buckets;
}

int32_t PtrHashMap::BucketOf(const void* key) const
{
    auto bits = reinterpret_cast<uintptr_t>(key);
    bits ^= bits >> 17;
    bits *= 0x9E3779B97F4A7C15ull;
    // The bucket count never changes after construction, so a key keeps its bucket and nothing is
    // ever rehashed.
    return static_cast<int32_t>((bits >> 32) % static_cast<uint32_t>(m_bucketCount));
}

PtrHashMap::Node* PtrHashMap::AllocNode(const void* key)
{
    auto* node = new (m_pool.Allocate()) Node{nullptr, key, nullptr};
    return node;
}

void PtrHashMap::Set(const void* key, void* value)
{
    Node*& head = m_buckets[BucketOf(key)];
    for (Node* n = head; n; n = n->next) {
        if (n->key == key) {
            n->value = value;
            return;
        }
    }
    Node* node = AllocNode(key);
    node->value = value;
    node->next = head;
    head = node;
    ++m_count;
}

void* PtrHashMap::Lookup(const void* key, bool* found) const
{
    for (Node* n = m_buckets[BucketOf(key)]; n; n = n->next) {
        if (n->key == key) {
            if (found)
                *found = true;
            return n->value;
        }
    }
    if (found)
        *found = false;
    return nullptr;
}

bool PtrHashMap::Remove(const void* key)
{
    // Walking the links rather than the nodes lets the head and inner nodes be removed alike. The
    // link is redirected before Free, which overwrites the node's first word, its next pointer.
    for (Node** link = &m_buckets[BucketOf(key)]; *link; link = &(*link)->next) {
        Node* n = *link;
        if (n->key == key) {
            *link = n->next;
            m_pool.Free(n);
            --m_count;
            return true;
        }
    }
    return false;
}

void PtrHashMap::RemoveAll()
{
    for (int32_t b = 0; b < m_bucketCount; ++b) {
        while (Node* n = m_buckets[b]) {
            m_buckets[b] = n->next;
            m_pool.Free(n);
        }
    }
    m_count = 0;
}
