// The CSV writer's quoting on any cells: the records it writes, read back by a plain CSV
// reader (RFC 4180), give the same cells — the texts as they were when they were well-formed
// UTF-8, mended with U+FFFD when not — and the file is UTF-8 throughout.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/csv_writer.h"
#include "platform/utf8_text.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

// Reads CR LF-separated records of comma-separated fields; a quoted field may hold commas,
// line breaks and doubled quotes. Returns false for text that is not CSV of this kind.
bool read_csv(std::string_view text, Records& records) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> record;
        while (true) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                ++i;
                while (true) {
                    if (i >= text.size()) {
                        return false;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field.push_back('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field.push_back(text[i++]);
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                    if (text[i] == '"' || text[i] == '\n') {
                        return false;
                    }
                    field.push_back(text[i++]);
                }
            }
            record.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (text.substr(i, 2) != "\r\n") {
                return false;
            }
            i += 2;
            break;
        }
        records.push_back(std::move(record));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // The records as CsvWriter lays them out: fields joined by commas, CR LF after each.
    Records expected;
    std::string written;
    while (provider.remaining_bytes() > 0 && expected.size() < 64) {
        std::vector<std::string> record;
        const int fields = provider.ConsumeIntegralInRange(1, 8);
        for (int f = 0; f < fields; ++f) {
            const std::string cell = provider.ConsumeRandomLengthString(256);
            if (f > 0) {
                written.push_back(',');
            }
            std::string mended;
            const bool was_mended = kel::append_csv_text(written, cell);
            if (was_mended != kel::mend_utf8(cell, mended)) {
                kel::fuzz::fail("the writer's mending disagrees with the text");
            }
            record.push_back(was_mended ? mended : cell);
        }
        written += "\r\n";
        expected.push_back(std::move(record));
    }
    if (kel::first_invalid_utf8(written) != written.size()) {
        kel::fuzz::fail("the written CSV is not UTF-8", written);
    }
    Records read;
    if (!read_csv(written, read)) {
        kel::fuzz::fail("the written CSV does not read as CSV", written);
    }
    if (read != expected) {
        kel::fuzz::fail("the cells read back differ from those written", written);
    }
    return 0;
}
