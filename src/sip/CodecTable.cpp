/*
 * Holds the fixed codec table and answers look-ups by codec index or by payload type with linear
 * scans. ChooseCodec maps each offered payload type through the payload-type look-up, skipping
 * ALaw and unavailable indexes.
 */
#include "sip/CodecTable.h"

#include <algorithm>
#include <array>

namespace dialer::sip {
namespace {

// Entries are in ascending index order, which is the order KnownCodecs hands out.
constexpr std::array kCodecs = {
    Codec{0, 4, "G.723"},
    Codec{1, 18, "G.729"},
    Codec{2, 0, "G.711 uLaw"},
    Codec{8, 8, "ALaw"},
};

// ALaw is listed in offers but never negotiated from one.
constexpr int kNeverChosenIndex = 8;

}  // namespace

std::span<const Codec> KnownCodecs() {
    return kCodecs;
}

std::optional<Codec> CodecByIndex(int index) {
    for (const Codec& codec : kCodecs) {
        if (codec.index == index) {
            return codec;
        }
    }
    return std::nullopt;
}

std::optional<Codec> CodecByPayloadType(int payloadType) {
    for (const Codec& codec : kCodecs) {
        if (codec.payloadType == payloadType) {
            return codec;
        }
    }
    return std::nullopt;
}

std::optional<int> ChooseCodec(std::span<const int> payloadTypes, int preferredIndex,
                               std::span<const int> unavailable) {
    std::optional<int> chosen;
    for (const int type : payloadTypes) {
        const std::optional<Codec> codec = CodecByPayloadType(type);
        if (!codec || codec->index == kNeverChosenIndex ||
            std::ranges::find(unavailable, codec->index) != unavailable.end()) {
            continue;
        }
        // Each usable type overwrites the choice. For example, types {0, 18} with preferred index
        // 0 choose 2, then 1, and return 1.
        chosen = codec->index;
        if (codec->index == preferredIndex) {
            break;
        }
    }
    return chosen;
}

}  // namespace dialer::sip
