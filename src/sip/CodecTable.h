#pragma once

// The audio codecs the dialer knows: the codec index (the Bandwidth setting), the RTP
// payload type and the name the media engine knows the codec by.

#include <optional>
#include <span>
#include <string>

namespace dialer::sip {

struct Codec {
    int index;
    int payloadType;
    const char* name;
};

// Every codec of the table, in codec index order.
std::span<const Codec> KnownCodecs();

// Looked up by codec index or by payload type; nothing for a key not in the table.
std::optional<Codec> CodecByIndex(int index);
std::optional<Codec> CodecByPayloadType(int payloadType);

// The codec index negotiated from an offer's payload types, in their order: each of 0, 4
// and 18 becomes the negotiated index in turn, and the walk stops at the preferred one.
// So the preferred codec wins when offered, else the last supported type. Nothing when no
// type is supported. Codec indexes in `unavailable` (ones the engine cannot run) are
// passed over like unknown types.
std::optional<int> ChooseCodec(std::span<const int> payloadTypes, int preferredIndex,
                               std::span<const int> unavailable = {});

}  // namespace dialer::sip
