#pragma once
// The m/z of a fragment ion from its neutral mass, written once for the host
// and the device kernels so both give the same bits.

#include "chemistry/masses.h"
#include "platform/host_device.h"

namespace chemistry {

// (neutral + z * proton) / z, the ion carrying z protons.
SCORE_HOST_DEVICE inline double fragmentMz(double neutralMass, int charge) {
  const double z = charge;
  return (neutralMass + z * protonMass) / z;
}

}  // namespace chemistry
