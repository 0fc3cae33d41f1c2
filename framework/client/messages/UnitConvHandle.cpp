#include "framework/client/messages/UnitConvHandle.h"

#include <unordered_map>
#include <vector>

#include "base/errors/ResultCodes.h"
#include "base/persist/BinStream.h"

namespace {

UnitsLibrary gLibrary;

// Stream formats other than the first code "default" as 0 and count from 1.
constexpr ULONG kFirstFormat = 1;
constexpr size_t kSaveBuckets = 1023;
constexpr size_t kLoadCapacity = 128;

struct ConversionHash {
    size_t operator()(const UnitConvRep* rep) const { return (reinterpret_cast<uintptr_t>(rep) / 16) % kSaveBuckets; }
};

// The conversions written so far, with their numbers (from 1).
class SaveHandleMap final : public Kel::StreamTable {
public:
    SaveHandleMap() { numbers.reserve(kSaveBuckets); }
    ~SaveHandleMap() override
    {
        for (auto& [rep, number] : numbers)
            const_cast<UnitConvRep*>(rep)->Release();
    }
    std::unordered_map<const UnitConvRep*, ULONG, ConversionHash> numbers;
};

// The conversions read so far, in order.
class LoadHandleArray final : public Kel::StreamTable {
public:
    LoadHandleArray() { conversions.reserve(kLoadCapacity); }
    ~LoadHandleArray() override
    {
        for (UnitConvRep* rep : conversions)
            rep->Release();
    }
    std::vector<UnitConvRep*> conversions;
};

const char kSaveKey = 0;
const char kLoadKey = 0;

template <typename Table>
Table* TableOf(Kel::BinStream* stream, const void* key)
{
    if (auto* table = static_cast<Table*>(stream->FindTable(key)))
        return table;
    return static_cast<Table*>(stream->AddTable(key, std::make_unique<Table>()));
}

UnitConvRep* DefaultConversion() { return gLibrary.defaultConversion ? gLibrary.defaultConversion() : nullptr; }

} // namespace

void SetUnitsLibrary(const UnitsLibrary& library) { gLibrary = library; }

UnitConvHandle::UnitConvHandle() { Assign(DefaultConversion()); }

UnitConvHandle::UnitConvHandle(UnitConvRep* conversion) { Assign(conversion); }

UnitConvHandle::UnitConvHandle(const UnitConvHandle& other) { Assign(other.m_rep); }

UnitConvHandle& UnitConvHandle::operator=(const UnitConvHandle& other)
{
    Assign(other.m_rep);
    return *this;
}

UnitConvHandle::~UnitConvHandle()
{
    if (m_rep)
        m_rep->Release();
}

void UnitConvHandle::Assign(UnitConvRep* conversion)
{
    if (conversion)
        conversion->AddRef();
    UnitConvRep* old = m_rep;
    m_rep = conversion;
    if (old)
        old->Release();
}

HRESULT UnitConvHandle::Write(IBinOutStream* stream) const
{
    auto* own = dynamic_cast<Kel::BinStream*>(stream);
    if (!own)
        return E_INVALIDARG;
    if (!m_rep)
        return E_FAIL;
    auto* table = TableOf<SaveHandleMap>(own, &kSaveKey);
    if (auto found = table->numbers.find(m_rep); found != table->numbers.end())
        return stream->WriteWord32(found->second);
    const ULONG number = static_cast<ULONG>(table->numbers.size()) + 1;
    m_rep->AddRef();
    table->numbers.emplace(m_rep, number);
    stream->WriteWord32(number | kNewConversionBit);
    return m_rep->WriteRecord(stream);
}

HRESULT UnitConvHandle::Read(IBinInStream* stream)
{
    auto* own = dynamic_cast<Kel::BinStream*>(stream);
    if (!own)
        return E_INVALIDARG;
    auto* table = TableOf<LoadHandleArray>(own, &kLoadKey);
    ULONG word = 0;
    HRESULT hr = stream->ReadWord32(&word);
    if (FAILED(hr))
        return hr;
    ULONG version = 0;
    stream->GetVersion(&version);
    if (version != kFirstFormat) {
        if (word == 0) {
            Assign(DefaultConversion());
            return S_OK;
        }
        --word;
    }
    std::vector<UnitConvRep*>& read = table->conversions;
    if (word & kNewConversionBit) {
        if ((word & ~kNewConversionBit) != read.size() || !gLibrary.readConversion)
            return Kel::KEL_E_MAPSTREAMREAD;
        UnitConvRep* made = gLibrary.readConversion(stream);
        if (!made)
            return Kel::KEL_E_MAPSTREAMREAD;
        // The reader's reference goes to the table.
        read.push_back(made);
        Assign(made);
        return S_OK;
    }
    if (word >= read.size())
        return Kel::KEL_E_MAPSTREAMREAD;
    Assign(read[word]);
    return S_OK;
}
