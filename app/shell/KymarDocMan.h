#pragma once
// The part of the document manager that the main window and the application object call:
// the handler that messages for the active view go through, the data-buffering set-up,
// the recovery of a crashed run's disk buffer and the end of the disk buffer. The document
// manager registers itself on construction as the process's one manager.
#include "framework/interfaces/QuonLib.h"

class KymarDocMan {
public:
    // The process's document manager, or null before it exists.
    static KymarDocMan* Instance();

    // The handler through which messages for the active document and view are sent.
    virtual IMessageHandler* GetMessageHandler() = 0;
    // Runs the data-buffering dialog and keeps its choice.
    virtual void DataBufferingCommand() = 0;

    // Looks for a disk buffer left by a crashed run, asks the user and rebuilds its
    // documents: their number, 0 when there was nothing, -1 when the disk buffer could not
    // be prepared.
    virtual int RecoverDiskBuffers() = 0;
    // With the normal end set the buffer file goes entirely; otherwise it is cut to its
    // used size and kept for the next start's recovery.
    virtual void CloseDiskBuffer() = 0;
    // The application agreed to close (its CanClose).
    virtual void SetNormalEnd() = 0;
    // An exception ended the message loop.
    virtual void SetEndedByException() = 0;

protected:
    KymarDocMan();
    virtual ~KymarDocMan();
    KymarDocMan(const KymarDocMan&) = delete;
    KymarDocMan& operator=(const KymarDocMan&) = delete;
};
