#pragma once
// A fixed-size node allocator and the pointer-keyed hash map built on it.
#include <cstddef>
#include <cstdint>

class NodePool {
public:
    NodePool(size_t elementSize, int32_t elementsPerBlock);
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool();

    // A node from the free list; the pool grows by one block when the list is empty.
    void* Allocate();
    void Free(void* node);
    // One more block (the link to the previous block, then the nodes), all its nodes free.
    void Grow();
    // Gives every block back; nodes handed out before are no longer valid. The free list
    // goes with the blocks, so that nothing can hand out their memory afterwards.
    void FreeBlocks();
    void Clear() { FreeBlocks(); }
    int32_t BlockCount() const { return m_blockCount; }
    size_t ElementSize() const { return m_elementSize; }

private:
    struct FreeNode {
        FreeNode* next;
    };
    struct Block {
        Block* next;
    };

    size_t m_elementSize;
    int32_t m_elementsPerBlock;
    FreeNode* m_free = nullptr;
    Block* m_blocks = nullptr;
    int32_t m_blockCount = 0;
};

// Maps pointers to pointers; nodes are three words: next in the bucket chain, key, value.
class PtrHashMap {
public:
    struct Node {
        Node* next;
        const void* key;
        void* value;
    };

    explicit PtrHashMap(int32_t buckets = 64, int32_t nodesPerBlock = 32);
    PtrHashMap(const PtrHashMap&) = delete;
    PtrHashMap& operator=(const PtrHashMap&) = delete;
    ~PtrHashMap();

    // Sets the value of key (adding it when absent).
    void Set(const void* key, void* value);
    // The value of key, or null when absent; found tells them apart.
    void* Lookup(const void* key, bool* found = nullptr) const;
    bool Remove(const void* key);
    void RemoveAll();
    int32_t Count() const { return m_count; }

    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (int32_t b = 0; b < m_bucketCount; ++b)
            for (Node* n = m_buckets[b]; n; n = n->next)
                fn(n->key, n->value);
    }

private:
    Node* AllocNode(const void* key);
    int32_t BucketOf(const void* key) const;

    Node** m_buckets;
    int32_t m_bucketCount;
    int32_t m_count = 0;
    NodePool m_pool;
};
