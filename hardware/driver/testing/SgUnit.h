#pragma once
// SgUnit: a UnitSimulator behind an emulated SCSI generic node. An inquiry is answered with
// the unit's identity; every other command block goes to the unit as the link sent it.
#include <cstdint>
#include <span>
#include <string>

#include "hardware/driver/testing/UnitSimulator.h"
#include "platform/device/scsi/testing/ScsiTestbed.h"

class SgUnit : public scsidev::ScsiDeviceModel {
public:
    SgUnit(UnitSimulator& unit, std::string identity) : m_unit(unit), m_identity(std::move(identity)) {}

    Outcome Command(std::span<const uint8_t> command, bool toDevice, std::span<uint8_t> data) override;

private:
    UnitSimulator& m_unit;
    std::string m_identity;
};
