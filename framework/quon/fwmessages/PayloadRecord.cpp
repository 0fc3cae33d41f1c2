/*
 * Handles records whose layout is described by their own first word: a descriptor with a four-bit
 * kind code per value, followed by the values packed without padding. Sizing, copying, releasing,
 * writing and printing all walk the codes in order, because a value's position is known only from
 * the sizes of those before it. Memory and stored sizes are kept apart, since object and string
 * values are pointers in memory but count with a fixed size when stored. A record owns one
 * reference for each non-null pointer in it, so a copied or read record must later go through
 * ReleaseRecord. Reading rebuilds the descriptor from the values that really arrived, so that even
 * a failed read leaves a record the other functions can walk.
 */
#include "framework/quon/fwmessages/PayloadRecord.h"

#include <cstring>
#include <string>

#include "base/containers/SmartPtr.h"
#include "base/errors/ResultCodes.h"
#include "base/string/KelString.h"
#include "platform/com/CodePage.h"

namespace Quon::Payload {

namespace {

// The largest of the fixed sizes, so ReadRecord also uses it for its buffer. A new fixed kind
// larger than this would need a larger buffer there.
constexpr size_t kRectSize = 16;
constexpr size_t kSizeSize = 8;
constexpr uint32_t kDynIdShift = 16;
constexpr uint32_t kBlobPiece = 64 * 1024;

// Values are packed, so p is often not aligned for T; copying the bytes avoids a misaligned
// access. Store does the same for writing.
template <typename T>
T Load(const unsigned char* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void Store(unsigned char* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

// The memory and stored sizes of the value at p.
void ValueSizes(uint32_t kind, const unsigned char* p, size_t& memory, uint32_t& stored)
{
    switch (kind) {
    case kUint32:
    case kInt32:
    case kQuonId:
        memory = stored = 4;
        return;
    case kDouble:
        memory = stored = 8;
        return;
    case kDynId:
        memory = stored = 2;
        return;
    case kObject:
    case kString:
        memory = sizeof(void*);
        stored = kStoredPointerSize;
        return;
    case kRect:
        memory = stored = kRectSize;
        return;
    case kSize:
        memory = stored = kSizeSize;
        return;
    case kBlob: {
        const uint32_t n = Load<uint32_t>(p);
        // A blob is its 32-bit length followed by that many bytes, so 10 bytes of data take 14. It
        // is the only kind for which p is read.
        memory = 4 + size_t{n};
        stored = 4 + n;
        return;
    }
    default:
        memory = stored = 0;
        return;
    }
}

// The stored size of a kind kept as its bytes as they stand (all but the blob fixed).
uint32_t RawStoredSize(uint32_t kind)
{
    size_t memory = 0;
    uint32_t stored = 0;
    // Passing null works because only kBlob looks at the value, so this must not be called for
    // kBlob.
    ValueSizes(kind, nullptr, memory, stored);
    return stored;
}

// Calls visit(index, kind, address) for each value in order and stops at the end code or at an
// unknown kind, whose size could not be stepped over. For a uint32, a dyn id and a double the
// values lie 0, 4 and 6 bytes after the descriptor.
template <typename Visit>
void ForEachValue(const void* record, Visit&& visit)
{
    const auto* base = static_cast<const unsigned char*>(record);
    const uint32_t descriptor = Load<uint32_t>(base);
    const unsigned char* p = base + kDescriptorSize;
    for (size_t i = 0; i < kMaxValues; ++i) {
        const uint32_t kind = KindAt(descriptor, i);
        if (kind == kEnd || !IsKnownKind(kind))
            return;
        size_t memory = 0;
        uint32_t stored = 0;
        // Measured before the visit, so the step to the next value does not depend on what the
        // visitor does to this one.
        ValueSizes(kind, p, memory, stored);
        // The const is cast away because ReleaseRecord clears pointers through this address. The
        // other visitors must only read, since some are given records that are const to their
        // callers.
        visit(i, kind, const_cast<unsigned char*>(p));
        p += memory;
    }
}

void WriteHexBytes(std::ostream& out, const unsigned char* p, size_t n)
{
    // The caller's number format is restored at the end; otherwise values printed later would come
    // out in hex.
    const auto flags = out.flags();
    out << std::hex;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            out << ", ";
        // Cast to a number, as the stream would print an unsigned char as a character. The bytes
        // 0x0A and 0xFF appear as "a, ff".
        out << static_cast<unsigned>(p[i]);
    }
    out.flags(flags);
}

} // namespace

bool IsKnownKind(uint32_t kind) { return kind >= kUint32 && kind <= kBlob; }

// Returns false at an unknown kind and then leaves both outputs unset. Either output may be null.
// For a uint32 and an object in a 64-bit process, the memory size is the descriptor plus 4 + 8,
// while the stored size counts kStoredPointerSize for the object.
bool RecordSizes(const void* record, size_t* memorySize, uint32_t* storedSize)
{
    const auto* base = static_cast<const unsigned char*>(record);
    const uint32_t descriptor = Load<uint32_t>(base);
    size_t memory = kDescriptorSize;
    uint32_t stored = kDescriptorSize;
    for (size_t i = 0; i < kMaxValues; ++i) {
        const uint32_t kind = KindAt(descriptor, i);
        if (kind == kEnd)
            break;
        if (!IsKnownKind(kind))
            return false;
        size_t m = 0;
        uint32_t s = 0;
        ValueSizes(kind, base + memory, m, s);
        memory += m;
        stored += s;
    }
    if (memorySize)
        *memorySize = memory;
    if (storedSize)
        *storedSize = stored;
    return true;
}

// The target needs room for memorySize bytes, the memory size RecordSizes gives for this record.
// Blob bytes lie inside the record and are copied with it; objects and strings are shared, so each
// gets one more reference.
void CopyRecord(void* target, const void* record, size_t memorySize)
{
    std::memcpy(target, record, memorySize);
    ForEachValue(target, [](size_t, uint32_t kind, unsigned char* p) {
        if (kind == kObject || kind == kString)
            if (auto* unknown = Load<IUnknown*>(p))
                unknown->AddRef();
    });
}

void ReleaseRecord(void* record)
{
    ForEachValue(record, [](size_t, uint32_t kind, unsigned char* p) {
        if (kind != kObject && kind != kString)
            return;
        if (auto* unknown = Load<IUnknown*>(p)) {
            // Cleared before the release, so that code run by the release cannot find the old
            // pointer here, and a second ReleaseRecord on the same record does nothing.
            Store<IUnknown*>(p, nullptr);
            unknown->Release();
        }
    });
}

HRESULT WriteRecord(IBinOutStream* stream, const void* record)
{
    stream->WriteWord32(Load<uint32_t>(static_cast<const unsigned char*>(record)));
    HRESULT result = S_OK;
    // Later values are still attempted after one fails, and the first failure is what the caller
    // gets.
    ForEachValue(record, [&](size_t, uint32_t kind, unsigned char* p) {
        HRESULT hr = S_OK;
        switch (kind) {
        case kUint32:
        case kInt32:
        case kDouble:
        case kRect:
        case kSize:
            hr = stream->WriteBytes(p, RawStoredSize(kind));
            break;
        case kQuonId:
            hr = stream->WriteQuonId(Load<TQuonId>(p));
            break;
        case kDynId:
            // A dyn id travels in the upper half of a quon id: 0x0012 is written as 0x00120000,
            // and ReadRecord shifts it back.
            hr = stream->WriteQuonId(static_cast<TQuonId>(Load<uint16_t>(p)) << kDynIdShift);
            break;
        case kObject:
            hr = stream->WriteObject(Load<IPersistObject*>(p));
            break;
        case kString:
            hr = stream->WriteKelString(Load<IAutoKelString*>(p));
            break;
        case kBlob:
            // The length and the data lie next to each other in memory, so one call writes both.
            hr = stream->WriteBytes(p, 4 + Load<uint32_t>(p));
            break;
        default:
            break;
        }
        if (FAILED(hr) && result == S_OK)
            result = hr;
    });
    return result;
}

// Whatever memory held before is overwritten without releasing pointers in it, so it must not
// still own a record. Afterwards it holds a valid record of the values read before any failure,
// and the caller owns their references even when the result is a failure.
HRESULT ReadRecord(IBinInStream* stream, uint32_t storedLength, std::vector<unsigned char>& memory)
{
    memory.assign(kDescriptorSize, 0);
    if (storedLength < kDescriptorSize)
        return Kel::KEL_E_ARRAYSIZE;
    ULONG descriptor = 0;
    stream->ReadWord32(&descriptor);
    if (FAILED(stream->StreamState()))
        return E_FAIL;
    uint32_t budget = storedLength - kDescriptorSize;
    uint32_t kept = 0; // the codes of the values read so far
    HRESULT result = S_OK;

    // Claims n bytes of the stored length before a value is read. It compares first, so the
    // unsigned budget cannot wrap. With 6 bytes left, a uint32 leaves 2; a second uint32 is then
    // refused without touching the stream.
    auto take = [&budget](uint32_t n) {
        if (n > budget)
            return false;
        budget -= n;
        return true;
    };
    auto append = [&memory](const void* p, size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        memory.insert(memory.end(), bytes, bytes + n);
    };

    for (size_t i = 0; i < kMaxValues && result == S_OK; ++i) {
        const uint32_t kind = KindAt(descriptor, i);
        if (kind == kEnd)
            break;
        switch (kind) {
        case kUint32:
        case kInt32:
        case kDouble:
        case kRect:
        case kSize: {
            const uint32_t s = RawStoredSize(kind);
            if (!take(s)) {
                result = Kel::KEL_E_ARRAYSIZE;
                break;
            }
            unsigned char bytes[kRectSize] = {};
            stream->ReadBytes(bytes, s);
            append(bytes, s);
            break;
        }
        case kQuonId:
        case kDynId: {
            // The budget uses the same sizes as ValueSizes, so a dyn id counts as 2 although it is
            // read as a quon id.
            const uint32_t s = kind == kQuonId ? 4 : 2;
            if (!take(s)) {
                result = Kel::KEL_E_ARRAYSIZE;
                break;
            }
            TQuonId id = 0;
            result = stream->ReadQuonId(&id);
            if (FAILED(result))
                break;
            // Any other success code is turned into S_OK, because the loop and the checks after
            // the switch go on only for exactly S_OK.
            result = S_OK;
            if (kind == kQuonId) {
                append(&id, sizeof id);
            } else {
                const auto dynId = static_cast<uint16_t>(id >> kDynIdShift);
                append(&dynId, sizeof dynId);
            }
            break;
        }
        case kObject:
        case kString: {
            if (!take(kStoredPointerSize)) {
                result = Kel::KEL_E_ARRAYSIZE;
                break;
            }
            IUnknown* value = nullptr;
            HRESULT hr = S_OK;
            if (kind == kObject) {
                IPersistObject* object = nullptr;
                hr = stream->ReadObjectAndQuery(&IPersistObject::iid, reinterpret_cast<void**>(&object));
                value = object;
            } else {
                IAutoKelString* text = nullptr;
                hr = stream->ReadKelString(&text);
                value = text;
            }
            if (FAILED(hr) || FAILED(stream->StreamState())) {
                // The pointer is not in the record yet, so ReleaseRecord would never see it; it
                // has to be released here.
                if (value)
                    value->Release();
                result = FAILED(hr) ? hr : E_FAIL;
                break;
            }
            append(&value, sizeof value);
            break;
        }
        case kBlob: {
            if (!take(4)) {
                result = Kel::KEL_E_ARRAYSIZE;
                break;
            }
            ULONG n = 0;
            stream->ReadWord32(&n);
            if (FAILED(stream->StreamState())) {
                result = E_FAIL;
                break;
            }
            // The whole blob is claimed at once, so a length beyond the record's stored length
            // fails before any of the data is read.
            if (!take(n)) {
                result = Kel::KEL_E_ARRAYSIZE;
                break;
            }
            const uint32_t length = n;
            append(&length, sizeof length);
            // In pieces, so that a damaged length cannot ask for more memory than the
            // stream really holds.
            for (uint32_t left = n; left > 0 && result == S_OK;) {
                // A blob of 150000 bytes is read as 65536, 65536 and 18928. The buffer grows by
                // one piece at a time, and a failed stream ends the loop.
                const uint32_t piece = left < kBlobPiece ? left : kBlobPiece;
                const size_t at = memory.size();
                memory.resize(at + piece);
                stream->ReadBytes(memory.data() + at, piece);
                if (FAILED(stream->StreamState()))
                    result = E_FAIL;
                left -= piece;
            }
            break;
        }
        default:
            result = Kel::KEL_E_UNEXPECTEDVALUE;
            break;
        }
        // Catches the reads whose own results were not looked at, such as those of the fixed
        // sizes.
        if (result == S_OK && FAILED(stream->StreamState()))
            result = E_FAIL;
        // A code is recorded only once its value is complete, so kept never describes bytes that
        // are missing.
        if (result == S_OK)
            kept |= kind << (4 * i);
        else if (memory.size() > kDescriptorSize) {
            // Drop the bytes of the value that failed; the codes below describe the rest.
            size_t known = 0;
            // RecordSizes takes the codes from the buffer itself, so they must be stored first. If
            // a uint32 was read and the following blob broke off, known is the descriptor plus 4
            // and the partial blob is cut away.
            Store<uint32_t>(memory.data(), kept);
            RecordSizes(memory.data(), &known, nullptr);
            // Cleared before the cut, since shrinking a vector leaves the old bytes in its spare
            // capacity.
            for (size_t j = known; j < memory.size(); ++j)
                memory[j] = 0;
            memory.resize(known);
        }
    }
    // Replaces the zero placed at the start. Codes that followed the end code in the stream are
    // not carried over.
    Store<uint32_t>(memory.data(), kept);
    return result;
}

void PrintRecord(std::ostream& out, const void* record)
{
    ForEachValue(record, [&out](size_t i, uint32_t kind, unsigned char* p) {
        if (i)
            out << ", ";
        switch (kind) {
        case kUint32:
            out << Load<uint32_t>(p);
            break;
        case kInt32:
            out << Load<int32_t>(p);
            break;
        case kDouble:
            out << Load<double>(p);
            break;
        case kQuonId:
            out << "QuonId ( " << Load<TQuonId>(p) << ")";
            break;
        case kDynId:
            out << "DynId ( " << Load<uint16_t>(p) << ")";
            break;
        case kObject:
            out << static_cast<const void*>(Load<IPersistObject*>(p));
            break;
        case kString:
            // The temporary string lives until the end of the statement, so its view stays valid
            // while it is converted.
            out << '"' << Utf16ToUtf8(Kel::String(Load<IAutoKelString*>(p)).View()) << '"';
            break;
        case kRect:
        case kSize:
            out << " {";
            WriteHexBytes(out, p, kind == kRect ? kRectSize : kSizeSize);
            out << "} ";
            break;
        case kBlob: {
            const uint32_t n = Load<uint32_t>(p);
            out << "Binary Blob: " << n << " bytes:";
            // The data starts after the four length bytes.
            WriteHexBytes(out, p + 4, n);
            break;
        }
        default:
            break;
        }
    });
}

} // namespace Quon::Payload
