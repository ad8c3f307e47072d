// The exact decimal reader on any text: a refusal is std::invalid_argument, and an accepted
// number reads back from its own text as the same value and rounds to two places within half
// a cent.
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "platform/decimal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::bytes(data, size);
    Decimal value;
    try {
        value = Decimal::from_string(input);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const std::string text = value.to_string();
    if (Decimal::from_string(text) != value) {
        kel::fuzz::fail("a number does not read back from its own text", input);
    }
    const Decimal cents = value.quantize(2);
    const Decimal gap = value - cents;
    const Decimal half_cent = Decimal::from_string("0.005");
    if (gap > half_cent || -gap > half_cent) {
        kel::fuzz::fail("rounding to two places moved the value by more than half a cent", input);
    }
    (void)value.to_double();
    return 0;
}
