// The ISO date reader on any text: it never fails, the date and the date-time readers agree,
// and what it accepts is a valid date that reads back from its own ISO text.
#include <QString>

#include "fuzz_support.h"
#include "platform/iso_date.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    const auto date = kel::parse_iso_date(text);
    const auto date_time = kel::parse_iso_datetime(text);
    if (date.has_value() != date_time.has_value()) {
        kel::fuzz::fail("the date and date-time readers disagree", input);
    }
    if (!date) {
        return 0;
    }
    if (!date->isValid() || !date_time->isValid() || date_time->date() != *date) {
        kel::fuzz::fail("an accepted text gave an invalid or different date", input);
    }
    if (kel::parse_iso_date(date->toString(Qt::ISODate)) != date) {
        kel::fuzz::fail("a date does not read back from its own text", input);
    }
    return 0;
}
