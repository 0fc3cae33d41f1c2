/*
 * Keeps one process-wide list of the calculation classes, which LoadCalculationClasses refills
 * from the object factory and CalculationClasses lends out by reference. A reload changes the
 * vector that callers of CalculationClasses see, so an element needed beyond it must be held
 * separately.
 */
#include "app/data/calcs/CalculationClasses.h"

#include "framework/client/QuonAccess.h"
#include "framework/interfaces/ObjectFactory.h"

namespace Kymar {

namespace {

std::vector<Kel::COMPtr<ICalculationClass>>& ClassList()
{
    static std::vector<Kel::COMPtr<ICalculationClass>> classes;
    return classes;
}

} // namespace

const std::vector<Kel::COMPtr<ICalculationClass>>& CalculationClasses()
{
    return ClassList();
}

int32_t LoadCalculationClasses()
{
    auto& classes = ClassList();
    classes.clear();
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<IEnumClassObjects> found;
    if (!factory || FAILED(factory->EnumCategory(&kCalculationClassCategory, found.ClearForOutput())) || !found)
        return static_cast<int32_t>(classes.size());
    for (;;) {
        IQuonClassObject* next = nullptr;
        ULONG fetched = 0;
        if (found->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next)
            break;
        // Next hands over a reference, which Attach takes without counting again; a class object
        // without the ICalculationClass face is released here and left out of the list.
        Kel::COMPtr<IQuonClassObject> classObject;
        classObject.Attach(next);
        Kel::COMPtr<ICalculationClass> calculation;
        if (SUCCEEDED(classObject->QueryInterface(ICalculationClass::iid, calculation.ClearForOutputVoid())) &&
            calculation)
            classes.push_back(std::move(calculation));
    }
    return static_cast<int32_t>(classes.size());
}

} // namespace Kymar
