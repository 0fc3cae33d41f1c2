#pragma once
// The one registry of live block streams in the process, keyed by path, stream name and
// format class. The shared empty block stream is registered first and lives for the run.
#include <vector>

#include "app/documents/compound/BlkIStream.h"

namespace Kel {

class BlockStreamRegistry {
public:
    static BlockStreamRegistry& Instance();

    // The registered stream with that path, name and class, or null.
    BlkIStream* Find(const String& path, const String& streamName, TQuonId formatClass) const;
    // False when an equal stream is registered already (or this one is).
    bool Add(BlkIStream* stream);
    // False when the stream was not registered.
    bool Remove(BlkIStream* stream);
    bool ReadsFile(const String& path) const;
    BlkIStream* Empty() const { return m_empty; }

private:
    static constexpr size_t kBuckets = 61;

    BlockStreamRegistry();
    size_t BucketOf(const String& path) const;

    std::vector<std::vector<BlkIStream*>> m_buckets;
    BlkIStream* m_empty = nullptr;
};

} // namespace Kel
