#pragma once
// DXSettings: everything a recording document keeps of the unit's hardware set-up. The
// channel, input and output set-ups, the trigger settings, the stimulator, the unit-wide
// codes and the number of channels in use. Copies share the set-ups until one of them
// writes. Users' changes travel as channel messages that BuildChangeMessages makes from a
// pair of settings; the settings describe themselves as a settings tree.
#include <cstdint>
#include <vector>

#include "base/containers/AssignableArray.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/handlers/MessageHandler.h"
#include "hardware/frontends/settings/Setups.h"
#include "hardware/frontends/stimulator/ICloneable.h"
#include "hardware/unit/QuickSetCodes.h"
#include "hardware/unit/TriggerSetup.h"

struct IBinInStream;
struct IBinOutStream;
struct IMessageContainer;
class DXGlobal;
class OptionsContainer;
class Stimulator;
class ZXMLElement;

namespace DXSettingsCodes {
// What reading a settings stream throws (XKel).
inline constexpr HRESULT kBadCount = ToHResult(0x80048203);
inline constexpr HRESULT kUnknownVersion = ToHResult(0x80048204);
inline constexpr HRESULT kNewerFormat = ToHResult(0x80048205);
inline constexpr HRESULT kFormatZero = ToHResult(0x80048206);
} // namespace DXSettingsCodes

// The channel messages of the settings, by number in the active-document family.
namespace DXSettingsMessages {
inline constexpr uint16_t kChannelOn = 1;
inline constexpr uint16_t kChannelConversion = 3;
inline constexpr uint16_t kInputConversion = 4;
inline constexpr uint16_t kChannelDisplay = 5;
inline constexpr uint16_t kChannelOption = 6;
inline constexpr uint16_t kInputOption = 7;
inline constexpr uint16_t kChannelName = 8;
inline constexpr uint16_t kChannelCount = 11;
inline constexpr uint16_t kStimulatorRange = 13;
inline constexpr uint16_t kChannelScale = 37;
inline constexpr uint16_t kInputScale = 38;
// The message flags of the scale messages.
inline constexpr ULONG kScaleFlags = 8;
// A name travels as at most this many characters.
inline constexpr int kNameCharacters = 31;
} // namespace DXSettingsMessages

class ChannelSettings : public AssignableArrayIndexInit<ChannelSetup> {
public:
    static constexpr int32_t kCapacity = 8;
    static constexpr int32_t kStep = 8;

    ChannelSettings();
    // Adds the "ChannelSettings" branch: one node per channel that is on. With the unit as
    // container, the unit's input channels describe the set-ups.
    bool Describe(ZXMLElement* parent, const OptionsContainer* container) const;

    // Some channel dropped computed-input settings when it was read.
    bool settingsLost = false;
};

class InputSettings : public AssignableArrayIndexInit<InputSetup> {
public:
    InputSettings();
    // Adds the "InputSettings" branch. With the unit as container, the unit's inputs describe
    // the set-ups and the branch stops past the unit's input count.
    bool Describe(ZXMLElement* parent, const OptionsContainer* container) const;
};

class OutputSettings : public AssignableArrayIndexInit<OutputSetup> {
public:
    OutputSettings();
};

// The data of one settings copy; itself the unit-wide codes.
class DXSettingsData : public QuickSetCodes {
public:
    static constexpr int32_t kDefaultChannelCount = 8;

    explicit DXSettingsData(bool hasExternalTrigger);
    // Shares the set-ups and the unit-wide codes, copies the trigger and clones the stimulator.
    DXSettingsData(const DXSettingsData& other);
    DXSettingsData& operator=(const DXSettingsData&) = delete;
    ~DXSettingsData() override = default;

    ChannelSettings channels;
    InputSettings inputs;
    OutputSettings outputs;
    TriggerSetup trigger;
    Kel::COMPtr<ICloneable> stimulator;
    uint32_t channelMask = 0;
    int32_t numChannels = kDefaultChannelCount;
    bool namesChanged = false;
    bool unitSwitch = true;
};

class ChannelSettingsIntf {
public:
    virtual KelDravex::ChannelDisplayInfo GetChannelDisplayInfo(int32_t channel) const = 0;
    virtual void GetChannelName(Kel::String& name, int32_t channel) const = 0;

protected:
    ~ChannelSettingsIntf() = default;
};

class DXSettings : public ChannelSettingsIntf, public UnimplementedIMessageHandler {
public:
    static constexpr uint8_t kFirstByte = 1;
    static constexpr uint16_t kFormatVersion = 6;
    static constexpr uint8_t kInputSetupVersion = 5;
    static constexpr uint16_t kChannelSetupVersion = 3;
    static constexpr uint16_t kOutputSetupVersion = 2;
    // A reading document has at least this many channel set-ups.
    static constexpr int32_t kMinChannelSetups = 16;
    // No document holds more set-ups of one kind than this.
    static constexpr uint32_t kMaxSetups = 256;

    // With a unit, reset from it; the trigger knows whether the unit has an external
    // trigger input (true without a unit).
    explicit DXSettings(DXGlobal* unit = nullptr);
    DXSettings(const DXSettings& other);
    DXSettings& operator=(const DXSettings& other);
    virtual ~DXSettings();

    // IUnknown: only the message-handler face; counted, never deleted through it.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    // Scale messages 37 and 38 and the stimulator's range (13); always 0, so that the
    // document's other handlers see every message.
    HRESULT DispatchKelMessage(IMessage* message) override;

    // ChannelSettingsIntf
    KelDravex::ChannelDisplayInfo GetChannelDisplayInfo(int32_t channel) const override;
    void GetChannelName(Kel::String& name, int32_t channel) const override;

    // Whole-set operations.
    void ResetFromUnit(DXGlobal* unit);
    void FillInputDefaults(DXGlobal* unit);
    void SetNumChannels(int32_t count);
    void SetSpeedIndexAll(int32_t index);
    int32_t GetMaxSpeedIndex() const;
    std::vector<Kel::String> GetChannelNames() const;
    void SetChannelNames(const std::vector<Kel::String>& names);

    // Access; the ForWrite forms unshare first. Callers keep the index below the count.
    const ChannelSettings& GetChannelSettings() const { return m_data->channels; }
    const InputSettings& GetInputSettings() const { return m_data->inputs; }
    const OutputSettings& GetOutputSettings() const { return m_data->outputs; }
    const TriggerSetup& GetTriggerSetup() const { return m_data->trigger; }
    TriggerSetup& GetTriggerSetup() { return m_data->trigger; }
    Stimulator* GetStimulator() const;
    const QuickSetCodes& GetUnitCodes() const { return *m_data; }
    QuickSetCodes& GetUnitCodesForWrite() { return *m_data; }
    const ChannelSetup& GetChannelSetup(int32_t i) const { return m_data->channels[i]; }
    const InputSetup& GetInputSetup(int32_t i) const { return m_data->inputs[i]; }
    const OutputSetup& GetOutputSetup(int32_t i) const { return m_data->outputs[i]; }
    ChannelSetup& GetChannelSetupForWrite(int32_t i) { return m_data->channels.At(i); }
    InputSetup& GetInputSetupForWrite(int32_t i) { return m_data->inputs.At(i); }
    OutputSetup& GetOutputSetupForWrite(int32_t i) { return m_data->outputs.At(i); }
    ChannelSettings& GetChannelSetupsForWrite();
    InputSettings& GetInputSetupsForWrite();
    int32_t GetNumChannels() const { return m_data->numChannels; }
    int32_t GetNumChannelSetups() const { return m_data->channels.Count(); }
    int32_t GetNumInputSetups() const { return m_data->inputs.Count(); }
    int32_t GetNumOutputSetups() const { return m_data->outputs.Count(); }
    bool IsChannelOn(int32_t i) const;
    bool IsChannelEnabled(int32_t i) const;
    int32_t GetChannelSpeedIndex(int32_t i) const { return GetChannelSetup(i).GetSpeedIndex(); }
    int32_t GetChannelSourceInput(int32_t i) const { return GetChannelSetup(i).GetSourceInput(); }
    COLORREF GetChannelColour(int32_t i) const { return GetChannelSetup(i).Display().colour; }
    const UnitConvHandle& GetChannelUnitConvHandle(int32_t i) const;
    void SetChannelUnitConvHandle(int32_t i, const UnitConvHandle& handle);
    const UnitConvHandle& GetInputUnitConvHandle(int32_t i) const { return GetInputSetup(i).GetUnitConvHandle(); }
    void SetInputUnitConvHandle(int32_t i, const UnitConvHandle& handle);
    void GetChannelGainOption(int32_t i, QuickSetCode& record) const;

    uint32_t GetChannelMask() const { return m_data->channelMask; }
    void SetChannelMask(uint32_t mask) { m_data->channelMask = mask; }
    bool NamesChanged() const { return m_data->namesChanged; }
    bool GetUnitSwitch() const { return m_data->unitSwitch; }
    void SetUnitSwitch(bool on) { m_data->unitSwitch = on; }
    bool SettingsLost() const { return m_settingsLost; }

    // The settings stream: written at format 6, read from formats 1 to 6. Throws XKel.
    void Write(IBinOutStream* stream) const;
    void Read(IBinInStream* stream);

    // Appends one channel message per difference from the old settings to the new.
    static void BuildChangeMessages(const DXSettings& oldSettings, const DXSettings& newSettings,
                                    IMessageContainer* container);

private:
    DXSettingsData* m_data;
    ULONG m_refs = 0;
    bool m_settingsLost = false;
};

// The channel set-ups that record from one input.
class MappedChannels {
public:
    MappedChannels(const DXSettings& settings, int32_t input) : m_settings(settings), m_input(input) {}

    // Their indices, in order.
    std::vector<int32_t> Indices() const;

    class Iterator {
    public:
        Iterator(const MappedChannels& owner, int32_t at) : m_owner(owner), m_at(at) { Settle(); }
        int32_t operator*() const { return m_at; }
        Iterator& operator++()
        {
            ++m_at;
            Settle();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void Settle();
        const MappedChannels& m_owner;
        int32_t m_at;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, m_settings.GetNumChannelSetups()); }

private:
    const DXSettings& m_settings;
    int32_t m_input;
};
