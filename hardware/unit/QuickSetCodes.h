#pragma once
// A set of option records: at most one per code, kept in the records' order, shared
// copy-on-write between copies. Every hardware set-up of a document is one.
#include <cstdint>

#include "base/containers/AssignableArray.h"
#include "base/zxml/ZXML.h"
#include "hardware/unit/QuickSetCode.h"

struct IBinInStream;
struct IBinOutStream;
class OptionsContainer;

// How other objects write into a set: hardware objects fill a set with their defaults
// through it.
struct IQuickSetCodeSet {
    virtual void Set(const QuickSetCode& record) = 0;
    virtual void SetIfDefault(const QuickSetCode& record) = 0;

protected:
    ~IQuickSetCodeSet() = default;
};

class QuickSetCodes : public CSAssignableArray<QuickSetCode, SetFunctions<QuickSetCode>>, public IQuickSetCodeSet {
    using Records = CSAssignableArray<QuickSetCode, SetFunctions<QuickSetCode>>;

public:
    // The two tag words of a kind of set.
    struct Tags {
        uint16_t first = 0;
        uint16_t second = 0;
    };
    static constexpr Tags kInputSetup{2, 0};
    static constexpr Tags kOutputSetup{0, 1};
    static constexpr Tags kChannelSetup{0, 2};
    static constexpr Tags kUnitSettings{0, 0};
    // Capacity and growth step of every set-up.
    static constexpr int32_t kSetupCapacity = 32;
    static constexpr int32_t kSetupStep = 16;
    // From this stream version on, stimulator records are no longer kept in a set.
    static constexpr uint32_t kFirstVersionWithoutStimulator = 2;

    // ShowComputedInput is read from the user's settings.
    QuickSetCodes(int32_t capacity, int32_t step, Tags tags);
    // Shares the records; ForceDefaults is not copied.
    QuickSetCodes(const QuickSetCodes& other);
    QuickSetCodes& operator=(const QuickSetCodes& other);
    ~QuickSetCodes() override = default;

    // Replaces the set by the records of a stream written at the given format version.
    // Throws XKel: 0x80048203 for a count not followed by its negation or larger than the
    // bytes left, 0x80048200 for a stream that ends inside a record.
    virtual void ReadCodes(IBinInStream* stream, uint32_t version);
    void WriteCodes(IBinOutStream* stream) const;

    // True and a copy of the record when the set holds the code; record is left otherwise.
    bool Find(int32_t code, QuickSetCode& record) const;
    // Inserts the record, or takes its flags and value over into the record of its code.
    void Set(const QuickSetCode& record) override;
    // As Set, but a stored record without Default is kept (unless ForceDefaults is on).
    void SetIfDefault(const QuickSetCode& record) override;
    // Offers every record in order to the container; false when one was refused. Error 27
    // ("not supported now") skips that record; any other error reaches the caller.
    bool ApplyAll(OptionsContainer& container) const;

    Tags GetTags() const { return m_tags; }
    ZXMLElement& Element() { return m_element; }
    const ZXMLElement& Element() const { return m_element; }
    bool ShowsComputedInput() const { return m_showComputedInput; }
    void SetShowComputedInput(bool show) { m_showComputedInput = show; }
    // A read dropped or reset computed-input settings because they are not shown.
    bool ComputedInputDropped() const { return m_computedInputDropped; }
    bool ForceDefaults() const { return m_forceDefaults; }
    void SetForceDefaults(bool force) { m_forceDefaults = force; }

private:
    Tags m_tags;
    ZXMLElement m_element;
    bool m_showComputedInput = true;
    bool m_computedInputDropped = false;
    bool m_forceDefaults = false;
};
