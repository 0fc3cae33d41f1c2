#pragma once
// What the comment tests share: a framework with dynamic ids and an object factory (the
// comment records carry QuonIds), and memory streams of any stream format.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/data/testing/TestFramework.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "platform/testing/ByteBuilder.h"

namespace comment_test {

using Bytes = std::vector<uint8_t>;

using TestFramework = Kymar::data_test::TestFramework<>;

// The header and empty tables of a stream of the format; records follow.
inline ByteBuilder StreamHead(uint32_t format)
{
    ByteBuilder bytes;
    bytes.U32(Kel::HeaderWord(format));
    if (format >= 6)
        bytes.U32(Kel::kTableMode).U32(0).U32(0);
    return bytes;
}

// Streams in memory that live as long as the holder.
class Streams {
public:
    Streams() = default;
    Streams(const Streams&) = delete;
    Kel::BinOutStreamImpl& Out()
    {
        m_writer.reset();
        m_out = std::make_unique<Kel::MemoryOutBuf>(256);
        m_writer = std::make_unique<Kel::BinOutStreamImpl>(m_out.get(), false, false,
                                                           TestFramework::Get().Services());
        return *m_writer;
    }
    Bytes Written()
    {
        m_writer->Flush();
        const auto* data = reinterpret_cast<const uint8_t*>(m_out->Data());
        return Bytes(data, data + m_out->Size());
    }
    Kel::BinInStreamImpl& In(const Bytes& bytes)
    {
        m_kept.push_back(std::make_unique<Bytes>(bytes));
        m_buffers.push_back(std::make_unique<Kel::ByteInBuf>(m_kept.back()->data(), m_kept.back()->size()));
        m_readers.push_back(std::make_unique<Kel::BinInStreamImpl>(m_buffers.back().get(), false,
                                                                   TestFramework::Get().Services()));
        return *m_readers.back();
    }

    ~Streams()
    {
        m_writer.reset();
        m_readers.clear();
    }

private:
    std::unique_ptr<Kel::MemoryOutBuf> m_out;
    std::unique_ptr<Kel::BinOutStreamImpl> m_writer;
    std::vector<std::unique_ptr<Bytes>> m_kept;
    std::vector<std::unique_ptr<Kel::ByteInBuf>> m_buffers;
    std::vector<std::unique_ptr<Kel::BinInStreamImpl>> m_readers;
};

} // namespace comment_test
