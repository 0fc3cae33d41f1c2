#pragma once
// The Arithmetic channel calculation: a channel computed from an expression over other
// channels through the composite enumerator, its class objects, and the start-up of the
// module that offers them.
#include <cstdint>
#include <vector>

#include "calc/framework/CalcClass.h"
#include "calc/framework/ChannelCalcBase.h"
#include "calc/parser/Symbols.h"
#include "modules/arithmetic/ArithSettings.h"
#include "platform/ui/Module.h"

struct IQuonApplication;

namespace CompositeCalc {

// Texts of the module's string table.
inline constexpr UINT kIdsArithmeticName = 1002;
inline constexpr UINT kIdsArithmeticDescription = 1003;
inline constexpr UINT kIdsUnits = 1043;
inline constexpr UINT kIdsOutOfMemory = 2003;
inline constexpr UINT kIdsPeakCacheOutOfMemory = 2004;

// Capabilities of the calculation: it computes whole records.
inline constexpr int32_t kArithmeticCapabilities = 0x10000000;

// The Arithmetic family with its texts, filled when first asked.
CalcDescriptor& ArithmeticDescriptor();
// The composite enumerator's class id (its family's dynamic id asked once).
TQuonId CompositeEnumClassId();

// The sources an expression reads on channel: one record per source, in list order; a
// mention of the channel itself reads its recorded data.
std::vector<CalcEnumSourceInfo> CollectSources(const CalcParser::SymbolList& symbols, int32_t channel);

class ChannelCalc final : public ChannelCalcBase {
public:
    using Settings = CompositeCalc::Settings;

    ChannelCalc(CalcClassBase& classObject, IUnknown* context, int32_t channel);

    HRESULT GetUnitsConversion(int32_t reserved1, int32_t reserved2, IUnknown** conversion,
                               VARIANT_BOOL* flag) override;
    HRESULT SetSettings(IPersistObject* settings, VARIANT_BOOL force) override;
    HRESULT GetSettings(IPersistObject** settings) override;
    HRESULT GetCapabilities(int32_t* flags) override;
    HRESULT GetOption(int32_t which, int32_t* value) override;
    HRESULT GetCalcText(int32_t flags, IAutoKelString** text) override;
    HRESULT Detach(int32_t reserved) override;

    static HRESULT EditSettings(CalcClassBase& classObject, IUnknown* application, IUnknown* recording,
                                IUnknown* context, int32_t channel, IPersistObject* current,
                                IPersistObject** edited);

    const Settings& Current() const { return *m_settings; }

private:
    ~ChannelCalc() override;

    Settings* m_settings;
};

// The settings dialog: S_OK when the user accepted the working settings, S_FALSE when they
// cancelled. Without one (E_NOTIMPL) the calculation cannot be edited.
struct ArithDialogArgs {
    HWND owner = nullptr;
    int32_t channel = 0;
    IUnknown* recording = nullptr;
    Settings* working = nullptr;
    IKymarData2* data = nullptr;
    TModule* module = nullptr;
    // The application object the class was given (its unit library, help).
    IUnknown* application = nullptr;
};
using ArithDialogRunner = HRESULT (*)(const ArithDialogArgs& args);
// The runner in use (null: no dialog); the previous one comes back.
ArithDialogRunner SetArithDialogRunner(ArithDialogRunner runner);

// The calculation class of the module: made when the module starts, it empties the
// expression language's table when the framework lets it go.
class ParserAwareCalcClass final : public CalcClassRefCounted<ChannelCalc> {
public:
    ParserAwareCalcClass();
    ~ParserAwareCalcClass() override;
};

// The module's own resources, made when it starts.
TModule* ArithmeticModule();

// Loads the module's texts and registers every class object of the module with factory.
void StartArithmeticModule(IObjectFactory* factory);

} // namespace CompositeCalc
