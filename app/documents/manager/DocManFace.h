#pragma once
// The part of the document manager that the main window calls: the handler that messages
// for the active view go through, and the data-buffering set-up. The document manager
// registers itself on construction as the process's one manager.
#include "framework/interfaces/QuonLib.h"

class KymarDocManFace {
public:
    // The process's document manager, or null before it exists.
    static KymarDocManFace* Instance() { return Registered(); }

    // The handler through which messages for the active document and view are sent.
    virtual IMessageHandler* GetMessageHandler() = 0;
    // Runs the data-buffering dialog and keeps its choice.
    virtual void DataBufferingCommand() = 0;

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
