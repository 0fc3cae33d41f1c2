#pragma once
// The framework object of a data test program: the framework's own services, made on first
// use and kept to the program's end. Setup adds what the program's tests need of it (class
// objects, libraries) once the object is the framework.
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace Kymar::data_test {

inline void NothingToAdd(quon_test::FrameworkServices&) {}

template <void (*Setup)(quon_test::FrameworkServices&) = NothingToAdd>
class TestFramework final : public quon_test::FrameworkServices {
public:
    static TestFramework& Get()
    {
        static TestFramework* framework = new TestFramework();
        return *framework;
    }

private:
    TestFramework()
    {
        UseFrameworkObject(this);
        Setup(*this);
    }
};

} // namespace Kymar::data_test
