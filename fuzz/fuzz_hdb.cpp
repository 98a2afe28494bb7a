// Feeds arbitrary bytes to the verifying database reader: it must refuse or accept, never crash
// or read outside the input.
#include <cstddef>
#include <cstdint>

#include "hdb/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvane::SilentReporter reporter;
    const auto db = korvane::ParseDatabase({data, size}, reporter);
    if (db && db->payload.size() != db->payloadLength) __builtin_trap();
    return 0;
}
