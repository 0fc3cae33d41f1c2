/*
 * Converts storage media to plain bytes and back, and builds on that the data object that outlives
 * its source. RenderAll asks a source for its formats and stores bytes, or a copied metafile, for
 * those it can render; CreateRenderedData wraps that list. When RenderedData is later asked for a
 * format, it makes a fresh medium from the bytes, or lends the metafile and holds itself alive
 * through pUnkForRelease. ReleaseStgMedium closes the circle, either freeing the data or giving
 * that reference back.
 */
#include "platform/ui/clipboard/internal/Media.h"

#include <algorithm>
#include <cstring>

#include "platform/com/CodePage.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Metafile.h"
#include "platform/ui/clipboard/Clipboard.h"

namespace ui_detail {
namespace {

// The media that MediumBytes can read. RenderAll masks an offer with it, so a format with none of
// these kinds and no metafile is left out.
constexpr DWORD kByteMedia = TYMED_HGLOBAL | TYMED_ISTREAM | TYMED_ISTORAGE;
constexpr DWORD kStorageMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Releases an interface at the end of a scope.
template <typename I>
struct Held {
    I* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
    // Lets a call that returns an interface fill p directly. What p held before is not released,
    // so use it only on an empty holder.
    I** operator&() { return &p; }
    I* operator->() const { return p; }
};

HGLOBAL GlobalOfBytes(const Bytes& bytes)
{
    // Movable memory, as CreateStreamOnHGlobal and CreateILockBytesOnHGlobal require. Empty bytes
    // give a block of size 0, with nothing to lock or copy.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory)
        return nullptr;
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    return memory;
}

bool BytesOfGlobal(HGLOBAL memory, size_t size, Bytes& bytes)
{
    // A null lock is an error only when bytes were expected; with size 0 the result is simply
    // empty.
    const auto* data = static_cast<const uint8_t*>(GlobalLock(memory));
    if (!data && size > 0)
        return false;
    bytes.assign(data, data + size);
    GlobalUnlock(memory);
    return true;
}

// Reads from the start wherever the stream stood, and leaves it at its end.
bool BytesOfStream(IStream& stream, Bytes& bytes)
{
    LARGE_INTEGER start{};
    if (FAILED(stream.Seek(start, STREAM_SEEK_SET, nullptr)))
        return false;
    bytes.clear();
    uint8_t chunk[4096];
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream.Read(chunk, sizeof chunk, &read)))
            return false;
        bytes.insert(bytes.end(), chunk, chunk + read);
        // A short read is taken as the end. 5000 bytes come as 4096 and 904; exactly 4096 need a
        // second read that returns 0.
        if (read < sizeof chunk)
            return true;
    }
}

// Copies the storage into a compound file in memory and takes that file's bytes, so the source may
// be any IStorage implementation.
bool BytesOfStorage(IStorage& storage, Bytes& bytes)
{
    Held<ILockBytes> lockBytes;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &lockBytes)))
        return false;
    {
        // This scope releases the copy before its bytes are read, so that the compound file is
        // committed and closed by then.
        Held<IStorage> copy;
        if (FAILED(StgCreateDocfileOnILockBytes(lockBytes.p, STGM_CREATE | kStorageMode, 0, &copy)))
            return false;
        if (FAILED(storage.CopyTo(0, nullptr, nullptr, copy.p)) || FAILED(copy->Commit(STGC_DEFAULT)))
            return false;
    }
    // The length comes from Stat, since the global block may be larger than the file in it. The
    // block belongs to lockBytes and must not be freed here.
    STATSTG stat{};
    HGLOBAL memory = nullptr;
    if (FAILED(lockBytes->Stat(&stat, STATFLAG_NONAME)) || FAILED(GetHGlobalFromILockBytes(lockBytes.p, &memory)))
        return false;
    return BytesOfGlobal(memory, size_t(stat.cbSize.QuadPart), bytes);
}

HRESULT StorageOfBytes(const Bytes& bytes, STGMEDIUM& medium)
{
    HGLOBAL memory = GlobalOfBytes(bytes);
    if (!memory)
        return E_OUTOFMEMORY;
    Held<ILockBytes> lockBytes;
    // TRUE hands the block to the lock bytes. Only when this call fails is it still ours to free;
    // the later returns leave it to the Held release.
    if (FAILED(CreateILockBytesOnHGlobal(memory, TRUE, &lockBytes))) {
        GlobalFree(memory);
        return E_OUTOFMEMORY;
    }
    // Bytes that are not a compound file are answered as a kind that does not fit, before an open
    // is tried.
    if (StgIsStorageILockBytes(lockBytes.p) != S_OK)
        return DV_E_TYMED;
    IStorage* storage = nullptr;
    const HRESULT hr = StgOpenStorageOnILockBytes(lockBytes.p, nullptr, kStorageMode, nullptr, 0, &storage);
    if (FAILED(hr))
        return hr;
    medium.tymed = TYMED_ISTORAGE;
    // The opened storage holds its own reference to the lock bytes, so the block lives on after
    // lockBytes goes out of scope.
    medium.pstg = storage;
    return S_OK;
}

// The data object of a flushed clipboard: every format rendered, metafiles lent out.
class RenderedData final : public ComObject<IDataObject> {
public:
    explicit RenderedData(std::vector<RenderedFormat> formats) : m_formats(std::move(formats)) {}

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return E_INVALIDARG;
        const RenderedFormat* found = Find(*format);
        if (!found)
            return DV_E_FORMATETC;
        *medium = STGMEDIUM();
        // The metafile is not copied: the medium names this object as its releaser, and the added
        // reference keeps the handle valid until the reader calls ReleaseStgMedium, even if the
        // clipboard has dropped the object.
        if (found->metafile.tymed == TYMED_ENHMF) {
            medium->tymed = TYMED_ENHMF;
            medium->hEnhMetaFile = found->metafile.hEnhMetaFile;
            medium->pUnkForRelease = this;
            AddRef();
            return S_OK;
        }
        // Only kinds that both sides name are passed on. Find has made sure that at least one is
        // left.
        return MediumFromBytes(found->bytes, format->tymed & found->format.tymed, *medium);
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        if (!format)
            return E_INVALIDARG;
        return Find(*format) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical) override
    {
        if (canonical)
            canonical->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override
    {
        if (!enumerator)
            return E_POINTER;
        *enumerator = nullptr;
        // Formats are listed for getting only, as SetData is not supported.
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> list;
        for (const RenderedFormat& f : m_formats)
            list.push_back(f.format);
        *enumerator = FormatEnumerator::Create(std::move(list));
        return *enumerator ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~RenderedData() override
    {
        // Entries that hold bytes have an empty metafile medium, for which the release does
        // nothing.
        for (RenderedFormat& f : m_formats)
            ReleaseStgMedium(&f.metafile);
    }
    // Matches on format number plus at least one shared medium kind and one shared aspect; lindex
    // and ptd are not compared. The pointer is into m_formats, which does not change after
    // construction.
    const RenderedFormat* Find(const FORMATETC& wanted) const
    {
        for (const RenderedFormat& f : m_formats)
            if (f.format.cfFormat == wanted.cfFormat && (f.format.tymed & wanted.tymed) &&
                (wanted.dwAspect & f.format.dwAspect))
                return &f;
        return nullptr;
    }

    std::vector<RenderedFormat> m_formats;
};

bool HasFormat(const std::vector<RenderedFormat>& list, UINT format)
{
    return std::any_of(list.begin(), list.end(), [format](const RenderedFormat& f) { return f.format.cfFormat == format; });
}

}  // namespace

bool MediumBytes(const STGMEDIUM& medium, Bytes& bytes)
{
    switch (medium.tymed) {
    case TYMED_HGLOBAL:
        // GlobalSize can exceed the size asked for at allocation, so the bytes may carry a tail;
        // the text readers stop at the null.
        return medium.hGlobal && BytesOfGlobal(medium.hGlobal, GlobalSize(medium.hGlobal), bytes);
    case TYMED_ISTREAM:
        return medium.pstm && BytesOfStream(*medium.pstm, bytes);
    case TYMED_ISTORAGE:
        return medium.pstg && BytesOfStorage(*medium.pstg, bytes);
    default:
        return false;
    }
}

HRESULT MediumFromBytes(const Bytes& bytes, DWORD wanted, STGMEDIUM& medium)
{
    medium = STGMEDIUM();
    // The order of the tests decides when several kinds are wanted: HGLOBAL | ISTREAM gives an
    // HGLOBAL.
    if (wanted & TYMED_HGLOBAL) {
        medium.hGlobal = GlobalOfBytes(bytes);
        if (!medium.hGlobal)
            return E_OUTOFMEMORY;
        medium.tymed = TYMED_HGLOBAL;
        return S_OK;
    }
    if (wanted & TYMED_ISTREAM) {
        HGLOBAL memory = GlobalOfBytes(bytes);
        if (!memory)
            return E_OUTOFMEMORY;
        // On success the stream owns the block and frees it with its last release; on failure it
        // is freed here.
        if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &medium.pstm))) {
            GlobalFree(memory);
            return E_OUTOFMEMORY;
        }
        medium.tymed = TYMED_ISTREAM;
        return S_OK;
    }
    if (wanted & TYMED_ISTORAGE)
        return StorageOfBytes(bytes, medium);
    return DV_E_TYMED;
}

std::u16string TextOfBytes(const Bytes& bytes, UINT format)
{
    if (format == CF_UNICODETEXT) {
        std::u16string text;
        // Pairs are read low byte first: 41 00 B5 00 00 00 gives U+0041, U+00B5 and stops at the
        // null. A single byte left over at the end is ignored, and a missing null ends the text
        // with the bytes.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t c = char16_t(bytes[i] | (bytes[i + 1] << 8));
            if (c == 0)
                break;
            text.push_back(c);
        }
        return text;
    }
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return Utf8ToUtf16(std::string(bytes.begin(), end));
}

Bytes BytesOfText(const std::u16string& text, UINT format)
{
    Bytes bytes;
    if (format == CF_UNICODETEXT) {
        for (char16_t c : text) {
            bytes.push_back(uint8_t(c & 0xFF));
            bytes.push_back(uint8_t(c >> 8));
        }
        bytes.insert(bytes.end(), {0, 0});
        return bytes;
    }
    // Any format other than CF_UNICODETEXT is written as UTF-8 with a single null byte.
    const std::string utf8 = Utf16ToUtf8(text);
    bytes.assign(utf8.begin(), utf8.end());
    bytes.push_back(0);
    return bytes;
}

IDataObject* CreateRenderedData(std::vector<RenderedFormat> formats) { return new RenderedData(std::move(formats)); }

// A format that cannot be rendered is skipped and the rest go on, so the result may be shorter
// than the source's list, or empty.
std::vector<RenderedFormat> RenderAll(IDataObject& source)
{
    std::vector<RenderedFormat> out;
    Held<IEnumFORMATETC> formats;
    if (FAILED(source.EnumFormatEtc(DATADIR_GET, &formats)) || !formats.p)
        return out;
    FORMATETC format;
    ULONG fetched = 0;
    while (formats->Next(1, &format, &fetched) == S_OK && fetched == 1) {
        // The first entry of a format number wins; later ones with other media or aspects are
        // dropped.
        if (HasFormat(out, format.cfFormat))
            continue;
        FORMATETC wanted = format;
        wanted.ptd = nullptr;
        STGMEDIUM medium;
        // The metafile is preferred when a format offers it beside byte media, and there is no
        // falling back to those if it fails.
        if (format.tymed & TYMED_ENHMF) {
            wanted.tymed = TYMED_ENHMF;
            if (FAILED(source.GetData(&wanted, &medium)) || medium.tymed != TYMED_ENHMF)
                continue;
            // A copy of its own, so that the source may go.
            STGMEDIUM copy;
            copy.tymed = TYMED_ENHMF;
            copy.hEnhMetaFile = CopyEnhMetaFile(medium.hEnhMetaFile, nullptr);
            ReleaseStgMedium(&medium);
            if (copy.hEnhMetaFile)
                out.push_back({wanted, {}, copy});
            continue;
        }
        wanted.tymed = format.tymed & kByteMedia;
        if (!wanted.tymed || FAILED(source.GetData(&wanted, &medium)))
            continue;
        RenderedFormat rendered{wanted, {}, {}};
        const bool ok = MediumBytes(medium, rendered.bytes);
        // Released whether or not the bytes could be read, since GetData handed the medium over.
        ReleaseStgMedium(&medium);
        if (ok)
            out.push_back(std::move(rendered));
    }
    // Text in both forms, as readers ask for either.
    for (const auto& pair : {std::pair{CF_UNICODETEXT, CF_TEXT}, std::pair{CF_TEXT, CF_UNICODETEXT}}) {
        // At most one of the two turns adds anything: once the first has made the missing form,
        // both exist and the second is skipped.
        const UINT have = pair.first, other = pair.second;
        if (!HasFormat(out, have) || HasFormat(out, other))
            continue;
        const auto found = std::find_if(out.begin(), out.end(), [have](const RenderedFormat& f) { return f.format.cfFormat == have; });
        FORMATETC f = found->format;
        f.cfFormat = CLIPFORMAT(other);
        f.tymed = TYMED_HGLOBAL;
        // Built before push_back, which may move the list's storage and leave found dangling.
        Bytes bytes = BytesOfText(TextOfBytes(found->bytes, have), other);
        out.push_back({f, std::move(bytes), {}});
    }
    return out;
}

}  // namespace ui_detail

// Null is accepted. With pUnkForRelease set, the data itself is left to its lender. The medium is
// emptied at the end, so releasing it twice does no harm.
void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
        return;
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
        case TYMED_HGLOBAL:
            GlobalFree(medium->hGlobal);
            break;
        case TYMED_ISTREAM:
            if (medium->pstm)
                medium->pstm->Release();
            break;
        case TYMED_ISTORAGE:
            if (medium->pstg)
                medium->pstg->Release();
            break;
        case TYMED_ENHMF:
            DeleteEnhMetaFile(medium->hEnhMetaFile);
            break;
        default:
            break;
        }
    }
    *medium = STGMEDIUM();
}
