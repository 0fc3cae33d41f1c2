/*
 * Builds the key kinds from one template, KeyObject, whose Kind parameter decides which of the
 * common fields are shown, read and written. The small classes below it add just the typed
 * getters. Write begins with version and kind, which the key class object consumes before it calls
 * Read, so the two sides must change together. Numbers are held by SimpleData, which stores its
 * bare bytes and is told apart by class id. Objects start without a reference, and Make returns
 * them with their first.
 */
#pragma once
// The settings registrar's keys and values: the five key kinds (each also a persistent
// object) and the single-number values. Shared by the registrar and its class objects.
#include <string>
#include <utility>

#include "base/bootlog/ComDebugClass.h"
#include "base/string/KelString.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "platform/com/ComObject.h"

namespace Quon::registrar {

// The first word of a written key, ahead of its kind.
inline constexpr ULONG kKeyVersion = 1;
// One past the last key kind.
inline constexpr ULONG kNoKind = 6;

// The texts of numbers in key texts.
std::u16string DecimalText(ULONG value);
std::u16string HexText(ULONG value);
// The dynamic id of a category GUID; 0 for none.
DynId CategoryOf(const GUID* category);
// Keeps the class objects of keys, values and registrars in every program that makes a
// registrar: the registrar reads what it stores through them.
void LinkRegistrarClasses();

// Keys

// Also answers the value interfaces it is given (the string key is also the string value).
template <typename KindInterface, ULONG Kind, typename... Values>
class KeyObject : public SingleThreadComObject<ComInterface<KindInterface, ISettingsRegistrarKey>, IPersistObject,
                                               ComUnlisted<COMDebugClass>, Values...> {
public:
    // Starts the count at 0, so whoever creates the key has to take the first reference before
    // handing it out.
    KeyObject() : KeyObject::ComObjectBase(0) {}

    HRESULT GetKeyKind(ULONG* kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = Kind;
        return S_OK;
    }
    HRESULT GetKeyText(IAutoKelString** text) override
    {
        if (!text)
            return E_POINTER;
        // The local string would release its text on return; the AddRef keeps the interface alive
        // for the caller, who must release it.
        Kel::String result(Text());
        *text = result.Interface();
        (*text)->AddRef();
        return S_OK;
    }
    HRESULT GetCategory(unsigned short* dynId) override
    {
        if (!dynId)
            return E_POINTER;
        *dynId = m_category;
        return S_OK;
    }

    // Expects the stream behind the version and kind words, which are already used up to choose
    // this type. The single reads are not checked one by one; StreamState reports the outcome at
    // the end.
    HRESULT Read(IBinInStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        ULONG reserved = 0;
        stream->ReadWord32(&reserved);
        stream->ReadDynId(&m_category);
        ReadFields(stream);
        return stream->StreamState();
    }
    // A key of kind 3 writes 1, 3, 0, its category, the id and the value. The 0 is the word that
    // Read takes as reserved.
    HRESULT Write(IBinOutStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        stream->WriteWord32(kKeyVersion);
        stream->WriteWord32(Kind);
        stream->WriteWord32(0);
        stream->WriteDynId(m_category);
        WriteFields(stream);
        return stream->StreamState();
    }
    // The same id for each kind, since one class object reads them all and finds the type by the
    // kind word.
    HRESULT GetObjId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = kSRKeyFactoryClassId;
        return S_OK;
    }

    const char16_t* DebugClassName() const override { return u"Settings registrar key"; }

    // Public because the key factory fills the fields straight after construction. A kind uses
    // just some of them: the second id belongs to kind 4, the number to 3 and 4, the text to 2 and
    // 5.
    DynId m_category = 0;
    TQuonId m_id1 = 0;
    TQuonId m_id2 = 0;
    ULONG m_value = 0;
    Kel::String m_text;

protected:
    // Not public, so outside code cannot delete a key directly and its life ends through Release.
    ~KeyObject() override = default;

    // Gives the caller a reference of its own; ReadKeyState depends on this when it adopts the
    // text.
    HRESULT GiveText(IAutoKelString** text)
    {
        if (!text)
            return E_POINTER;
        *text = m_text.Interface();
        (*text)->AddRef();
        return S_OK;
    }

private:
    // Ids are shown in decimal and the number in hex: kind 4 with ids 10 and 11 and value 255
    // gives "QuonId, QuonId, uint32: 10, 11, 0xff".
    std::u16string Text() const
    {
        switch (Kind) {
        case 1:
            return u"QuonId: " + DecimalText(m_id1);
        case 2:
            return u"String: " + m_text.ToU16String();
        case 3:
            return u"QuonId, uint32: " + DecimalText(m_id1) + u", " + HexText(m_value);
        case 4:
            return u"QuonId, QuonId, uint32: " + DecimalText(m_id1) + u", " + DecimalText(m_id2) + u", " + HexText(m_value);
        default:
            return u"QuonId, String: " + DecimalText(m_id1) + u", " + m_text.ToU16String();
        }
    }
    // Must read the fields in the order WriteFields puts them out. There is no marker between
    // them, so a mismatch would shift whatever follows in the stream.
    void ReadFields(IBinInStream* s)
    {
        IAutoKelString* text = nullptr;
        switch (Kind) {
        case 1:
            s->ReadQuonId(&m_id1);
            break;
        case 2:
            // On success the string takes over the reference that came with the text; on failure
            // m_text keeps its former value.
            if (SUCCEEDED(s->ReadKelString(&text)))
                m_text.AdoptInterface(text);
            break;
        case 3:
            s->ReadQuonId(&m_id1);
            s->ReadWord32(&m_value);
            break;
        case 4:
            s->ReadQuonId(&m_id1);
            s->ReadQuonId(&m_id2);
            s->ReadWord32(&m_value);
            break;
        default:
            s->ReadQuonId(&m_id1);
            if (SUCCEEDED(s->ReadKelString(&text)))
                m_text.AdoptInterface(text);
            break;
        }
    }
    // The counterpart of ReadFields; changing types or order here breaks the reading of keys
    // already stored. The default branch is kind 5, the last one.
    void WriteFields(IBinOutStream* s)
    {
        switch (Kind) {
        case 1:
            s->WriteQuonId(m_id1);
            break;
        case 2:
            s->WriteKelString(m_text.Interface());
            break;
        case 3:
            s->WriteQuonId(m_id1);
            s->WriteWord32(m_value);
            break;
        case 4:
            s->WriteQuonId(m_id1);
            s->WriteQuonId(m_id2);
            s->WriteWord32(m_value);
            break;
        default:
            s->WriteQuonId(m_id1);
            s->WriteKelString(m_text.Interface());
            break;
        }
    }
};

class PersistIdKey final : public KeyObject<ISettingsRegistrarKey_PersistID, 1> {
public:
    // The comma expression stores the id and then yields S_OK; a null pointer gives E_POINTER.
    HRESULT GetPersistID(TQuonId* id) override { return id ? (*id = m_id1, S_OK) : E_POINTER; }
};

// The string key is also the string value.
class RegistrarString final : public KeyObject<ISettingsRegistrarKey_String, 2, ISettingsRegistrarData_String> {
public:
    HRESULT GetString(IAutoKelString** text) override { return GiveText(text); }
};

class PersistIdAndUint32Key final : public KeyObject<ISettingsRegistrarKey_PersistIDAndUint32, 3> {
public:
    HRESULT GetPersistID(TQuonId* id) override { return id ? (*id = m_id1, S_OK) : E_POINTER; }
    HRESULT GetUint32(ULONG* value) override { return value ? (*value = m_value, S_OK) : E_POINTER; }
};

class PersistIdPersistIdAndUint32Key final : public KeyObject<ISettingsRegistrarKey_PersistIDPersistIDAndUint32, 4> {
public:
    HRESULT GetValues(TQuonId* id1, TQuonId* id2, ULONG* value) override
    {
        // All three pointers are checked before the first write, so a failed call changes none of
        // them.
        if (!id1 || !id2 || !value)
            return E_POINTER;
        *id1 = m_id1;
        *id2 = m_id2;
        *value = m_value;
        return S_OK;
    }
};

class PersistIdAndStringKey final : public KeyObject<ISettingsRegistrarKey_PersistIDAndString, 5> {
public:
    HRESULT GetValues(TQuonId* id, IAutoKelString** text) override
    {
        if (!id)
            return E_POINTER;
        *id = m_id1;
        // Adds a reference for the caller to release.
        return GiveText(text);
    }
};

// Values

template <typename Interface, typename T, TQuonId ClassId>
class SimpleData final : public SingleThreadComObject<Interface, IPersistObject> {
public:
    // The default T() is 0, the value an object has when its class object makes it before reading.
    explicit SimpleData(T value = T()) : SimpleData::ComObjectBase(0), m_value(value) {}

    // The interface requires these slots; callers get a plain refusal.
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetValue(T* value) override { return value ? (*value = m_value, S_OK) : E_POINTER; }

    HRESULT Read(IBinInStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        // Takes the raw bytes of T with no version or length before them. The size and byte order
        // must therefore match those used by Write, and changing T changes the stored form.
        stream->ReadBytes(&m_value, sizeof m_value);
        return stream->StreamState();
    }
    HRESULT Write(IBinOutStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        stream->WriteBytes(&m_value, sizeof m_value);
        return stream->StreamState();
    }
    HRESULT GetObjId(TQuonId* id) override { return id ? (*id = ClassId, S_OK) : E_POINTER; }

private:
    ~SimpleData() override = default;
    T m_value;
};

using Uint32Data = SimpleData<ISettingsRegistrarData_uint32, ULONG, kUint32DataClassId>;
using Int32Data = SimpleData<ISettingsRegistrarData_int32, LONG, kInt32DataClassId>;
using DoubleData = SimpleData<ISettingsRegistrarData_double, double, kDoubleDataClassId>;

// A new object with one reference, as the given interface.
template <typename Object, typename Interface, typename... Args>
Interface* Make(Args&&... args)
{
    // The new object has no reference yet, so the one added by QueryInterface is the caller's.
    // Interface must be one that Object answers.
    auto* object = new Object(std::forward<Args>(args)...);
    Interface* face = nullptr;
    object->QueryInterface(Interface::iid, reinterpret_cast<void**>(&face));
    return face;
}

} // namespace Quon::registrar
