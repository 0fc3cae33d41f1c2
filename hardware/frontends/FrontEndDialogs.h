#pragma once
// The makers of the settings dialogs of the front ends, the pods and the inputs without
// either. The dialogs belong to the acquisition interface above the hardware layer, which
// registers a maker per dialog name at start-up; a front end asks for its dialog by name
// and gets null while nothing is registered under it.
#include <functional>
#include <string_view>

class OptionsContainer;
class TDialog;
class TWindow;
// Defined by the acquisition interface: the input, its user-interface object and the
// neighbours a dialog can step to.
struct InputDialogContext;

namespace FrontEndDialogs {

// The dialogs of the front-end models and of the pods.
inline constexpr std::string_view kStrainGaugeAmplifier = "StrainGaugeAmplifierInputDialog";
inline constexpr std::string_view kBiopotentialAmplifier = "BiopotentialAmplifierInputDialog";
inline constexpr std::string_view kFlowPressure = "FlowPressureInputDialog";
inline constexpr std::string_view kThermometry = "ThermometryInputDialog";
inline constexpr std::string_view kAcidity = "AcidityInputDialog";
inline constexpr std::string_view kElectrochemAmp = "ElectrochemAmpInputDialog";
inline constexpr std::string_view kTraceCurrentAmp = "TraceCurrentAmpInputDialog";
inline constexpr std::string_view kPressureConductance = "PressureConductanceInputDialog";
inline constexpr std::string_view kPod = "PodInputDialog";
// The dialog of an input without front end or pod.
inline constexpr std::string_view kStandardInput = "StdInputAmpDlg";

// Makes the dialog for source (the front end, the pod or the input whose settings it
// edits); may answer null.
using Maker = std::function<TDialog*(TWindow* parent, InputDialogContext* context, OptionsContainer& source)>;

// Replaces the maker of the name; an empty maker removes it.
void Register(std::string_view dialogName, Maker maker);
bool IsRegistered(std::string_view dialogName);
// The dialog of the name's maker; null when none is registered.
TDialog* Create(std::string_view dialogName, TWindow* parent, InputDialogContext* context, OptionsContainer& source);

} // namespace FrontEndDialogs
