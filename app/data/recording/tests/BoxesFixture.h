#pragma once
// A test of recording operations that may show a message box: the units library installed,
// and each box shown recorded and answered with its default.
#include <gtest/gtest.h>

#include <vector>

#include "app/data/units/UnitConversion.h"
#include "base/errors/Errors.h"

namespace Kymar::recording_test {

class BoxesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UnitConvert::InstallUnitsLibrary(); }
    void SetUp() override
    {
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back(call.boxId);
            return call.defaultAnswer;
        });
    }
    void TearDown() override { Kel::SetAppMessageBox(m_previousBox); }

    // The ids of the boxes shown, in order.
    std::vector<uint32_t> boxes;

private:
    Kel::AppMessageBoxFunction m_previousBox;
};

} // namespace Kymar::recording_test
