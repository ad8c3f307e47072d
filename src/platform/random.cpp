/*
 * Keeps one engine, built on first call and reseeded in place, so references already handed out
 * follow the new sequence.
 */
#include "platform/random.h"

namespace kel {

namespace {

std::mt19937_64 make_engine() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
}

}  // namespace

std::mt19937_64& random_engine() {
    static std::mt19937_64 engine = make_engine();
    return engine;
}

void seed_random(std::uint64_t seed) {
    random_engine().seed(seed);
}

}  // namespace kel
