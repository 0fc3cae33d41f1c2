#pragma once
// The makers of the front-end models and of pods, by model. The program's hardware parts fill
// the table with the models they have; the scan makes nothing for a model without a maker.
#include <cstdint>
#include <functional>
#include <memory>

#include "hardware/frontends/FrontEnd.h"
#include "hardware/unit/Pod.h"

class DXGlobal;

struct FrontEndModels {
    // A model on a slot of the unit's chain.
    using Maker = std::function<std::unique_ptr<FrontEnd>(DXGlobal* unit, int32_t slot)>;
    // The input part of the electrochemical amplifier, made with its output part.
    using InputPartMaker = std::function<std::unique_ptr<FrontEnd>(DXGlobal* unit, int32_t slot, FrontEnd& output)>;
    // A pod on a slot, for the input the set-up found for it (-1: none); null when the pod
    // driver cannot make one.
    using PodMaker = std::function<std::unique_ptr<Pod>(int32_t slot, int32_t input, DXGlobal* unit)>;

    Maker isolatedStimulator;
    Maker pressureConductance;
    Maker electrochemOutput;
    InputPartMaker electrochemInput;
    Maker thermometry;
    Maker acidity;
    Maker flowPressure;
    Maker biopotential;
    Maker strainGauge;
    PodMaker pod;
    // Loads the pod driver's configuration before a scan.
    std::function<void()> loadPodConfiguration;
};

// The table the program's scans use; empty until the hardware parts fill it.
FrontEndModels& InstalledFrontEndModels();
// Installs a table (tests put the previous one back).
FrontEndModels InstallFrontEndModels(FrontEndModels models);
