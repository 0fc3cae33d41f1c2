/*
 * Stands in for the surroundings of the settings code and turns settings into bytes and back.
 * InstallServices sets up the framework and the units library, whose two callbacks supply a
 * default conversion or rebuild one from a stream. The computed-input switch reaches the code
 * under test through COM: a registered application hands out a settings object that answers from a
 * map. The helper objects returned through COM ignore reference counts, so their owners here must
 * outlive their users.
 */
#include "hardware/frontends/settings/tests/SettingsFixture.h"

#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/comrt/ClassObjects.h"

namespace settings_test {
namespace {

class Framework final : public quon_test::FrameworkServices {};

// Each call returns the same object. The extra reference keeps it alive when the last handle to it
// goes.
TestConversion* DefaultConversion()
{
    static TestConversion* conversion = [] {
        auto* made = new TestConversion(1.0, false);
        made->AddRef(); // the library's own reference
        return made;
    }();
    return conversion;
}

// Mirrors WriteRecord: the double first, then one byte. A scale of 0, which is also the value
// before the read, gives null instead of a conversion.
UnitConvRep* ReadConversion(IBinInStream* stream)
{
    double scale = 0;
    unsigned char overrides = 0;
    stream->ReadDouble(&scale);
    if (FAILED(stream->ReadByte(&overrides)) || scale == 0)
        return nullptr;
    auto* made = new TestConversion(scale, overrides != 0);
    made->AddRef();
    return made;
}

// Lives inside Application as a plain member, so AddRef and Release return fixed numbers and never
// delete it. Only booleans can be looked up.
class UserSettings final : public IXMLSettings {
public:
    std::map<std::u16string, bool> booleans;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IXMLSettings::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetString(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT GetString(IAutoKelString*, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT SetInt32(IAutoKelString*, LONG) override { return E_NOTIMPL; }
    HRESULT GetInt32(IAutoKelString*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDouble(IAutoKelString*, double) override { return E_NOTIMPL; }
    HRESULT GetDouble(IAutoKelString*, double*) override { return E_NOTIMPL; }
    HRESULT SetRect(IAutoKelString*, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetRect(IAutoKelString*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT EnumContext(IAutoKelString*, IContextEnum**) override { return E_NOTIMPL; }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetInt64(IAutoKelString*, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetInt64(IAutoKelString*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetBoolean(IAutoKelString*, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT GetBoolean(IAutoKelString* path, VARIANT_BOOL* value) override
    {
        const auto found = booleans.find(Kel::String(path).ToU16String());
        // A path that was never set fails and leaves the caller's value untouched, which differs
        // from a stored false.
        if (found == booleans.end())
            return E_FAIL;
        *value = found->second ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

class Application final : public app_test::FakeQuonApplication {
public:
    UserSettings settings;
    HRESULT GetUserSettings(IXMLSettings** out) override
    {
        *out = &settings;
        return S_OK;
    }
};

} // namespace

// The order and widths must stay in step with ReadConversion, which reads the same double and
// byte.
HRESULT TestConversion::WriteRecord(IBinOutStream* stream) const
{
    stream->WriteDouble(scale);
    return stream->WriteByte(overrides ? 1 : 0);
}

UnitConvHandle Conversion(double scale, bool overrides) { return UnitConvHandle(new TestConversion(scale, overrides)); }

void InstallUnitsLibrary() { SetUnitsLibrary({[]() -> UnitConvRep* { return DefaultConversion(); }, &ReadConversion}); }

// The framework is made on the first call and never deleted, while the units library is set again
// on every call.
void InstallServices()
{
    static Framework* framework = [] {
        auto* made = new Framework;
        UseFrameworkObject(made);
        return made;
    }();
    (void)framework;
    InstallUnitsLibrary();
}

struct ComputedInputSetting::Registered {
    Application application;
    DWORD cookie = 0;
};

ComputedInputSetting::ComputedInputSetting(bool shown) : m_registered(new Registered)
{
    // The switch is stored before the class object is registered, so whoever finds the application
    // also finds the value.
    m_registered->application.settings.booleans[u"kel\\kymar\\show_comp_input"] = shown;
    CoRegisterClassObject(Quon::CLSID_QuonApplication, &m_registered->application, CLSCTX_LOCAL_SERVER,
                          REGCLS_MULTIPLEUSE, &m_registered->cookie);
}

ComputedInputSetting::~ComputedInputSetting()
{
    // Revoked before the delete, because the registration refers to the application inside
    // m_registered.
    CoRevokeClassObject(m_registered->cookie);
    delete m_registered;
}

Bytes Stream(const std::function<void(IBinOutStream*)>& write)
{
    Kel::MemoryOutBuf buffer(256);
    {
        // The inner scope destroys the stream before the buffer is copied, so whatever it puts out
        // on destruction is included.
        Kel::BinOutStreamImpl out(&buffer, false, false);
        write(&out);
    }
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

Bytes Written(const DXSettings& settings)
{
    return Stream([&](IBinOutStream* out) { settings.Write(out); });
}

void ReadInto(DXSettings& settings, const Bytes& bytes)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false);
    settings.Read(&in);
}

// Turns only an XKel into a code. Exceptions of other types pass through to the test.
HRESULT ReadResult(DXSettings& settings, const Bytes& bytes)
{
    try {
        ReadInto(settings, bytes);
    } catch (const XKel& error) {
        return error.Code();
    }
    return S_OK;
}

HRESULT MessageLog::QueryInterface(REFIID riid, void** object)
{
    *object = riid == IUnknown::iid || riid == IMessageContainer::iid ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
}

HRESULT MessageLog::AddMessage(IMessage* message)
{
    messages.emplace_back(message);
    return S_OK;
}

HRESULT MessageLog::RemoveAll()
{
    messages.clear();
    return S_OK;
}

HRESULT MessageLog::GetCount(ULONG* count)
{
    *count = static_cast<ULONG>(messages.size());
    return S_OK;
}

std::vector<uint16_t> MessageLog::Numbers() const
{
    std::vector<uint16_t> numbers;
    for (const Kel::COMPtr<IMessage>& message : messages) {
        // The family is in the high 16 bits and the number in the low 16: 0x00120034 would be
        // family 0x12, number 0x34. A message of another family fails the test, but its number is
        // still listed.
        TQuonId id = 0;
        message->GetId(&id);
        EXPECT_EQ(id >> 16, KymarIds::GetActiveDocMsgFamilyId());
        numbers.push_back(static_cast<uint16_t>(id & 0xFFFF));
    }
    return numbers;
}

} // namespace settings_test
