#pragma once
// What every configurable hardware object is: the holder of its options, each option a
// list of labelled choices, and the place where option records are applied and described.
#include <cstdint>
#include <vector>

#include "base/string/KelString.h"
#include "hardware/unit/QuickSetCode.h"

class QuickSetCodes;
class ZXMLElement;
struct IQuickSetCodeSet;

// One choice of an option: the text shown to the user and the record that choosing it
// applies. The first "u" of a label, when it follows a blank, is shown as the micro sign.
struct OptionLabel {
    OptionLabel() = default;
    OptionLabel(const Kel::String& text, const QuickSetCode& choice);

    void SetLabel(const Kel::String& text);

    Kel::String label;
    QuickSetCode record;
};

// The choices of one option, built from a label table: the entries up to the one whose code
// is 0. Its key is the code of the first entry.
class OptionLabelList {
public:
    OptionLabelList() = default;
    explicit OptionLabelList(const OptionLabel* table);

    int32_t Key() const { return m_key; }
    const std::vector<OptionLabel>& Labels() const { return m_labels; }
    bool IsEmpty() const { return m_labels.empty(); }
    int32_t Count() const { return static_cast<int32_t>(m_labels.size()); }
    const OptionLabel& operator[](int32_t i) const { return m_labels[static_cast<size_t>(i)]; }
    std::vector<OptionLabel>::const_iterator begin() const { return m_labels.begin(); }
    std::vector<OptionLabel>::const_iterator end() const { return m_labels.end(); }

private:
    std::vector<OptionLabel> m_labels;
    int32_t m_key = 0;
};

// The choices of an option as the option dialogs list them: item i and record i belong
// together.
struct OptionChoice {
    Kel::String label;
    QuickSetCode record;
};
using OptionChoiceList = std::vector<OptionChoice>;

class OptionsContainer {
public:
    // What applying one record answers.
    enum ApplyResult : int {
        kNotHandled = 0,
        kNotPossible = 1,
        kApplied = 2,
        kOtherValueOrRefused = 3,
        kOutOfRange = 4,
        kRefusedWhileSampling = 5,
        kRefusedByUnit = 6,
        // A front end or pod without a port of the unit.
        kNoPort = 8,
    };

    // A position among a container's options and the end of them.
    struct OptionEntry {
        const OptionLabelList* option = nullptr;
        const OptionLabelList* end = nullptr;
        bool Found() const { return option != end; }
    };

    OptionsContainer() = default;
    // From a descriptor table ended by a list whose key is 0; the lists are copied.
    explicit OptionsContainer(const OptionLabelList* table);
    OptionsContainer(const OptionsContainer&) = default;
    OptionsContainer& operator=(const OptionsContainer&) = default;

    // True when the derived class has written the descriptor of this record itself.
    virtual bool DescribeCodeHook(ZXMLElement* element, const QuickSetCode& record, const QuickSetCodes& set,
                                  const QuickSetCodes* other) const;
    // True when the derived class has written the descriptors of the whole set itself.
    virtual bool DescribeSetHook(ZXMLElement* element, const QuickSetCodes& set, const QuickSetCodes* other) const;
    virtual ~OptionsContainer() = default;
    // The first option whose key is the code; null when there is none.
    virtual const OptionLabelList* FindOption(int32_t code) const;
    virtual OptionEntry FindOptionEntry(int32_t code) const;
    // Applies one record (ApplyResult); an observer, when given, may be told of it.
    virtual int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) = 0;
    // Fills in the value of the record's code; false when the holder does not answer it.
    virtual bool GetOption(QuickSetCode& record) = 0;
    // Describes the records of a set that apply to its channel mode, in the set's order,
    // under the element.
    virtual bool WriteOptionDescriptors(ZXMLElement* element, const QuickSetCodes& set,
                                        const QuickSetCodes* other) const;

    // Empties the options and takes those of a table ended by key 0.
    void SetOptions(const OptionLabelList* table);
    // Replaces the option of the table's key in its place, or appends it.
    void SetOption(const OptionLabel* table);
    void SetOption(const OptionLabelList& option);
    // Each option of the other container replaces every option of its key here, at the end.
    void MergeOptions(const OptionsContainer& other);
    // Removes every option of the code, keeping the order of the others.
    void RemoveOption(int32_t code);
    // The label of the choice with the record's code and value, or "".
    Kel::String LabelFor(const QuickSetCode& record) const;
    bool HasChoice(const QuickSetCode& record) const;
    // The choices of the option of the code, in order; empty when the holder lacks it.
    OptionChoiceList ListChoices(int32_t code) const;
    // Writes one record's descriptor (an element named by its code, its text the value's
    // display text, with the attributes "flags", "value-code" and "units-format"); false when
    // none was written, as for a code without a name.
    bool WriteOptionDescriptor(ZXMLElement* element, const QuickSetCode& record, const QuickSetCodes& set,
                               const QuickSetCodes* other) const;

    const std::vector<OptionLabelList>& Options() const { return m_options; }

private:
    const OptionLabel* FindChoice(const QuickSetCode& record) const;

    std::vector<OptionLabelList> m_options;
};
