#include "hardware/driver/testing/ChainAddOnUnit.h"

// What the scan made goes before the unit it was made with.
ChainAddOnUnit::~ChainAddOnUnit()
{
    pods.clear();
    frontEnds.clear();
}
