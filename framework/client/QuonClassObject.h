#pragma once
// The global class objects of a file: each links itself into the file's list when it is
// constructed, and the file registers the list with the framework's object factory.
#include "framework/interfaces/ObjectFactory.h"

class QuonClassObject {
public:
    QuonClassObject();
    // Leaves the list: class objects a module makes and destroys at run time must not stay
    // in it.
    virtual ~QuonClassObject();
    QuonClassObject(const QuonClassObject&) = delete;
    QuonClassObject& operator=(const QuonClassObject&) = delete;

    virtual IQuonClassObject* GetInterface() = 0;
    QuonClassObject* Next() const { return m_next; }
    // The most recently constructed class object of this file.
    static QuonClassObject* Head();

private:
    QuonClassObject* m_next;
};

// Registers every class object of this file's list, most recent first; a refused one
// (a duplicate class id) does not stop the rest.
void RegisterModuleClassObjects();
// The same with a given object factory.
void RegisterModuleClassObjects(IObjectFactory* factory);
