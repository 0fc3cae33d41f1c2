/*
 * Serves fixed test data through IDataObject and reads it back as a paste would. GetData tries the
 * formats in turn: text and the storage are built anew for each request and belong to the
 * receiver, while the metafile is lent with a reference to the object. EnumFormatEtc offers the
 * same formats that GetData can answer. ReadText and ReadContents work on an IDataObject
 * reference, so they can read from this object directly or from one the clipboard hands back.
 */
#pragma once
// A data object for the clipboard tests: text, a registered format in a storage (one
// stream "Contents"), and optionally a metafile; it counts its renderings.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage/Storage.h"
#include "platform/ui/clipboard/Clipboard.h"

inline constexpr char16_t kDataFormatName[] = u"KymarData";
inline constexpr char16_t kContentsStream[] = u"Contents";

class TestDataObject final : public ComObject<IDataObject> {
public:
    // The metafile is not deleted here, so its owner must keep it until the object and the mediums
    // lent from it are gone. A given flag is set to true by the destructor, which shows a test
    // that the last reference was released.
    TestDataObject(std::u16string text, std::string contents, HENHMETAFILE metafile = nullptr, bool* gone = nullptr)
        : m_text(std::move(text)), m_contents(std::move(contents)), m_metafile(metafile), m_gone(gone)
    {
    }
    // Registering the same name again returns the same identifier, in other processes too, so it
    // need not be stored.
    static UINT DataFormat() { return RegisterClipboardFormatW(kDataFormatName); }

    // Counted before the data is built, so a storage that fails to build still counts; refused
    // formats do not.
    std::atomic<int> renderings{0};

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return E_INVALIDARG;
        *medium = STGMEDIUM();
        // tymed is a bit mask, since a caller may accept several mediums at once.
        if (format->cfFormat == CF_UNICODETEXT && (format->tymed & TYMED_HGLOBAL)) {
            ++renderings;
            // The terminating null is included: "ab" takes (2 + 1) * 2 = 6 bytes.
            const size_t bytes = (m_text.size() + 1) * sizeof(char16_t);
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes);
            std::memcpy(GlobalLock(medium->hGlobal), m_text.c_str(), bytes);
            GlobalUnlock(medium->hGlobal);
            return S_OK;
        }
        if (format->cfFormat == DataFormat() && (format->tymed & TYMED_ISTORAGE)) {
            ++renderings;
            return StorageMedium(*medium);
        }
        if (format->cfFormat == CF_ENHMETAFILE && m_metafile && (format->tymed & TYMED_ENHMF)) {
            ++renderings;
            medium->tymed = TYMED_ENHMF;
            medium->hEnhMetaFile = m_metafile;
            medium->pUnkForRelease = this;  // lent: the object keeps its picture
            // Balances the Release that ReleaseStgMedium makes through pUnkForRelease; with that
            // member set it leaves the metafile itself alone.
            AddRef();
            return S_OK;
        }
        return DV_E_FORMATETC;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override
    {
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> formats{{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                                       {CLIPFORMAT(DataFormat()), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE}};
        if (m_metafile)
            formats.push_back({CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF});
        *enumerator = FormatEnumerator::Create(std::move(formats));
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~TestDataObject() override
    {
        if (m_gone)
            *m_gone = true;
    }
    HRESULT StorageMedium(STGMEDIUM& medium)
    {
        ILockBytes* lockBytes = nullptr;
        IStorage* storage = nullptr;
        IStream* stream = nullptr;
        // TRUE ties the global memory to the lock bytes, so it is freed with their last reference.
        HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &lockBytes);
        if (SUCCEEDED(hr))
            hr = StgCreateDocfileOnILockBytes(lockBytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage);
        // The storage holds its own reference to the lock bytes, so after this release the
        // receiver's release of the storage frees everything.
        if (lockBytes)
            lockBytes->Release();
        if (SUCCEEDED(hr))
            hr = storage->CreateStream(kContentsStream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
        if (SUCCEEDED(hr))
            hr = stream->Write(m_contents.data(), ULONG(m_contents.size()), nullptr);
        // The stream was opened exclusively and has to be closed before the storage is handed out,
        // or ReadContents could not open it again.
        if (stream)
            stream->Release();
        if (FAILED(hr)) {
            if (storage)
                storage->Release();
            return hr;
        }
        medium.tymed = TYMED_ISTORAGE;
        medium.pstg = storage;
        return S_OK;
    }

    std::u16string m_text;
    std::string m_contents;
    HENHMETAFILE m_metafile;
    bool* m_gone;
};

// Reading back: the text, and the "Contents" stream of the registered format's storage.
inline HRESULT ReadText(IDataObject& data, UINT format, std::u16string& text)
{
    FORMATETC wanted{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium;
    const HRESULT hr = data.GetData(&wanted, &medium);
    if (FAILED(hr))
        return hr;
    const auto* chars = static_cast<const char*>(GlobalLock(medium.hGlobal));
    // The block may be larger than what was asked for, so the size is only an upper bound and the
    // null ends the text.
    const size_t size = GlobalSize(medium.hGlobal);
    text.clear();
    if (format == CF_UNICODETEXT) {
        // Stops before an incomplete last unit: with 5 bytes, i takes 0 and 2, and the odd byte is
        // ignored.
        for (size_t i = 0; i + 1 < size; i += 2) {
            char16_t c;
            std::memcpy(&c, chars + i, 2);
            if (!c)
                break;
            text.push_back(c);
        }
    } else {
        // Each byte becomes the code unit of the same value; without the unsigned cast, 0xB5 could
        // be sign-extended to 0xFFB5.
        for (size_t i = 0; i < size && chars[i]; ++i)
            text.push_back(char16_t(static_cast<unsigned char>(chars[i])));
    }
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return S_OK;
}

inline HRESULT ReadContents(IDataObject& data, std::string& contents)
{
    FORMATETC wanted{CLIPFORMAT(TestDataObject::DataFormat()), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
    STGMEDIUM medium;
    HRESULT hr = data.GetData(&wanted, &medium);
    if (FAILED(hr))
        return hr;
    // A source may answer with another medium than the one wanted; it still has to be released.
    if (medium.tymed != TYMED_ISTORAGE) {
        ReleaseStgMedium(&medium);
        return DV_E_TYMED;
    }
    IStream* stream = nullptr;
    hr = medium.pstg->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (SUCCEEDED(hr)) {
        char buffer[256];
        ULONG read = 0;
        // A single read takes at most 256 bytes, so contents compared in a test must fit in that.
        hr = stream->Read(buffer, sizeof buffer, &read);
        contents.assign(buffer, read);
        stream->Release();
    }
    ReleaseStgMedium(&medium);
    return hr;
}
