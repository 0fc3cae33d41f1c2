/*
 * Keeps a list of options, each with its labelled choices, and answers lookups and descriptor
 * writing from it. Tables ended by a zero code or key are copied in, so the source may go away
 * afterwards. Lookups go by option code first and then by exact value. Descriptor writing asks a
 * derived class's hook first and falls back to the generic XML form when the hook returns false.
 */
#include "hardware/unit/OptionsContainer.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/zxml/ZXML.h"
#include "hardware/unit/QuickSetCodes.h"

namespace {

constexpr char16_t kLabelMicroSign = u'\u00B5';

// A set without a mode record gives BadMode, whereas a mode value that does not fit an int32_t
// gives -1 instead of being cut to some other mode.
int32_t ModeOfSet(const QuickSetCodes& set)
{
    QuickSetCode mode;
    if (!set.Find(QuickSetCode::InputMode, mode))
        return QuickSetCode::BadMode;
    const int64_t value = mode.IntValue();
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(value);
}

} // namespace

OptionLabel::OptionLabel(const Kel::String& text, const QuickSetCode& choice) : record(choice) { SetLabel(text); }

// Only the first u counts: "500 uV" has it at position 4 after a blank and is changed, while in
// "Pulse uV" the first u is inside the word, so the text stays as it is.
void OptionLabel::SetLabel(const Kel::String& text)
{
    std::u16string shown = text.ToU16String();
    const size_t u = shown.find(u'u');
    if (u != std::u16string::npos && u > 0 && shown[u - 1] == u' ') {
        shown[u] = kLabelMicroSign;
        label = Kel::String(std::u16string_view(shown));
        return;
    }
    label = text;
}

// A null table leaves an empty list of key 0, the same form that ends a descriptor table.
// Otherwise the table needs at least its end entry, because the key is read before the loop tests
// anything.
OptionLabelList::OptionLabelList(const OptionLabel* table)
{
    if (!table)
        return;
    m_key = table[0].record.Code();
    for (const OptionLabel* entry = table; entry->record.Code() != 0; ++entry)
        m_labels.push_back(*entry);
}

OptionsContainer::OptionsContainer(const OptionLabelList* table) { SetOptions(table); }

bool OptionsContainer::DescribeCodeHook(ZXMLElement*, const QuickSetCode&, const QuickSetCodes&,
                                        const QuickSetCodes*) const
{
    return false;
}

bool OptionsContainer::DescribeSetHook(ZXMLElement*, const QuickSetCodes&, const QuickSetCodes*) const
{
    return false;
}

const OptionLabelList* OptionsContainer::FindOption(int32_t code) const
{
    // The qualified name bypasses virtual dispatch, so overriding FindOptionEntry alone changes
    // ListChoices but not FindOption or the label lookups that rely on it.
    const OptionEntry entry = OptionsContainer::FindOptionEntry(code);
    return entry.Found() ? entry.option : nullptr;
}

// The pointers lead into m_options and become invalid once options are added, removed or replaced
// as a whole. A miss is marked by option equal to end, not by null.
OptionsContainer::OptionEntry OptionsContainer::FindOptionEntry(int32_t code) const
{
    const OptionLabelList* first = m_options.data();
    const OptionLabelList* last = first + m_options.size();
    const OptionLabelList* found =
        std::find_if(first, last, [code](const OptionLabelList& option) { return option.Key() == code; });
    return {found, last};
}

bool OptionsContainer::WriteOptionDescriptors(ZXMLElement* element, const QuickSetCodes& set,
                                              const QuickSetCodes* other) const
{
    if (DescribeSetHook(element, set, other))
        return true;
    // The mode is taken once from the set itself, then used to filter its records. The result is
    // true even if no record was written.
    const int32_t mode = ModeOfSet(set);
    for (const QuickSetCode& record : set)
        if (QuickSetCode::AppliesToMode(record, mode))
            WriteOptionDescriptor(element, record, set, other);
    return true;
}

void OptionsContainer::SetOptions(const OptionLabelList* table)
{
    m_options.clear();
    if (!table)
        return;
    for (const OptionLabelList* option = table; option->Key() != 0; ++option)
        m_options.push_back(*option);
}

void OptionsContainer::SetOption(const OptionLabel* table) { SetOption(OptionLabelList(table)); }

void OptionsContainer::SetOption(const OptionLabelList& option)
{
    // Replacing in place keeps the order in which options are listed; only a new key goes to the
    // end.
    for (OptionLabelList& held : m_options) {
        if (held.Key() == option.Key()) {
            held = option;
            return;
        }
    }
    m_options.push_back(option);
}

void OptionsContainer::MergeOptions(const OptionsContainer& other)
{
    const std::vector<OptionLabelList> taken = other.m_options; // other may be this container
    for (const OptionLabelList& option : taken) {
        // With keys 4, 46 here and 46, 70 in the other, the result is 4, 46, 70 with the other's
        // 46. If the other holds a key twice, its later option wins.
        RemoveOption(option.Key());
        m_options.push_back(option);
    }
}

void OptionsContainer::RemoveOption(int32_t code)
{
    std::erase_if(m_options, [code](const OptionLabelList& option) { return option.Key() == code; });
}

const OptionLabel* OptionsContainer::FindChoice(const QuickSetCode& record) const
{
    const OptionLabelList* option = FindOption(record.Code());
    if (!option)
        return nullptr;
    // Flags take no part in the match, so a record with the right code and value is found whatever
    // flags it carries.
    for (const OptionLabel& choice : *option)
        if (choice.record.code == record.code && choice.record.value == record.value)
            return &choice;
    return nullptr;
}

Kel::String OptionsContainer::LabelFor(const QuickSetCode& record) const
{
    // An empty result can also be the label of an existing choice; HasChoice tells the two apart.
    const OptionLabel* choice = FindChoice(record);
    return choice ? choice->label : Kel::String();
}

bool OptionsContainer::HasChoice(const QuickSetCode& record) const { return FindChoice(record) != nullptr; }

// Label and record are copied, so the list stays usable after the options change.
OptionChoiceList OptionsContainer::ListChoices(int32_t code) const
{
    OptionChoiceList choices;
    const OptionEntry entry = FindOptionEntry(code);
    if (!entry.Found())
        return choices;
    for (const OptionLabel& choice : *entry.option)
        choices.push_back({choice.label, choice.record});
    return choices;
}

bool OptionsContainer::WriteOptionDescriptor(ZXMLElement* element, const QuickSetCode& record,
                                             const QuickSetCodes& set, const QuickSetCodes* other) const
{
    // The hook runs before the element is checked, so an override has to cope with a null element
    // itself.
    if (DescribeCodeHook(element, record, set, other))
        return true;
    const char* name = QuickSetCode::CodeName(record.Code());
    if (!element || !*name)
        return false;
    // The display text is formed with the set and the other set as context, while the raw value
    // below depends on the record alone.
    const Kel::String text = QuickSetCode::ValueText(record, QuickSetCode::kDisplayText, &set, other);
    ZXMLElement* child = element->AddChild(name, text.NarrowText());
    child->AddAttribute("flags", QuickSetCode::Directives(record));
    child->AddAttribute("value-code", QuickSetCode::ValueText(record, QuickSetCode::kRawValue).NarrowText());
    child->AddAttribute("units-format", QuickSetCode::UnitsKeyword(record));
    return true;
}
