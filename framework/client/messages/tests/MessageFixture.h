#pragma once
// A framework for the message tests: dynamic ids, an object factory with this file's
// class objects and a small aggregatable message container, and memory streams.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace msg_test {

using Bytes = std::vector<uint8_t>;

Bytes Le16(std::initializer_list<uint16_t> words);
Bytes Le32(std::initializer_list<uint32_t> words);
Bytes LeDouble(double value);
Bytes operator+(Bytes a, const Bytes& b);

// The test process's framework: installed once, lives until the process ends.
class TestFramework final : public quon_test::FrameworkServices {
public:
    static TestFramework& Get();

private:
    TestFramework();
};

// Counts the live aggregated containers, so that tests see them freed with their owner.
int LiveContainers();

class MessageTest : public ::testing::Test {
protected:
    TestFramework& fw = TestFramework::Get();

    // The object written as an object record, the bytes after the writer is done.
    Bytes WriteObject(IUnknown* object);
    // The bytes of the object's own Write only, without the stream header.
    Bytes WritePayload(IPersistObject* object);
    Kel::COMPtr<IMessage> ReadObject(const Bytes& bytes, HRESULT* result = nullptr);
    // A reader over a header of the given format version followed by the payload.
    Kel::BinInStreamImpl& ReadStream(uint32_t formatVersion, const Bytes& payload);
    Kel::BinInStreamImpl& ReadStream(const Bytes& bytes);

private:
    std::vector<std::unique_ptr<Bytes>> kept_;
    std::vector<std::unique_ptr<Kel::ByteInBuf>> buffers_;
    std::vector<std::unique_ptr<Kel::BinInStreamImpl>> streams_;
};

// The reference count of a COM object, seen through an AddRef/Release pair.
inline ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

} // namespace msg_test
