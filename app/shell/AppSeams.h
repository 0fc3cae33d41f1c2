#pragma once
// What the application object and its report ask of parts of the program built apart from
// the shell: the recording units, the open recordings and the printer. The program installs
// each at start-up; without one the application answers as if there were none.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/string/KelString.h"
#include "base/text/WideStream.h"

struct IQuonPrinter;
class TApplication;

// The recording units of the process.
class UnitsAccess {
public:
    virtual ~UnitsAccess() = default;
    virtual bool IsAnyUnitSampling() = 0;
    // Every unit in order, "\r\n" between units; full when the text is copied or exported.
    // True when any unit was written.
    virtual bool WriteUnitsReport(Kel::WOStream& stream, bool full) = 0;
    virtual void WriteFrontEndsReport(Kel::WOStream& stream, bool full) = 0;
    virtual void WritePodsReport(Kel::WOStream& stream, bool full) = 0;
};
// The caller keeps the object alive; null removes it. Returns the previous one.
UnitsAccess* SetUnitsAccess(UnitsAccess* units);
UnitsAccess* GetUnitsAccess();

// One open recording document with data, as the report tells of it.
struct RecordingDescription {
    Kel::String title;
    bool dirty = false;
    Kel::String path;        // empty when never saved
    Kel::String author;      // empty when not recorded
    Kel::String lastEditor;  // empty when not recorded
    bool sampling = false;
    uint64_t totalTicks = 0;
    int32_t displayChannels = 0; // channels the document's settings use
    int32_t dataChannels = 0;    // channels of the recording
    Kel::String unitName;    // empty without a unit
    uint32_t rawSize = 0;
    uint32_t storedSize = 0;
};

// The recording documents of the document manager, in its order.
class OpenRecordings {
public:
    virtual ~OpenRecordings() = default;
    virtual std::vector<RecordingDescription> DescribeOpenRecordings() = 0;
};
OpenRecordings* SetOpenRecordings(OpenRecordings* recordings);
OpenRecordings* GetOpenRecordings();

// Makes the application's printer object (one reference for the caller), or null.
using PrinterMaker = std::function<IQuonPrinter*(TApplication* application)>;
PrinterMaker SetPrinterMaker(PrinterMaker maker);
IQuonPrinter* MakePrinter(TApplication* application);
