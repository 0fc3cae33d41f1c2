#pragma once
// The part of the document manager that the main window and the views call: the handler
// that messages for the active document and view go through, the handler below which each
// document's views hang, the data-buffering set-up, and what the application does with the
// disk buffer at the start and the end of the run. The document manager registers itself on
// construction as the process's one manager.
#include "framework/interfaces/QuonLib.h"

class DocumentMessageHandler;
class TDocument;

// What RecoverDiskBuffers answers when another run of the program holds the disk buffer.
inline constexpr int32_t kDiskBufferHeldElsewhere = -2;

class KymarDocManFace {
public:
    // The process's document manager, or null before it exists.
    static KymarDocManFace* Instance() { return Registered(); }

    // The handler through which messages for the active document and view are sent.
    virtual IMessageHandler* GetMessageHandler() = 0;
    // The handler of the document's messages (its root document's), below that one; null
    // for a document the manager keeps no handler for.
    virtual DocumentMessageHandler* GetDocumentHandler(TDocument& document) = 0;
    // Runs the data-buffering dialog and keeps its choice.
    virtual void DataBufferingCommand() = 0;

    // Looks for a disk buffer left by a crashed run, asks the user and rebuilds its
    // documents: their number, 0 when there was nothing. A manager without a disk buffer
    // has nothing to recover. kDiskBufferHeldElsewhere when another run of the program holds
    // the buffer (the user was told; this start must end).
    virtual int32_t RecoverDiskBuffers() { return 0; }
    // With the closing-normally flag the buffer file goes entirely; otherwise it is cut to
    // its used size and kept for the next start's recovery.
    virtual void CloseDiskBuffer() {}
    // The application agreed to close (its CanClose).
    virtual void SetNormalEnd() {}
    // An exception ended the message loop: nothing is asked any more.
    virtual void SetEndedByException() {}

protected:
    KymarDocManFace()
    {
        if (!Registered())
            Registered() = this;
    }
    virtual ~KymarDocManFace()
    {
        if (Registered() == this)
            Registered() = nullptr;
    }
    KymarDocManFace(const KymarDocManFace&) = delete;
    KymarDocManFace& operator=(const KymarDocManFace&) = delete;

private:
    static KymarDocManFace*& Registered()
    {
        static KymarDocManFace* manager = nullptr;
        return manager;
    }
};
