#pragma once
// What a recording document reads of the document manager: where its settings come from,
// the disk buffer and recovery, the closing flags and the numbering of untitled documents.
#include "base/string/KelString.h"
#include "platform/storage/Storage.h"

namespace Kymar {

class DKymarDocument;

// The template a path belongs to.
enum class DocTemplateKind { None, Data, Settings };

class KymarDocManAccess {
public:
    virtual ~KymarDocManAccess() = default;
    virtual DocTemplateKind TemplateKindOf(const Kel::String& path) = 0;
    // The storage of the disk buffer being recovered into a new document, and its name;
    // null when the manager is not recovering.
    virtual IStorage* RecoveryStorage(Kel::String& name) = 0;
    // The disk buffer's root storage; null while disk buffering is off.
    virtual IStorage* BufferRootStorage() = 0;
    virtual Kel::String NewBufferStorageName() = 0;
    // The running number of the next untitled document; 0 when they are not numbered.
    virtual int NextUntitledNumber() = 0;
    virtual bool ClosingNormally() = 0;
    // True while the application closes and the user can no longer cancel it.
    virtual bool ClosingWithoutCancel() { return false; }
    virtual void SavedUnderNewName(DKymarDocument& document) = 0;
    // Saves the document as its File Save command does (interactive: with its dialogs and
    // messages); its code.
    virtual HRESULT SaveDocument(DKymarDocument& /*document*/, bool /*interactive*/) { return E_NOTIMPL; }
};

// What a document asks of the application and the acquisition units beyond its manager.
class DocumentHostAccess {
public:
    virtual ~DocumentHostAccess() = default;
    // Whether a printer is set up and usable.
    virtual bool ApplicationCanPrint() = 0;
    virtual bool IsAnyUnitSampling() = 0;
    // The total sampling rate of the sampling units, samples per second.
    virtual double TotalSamplingRate() = 0;
};

} // namespace Kymar
