/*
 * Wraps a macro object behind a small class and tidies menu texts. The class holds one interface
 * pointer, which may be empty: getters then return empty text, 0 or false, setters do nothing, and
 * Write() fails with E_POINTER. Reading goes straight to that pointer, while each change to the
 * object asks Modify() for a second interface of it. New() makes the object and gives it its first
 * placement through SetPlacement().
 */
#include "app/macros/library/Macro.h"

#include <span>

#include "framework/client/QuonAccess.h"
#include "framework/interfaces/StaticClassIds.h"
#include "platform/resource/Resource.h"

namespace Kymar {
namespace {

constexpr resource::StringResource kLibraryTexts[] = {
    {kIdsDefaultMacroMenu, u"Macro"},
};

} // namespace

Kel::String MacroText(UINT id)
{
    // The static registers the texts on the first call only, which must come before LoadText()
    // looks one up.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kLibraryTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

Macro Macro::New()
{
    Macro made;
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return made;
    factory->CreateObject(nullptr, Quon::kClassMacro, IMacro::iid, made.m_macro.ClearForOutputVoid());
    // Without a factory, or if creation fails, the result is an empty Macro. Otherwise it starts
    // with the path "Macro|" and the name ":", as item and display text are empty.
    if (made.m_macro)
        made.SetPlacement(MacroText(kIdsDefaultMacroMenu), Kel::String(), Kel::String());
    return made;
}

Kel::COMPtr<IModifyMacro> Macro::Modify() const
{
    Kel::COMPtr<IModifyMacro> modify;
    if (m_macro)
        m_macro->QueryInterface(IModifyMacro::iid, modify.ClearForOutputVoid());
    return modify;
}

Kel::String Macro::GetName() const
{
    Kel::String name;
    if (m_macro)
        m_macro->GetName(name.BStrOutArg());
    return name;
}

Kel::String Macro::GetMenuPath() const
{
    Kel::String path, item;
    if (m_macro)
        m_macro->GetMenu(path.BStrOutArg(), item.BStrOutArg());
    return path;
}

Kel::String Macro::GetItemText() const
{
    Kel::String path, item;
    if (m_macro)
        m_macro->GetMenu(path.BStrOutArg(), item.BStrOutArg());
    return item;
}

Kel::String Macro::GetTopMenu() const
{
    const Kel::String path = GetMenuPath();
    const int bar = path.Find(u'|');
    // "Macro|Tools|Run" gives "Macro"; a path without a bar is returned whole.
    return bar < 0 ? path : path.Mid(0, bar);
}

KeyCombination Macro::GetAccelerator() const
{
    ULONG packed = 0;
    if (m_macro)
        m_macro->GetShortcut(&packed);
    return KeyCombination::FromPacked(packed);
}

void Macro::SetAccelerator(const KeyCombination& key)
{
    // The flags take the low 16 bits and the key the high 16: key 65 with flags 8 packs to 65 *
    // 65536 + 8 = 4259848.
    if (Kel::COMPtr<IModifyMacro> modify = Modify())
        modify->SetShortcut(key.Flags() + key.Key() * 65536u);
}

uint32_t Macro::GetStepCount() const
{
    ULONG count = 0;
    if (m_macro)
        m_macro->GetMessageCount(&count);
    return count;
}

uint32_t Macro::GetSize() const
{
    ULONG size = 0;
    if (m_macro)
        m_macro->GetStoredSize(&size);
    return size;
}

TQuonId Macro::GetCommandId() const
{
    TQuonId id = 0;
    if (m_macro)
        m_macro->GetCommandId(&id);
    return id;
}

// The path ends in the item, and the name joins display text and item: menu "Macro", item "Run"
// and display text "Quick" give "Macro|Run" and "Quick:Run".
void Macro::SetPlacement(const Kel::String& menu, const Kel::String& item, const Kel::String& displayText)
{
    Kel::COMPtr<IModifyMacro> modify = Modify();
    if (!modify)
        return;
    Kel::String path(menu);
    path += u'|';
    path += item;
    modify->SetMenu(path.c_str(), item.c_str());
    Kel::String name(displayText);
    name += u':';
    name += item;
    modify->SetName(name.c_str());
}

void Macro::SetCommandId(TQuonId id)
{
    if (Kel::COMPtr<IModifyMacro> modify = Modify())
        modify->SetCommandId(id);
}

void Macro::SetCreationTime(const TimeDate& time)
{
    if (Kel::COMPtr<IModifyMacro> modify = Modify())
        modify->SetRecordingTime(time.GetSeconds(), time.GetZone());
}

bool Macro::GetCreationTime(TimeDate& time) const
{
    // Any other success code, such as S_FALSE, counts as no time.
    return m_macro && m_macro->GetRecordingTime(0, &time) == S_OK;
}

Kel::COMPtr<IMessageContainer> Macro::Container() const
{
    Kel::COMPtr<IMessageContainer> container;
    if (m_macro)
        m_macro->QueryInterface(IMessageContainer::iid, container.ClearForOutputVoid());
    return container;
}

HRESULT Macro::Write(IBinOutStream* stream) const
{
    if (!stream || !m_macro)
        return E_POINTER;
    Kel::COMPtr<IPersistObject> persist;
    if (FAILED(m_macro->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid())) || !persist)
        return E_NOINTERFACE;
    return stream->WriteObject(persist.get());
}

HRESULT Macro::Read(IBinInStream* stream)
{
    // Cleared first, so a failed read or a null stream leaves an empty Macro, not the earlier one.
    m_macro = nullptr;
    if (!stream)
        return E_POINTER;
    const HRESULT hr = stream->ReadObjectAndQuery(&IMacro::iid, m_macro.ClearForOutputVoid());
    if (FAILED(hr))
        m_macro = nullptr;
    return hr;
}

// Brings a menu path to one form by steps whose order counts. The text "  File |  Run | " becomes
// "File |  Run | ", then "File | Run | ", then "File|Run|", and ends as "File|Run".
Kel::String NormaliseMenuText(const Kel::String& text)
{
    std::u16string s(text.View());
    // 1. leading spaces and tabs
    size_t start = s.find_first_not_of(u" \t");
    s.erase(0, start == std::u16string::npos ? s.size() : start);
    // 2. tabs as spaces
    for (char16_t& c : s)
        if (c == u'\t')
            c = u' ';
    // 3. runs of spaces as one
    std::u16string shrunk;
    shrunk.reserve(s.size());
    for (char16_t c : s)
        if (c != u' ' || shrunk.empty() || shrunk.back() != u' ')
            shrunk += c;
    // 4 and 5. no spaces on either side of a '|'
    std::u16string joined;
    joined.reserve(shrunk.size());
    for (size_t i = 0; i < shrunk.size(); ++i) {
        const char16_t c = shrunk[i];
        // Looking one character ahead is enough, since runs are single spaces by now.
        if (c == u' ' && ((i + 1 < shrunk.size() && shrunk[i + 1] == u'|') || (!joined.empty() && joined.back() == u'|')))
            continue;
        joined += c;
    }
    // 6. trailing spaces and '|'
    while (!joined.empty() && (joined.back() == u' ' || joined.back() == u'|'))
        joined.pop_back();
    // A text of only spaces, tabs and bars comes out empty.
    return Kel::String(std::u16string_view(joined));
}

} // namespace Kymar
