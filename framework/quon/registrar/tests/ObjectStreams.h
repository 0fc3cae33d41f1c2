#pragma once
// The base library's persisted-object streams over memory, for the framework tests.
#include <memory>
#include <vector>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"

namespace object_streams {

using Bytes = std::vector<unsigned char>;

// Runs body with a fresh writer and returns the whole stream, tables included.
template <typename Body>
Bytes Write(const Kel::PersistServices& services, Body body)
{
    Kel::MemoryOutBuf buffer(64);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false, services);
        body(static_cast<IBinOutStream&>(out));
    }
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.Data());
    return Bytes(p, p + buffer.Size());
}

// A reader over its own copy of the bytes.
class Reader {
public:
    Reader(Bytes bytes, const Kel::PersistServices& services)
        : bytes_(std::move(bytes)), buffer_(bytes_.data(), bytes_.size()),
          in_(std::make_unique<Kel::BinInStreamImpl>(&buffer_, false, services))
    {
    }
    IBinInStream* operator->() { return in_.get(); }
    operator IBinInStream*() { return in_.get(); }
    Kel::BinInStreamImpl& Impl() { return *in_; }

private:
    Bytes bytes_;
    Kel::ByteInBuf buffer_;
    std::unique_ptr<Kel::BinInStreamImpl> in_;
};

} // namespace object_streams
