/*
 * Holds one program-wide table of makers, built on first use, and swaps whole tables.
 */
#include "hardware/driver/frontends/FrontEndModels.h"

#include <utility>

FrontEndModels& InstalledFrontEndModels()
{
    static FrontEndModels models;
    return models;
}

FrontEndModels InstallFrontEndModels(FrontEndModels models)
{
    // The table object stays in place, so references to it see the new makers.
    return std::exchange(InstalledFrontEndModels(), std::move(models));
}
