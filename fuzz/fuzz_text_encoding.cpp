// Feeds arbitrary bytes to the Windows-1252 encoder, whole and cut into blocks at a size the first
// byte picks: both must agree on the bytes, the count of replaced characters and the offset of a
// refusal, write no more than they are given room for, and the whole text converted where it lies
// must give the same again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/text_encoding.h"

namespace {

struct Outcome {
    bool ok = false;
    std::vector<uint8_t> bytes;
    uint64_t replacedOrFailedAt = 0;
};

Outcome InBlocks(const uint8_t* data, size_t size, size_t block) {
    korvane::Windows1252Encoder encoder;
    Outcome outcome{true, {}, 0};
    for (size_t at = 0; at < size && outcome.ok; at += block) {
        const size_t n = std::min(block, size - at);
        std::vector<uint8_t> room(n + korvane::Windows1252Encoder::kExtraOutput);
        const auto written = encoder.Convert({data + at, n}, room.data());
        outcome.ok = written.has_value();
        if (outcome.ok) outcome.bytes.insert(outcome.bytes.end(), room.begin(), room.begin() + static_cast<long>(*written));
    }
    outcome.ok = outcome.ok && encoder.Finish();
    outcome.replacedOrFailedAt = outcome.ok ? encoder.Replaced() : encoder.FailedAt();
    if (!outcome.ok) outcome.bytes.clear();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t block = 1 + data[0] % 16;
    const Outcome whole = InBlocks(data + 1, size - 1, size);
    const Outcome cut = InBlocks(data + 1, size - 1, block);
    if (whole.ok != cut.ok || whole.bytes != cut.bytes || whole.replacedOrFailedAt != cut.replacedOrFailedAt) {
        __builtin_trap();
    }
    std::vector<uint8_t> text(data + 1, data + size);
    korvane::Windows1252Encoder inPlace;
    const auto written = inPlace.Convert(text, text.data());
    if (written && inPlace.Finish() != whole.ok) __builtin_trap();
    if (whole.ok && (!written || !std::equal(whole.bytes.begin(), whole.bytes.end(), text.begin()) ||
                     *written != whole.bytes.size())) {
        __builtin_trap();
    }
    return 0;
}
