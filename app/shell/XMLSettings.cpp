/*
 * Keeps typed settings in a tree of XML elements, where each path segment is one element and the
 * type attribute is part of the key. Setters turn a value into text and go through SetText and
 * Find, which adds missing nodes; getters go through Text and Find without adding, then parse.
 * Setters change the tree in memory and raise m_dirty; Flush writes the whole tree, and the last
 * release flushes once more. ContextEnum steps through the children of one element by index.
 */
#include "app/shell/XMLSettings.h"
#include "base/string/KelString.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/shell/internal/SettingsText.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "platform/com/CodePage.h"
#include "platform/crt/WideChar.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/SpecialFolders.h"

using namespace Shell::settings;

namespace {

constexpr char kRootName[] = "settings";
constexpr char kTypeAttribute[] = "type";
// The type names are part of the file format: FindChild compares them exactly, so a changed name
// would hide the entries that existing files hold.
constexpr char kContextType[] = "context";
constexpr char kStringType[] = "string";
constexpr char kInt32Type[] = "int32";
constexpr char kInt64Type[] = "int64";
constexpr char kDoubleType[] = "double";
constexpr char kBooleanType[] = "boolean";
constexpr char kRectType[] = "rect";
constexpr char16_t kSeparator = u'\\';
constexpr char16_t kAsideSuffix[] = u".unreadable";
constexpr char16_t kUserSettingsFile[] = u"Kelvane/Kymar/KymarSettings.kelpset";
constexpr char16_t kUserSettingsFolder[] = u"Kelvane/Kymar/";
// A settings file larger than this is not read.
constexpr size_t kMaxFileSize = 64u * 1024 * 1024;

std::string TypeOf(const ZXMLElement& element)
{
    std::string type;
    element.GetAttribute(kTypeAttribute, type);
    return type;
}

// Name and type must both match, so an int32 "left" and a string "left" can sit side by side under
// one parent. Of two equal entries the first wins.
ZXMLElement* FindChild(const ZXMLElement& parent, const std::string& name, const char* type)
{
    for (ZXMLElement* child : parent.GetChildren())
        if (child->GetName() == name && TypeOf(*child) == type)
            return child;
    return nullptr;
}

// FindChild compares names exactly, so this folding is what makes paths case-blind: "Window\Left"
// and "window\left" reach the same element. Names in a file have to be lower case to be found.
std::u16string LowerCase(IAutoKelString* text)
{
    Kel::String path(text);
    std::u16string lower(path.View());
    for (char16_t& c : lower)
        c = crt::towlower(c);
    return lower;
}

// The names below the root, each followed by the separator.
std::u16string ContextPath(const ZXMLElement* context)
{
    std::u16string path;
    // The walk goes upwards, so each name is put in front of the earlier ones. The root has no
    // parent and ends the loop without adding its name: a context "window" inside "main" gives
    // "main\window\", the root an empty text.
    for (const ZXMLElement* at = context; at && at->GetParent(); at = at->GetParent())
        path.insert(0, DecodeName(at->GetName()) + kSeparator);
    return path;
}

Kel::String Wide(std::string_view narrow) { return Kel::String(std::u16string_view(Utf8ToUtf16(narrow))); }

HRESULT HandOutName(const ZXMLElement& entry, IAutoKelString** name)
{
    return Kel::HandOutText(Kel::String(std::u16string_view(DecodeName(entry.GetName()))), name);
}

// Only the first character decides: " x" asks for CDATA, "x " does not. A text containing "]]>"
// goes out as normal text, because that sequence would end the section early.
bool NeedsCData(const std::string& text)
{
    return !text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos &&
           text.find("]]>") == std::string::npos;
}

void Log(std::u16string_view text, const Kel::String& path)
{
    std::u16string line(text);
    line += path.View();
    BootLogLine(line);
}

} // namespace

XMLSettings::XMLSettings(const Kel::String& path) : m_path(path)
{
    if (m_path.IsEmpty())
        StartEmpty();
    else
        Load();
}

XMLSettings::~XMLSettings() = default;

void XMLSettings::FinalRelease()
{
    // No caller is left to take an error code, so a failed save can only be logged. The flush must
    // come before the delete, while the tree still exists.
    if (FAILED(Flush()))
        Log(u"Settings could not be saved to ", m_path);
    delete this;
}

void XMLSettings::StartEmpty()
{
    m_root = std::make_unique<ZXMLElement>();
    m_root->SetName(kRootName);
    m_root->AddAttribute(kTypeAttribute, kContextType);
    // Being dirty from the start makes the first flush create the file even when no value was ever
    // set.
    m_dirty = true;
}

// A file that parses becomes the tree; an empty or missing one gives an empty tree under the same
// path. Whatever else happens, such as text that does not parse, falls through to the part that
// moves the file aside.
void XMLSettings::Load()
{
    std::vector<uint8_t> bytes;
    if (kernel::ReadWholeFile(m_path.View(), bytes, kMaxFileSize)) {
        if (bytes.empty()) {
            StartEmpty();
            return;
        }
        const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (ZXMLElement* root = m_parser.ParseText(ZXMLParser::TextOfFile(file), false)) {
            // The store takes over the parsed root. The tree now equals the file, so a flush
            // without changes writes nothing.
            m_root.reset(root);
            m_dirty = false;
            return;
        }
    } else if (const DWORD error = GetLastError(); error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        // These two errors mean that there is no file yet, as on a first run. Another error, such
        // as a sharing violation, goes on to the branch below.
        StartEmpty();
        return;
    }
    // A file that is there but cannot be read is kept, never written over.
    m_unreadable = true;
    StartEmpty();
    std::u16string aside;
    // After a successful move m_path stays set, so the next flush writes a new file under the old
    // name.
    if (kernel::MoveFileAside(m_path.View(), kAsideSuffix, aside)) {
        m_keptAside = Kel::String(std::u16string_view(aside));
        Log(u"Settings file could not be read, kept as ", m_keptAside);
        return;
    }
    Log(u"Settings file could not be read and is left alone; settings are not saved: ", m_path);
    // With an empty path Flush has nowhere to write, which protects the file left in place. The
    // path is cleared last because the log line still needs it.
    m_path = Kel::String();
}

// Walks from the root one segment at a time. Each segment before the last must be a context, and
// the last must have the given type: for "window\left" as int32 it looks for the context "window",
// then for the int32 "left" in it.
ZXMLElement* XMLSettings::Find(IAutoKelString* pathText, const char* type, bool create)
{
    const std::u16string path = LowerCase(pathText);
    // The empty path names the root, which is a context. Asking for a value there gives null, even
    // with create.
    if (path.empty())
        return std::strcmp(type, kContextType) == 0 ? m_root.get() : nullptr;
    ZXMLElement* element = m_root.get();
    size_t at = 0;
    while (at < path.size()) {
        const size_t end = path.find(kSeparator, at);
        const bool inner = end != std::u16string::npos;
        const std::u16string_view segment(path.data() + at, (inner ? end : path.size()) - at);
        const char* required = inner ? kContextType : type;
        // After a trailing separator the position equals the length and the loop ends.
        // "main\window\" therefore reaches the context "window", whatever type was asked for, and
        // the paths that ContextPath builds can be passed back in.
        at = inner ? end + 1 : path.size();
        // An empty segment, as between two separators in a row, is a level of its own, since
        // EncodeName gives it a name too.
        const std::string name = EncodeName(segment);
        ZXMLElement* child = FindChild(*element, name, required);
        if (!child) {
            if (!create)
                return nullptr;
            child = element->AddChild(name, std::string());
            // Without its type the new element would not be found by the next lookup, which would
            // then add another.
            child->AddAttribute(kTypeAttribute, required);
            m_dirty = true;
        }
        element = child;
    }
    return element;
}

HRESULT XMLSettings::SetText(IAutoKelString* path, const char* type, const std::string& text)
{
    return Kel::GuardedCall([&] {
        ZXMLElement* element = Find(path, type, true);
        // With create set, this happens just for the empty path.
        if (!element)
            return E_FAIL;
        // The reader drops blanks at the start of a text; in a CDATA section they stay.
        if (NeedsCData(text))
            element->SetCDATA(text);
        else
            element->SetText(text);
        m_dirty = true;
        return S_OK;
    });
}

// An entry with an empty text gives an empty string rather than nothing, so callers can tell a
// blank value from an absent one.
std::optional<std::string> XMLSettings::Text(IAutoKelString* path, const char* type)
{
    const ZXMLElement* element = Find(path, type, false);
    if (!element)
        return std::nullopt;
    return element->GetText();
}

HRESULT XMLSettings::SetString(IAutoKelString* path, IAutoKelString* value)
{
    return Kel::GuardedCall([&] { return SetText(path, kStringType, Utf16ToUtf8(Kel::String(value).View())); });
}

HRESULT XMLSettings::GetString(IAutoKelString* path, IAutoKelString** value)
{
    if (!value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const std::optional<std::string> text = Text(path, kStringType);
        return text ? Kel::HandOutText(Wide(*text), value) : E_FAIL;
    });
}

HRESULT XMLSettings::SetInt32(IAutoKelString* path, LONG value) { return SetText(path, kInt32Type, Int32Text(value)); }

// E_FAIL means that the entry is absent. An entry whose text is no number returns S_OK and leaves
// *value alone, so a default the caller put there survives. The getters for doubles, rectangles,
// 64-bit integers and booleans follow the same rule.
HRESULT XMLSettings::GetInt32(IAutoKelString* path, LONG* value)
{
    if (!value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const std::optional<std::string> text = Text(path, kInt32Type);
        if (!text)
            return E_FAIL;
        if (auto parsed = ParseInt32(*text))
            *value = *parsed;
        return S_OK;
    });
}

// DoubleText keeps six significant digits, so 1234567 is stored as "1.23457e+06" and reads back as
// 1234570.
HRESULT XMLSettings::SetDouble(IAutoKelString* path, double value)
{
    return SetText(path, kDoubleType, DoubleText(value));
}

HRESULT XMLSettings::GetDouble(IAutoKelString* path, double* value)
{
    if (!value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const std::optional<std::string> text = Text(path, kDoubleType);
        if (!text)
            return E_FAIL;
        if (auto parsed = ParseDouble(*text))
            *value = *parsed;
        return S_OK;
    });
}

HRESULT XMLSettings::SetRect(IAutoKelString* path, LONG left, LONG top, LONG right, LONG bottom)
{
    return SetText(path, kRectType, RectText(left, top, right, bottom));
}

HRESULT XMLSettings::GetRect(IAutoKelString* path, LONG* left, LONG* top, LONG* right, LONG* bottom)
{
    if (!left || !top || !right || !bottom)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const std::optional<std::string> text = Text(path, kRectType);
        if (!text)
            return E_FAIL;
        // The four sides change together or not at all: "10 20 300" lacks a side, so it leaves all
        // of them as they were.
        if (auto rect = ParseRect(*text)) {
            *left = rect->left;
            *top = rect->top;
            *right = rect->right;
            *bottom = rect->bottom;
        }
        return S_OK;
    });
}

HRESULT XMLSettings::SetInt64(IAutoKelString* path, LONGLONG value) { return SetText(path, kInt64Type, Int64Text(value)); }

HRESULT XMLSettings::GetInt64(IAutoKelString* path, LONGLONG* value)
{
    if (!value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const std::optional<std::string> text = Text(path, kInt64Type);
        if (!text)
            return E_FAIL;
        if (auto parsed = ParseInt64(*text))
            *value = *parsed;
        return S_OK;
    });
}

HRESULT XMLSettings::SetBoolean(IAutoKelString* path, VARIANT_BOOL value)
{
    // Any value other than VARIANT_FALSE counts as true and is stored as "1".
    return SetText(path, kBooleanType, BooleanText(value != VARIANT_FALSE));
}

HRESULT XMLSettings::GetBoolean(IAutoKelString* path, VARIANT_BOOL* value)
{
    if (!value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const std::optional<std::string> text = Text(path, kBooleanType);
        if (!text)
            return E_FAIL;
        if (auto parsed = ParseBoolean(*text))
            *value = ToVariantBool(*parsed);
        return S_OK;
    });
}

HRESULT XMLSettings::EnumContext(IAutoKelString* path, IContextEnum** entries)
{
    if (!entries)
        return E_POINTER;
    *entries = nullptr;
    return Kel::GuardedCall([&] {
        // Looking up without create keeps an enumeration from adding the context it asks for. The
        // enumerator gets a plain pointer into the tree, and a reference to the store keeps that
        // tree alive.
        const ZXMLElement* context = Find(path, kContextType, false);
        if (!context)
            return E_FAIL;
        *entries = new ContextEnum(this, context);
        return S_OK;
    });
}

// A failed write leaves m_dirty set, so the next flush tries again. A store without a path clears
// the flag and succeeds without writing.
HRESULT XMLSettings::Flush()
{
    if (m_dirty && !m_path.IsEmpty()) {
        const std::string text = m_parser.FileText(m_root.get());
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        if (!kernel::WriteFileAtomically(m_path.View(), std::span(bytes, text.size())))
            return E_FAIL;
    }
    m_dirty = false;
    return S_OK;
}

// ---- ContextEnum ----

HRESULT ContextEnum::Next(Kind kind, const ZXMLElement*& entry)
{
    const auto& children = m_context->GetChildren();
    while (m_next < children.size()) {
        // The index moves on before the type is checked, so entries of other kinds are used up as
        // well: a NextString call that passes an int32 leaves it behind. A caller that wants
        // several kinds in full needs an enumerator for each.
        const ZXMLElement* child = children[m_next++];
        const std::string type = TypeOf(*child);
        Kind found;
        // A child context travels as a string, and NextString tells the two apart. Entries of type
        // int64 or boolean have no kind and reach the E_FAIL below; a later call then continues
        // with the entry after them.
        if (type == kStringType || type == kContextType)
            found = Kind::String;
        else if (type == kInt32Type)
            found = Kind::Int32;
        else if (type == kDoubleType)
            found = Kind::Double;
        else if (type == kRectType)
            found = Kind::Rect;
        else
            return E_FAIL;
        if (found == kind) {
            entry = child;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT ContextEnum::NextString(IAutoKelString** name, IAutoKelString** value)
{
    if (!name || !value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const ZXMLElement* entry = nullptr;
        const HRESULT hr = Next(Kind::String, entry);
        // S_FALSE at the end is a success code, so a FAILED test would let it through with a null
        // entry.
        if (hr != S_OK)
            return hr;
        // A child context comes out with an empty name and, as its value, its full path from the
        // root, ready for another EnumContext call.
        if (TypeOf(*entry) == kContextType) {
            Kel::HandOutText(Kel::String(), name);
            return Kel::HandOutText(Kel::String(std::u16string_view(ContextPath(entry))), value);
        }
        HandOutName(*entry, name);
        return Kel::HandOutText(Wide(entry->GetText()), value);
    });
}

HRESULT ContextEnum::NextInt32(IAutoKelString** name, LONG* value)
{
    if (!name || !value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const ZXMLElement* entry = nullptr;
        const HRESULT hr = Next(Kind::Int32, entry);
        if (hr != S_OK)
            return hr;
        // The name is handed out even when the text is no number; *value then keeps what the
        // caller had in it.
        if (auto parsed = ParseInt32(entry->GetText()))
            *value = *parsed;
        return HandOutName(*entry, name);
    });
}

HRESULT ContextEnum::NextDouble(IAutoKelString** name, double* value)
{
    if (!name || !value)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const ZXMLElement* entry = nullptr;
        const HRESULT hr = Next(Kind::Double, entry);
        if (hr != S_OK)
            return hr;
        if (auto parsed = ParseDouble(entry->GetText()))
            *value = *parsed;
        return HandOutName(*entry, name);
    });
}

HRESULT ContextEnum::NextRect(IAutoKelString** name, LONG* left, LONG* top, LONG* right, LONG* bottom)
{
    if (!name || !left || !top || !right || !bottom)
        return E_POINTER;
    return Kel::GuardedCall([&] {
        const ZXMLElement* entry = nullptr;
        const HRESULT hr = Next(Kind::Rect, entry);
        if (hr != S_OK)
            return hr;
        if (auto rect = ParseRect(entry->GetText())) {
            *left = rect->left;
            *top = rect->top;
            *right = rect->right;
            *bottom = rect->bottom;
        }
        return HandOutName(*entry, name);
    });
}

// ---- the two stores ----

Kel::String UserSettingsPath()
{
    // The two parts are joined without a separator, so the folder text has to end with one.
    return Kel::String(std::u16string_view(kernel::RoamingAppDataFolder() + kUserSettingsFile));
}

XMLSettings* CreateUserSettings()
{
    // A folder that cannot be made shows at the first flush, as a failed write.
    kernel::CreateFolderPath(kernel::RoamingAppDataFolder() + kUserSettingsFolder);
    return new XMLSettings(UserSettingsPath());
}

// The empty path leads to StartEmpty and keeps Flush from writing, so these settings last as long
// as the object.
XMLSettings* CreateAppSettings() { return new XMLSettings(Kel::String()); }
