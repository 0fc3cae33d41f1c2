/*
 * Carries the OLE clipboard calls over Qt's clipboard. Setting a data object wraps it in mime data
 * that renders a format only when a reader asks; flushing swaps that wrapper for one holding
 * finished data, so the source object can go. Reading hands out a data object that looks at the
 * clipboard afresh on each call: it passes calls straight to the program's own object when one is
 * there, and otherwise translates between clipboard formats and MIME types. A guarded pointer to
 * the live wrapper is the shared state by which flushing and the is-current test know whether the
 * program's object is still on the clipboard.
 */
#include "platform/ui/clipboard/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "platform/ui/Application.h"
#include "platform/ui/Metafile.h"
#include "platform/ui/clipboard/internal/Media.h"
#include "platform/ui/internal/Native.h"

using ui_detail::Bytes;

namespace {

constexpr char kRegisteredMimePrefix[] = "application/x-kymar-format.";
constexpr char kTextMime[] = "text/plain";
// Text also under its charset-qualified type, which many X programs ask for first.
constexpr char kUtf8TextMime[] = "text/plain;charset=utf-8";
constexpr char kPictureMime[] = "image/png";
// The media whose contents can be handled as a plain run of bytes. Offers and requests are masked
// with this, so a format with none of the three comes out as 0.
constexpr DWORD kByteMedia = TYMED_HGLOBAL | TYMED_ISTREAM | TYMED_ISTORAGE;
// A metafile's frame is in hundredths of a millimetre, while its device size is in whole
// millimetres.
constexpr int kHundredthsPerMillimetre = 100;

// Owns one COM reference and releases it at the end of the scope. Copying is barred because two
// holders would release the same reference twice.
template <typename I>
struct Held {
    I* p = nullptr;
    Held() = default;
    explicit Held(I* i) : p(i) {}
    ~Held()
    {
        if (p)
            p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Gives out the bare slot for a call to fill and releases nothing first, so use it only while
    // the holder is empty.
    I** operator&() { return &p; }
    I* operator->() const { return p; }
};

bool IsText(UINT format) { return format == CF_UNICODETEXT || format == CF_TEXT; }

// Registered formats travel under their names, which any character may make up.
QString MimeOfFormat(UINT format)
{
    if (IsText(format))
        return QString::fromLatin1(kTextMime);
    if (format == CF_ENHMETAFILE)
        return QString::fromLatin1(kPictureMime);
    // A format without a name gives an empty string, which callers take to mean that it cannot
    // travel as a MIME type.
    const std::u16string name = ClipboardFormatName(format);
    if (name.empty())
        return {};
    return QString::fromLatin1(kRegisteredMimePrefix) +
           QString::fromLatin1(QUrl::toPercentEncoding(ui_detail::ToQString(name)));
}

// The inverse of MimeOfFormat for registered formats, giving 0 for a type without the prefix.
// Registering a name that is already known returns its existing number, so repeated calls agree.
UINT FormatOfRegisteredMime(const QString& mime)
{
    if (!mime.startsWith(QString::fromLatin1(kRegisteredMimePrefix)))
        return 0;
    const QString name = QUrl::fromPercentEncoding(mime.mid(qsizetype(sizeof kRegisteredMimePrefix - 1)).toLatin1());
    return RegisterClipboardFormatW(ui_detail::FromQString(name).c_str());
}

// A failed enumeration gives an empty list, so callers see an object that offers nothing.
std::vector<FORMATETC> FormatsOf(IDataObject& object)
{
    std::vector<FORMATETC> out;
    Held<IEnumFORMATETC> formats;
    if (FAILED(object.EnumFormatEtc(DATADIR_GET, &formats)) || !formats.p)
        return out;
    FORMATETC format;
    ULONG fetched = 0;
    while (formats->Next(1, &format, &fetched) == S_OK && fetched == 1)
        out.push_back(format);
    return out;
}

QImage PictureOfMetafile(HENHMETAFILE metafile)
{
    ENHMETAHEADER header;
    if (!GetEnhMetaFileHeader(metafile, sizeof header, &header) || header.szlMillimeters.cx <= 0 ||
        header.szlMillimeters.cy <= 0)
        return {};
    // Scales the frame to pixels by the reference device's density. A frame 5000 wide (50 mm) on a
    // device of 1920 pixels over 480 mm gives 5000 * 1920 / (480 * 100) = 200 pixels.
    const TRect frame(header.rclFrame);
    const int width = MulDiv(frame.Width(), header.szlDevice.cx, header.szlMillimeters.cx * kHundredthsPerMillimetre);
    const int height = MulDiv(frame.Height(), header.szlDevice.cy, header.szlMillimeters.cy * kHundredthsPerMillimetre);
    if (width <= 0 || height <= 0)
        return {};
    TMemoryDC dc(width, height);
    const RECT all{0, 0, width, height};
    PlayEnhMetaFile(dc, metafile, &all);
    return *ui_detail::DcState::Of(dc).image;
}

// What a data object offers, as the toolkit's clipboard asks for it: rendered only
// when a reader wants it.
QVariant RenderForToolkit(IDataObject& object, const std::vector<FORMATETC>& formats, const QString& mime)
{
    // MimeOfFormat never yields the charset-qualified type, so a request for it is matched against
    // the text formats directly.
    const bool utf8 = mime == QString::fromLatin1(kUtf8TextMime);
    for (const FORMATETC& offered : formats) {
        if (utf8 ? !IsText(offered.cfFormat) : MimeOfFormat(offered.cfFormat) != mime)
            continue;
        FORMATETC wanted = offered;
        wanted.ptd = nullptr;
        // Asks only for media that can be converted below. An offer of TYMED_HGLOBAL | TYMED_GDI
        // is cut to TYMED_HGLOBAL; one of TYMED_GDI alone becomes 0 and is skipped.
        wanted.tymed = offered.cfFormat == CF_ENHMETAFILE ? TYMED_ENHMF : offered.tymed & kByteMedia;
        STGMEDIUM medium;
        // A refusal is not final: a later offer with the same MIME type may still serve, as when
        // CF_UNICODETEXT fails and CF_TEXT follows.
        if (!wanted.tymed || FAILED(object.GetData(&wanted, &medium)))
            continue;
        QVariant result;
        if (medium.tymed == TYMED_ENHMF) {
            result = PictureOfMetafile(medium.hEnhMetaFile);
        } else if (Bytes bytes; ui_detail::MediumBytes(medium, bytes)) {
            // The charset-qualified type gives encoded bytes, plain text a QString. FlushedMime
            // tells text from other data by that difference.
            if (IsText(offered.cfFormat) && utf8)
                result = ui_detail::ToQString(ui_detail::TextOfBytes(bytes, offered.cfFormat)).toUtf8();
            else if (IsText(offered.cfFormat))
                result = ui_detail::ToQString(ui_detail::TextOfBytes(bytes, offered.cfFormat));
            else
                result = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        // The result holds its own copy by now, so the medium can go whether or not the conversion
        // worked.
        ReleaseStgMedium(&medium);
        if (result.isValid())
            return result;
    }
    return {};
}

// The clipboard's contents while a live data object is on it.
class LiveMime : public QMimeData {
public:
    // Keeps a reference until the clipboard drops this wrapper. The list of formats is taken once,
    // here, while the data itself is fetched at each request.
    explicit LiveMime(IDataObject* object) : m_object(object)
    {
        m_object->AddRef();
        m_formats = FormatsOf(*object);
        for (const FORMATETC& f : m_formats) {
            const QString mime = MimeOfFormat(f.cfFormat);
            if (!mime.isEmpty() && !m_mimes.contains(mime))
                m_mimes << mime;
            // Both text formats map to the same two types, so each type is listed once however
            // many text formats are offered.
            if (IsText(f.cfFormat) && !m_mimes.contains(QString::fromLatin1(kUtf8TextMime)))
                m_mimes << QString::fromLatin1(kUtf8TextMime);
        }
    }
    ~LiveMime() override { m_object->Release(); }

    IDataObject* Object() const { return m_object; }
    QStringList formats() const override { return m_mimes; }
    bool hasFormat(const QString& mime) const override { return m_mimes.contains(mime); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override
    {
        return RenderForToolkit(*m_object, m_formats, mime);
    }

private:
    IDataObject* m_object;
    std::vector<FORMATETC> m_formats;
    QStringList m_mimes;
};

// The clipboard's contents after a flush: everything rendered, for every reader.
class FlushedMime : public QMimeData {
public:
    // Takes over the caller's reference without adding one, unlike LiveMime; the destructor
    // releases it.
    explicit FlushedMime(IDataObject* rendered) : m_rendered(rendered)
    {
        const std::vector<FORMATETC> formats = FormatsOf(*rendered);
        for (const FORMATETC& f : formats) {
            const QString mime = MimeOfFormat(f.cfFormat);
            // After CF_UNICODETEXT has set the text, CF_TEXT maps to the same type and is passed
            // over, so the first format offered wins.
            if (mime.isEmpty() || hasFormat(mime))
                continue;
            const QVariant data = RenderForToolkit(*rendered, formats, mime);
            if (data.metaType().id() == QMetaType::QString) {
                setText(data.toString());
                setData(QString::fromLatin1(kUtf8TextMime), data.toString().toUtf8());
            }
            else if (data.metaType().id() == QMetaType::QImage)
                setImageData(data);
            else if (data.isValid())
                setData(mime, data.toByteArray());
        }
    }
    ~FlushedMime() override { m_rendered->Release(); }
    IDataObject* Object() const { return m_rendered; }

private:
    IDataObject* m_rendered;
};

// The QPointer turns null by itself when Qt deletes the wrapper, for instance after other contents
// replace it, so it never dangles.
QPointer<LiveMime>& Current()
{
    static QPointer<LiveMime> current;
    return current;
}

QClipboard* TheClipboard()
{
    EnsureToolkit();
    return QGuiApplication::clipboard();
}

// The data object over the clipboard as it is when each call comes.
class ClipboardReader final : public ComObject<IDataObject> {
public:
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return E_INVALIDARG;
        // The program's own object answers directly, so formats and media that have no MIME form
        // still work within the program.
        if (IDataObject* own = OwnObject())
            return own->GetData(format, medium);
        const QMimeData* mime = TheClipboard()->mimeData();
        if (!mime)
            return DV_E_FORMATETC;
        if (IsText(format->cfFormat)) {
            if (!mime->hasText())
                return DV_E_FORMATETC;
            const Bytes bytes = ui_detail::BytesOfText(ui_detail::FromQString(mime->text()), format->cfFormat);
            return ui_detail::MediumFromBytes(bytes, format->tymed & TYMED_HGLOBAL, *medium);
        }
        // From here on the contents are not the program's own, so only formats with a name, found
        // under their prefixed type, can be served.
        const QString type = MimeOfFormat(format->cfFormat);
        if (type.isEmpty() || format->cfFormat == CF_ENHMETAFILE || !mime->hasFormat(type))
            return DV_E_FORMATETC;
        const QByteArray data = mime->data(type);
        return ui_detail::MediumFromBytes(Bytes(data.begin(), data.end()), format->tymed & kByteMedia, *medium);
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        if (!format)
            return E_INVALIDARG;
        // One shared medium is enough: an offer of all three byte media matches a request for
        // TYMED_ISTREAM alone.
        for (const FORMATETC& f : Formats())
            if (f.cfFormat == format->cfFormat && (f.tymed & format->tymed))
                return S_OK;
        return DV_E_FORMATETC;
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
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        *enumerator = FormatEnumerator::Create(Formats());
        return *enumerator ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // The pointer is borrowed, with no reference added, and is good only while the wrapper stays
    // on the clipboard. Null means that the contents are not from a data object set here.
    static IDataObject* OwnObject()
    {
        const QMimeData* mime = TheClipboard()->mimeData();
        if (auto* live = dynamic_cast<const LiveMime*>(mime))
            return live->Object();
        if (auto* flushed = dynamic_cast<const FlushedMime*>(mime))
            return flushed->Object();
        return nullptr;
    }
    static std::vector<FORMATETC> Formats()
    {
        if (IDataObject* own = OwnObject())
            return FormatsOf(*own);
        std::vector<FORMATETC> out;
        const QMimeData* mime = TheClipboard()->mimeData();
        if (!mime)
            return out;
        // One piece of text is offered as both text formats, since GetData converts it to
        // whichever is asked for.
        if (mime->hasText())
            for (UINT text : {CF_UNICODETEXT, CF_TEXT})
                out.push_back({CLIPFORMAT(text), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        // Types without the registered prefix give 0 and are left out.
        for (const QString& type : mime->formats())
            if (UINT format = FormatOfRegisteredMime(type))
                out.push_back({CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, kByteMedia});
        return out;
    }
};

}  // namespace

HRESULT OleSetClipboard(IDataObject* dataObject)
{
    QClipboard* clipboard = TheClipboard();
    if (!clipboard)
        return CLIPBRD_E_CANT_OPEN;
    // Null empties the clipboard only when it holds this program's data; contents put there by
    // others stay.
    if (!dataObject) {
        const QMimeData* mime = clipboard->mimeData();
        if (dynamic_cast<const LiveMime*>(mime) || dynamic_cast<const FlushedMime*>(mime))
            clipboard->clear();
        Current() = nullptr;
        return S_OK;
    }
    auto* live = new LiveMime(dataObject);
    // The clipboard takes ownership of the new wrapper and deletes the one before it, which
    // releases the earlier object.
    clipboard->setMimeData(live);
    Current() = live;
    return S_OK;
}

HRESULT OleGetClipboard(IDataObject** dataObject)
{
    if (!dataObject)
        return E_INVALIDARG;
    *dataObject = TheClipboard() ? new ClipboardReader : nullptr;
    return *dataObject ? S_OK : CLIPBRD_E_CANT_OPEN;
}

HRESULT OleFlushClipboard()
{
    QClipboard* clipboard = TheClipboard();
    if (!clipboard)
        return CLIPBRD_E_CANT_OPEN;
    // Nothing needs rendering when the object was already flushed or other contents have taken its
    // place, and that counts as success.
    LiveMime* live = Current();
    if (!live || clipboard->mimeData() != live)
        return S_OK;
    // Rendering must come before the swap, because setMimeData deletes the live wrapper and with
    // it the reference that keeps the object alive.
    IDataObject* rendered = ui_detail::CreateRenderedData(ui_detail::RenderAll(*live->Object()));
    clipboard->setMimeData(new FlushedMime(rendered));  // lets the live object go
    Current() = nullptr;
    return S_OK;
}

// Compares object pointers, and only while the live wrapper is still what the clipboard holds.
// After a flush the answer is S_FALSE even for the object that was flushed.
HRESULT OleIsCurrentClipboard(IDataObject* dataObject)
{
    LiveMime* live = Current();
    if (!dataObject || !live || TheClipboard()->mimeData() != live)
        return S_FALSE;
    return live->Object() == dataObject ? S_OK : S_FALSE;
}
