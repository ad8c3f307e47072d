#pragma once

#include <cstdint>
#include <random>

namespace kel {

// The one pseudo-random source of the process, seeded once from std::random_device on first
// use. Only the GUI thread uses it.
std::mt19937_64& random_engine();

// Restarts the source from a fixed seed so that a test sees a repeatable sequence.
void seed_random(std::uint64_t seed);

}  // namespace kel
