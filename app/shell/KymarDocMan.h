#pragma once
// The part of the document manager that the main window calls: the handler that messages
// for the active view go through, and the data-buffering set-up. The document manager
// registers itself on construction as the process's one manager.
#include "framework/interfaces/QuonLib.h"

class KymarDocMan {
public:
    // The process's document manager, or null before it exists.
    static KymarDocMan* Instance();

    // The handler through which messages for the active document and view are sent.
    virtual IMessageHandler* GetMessageHandler() = 0;
    // Runs the data-buffering dialog and keeps its choice.
    virtual void DataBufferingCommand() = 0;

protected:
    KymarDocMan();
    virtual ~KymarDocMan();
    KymarDocMan(const KymarDocMan&) = delete;
    KymarDocMan& operator=(const KymarDocMan&) = delete;
};
