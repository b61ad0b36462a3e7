#pragma once

// Blocks of G.711 samples through the laws' tables: the inner loops of the G.711 coders,
// which run on every sample of a call in both directions. Where the processor has AVX2 they
// take sixteen samples at a time by table gathers; the plain loops are the fallback and the
// reference the vector ones are checked against.

#include <cstdint>
#include <span>

namespace dialer::mediaengine {

enum class G711Law { kUlaw, kAlaw };
enum class BlockPath { kFastest, kPlain };

// Builds the law's encoding table (64 KB) if it is not built yet, which takes a few
// milliseconds once per process; encoding builds it otherwise.
void PrepareG711Encoding(G711Law law);

// codes.size() must be at least samples.size(), and the other way round.
void EncodeG711(G711Law law, std::span<const std::int16_t> samples, std::span<std::uint8_t> codes,
                BlockPath path = BlockPath::kFastest);
void DecodeG711(G711Law law, std::span<const std::uint8_t> codes, std::span<std::int16_t> samples,
                BlockPath path = BlockPath::kFastest);

}  // namespace dialer::mediaengine
