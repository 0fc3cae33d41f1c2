#pragma once
// The file types a document can be saved as (QuonFileDesriptor), the process-wide lists of
// the classes that the document set-up collects from the framework, and the enumeration of
// the save formats offered for a document.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "framework/interfaces/FileFormatInterfaces.h"

class COMDebugClass;

namespace Kymar {

// The built-in save formats: (dynamic id of the save-format family) << 16 | kind.
enum class SaveFormat : uint16_t { Data = 0, Text = 1, Settings = 2, DataPadText = 3, DataPadWorkbook = 4 };
TQuonId SaveFormatId(SaveFormat format);
inline TQuonId SaveFormatIdData() { return SaveFormatId(SaveFormat::Data); }
inline TQuonId SaveFormatIdText() { return SaveFormatId(SaveFormat::Text); }
inline TQuonId SaveFormatIdSettings() { return SaveFormatId(SaveFormat::Settings); }
inline TQuonId SaveFormatIdDataPadText() { return SaveFormatId(SaveFormat::DataPadText); }
inline TQuonId SaveFormatIdDataPadWorkbook() { return SaveFormatId(SaveFormat::DataPadWorkbook); }

// Capabilities and scopes of the built-in descriptors.
inline constexpr int32_t kDataFileCapabilities = 11;
inline constexpr int32_t kOtherCapabilities = 2;
inline constexpr int32_t kWholeAndSelectionScopes = 3;
inline constexpr int32_t kWholeScope = 1;
// The capability bit that switches a document to the file it was saved as.
inline constexpr int32_t kSwitchToSavedFile = 0x8;

// Texts of the built-in file types.
inline constexpr UINT kIdsKymarDataFile = 18624;
inline constexpr UINT kIdsTextFile = 18625;
inline constexpr UINT kIdsKymarSettingsFile = 18626;
inline constexpr UINT kIdsDataPadText = 18627;
inline constexpr UINT kIdsDataPadWorkbook = 18628;
inline constexpr UINT kIdsAllFiles = 18629;
inline constexpr UINT kIdsKymarFiles = 18630;
inline constexpr UINT kIdsDataPadData = 18631;
Kel::String FileTypeText(UINT id);

Kel::COMPtr<IDocFileDescr> NewFileDescriptor(TQuonId formatId, const Kel::String& extension,
                                             const Kel::String& description, int32_t capabilities, int32_t scopes);

// Readers of a descriptor's fields; empty or 0 when it gives none.
Kel::String ExtensionOf(IDocFileDescr* descriptor);
Kel::String DescriptionOf(IDocFileDescr* descriptor);
TQuonId FormatIdOf(IDocFileDescr* descriptor);
int32_t CapabilitiesOf(IDocFileDescr* descriptor);
int32_t ScopesOf(IDocFileDescr* descriptor);

// The process-wide class lists, filled while the templates are set up.
struct DocumentGlobals {
    std::vector<Kel::COMPtr<IGlobalSingleton>> singletons;
    std::vector<Kel::COMPtr<ICustomDocClass>> documentClasses;
    std::vector<Kel::COMPtr<IViewClass>> viewClasses;
    std::vector<Kel::COMPtr<IDocFileDescr>> fileDescriptors;
    Kel::COMPtr<IDocFileDescr> dataFileDescriptor;
    Kel::COMPtr<IUnknown> documentClass;
    // The host's own view classes (recording window, zoom, comments, ...), always known.
    std::vector<TQuonId> builtInViewClasses;
};
DocumentGlobals& TheDocumentGlobals();

// Appends to the list, with a reference, every class object of the category that answers
// the list's interface.
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<IGlobalSingleton>>& list);
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<ICustomDocClass>>& list);
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<IViewClass>>& list);
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<IDocFileDescr>>& list);
// The class objects of a category, in the framework's order.
std::vector<Kel::COMPtr<IQuonClassObject>> ClassObjectsOf(const GUID& category);

// The five built-in descriptors, appended to the file-descriptor list in their order; the
// first is kept as the data-file descriptor.
void AddBuiltInFileDescriptors();
// Without a reference; null when none has the id.
IDocFileDescr* FindFileDescriptor(TQuonId formatId);
IDocFileDescr* GetDataFileDescriptor();
bool IsKnownViewClass(TQuonId viewClassId);
// The descriptors offered for the document, with a reference.
Kel::COMPtr<IEnumDocFileDescr> EnumSaveFormats(IDocument* document);
// The enumerator over a copy of the list, at its start.
Kel::COMPtr<IEnumDocFileDescr> NewDescriptorEnumerator(const std::vector<Kel::COMPtr<IDocFileDescr>>& list);
// At exit: every singleton shuts down, the lists are emptied, the document class goes.
void ReleaseDocumentGlobals();

} // namespace Kymar
