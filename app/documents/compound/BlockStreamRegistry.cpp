/*
 * Keeps raw pointers to block streams in hash buckets chosen by path alone, so the exact lookup
 * and the question whether a file is being read each scan one bucket. Add and Remove keep a
 * stream's m_registered flag in step with its place in a bucket. Add takes no reference, so a
 * stream has to be removed before it is destroyed.
 */
#include "app/documents/compound/BlockStreamRegistry.h"

#include <algorithm>

#include "base/zxml/ZXML.h"

namespace Kel {

BlockStreamRegistry& BlockStreamRegistry::Instance()
{
    // Never destroyed: block streams may be released by other static objects at exit.
    static BlockStreamRegistry* registry = new BlockStreamRegistry;
    return *registry;
}

BlockStreamRegistry::BlockStreamRegistry() : m_buckets(kBuckets)
{
    m_empty = new KelBlkIStream(String(), String(), 0);
    // The registry's own reference keeps the shared stream alive when other holders release
    // theirs.
    m_empty->AddRef();
    Add(m_empty);
}

size_t BlockStreamRegistry::BucketOf(const String& path) const
{
    return HashWideString(path.c_str(), 0) % kBuckets;
}

BlkIStream* BlockStreamRegistry::Find(const String& path, const String& streamName, TQuonId formatClass) const
{
    for (BlkIStream* stream : m_buckets[BucketOf(path)])
        if (stream->GetPath() == path && stream->GetStreamName() == streamName &&
            stream->GetFormatClass() == formatClass)
            return stream;
    return nullptr;
}

bool BlockStreamRegistry::Add(BlkIStream* stream)
{
    if (stream->m_registered || Find(stream->GetPath(), stream->GetStreamName(), stream->GetFormatClass()))
        return false;
    m_buckets[BucketOf(stream->GetPath())].push_back(stream);
    stream->m_registered = true;
    return true;
}

bool BlockStreamRegistry::Remove(BlkIStream* stream)
{
    if (!stream->m_registered)
        return false;
    // The bucket follows from the stream's current path, so that path must not change while the
    // stream is registered.
    auto& bucket = m_buckets[BucketOf(stream->GetPath())];
    bucket.erase(std::remove(bucket.begin(), bucket.end(), stream), bucket.end());
    stream->m_registered = false;
    return true;
}

bool BlockStreamRegistry::ReadsFile(const String& path) const
{
    for (BlkIStream* stream : m_buckets[BucketOf(path)])
        if (stream->GetPath() == path)
            return true;
    return false;
}

} // namespace Kel
