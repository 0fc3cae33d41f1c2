// The recording document as its automation object sees it.
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/recording/KymarDocument.h"
#include "platform/com/ErrorInfo.h"

namespace Kymar {
namespace {

// Carries out automation calls by handing them to the owning data object or to its DKymarDocument.
// The document pointer becomes null once the framework document closes while this face can still
// be called, so operations that use the pointer test it first and answer with a failure, false,
// null or an empty value. Text, ids and positions are converted here between the automation types
// and those of the data object. Messages, including the Data Pad one, go out through the owner's
// own sender to that sender's target.
constexpr ULONG kNotRecordedInMacros = 1;

} // namespace

void DocDataInfo::AutomationFace::AttachWrapper(IUnknown* wrapper)
{
    if (m_owner.m_document)
        m_owner.m_document->AttachWrapper(wrapper);
}

HRESULT DocDataInfo::AutomationFace::GetPath(BSTR* path)
{
    // A closed document gives an empty string and S_OK, not an error. The source pointer is never
    // null, so a null BSTR can only mean that the allocation failed. The caller frees the string.
    if (!path)
        return E_POINTER;
    *path = SysAllocString(m_owner.m_document ? m_owner.m_document->ShownPath().c_str() : u"");
    return *path ? S_OK : E_OUTOFMEMORY;
}

bool DocDataInfo::AutomationFace::IsDirty() { return m_owner.m_document && m_owner.m_document->ShownDirty(); }

HRESULT DocDataInfo::AutomationFace::Activate()
{
    DKymarDocument* document = m_owner.m_document;
    // A closed document and a view that could not be shown both come back as E_FAIL.
    return document && document->ShowView(DocServices().RecordingWindowViewClassId(), kAnyViewInstance) ? S_OK
                                                                                                        : E_FAIL;
}

void DocDataInfo::AutomationFace::SetDiscarded()
{
    if (m_owner.m_document)
        m_owner.m_document->SetDiscarded();
}

HRESULT DocDataInfo::AutomationFace::Print(bool suppressDialog)
{
    DKymarDocument* document = m_owner.m_document;
    return document ? DocServices().PrintRecordingWindow(*document, suppressDialog) : E_FAIL;
}

std::vector<Kel::SaveFormat> DocDataInfo::AutomationFace::SaveFormats()
{
    std::vector<Kel::SaveFormat> formats;
    Kel::COMPtr<IEnumDocFileDescr> offered = EnumSaveFormats(m_owner.DocumentFace());
    IDocFileDescr* descriptor = nullptr;
    // Fetches one descriptor at a time and stops at the first result other than S_OK or at a null
    // descriptor. No enumerator at all gives an empty list.
    while (offered && offered->Next(1, &descriptor, nullptr) == S_OK && descriptor) {
        formats.push_back({ExtensionOf(descriptor), static_cast<uint32_t>(CapabilitiesOf(descriptor)),
                           static_cast<int32_t>(FormatIdOf(descriptor))});
        // Next hands over a reference, so it is given back once the extension, capabilities and id
        // have been copied. Clearing the pointer keeps the loop test from seeing the released
        // object.
        descriptor->Release();
        descriptor = nullptr;
    }
    return formats;
}

HRESULT DocDataInfo::AutomationFace::SaveAs(const Kel::String& path, int32_t kind, uint32_t flags,
                                            const Kel::SaveFormat* format)
{
    // The id is the one SaveFormats handed out. An id with its top bit set is negative in the
    // format, and the cast restores it. Without a format the descriptor stays null, which SaveAs
    // takes as the data file.
    IDocFileDescr* descriptor = format ? FindFileDescriptor(static_cast<TQuonId>(format->id)) : nullptr;
    return m_owner.SaveAs(path, kind, flags, descriptor);
}

HRESULT DocDataInfo::AutomationFace::AddComment(int32_t channel, int32_t position, const Kel::String& text)
{
    // The cast turns -1 into 0xFFFFFFFF, the value the data object's position check reads as the
    // end of the data.
    return m_owner.AddComment(channel, static_cast<ULONG>(position), text.Interface(), 0);
}

HRESULT DocDataInfo::AutomationFace::PlayMacro(const Kel::String& macro, int32_t flags)
{
    return m_owner.PlayMacro(macro.Interface(), flags);
}

HRESULT DocDataInfo::AutomationFace::AddToDataPad()
{
    struct Record {
        TQuonId id;
        uint32_t descriptor; // no values
    };
    // Without a Data Pad the message would reach nobody.
    if (!m_owner.m_document || !m_owner.m_document->GetDataPadDoc(true))
        return FailWith(E_NOTIMPL, u"The Data Pad is not part of this version of the program.");
    // The pad exists by now, as the check above makes one if needed. The record is an id followed
    // by a zero descriptor because the message carries no values.
    const Record record{AddToDataPadMessageId(), 0};
    QuonMessageSender& sender = m_owner.OwnSender();
    return sender.SendDataMessage(sender.Target(), &record, kNotRecordedInMacros);
}

HRESULT DocDataInfo::AutomationFace::SendDocumentMessage(IMessage* message)
{
    QuonMessageSender& sender = m_owner.OwnSender();
    return sender.SendMessage(sender.Target(), message);
}

int32_t DocDataInfo::AutomationFace::NumChannels()
{
    // The result is dropped, so a call that fails without writing the count reads as 0 channels.
    LONG count = 0;
    m_owner.GetNumChannels(&count);
    return count;
}

int32_t DocDataInfo::AutomationFace::NumChannelsInUse()
{
    LONG count = 0;
    m_owner.GetNumChannelsInUse(&count);
    return count;
}

bool DocDataInfo::AutomationFace::AppendFile(const Kel::String& path)
{
    return m_owner.m_document && m_owner.m_document->AppendFile(path, nullptr, 0);
}

HRESULT DocDataInfo::AutomationFace::LoadSettingsFromFile(const Kel::String& path)
{
    return m_owner.m_document ? m_owner.m_document->LoadSettingsFromFile(path, nullptr) : E_FAIL;
}

HRESULT DocDataInfo::AutomationFace::SetChannelName(int32_t channel, const Kel::String& name)
{
    return m_owner.SetChannelName(channel, name.Interface());
}

HRESULT DocDataInfo::AutomationFace::AddCommentAtSelection(const Kel::String& comment, int32_t channel)
{
    return m_owner.m_document ? m_owner.m_document->AddCommentAtSelection(comment, channel) : E_FAIL;
}

// Only looks for an existing pad, whereas DataPad(true) and AddToDataPad make one.
bool DocDataInfo::AutomationFace::HasDataPad() { return m_owner.m_document && m_owner.m_document->DataPad(); }

Kel::DataPadFace* DocDataInfo::AutomationFace::DataPad(bool make)
{
    DKymarDocument* document = m_owner.m_document;
    if (!document)
        return nullptr;
    // The Data Pad answers automation when its class offers the face.
    return dynamic_cast<Kel::DataPadFace*>(make ? document->GetDataPadDoc(true) : document->DataPad());
}

} // namespace Kymar
