#pragma once

#include <orbisel/DeviceRecords.h>
#include <orbisel/Model.h>

namespace test
{
/** The identity of an Orbisel One ("StubOrbiselOne", 0x8216) with encrypted firmware whose
    version ("firmwareVersion") is not the application's, so a model given it regards the device
    as needing an update until the version is replaced. */
orbisel::DeviceIdentity makeStubOrbiselOneIdentity();

/** One preamp (host); mixer channels host, loopback 1, loopback 2, aux and show mix; host mono,
    the others stereo. */
orbisel::DeviceSpecification makeStubOrbiselOneSpecification();

/** As the One's, for "StubOrbiselTwo" (0x8217): both preamps, all seven mixer channels, host
    and guest mono. */
orbisel::DeviceSpecification makeStubOrbiselTwoSpecification();

/** Attaches the device as the application does: its identity, then its specification. */
void addDevice (orbisel::Model& model, const orbisel::DeviceSpecification& specification);
} // namespace test
