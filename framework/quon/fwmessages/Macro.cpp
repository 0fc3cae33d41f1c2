/*
 * Implements a macro: a message container that also carries a name, texts, a menu place, a
 * shortcut, a command id and a recording time. Live macros are linked in one list, which serves to
 * find an unused default name. Write stores the newest layout, and Read also accepts older ones
 * and fills in what they lack. The class object at the end creates macros either fresh, with a
 * default name, or from a stream.
 */
#include "framework/quon/fwmessages/Macro.h"

#include <new>
#include <string>

#include "base/errors/Errors.h"
#include "base/errors/ResultCodes.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/interfaces/BinStreamClass.h"
#include "platform/com/Bstr.h"

namespace Quon {

namespace {

// The first stream versions that contain each field; Read supplies a substitute for older streams.
constexpr USHORT kFirstVersionWithItemText = 2;
constexpr USHORT kFirstVersionWithCommandId = 3;
constexpr USHORT kFirstVersionWithTime = 4;
// Block messages inside block messages: deeper than this is a loop, not a macro.
constexpr int kMaxNesting = 64;
constexpr ULONG kMemoryStreamSize = 256;

// Head of a list running through m_next. It owns nothing: the constructor links a macro in and the
// destructor takes it out.
QuonMacroImpl* gLiveMacros = nullptr;

// The explicit length keeps embedded null characters. The caller frees the BSTR.
HRESULT ToBstr(const Kel::String& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.Length()));
    return S_OK;
}

// Counts a message and, if it is a container itself, everything inside it: a block holding two
// messages beside one plain message gives 1 + 2 + 1 = 4. A container that cannot be enumerated, or
// lies too deep, adds 0 for its content.
ULONG CountMessages(IMessageContainer* container, int depth)
{
    ULONG total = 0;
    Kel::COMPtr<IEnumMessages> messages;
    if (depth > kMaxNesting || FAILED(container->EnumMessages(messages.ClearForOutput())) || !messages)
        return 0;
    for (;;) {
        IMessage* message = nullptr;
        ULONG fetched = 0;
        if (messages->Next(1, &message, &fetched) != S_OK || !message)
            break;
        // Takes over the reference that Next handed out, so it is released at the end of each
        // pass.
        Kel::COMPtr<IMessage> held;
        held.Attach(message);
        ++total;
        Kel::COMPtr<IMessageContainer> inner;
        if (SUCCEEDED(message->QueryInterface(IMessageContainer::iid, inner.ClearForOutputVoid())) && inner)
            total += CountMessages(inner, depth + 1);
    }
    return total;
}

// Clears text first and releases the string object even when the call failed. Success codes other
// than S_OK are reduced to S_OK.
HRESULT ReadText(IBinInStream* stream, Kel::String& text)
{
    IAutoKelString* read = nullptr;
    HRESULT hr = stream->ReadKelString(&read);
    text = Kel::String();
    if (read) {
        text = Kel::String(read);
        read->Release();
    }
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

QuonMacroImpl::QuonMacroImpl(bool defaultName) : MessageContainer(nullptr)
{
    // Macros read from a stream pass false, since Read brings their name.
    if (defaultName)
        m_name = FreeDefaultName();
    m_next = gLiveMacros;
    gLiveMacros = this;
}

QuonMacroImpl::~QuonMacroImpl()
{
    // Walking by the address of each link lets the first macro and later ones be removed in the
    // same way. A macro left in the list would have FreeDefaultName read destroyed memory.
    for (QuonMacroImpl** link = &gLiveMacros; *link; link = &(*link)->m_next)
        if (*link == this) {
            *link = m_next;
            break;
        }
}

// Tries Macro1, Macro2 and so on, and takes the first name no live macro has: with Macro1 and
// Macro3 alive the result is Macro2. Macros that are merely stored somewhere do not count.
Kel::String QuonMacroImpl::FreeDefaultName()
{
    for (unsigned n = 1;; ++n) {
        std::u16string candidate = u"Macro";
        for (char c : std::to_string(n))
            candidate += static_cast<char16_t>(c);
        const Kel::String name(candidate.c_str());
        bool taken = false;
        for (QuonMacroImpl* macro = gLiveMacros; macro && !taken; macro = macro->m_next)
            taken = macro->m_name == name;
        if (!taken)
            return name;
    }
}

// The casts matter because the result is a void pointer: each interface base has its own address
// within the object.
void* QuonMacroImpl::InnerInterface(REFIID riid)
{
    if (riid == IMacro::iid)
        return static_cast<IMacro*>(this);
    if (riid == IModifyMacro::iid)
        return static_cast<IModifyMacro*>(this);
    return MessageContainer::InnerInterface(riid);
}

HRESULT QuonMacroImpl::GetName(BSTR* name) { return ToBstr(m_name, name); }
HRESULT QuonMacroImpl::GetText2(BSTR* text) { return ToBstr(m_text2, text); }

HRESULT QuonMacroImpl::GetMenu(BSTR* path, BSTR* itemText)
{
    // Both pointers are tested before the first string is allocated, so none is left over when one
    // is missing.
    if (!path || !itemText)
        return E_POINTER;
    ToBstr(m_menuPath, path);
    return ToBstr(m_menuItemText, itemText);
}

HRESULT QuonMacroImpl::Reserved6(ULONG* value)
{
    if (value)
        *value = 0;
    return E_NOTIMPL;
}

HRESULT QuonMacroImpl::GetShortcut(ULONG* packed)
{
    if (!packed)
        return E_POINTER;
    *packed = m_shortcut.Packed();
    return S_OK;
}

HRESULT QuonMacroImpl::GetMessageCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = CountMessages(this, 0);
    return S_OK;
}

// Finds the size by writing the whole macro to a temporary memory stream and asking for the
// position. The result thus follows any change to Write, at the cost of a full write for each
// call.
HRESULT QuonMacroImpl::GetStoredSize(ULONG* size)
{
    if (!size)
        return E_POINTER;
    *size = 0;
    IObjectFactory* factory = GetObjectFactory();
    IBinOutStreamClass* streams = nullptr;
    if (!factory || FAILED(factory->GetClassObject(kClassBinOutStream, IBinOutStreamClass::iid,
                                                   reinterpret_cast<void**>(&streams))) ||
        !streams)
        return E_FAIL;
    Kel::COMPtr<IBinOutStream> stream;
    HRESULT hr = streams->CreateInMemory(kMemoryStreamSize, stream.ClearForOutput());
    streams->Release();
    if (FAILED(hr) || !stream)
        return FAILED(hr) ? hr : E_FAIL;
    hr = Write(stream);
    if (FAILED(hr))
        return hr;
    ULONG position = 0;
    stream->TellPos(&position);
    *size = position;
    return S_OK;
}

HRESULT QuonMacroImpl::GetCommandId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = m_commandId;
    return S_OK;
}

// The time is filled in either way; S_FALSE says that none is known. It counts as success, so a
// caller that cares must compare with S_OK.
HRESULT QuonMacroImpl::GetRecordingTime(ULONG, TimeDate* time)
{
    if (!time)
        return E_POINTER;
    *time = m_recordingTime;
    return m_recordingTime.GetSeconds() == 0.0 ? S_FALSE : S_OK;
}

HRESULT QuonMacroImpl::SetName(const OLECHAR* name)
{
    m_name = name ? Kel::String(name) : Kel::String();
    return S_OK;
}

HRESULT QuonMacroImpl::SetText2(const OLECHAR* text)
{
    m_text2 = text ? Kel::String(text) : Kel::String();
    return S_OK;
}

HRESULT QuonMacroImpl::SetMenu(const OLECHAR* path, const OLECHAR* itemText)
{
    // A null argument leaves the present text alone, whereas SetName and SetText2 clear theirs on
    // null.
    if (path)
        m_menuPath = Kel::String(path);
    if (itemText)
        m_menuItemText = Kel::String(itemText);
    return S_OK;
}

HRESULT QuonMacroImpl::SetShortcut(ULONG packed)
{
    // The key is in the upper half: 0x00740009 is key 116 with the control and virtual-key bits,
    // Ctrl+F5.
    m_shortcut = KeyCombination::FromPacked(packed);
    return S_OK;
}

HRESULT QuonMacroImpl::Reserved7() { return E_NOTIMPL; }

HRESULT QuonMacroImpl::SetCommandId(TQuonId id)
{
    m_commandId = id;
    return S_OK;
}

HRESULT QuonMacroImpl::SetRecordingTime(double seconds, double zoneOffset)
{
    m_recordingTime = TimeDate(seconds, zoneOffset);
    return S_OK;
}

HRESULT QuonMacroImpl::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The shortcut reports stream failures by throwing XKel, while this method reports by HRESULT;
    // hence the guard. The order of the fields is the stream format and must match Read.
    return Kel::GuardedCall([&] {
        stream->WriteWord16(kStreamVersion);
        stream->WriteKelString(m_name.Interface());
        stream->WriteKelString(m_text2.Interface());
        stream->WriteKelString(m_menuPath.Interface());
        stream->WriteKelString(m_menuItemText.Interface());
        stream->WriteQuonId(m_commandId);
        stream->WriteDouble(m_recordingTime.GetSeconds());
        stream->WriteDouble(m_recordingTime.GetZone());
        m_shortcut.Write(stream);
        MessageContainer::Write(stream);
        return S_OK;
    });
}

HRESULT QuonMacroImpl::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    return Kel::GuardedCall([&]() -> HRESULT {
        USHORT version = 0;
        stream->ReadWord16(&version);
        // Refused before any member is changed.
        if (version == 0 || version > kStreamVersion)
            return Kel::KEL_E_NEWERVERSION;
        for (Kel::String* text : {&m_name, &m_text2, &m_menuPath}) {
            HRESULT hr = ReadText(stream, *text);
            if (FAILED(hr))
                return hr;
        }
        if (version >= kFirstVersionWithItemText) {
            HRESULT hr = ReadText(stream, m_menuItemText);
            if (FAILED(hr))
                return hr;
        } else {
            // Older streams have no item text, so it is the part of the menu path behind the last
            // bar: "Tools|Edit|Run" has its last bar at 10, and Mid(11, 3) gives "Run". A path
            // without a bar is used whole. The path itself keeps its full text.
            const int bar = m_menuPath.Find(u'|');
            int last = -1;
            for (int at = bar; at >= 0; at = m_menuPath.Find(u'|', at + 1))
                last = at;
            m_menuItemText = last < 0 ? m_menuPath : m_menuPath.Mid(last + 1, m_menuPath.Length() - last - 1);
        }
        // Reset first, so that reading an older stream into a used macro does not leave its former
        // id; the time below is treated likewise.
        m_commandId = 0;
        if (version >= kFirstVersionWithCommandId) {
            HRESULT hr = stream->ReadQuonId(&m_commandId);
            if (FAILED(hr))
                return hr;
        }
        m_recordingTime = TimeDate(0.0, TimeDate::UnknownZone());
        if (version >= kFirstVersionWithTime) {
            double seconds = 0.0, zone = 0.0;
            stream->ReadDouble(&seconds);
            stream->ReadDouble(&zone);
            m_recordingTime = TimeDate(seconds, zone);
        }
        // The shortcut picks its format by the stream's own version and marker, not by the macro
        // version read above.
        m_shortcut.Read(stream);
        HRESULT hr = MessageContainer::Read(stream);
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT QuonMacroImpl::GetObjId(TQuonId* typeId)
{
    if (!typeId)
        return E_POINTER;
    *typeId = kClassMacro;
    return S_OK;
}

// ---- class object ----

namespace {

TQuonId MacroClassId() { return kClassMacro; }

// Passes the constructor flag that tells fresh macros from stored ones. Unlike
// KelMsg::NewFromStream, CreateFromStream hands out nothing when reading fails.
class MacroClass final : public QuonClassObjectBase<IPersistClassObject> {
public:
    MacroClass() : QuonClassObjectBase(&MacroClassId, Kel::String(u"class Quon::QuonMacroImpl")) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        return KelMsg::NewUnaggregated<QuonMacroImpl>(outer, riid, object, true);
    }
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        if (!stream || !object)
            return E_POINTER;
        *object = nullptr;
        auto* made = new (std::nothrow) QuonMacroImpl(false);
        if (!made)
            return E_OUTOFMEMORY;
        // The caller's reference on success; after a failed read the Release below destroys the
        // macro, which also unlinks it from the live list.
        made->AddRef();
        HRESULT hr = made->Read(stream);
        if (FAILED(hr)) {
            made->Release();
            return hr;
        }
        *object = static_cast<IPersistObject*>(made);
        return hr;
    }

protected:
    bool Answers(REFIID riid) const override
    {
        return riid == IGenericClassObject::iid || riid == IPersistClassObject::iid;
    }
};

MacroClass gMacroClass;

} // namespace

IPersistClassObject* MacroClassObject() { return &gMacroClass; }

} // namespace Quon
