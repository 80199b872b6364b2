/*
 * Keeps one generator for the whole process, built on first use with seed 1; seeding restarts its
 * sequence for every caller.
 */
#include "platform/random_draws.h"

#include <ctime>

namespace platform {
namespace {
RandomDraws& processDraws() {
  static RandomDraws draws;
  return draws;
}
}  // namespace

void seedRandom(std::uint32_t seed) { processDraws().seed(seed); }

int drawRandom() { return processDraws().draw(); }

void seedRandomFromTime() { seedRandom(static_cast<std::uint32_t>(std::time(nullptr))); }

}  // namespace platform
