#pragma once
// What the units tests share: a framework with dynamic ids and an object factory holding
// the program's class objects, the units installed with the handles, the classic number
// format, and streams in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/testing/TestFramework.h"
#include "app/data/units/UnitConversion.h"
#include "base/containers/SmartPtr.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "platform/testing/ByteBuilder.h"

namespace units_test {

using Bytes = std::vector<uint8_t>;

// The program's class objects registered and the units installed.
void AddUnits(quon_test::FrameworkServices& framework);
using TestFramework = Kymar::data_test::TestFramework<AddUnits>;

// Pins the user's decimal and list separators while it lives; the classic ones by default.
class PinnedLocale {
public:
    explicit PinnedLocale(const char16_t* decimal = u".", const char16_t* list = u",");
    ~PinnedLocale();
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;
};

std::string Text(const Kel::String& text);
std::string Text(IAutoKelString* text);

// A stream image of a format version: the header (none for format 1) and, from format 6,
// the table words; then the record.
ByteBuilder StreamImage(uint32_t format);
// A string as a stream of that format stores it.
ByteBuilder& PutString(ByteBuilder& bytes, uint32_t format, const std::u16string& text);

class UnitsTest : public ::testing::Test {
protected:
    TestFramework& fw = TestFramework::Get();
    PinnedLocale classic;

    // The bytes a fresh writer gives after the body wrote to it (format 14).
    template <typename Body>
    Bytes Write(Body body)
    {
        Kel::MemoryOutBuf buffer(64);
        {
            Kel::BinOutStreamImpl out(&buffer, false, false, fw.Services());
            body(out);
        }
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
        return Bytes(p, p + buffer.Size());
    }
    // A reader over the bytes, kept as long as the test.
    Kel::BinInStreamImpl& Read(const Bytes& bytes);

private:
    std::vector<std::unique_ptr<Bytes>> m_kept;
    std::vector<std::unique_ptr<Kel::ByteInBuf>> m_buffers;
    std::vector<std::unique_ptr<Kel::BinInStreamImpl>> m_streams;
};

// The reference count of a COM object, seen through an AddRef/Release pair.
inline ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// A counted pointer that takes over the reference the maker gave.
template <typename T>
Kel::COMPtr<T> Adopt(T* made)
{
    Kel::COMPtr<T> held;
    held.Attach(made);
    return held;
}

} // namespace units_test
