// Arbitrary bytes read as a document's hardware settings: each read ends in a refused stream,
// or in settings whose set-ups stay within what a document holds and that write out again.
#include <cstddef>
#include <cstdint>

#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/UnitConvHandle.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "hardware/frontends/settings/DXSettings.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The adjusters of the stimulator are subjects: they need the framework's event map.
class FuzzFramework final : public quon_test::FrameworkServices {};

// The units library's part that the stream needs: conversions that come and go with their
// records (a scale and the override switch).
class FuzzConversion final : public UnitConvRep {
public:
    FuzzConversion(double scale, bool overrides) : m_scale(scale), m_overrides(overrides) {}
    HRESULT WriteRecord(IBinOutStream* stream) const override
    {
        stream->WriteDouble(m_scale);
        return stream->WriteByte(m_overrides ? 1 : 0);
    }
    bool OverridesInputUnits() const override { return m_overrides; }

private:
    double m_scale;
    bool m_overrides;
};

UnitConvRep* ReadConversion(IBinInStream* stream)
{
    double scale = 0;
    unsigned char overrides = 0;
    stream->ReadDouble(&scale);
    if (FAILED(stream->ReadByte(&overrides)) || scale == 0)
        return nullptr;
    auto* made = new FuzzConversion(scale, overrides != 0);
    made->AddRef();
    return made;
}

void Install()
{
    static const bool installed = [] {
        UseFrameworkObject(new FuzzFramework);
        static FuzzConversion* fallback = [] {
            auto* made = new FuzzConversion(1.0, false);
            made->AddRef();
            return made;
        }();
        SetUnitsLibrary({[]() -> UnitConvRep* { return fallback; }, &ReadConversion});
        return true;
    }();
    (void)installed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Install();
    DXSettings settings;
    {
        Kel::ByteInBuf buffer(data, size);
        Kel::BinInStreamImpl in(&buffer, false);
        try {
            settings.Read(&in);
        } catch (const XKel&) {
            return 0;
        }
    }
    const auto most = static_cast<int32_t>(DXSettings::kMaxSetups);
    Require(settings.GetNumInputSetups() <= most);
    Require(settings.GetNumChannelSetups() >= DXSettings::kMinChannelSetups);
    Require(settings.GetNumChannelSetups() <= most);
    Require(settings.GetNumOutputSetups() <= most);
    for (int32_t i = 0; i < settings.GetNumChannelSetups(); ++i) {
        const ChannelSetup& channel = settings.GetChannelSetup(i);
        Require(channel.Conversions().Count() == ChannelSetup::kConversionSlots);
        // Every query of a damaged mode stays inside the set-up.
        (void)settings.GetChannelUnitConvHandle(i);
        (void)channel.GetModeName();
        QuickSetCode gain;
        settings.GetChannelGainOption(i, gain);
    }
    Kel::MemoryOutBuf written(256);
    {
        Kel::BinOutStreamImpl out(&written, false, false);
        settings.Write(&out);
    }
    Require(written.Size() > 0);
    return 0;
}
