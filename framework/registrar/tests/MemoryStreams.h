/*
 * Turns objects into a byte vector and back, so persistence can be tested without a file. The
 * writer's methods end in Put, which appends raw bytes, and the reader's in Get, which copies them
 * out at a moving cursor. No type tags are stored, so reads must follow the order and widths of
 * the writes. An object begins with a 32-bit word: 0 for null, 0x80000000 for a new record (type
 * id, then whatever the object's Write emits), otherwise a one-based index into a table of shared
 * objects.
 */
#pragma once
// In-memory object streams for tests: primitives as bytes, objects as records recreated
// through an object factory, shared objects written once and then referred to.
#include <cstring>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/ObjectFactory.h"

namespace testing_streams {

// Lets a stream or message live on the stack: the count is a constant 1 and Release destroys
// nothing, so the object must outlive every pointer handed out. QueryInterface knows IUnknown and
// Interface itself, not Interface's other bases; a class that needs those has to override it.
template <typename Interface>
class Counted : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == Interface::iid) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

class MemoryOutStream final : public Counted<IBinOutStream> {
public:
    // Public so that a test can pass the output to a MemoryInStream or patch single bytes first.
    std::vector<unsigned char> bytes;

    HRESULT StreamState() override { return S_OK; }
    HRESULT TellPos(ULONG* pos) override { return *pos = static_cast<ULONG>(bytes.size()), S_OK; }
    HRESULT SeekPos(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return bytes.clear(), S_OK; }
    HRESULT WriteByte(unsigned char b) override { return Put(&b, 1); }
    HRESULT WriteWord16(unsigned short v) override { return Put(&v, 2); }
    HRESULT WriteWord32(ULONG v) override { return Put(&v, 4); }
    HRESULT WriteFloat(float v) override { return Put(&v, 4); }
    HRESULT WriteDouble(double v) override { return Put(&v, 8); }
    HRESULT WriteBytes(const void* data, ULONG n) override { return Put(data, n); }
    HRESULT WriteDynId(unsigned short id) override { return Put(&id, 2); }
    HRESULT WriteQuonId(TQuonId id) override { return Put(&id, 4); }
    HRESULT WriteObject(IPersistObject* object) override { return Record(object); }
    HRESULT WriteSharedObject(IPersistObject* object) override
    {
        if (!object)
            return WriteWord32(0);
        // Identity is the pointer value. The table holds no reference, so written objects must
        // stay alive as long as the stream is in use. Indexes start at one because zero already
        // means null: writing the first shared object again emits just the word 1.
        for (size_t i = 0; i < shared_.size(); ++i)
            if (shared_[i] == object)
                return WriteWord32(static_cast<ULONG>(i + 1));
        shared_.push_back(object);
        return Record(object);
    }
    HRESULT QueryWriteObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT QueryWriteSharedObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT WriteKelString(IAutoKelString* text) override
    {
        Kel::String s(text);
        // The prefix counts 16-bit units, not bytes: "value" becomes the number 5 in four bytes,
        // then ten bytes of text.
        ULONG n = static_cast<ULONG>(s.Length());
        Put(&n, 4);
        return Put(s.c_str(), n * 2);
    }
    HRESULT WriteUInt64(const uint64_t* v) override { return Put(v, 8); }

private:
    HRESULT Put(const void* data, size_t n)
    {
        auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return S_OK;
    }
    HRESULT Record(IPersistObject* object)
    {
        TQuonId type = 0;
        // Asked before anything is appended, so an object that can't give its id leaves no partial
        // record in bytes.
        if (FAILED(object->GetObjId(&type)))
            return E_FAIL;
        WriteWord32(0x80000000u);
        WriteQuonId(type);
        return object->Write(this);
    }
    std::vector<IPersistObject*> shared_;
};

class MemoryInStream final : public Counted<IBinInStream> {
public:
    // Takes its own copy of the data but merely borrows the factory, which must outlive the
    // stream.
    MemoryInStream(std::vector<unsigned char> data, IObjectFactory* factory) : bytes_(std::move(data)), factory_(factory) {}
    ~MemoryInStream()
    {
        // Drops the table's own references. Entries can be null where the factory produced no
        // object.
        for (auto* object : shared_)
            if (object)
                object->Release();
    }

    HRESULT StreamState() override { return failed_ ? E_FAIL : S_OK; }
    HRESULT TellPos(ULONG* pos) override { return *pos = static_cast<ULONG>(at_), S_OK; }
    HRESULT Reset() override { return at_ = 0, failed_ = false, S_OK; }
    HRESULT ReadByte(unsigned char* b) override { return Get(b, 1); }
    HRESULT ReadWord16(unsigned short* v) override { return Get(v, 2); }
    HRESULT ReadWord32(ULONG* v) override { return Get(v, 4); }
    HRESULT ReadFloat(float* v) override { return Get(v, 4); }
    HRESULT ReadDouble(double* v) override { return Get(v, 8); }
    HRESULT ReadBytes(void* data, ULONG n) override { return Get(data, n); }
    HRESULT ReadDynId(unsigned short* id) override { return Get(id, 2); }
    HRESULT ReadQuonId(TQuonId* id) override { return Get(id, 4); }
    HRESULT ReadObject(IUnknown** object) override { return ReadShared(object); }
    HRESULT ReadObjectAndQuery(const GUID* riid, void** object) override { return ReadSharedObjectAndQuery(riid, object); }
    HRESULT ReadSharedObject(IUnknown** object) override { return ReadShared(object); }
    HRESULT ReadSharedObjectAndQuery(const GUID* riid, void** object) override
    {
        *object = nullptr;
        IUnknown* read = nullptr;
        HRESULT hr = ReadShared(&read);
        // A null record is a success: the caller gets S_OK with a null object, so the pointer has
        // to be checked as well.
        if (FAILED(hr) || !read)
            return hr;
        hr = read->QueryInterface(*riid, object);
        read->Release();
        return hr;
    }
    HRESULT ReadKelString(IAutoKelString** text) override
    {
        ULONG n = 0;
        // Rejects a damaged count before allocating for it. The bound is rough, the size of the
        // whole stream; Get below makes the exact check against what remains.
        if (FAILED(Get(&n, 4)) || n > bytes_.size())
            return failed_ = true, E_FAIL;
        std::u16string chars(n, u'\0');
        if (FAILED(Get(chars.data(), n * 2)))
            return E_FAIL;
        Kel::String s(chars);
        *text = s.Interface();
        (*text)->AddRef();
        return S_OK;
    }
    HRESULT GetVersion(ULONG* version) override { return *version = 14, S_OK; }
    HRESULT ReadInt16(short* v) override { return Get(v, 2); }
    HRESULT ReadInt32(LONG* v) override { return Get(v, 4); }
    HRESULT ReadInt64(int64_t* v) override { return Get(v, 8); }
    HRESULT ReadUInt64(uint64_t* v) override { return Get(v, 8); }

private:
    HRESULT Get(void* data, size_t n)
    {
        // at_ never passes the end, so the subtraction can't wrap, whereas at_ + n could. Failure
        // sticks: if four bytes are requested with two left, a later one-byte read fails too,
        // until Reset. The output is zeroed, so callers that ignore the result don't see stale
        // values.
        if (failed_ || bytes_.size() - at_ < n) {
            failed_ = true;
            std::memset(data, 0, n);
            return E_FAIL;
        }
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return S_OK;
    }
    HRESULT ReadShared(IUnknown** object)
    {
        *object = nullptr;
        ULONG word = 0;
        if (FAILED(ReadWord32(&word)))
            return E_FAIL;
        if (word == 0)
            return S_OK;
        if (word != 0x80000000u) {
            // A bad index fails this call without setting failed_, so the stream can still be read
            // on.
            if (word > shared_.size() || !shared_[word - 1])
                return E_FAIL;
            *object = shared_[word - 1];
            (*object)->AddRef();
            return S_OK;
        }
        TQuonId type = 0;
        ReadQuonId(&type);
        IPersistObject* made = nullptr;
        HRESULT hr = factory_->ReadObject(type, this, &made);
        // Stored before the result is checked, so an object whose body failed to read is still
        // released by the destructor.
        shared_.push_back(made);
        if (FAILED(hr))
            return hr;
        *object = made;
        // The table keeps the factory's reference; this one belongs to the caller.
        made->AddRef();
        return hr;
    }
    std::vector<unsigned char> bytes_;
    size_t at_ = 0;
    bool failed_ = false;
    IObjectFactory* factory_;
    std::vector<IPersistObject*> shared_;
};

} // namespace testing_streams
