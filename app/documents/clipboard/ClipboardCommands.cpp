/*
 * Copying turns a selection snapshot into a data object with one renderer per format, so the
 * formats are produced when someone asks for them. Pasting goes the other way: it takes a storage
 * from the clipboard, reads all of it into a scratch recording, and only then hands it to the
 * document. CopySelection builds on BuildSelectedData, and PasteRecordingData on
 * CheckRecordingStorage. Both commands use S_FALSE for "nothing was done".
 */
#include "app/documents/clipboard/ClipboardCommands.h"

#include <cstdio>

#include "app/data/segments/BlockStreamer.h"
#include "app/documents/clipboard/Renderers.h"
#include "base/bootlog/BootLog.h"
#include "platform/ui/clipboard/Clipboard.h"

namespace Kymar {

Kel::COMPtr<SelectedData> BuildSelectedData(ClipboardDocument& document, IUnknown* view, bool copy)
{
    SelectionSnapshot snapshot;
    if (!TakeSnapshot(document, view, copy, snapshot))
        return {};
    Kel::COMPtr<SelectedData> made;
    if (copy) {
        // The range must be cut before the snapshot is moved into the data object, because its
        // start and end are read here.
        std::unique_ptr<KymarDataSubRange> range = document.Recording().CreateSubRange(snapshot.start, snapshot.end);
        if (!range)
            return {};
        made = SelectedData::MakeCopy(document, std::move(snapshot), std::move(range));
    } else {
        made = SelectedData::MakeLive(document, std::move(snapshot));
    }
    if (!made)
        return {};
    HWND owner = document.MainWindow();
    // Renderers are searched and offered in the order they are added, so the recording's own
    // format comes before text and picture.
    made->AddRenderer(std::make_unique<KelRenderer::KymarDataAsCustom>(owner));
    made->AddRenderer(std::make_unique<KelRenderer::KymarDataAsText>(owner));
    made->AddRenderer(std::make_unique<KelRenderer::KymarDataAsMetafileRenderer>(owner));
    return made;
}

HRESULT CopySelection(ClipboardDocument& document, IUnknown* view)
{
    Kel::COMPtr<SelectedData> data = BuildSelectedData(document, view, true);
    if (!data)
        return S_FALSE;
    Kel::COMPtr<IMoniker> moniker;
    // The moniker only serves as a test here: the link renderers are not given it.
    if (SUCCEEDED(data->GetLinkMoniker(moniker.ClearForOutput()))) {
        data->AddRenderer(std::make_unique<KelRenderer::KymarDataAsLink>(document.MainWindow()));
        data->AddRenderer(std::make_unique<KelRenderer::KymarDataAsLinkSrcDescriptor>());
    }
    IDataObject* object = static_cast<IDataObject*>(data.get());
    // The service remembers the object for the question at exit.
    if (Kel::COMPtr<IQuonDataObjectClass> service = GetClipboardService())
        return service->SetClipboard(object);
    return OleSetClipboard(object);
}

HRESULT CheckRecordingStorage(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    // Reading into a throwaway recording keeps damaged data out of the document's own.
    Kel::COMPtr<KymarMemData> scratch(new KymarMemData(0, 16, 0));
    Kel::BlkIStreamRef source;
    if (!scratch->ReadFromStorage(storage, source))
        return STG_E_DOCFILECORRUPT;
    // The map alone proves little: every block is read too.
    const auto& segments = scratch->Segments();
    for (uint32_t s = 0; s < segments.size(); ++s) {
        for (int32_t c = 0; c < scratch->ChannelCount(); ++c) {
            // Blocks without raw data or a streamer have nothing to load. With 3 segments and 2
            // channels, up to 6 blocks are read.
            BlockRep* rep = scratch->GetBlockRep(s, c);
            if (!rep || !rep->m_rawBlock || !rep->m_streamer)
                continue;
            if (HRESULT hr = rep->m_streamer->LoadOnDemand(rep->m_rawBlock.get()); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT PasteRecordingData(ClipboardDocument& document, bool insert)
{
    if (document.IsSampling())
        return S_FALSE;
    Kel::COMPtr<IDataObject> clipboard;
    if (FAILED(OleGetClipboard(clipboard.ClearForOutput())) || !clipboard)
        return S_FALSE;
    FORMATETC format = RendererFormat(OwnClipboardFormat(), TYMED_ISTORAGE);
    STGMEDIUM medium{};
    if (FAILED(clipboard->GetData(&format, &medium)))
        return S_FALSE;
    HRESULT hr = S_FALSE;
    // A renderer that failed can still yield a successful GetData with a null handle, so the
    // pointer is tested as well as the type.
    if (medium.tymed == TYMED_ISTORAGE && medium.pstg) {
        // The data may come from any process: it is read before anything is changed.
        hr = CheckRecordingStorage(medium.pstg);
        if (FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
            std::u16string line(u"Paste: the recording data on the clipboard cannot be read, ");
            // The digits are plain ASCII, so each char widens directly to UTF-16.
            // STG_E_DOCFILECORRUPT gives "0x80030109", which with its terminator takes 11 of the
            // 16 chars.
            for (const char* c = code; *c; ++c)
                line += static_cast<char16_t>(*c);
            BootLogLine(line);
            hr = S_FALSE;
        } else {
            hr = document.RunPasteData(medium.pstg, insert);
        }
    }
    // The storage belongs to the medium, so it is released only after the check and the paste have
    // finished with it.
    ReleaseStgMedium(&medium);
    return hr;
}

} // namespace Kymar
