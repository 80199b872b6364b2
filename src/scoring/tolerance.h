#pragma once

#include <string>

#include "platform/host_device.h"

namespace scoring {

// A mass window, absolute or relative to the mass it is centred on.
struct Tolerance {
  enum class Unit { dalton, ppm };
  double value = 0.0;
  Unit unit = Unit::dalton;

  [[nodiscard]] SCORE_HOST_DEVICE double halfWidth(double mass) const {
    return unit == Unit::ppm ? mass * value * 1e-6 : value;
  }
  // "20 ppm", "0.5 Da"
  [[nodiscard]] std::string text() const;
};

}  // namespace scoring
