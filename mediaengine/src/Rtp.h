#pragma once

// RTP and RTCP packets (RFC 3550) and telephone-events (RFC 4733): writing the engine's own
// packets and reading whatever arrives. Readers check every length against the datagram and
// never read past it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dialer::mediaengine {

inline constexpr std::size_t kRtpHeaderBytes = 12;
inline constexpr int kTelephoneEventPayloadType = 101;
inline constexpr int kComfortNoisePayloadType = 13;

struct RtpHeader {
    bool marker = false;
    std::uint8_t payloadType = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
};

// Header and payload into `out`; the packet's length, or 0 when it does not fit.
std::size_t WriteRtp(const RtpHeader& header, std::span<const std::uint8_t> payload,
                     std::span<std::uint8_t> out);

struct RtpPacket {
    RtpHeader header;
    std::span<const std::uint8_t> payload;  // after CSRCs and extension, before padding
};
std::optional<RtpPacket> ReadRtp(std::span<const std::uint8_t> packet);

// RFC 4733 event payload.
struct TelephoneEvent {
    std::uint8_t event = 0;  // 0-9, 10 '*', 11 '#', 12-15 'A'-'D', 16 flash
    bool end = false;
    std::uint8_t volume = 10;
    std::uint16_t duration = 0;  // in RTP clock units
};
std::array<std::uint8_t, 4> WriteTelephoneEvent(const TelephoneEvent& event);
std::optional<TelephoneEvent> ReadTelephoneEvent(std::span<const std::uint8_t> payload);
// '5' -> 5, '*' -> 10, ...; nothing for a character that is no key.
std::optional<std::uint8_t> EventOfKey(char key);
char KeyOfEvent(std::uint8_t event);

// ---- RTCP ----

struct ReportBlock {
    std::uint32_t ssrc = 0;
    std::uint8_t fractionLost = 0;                 // of 256
    std::int32_t cumulativeLost = 0;               // 24 bits, signed
    std::uint32_t highestSequence = 0;             // extended
    std::uint32_t jitter = 0;                      // RTP clock units
    std::uint32_t lastSenderReport = 0;            // middle 32 bits of its NTP time
    std::uint32_t delaySinceLastSenderReport = 0;  // 1/65536 s
};

struct SenderInfo {
    std::uint64_t ntpTime = 0;
    std::uint32_t rtpTimestamp = 0;
    std::uint32_t packetCount = 0;
    std::uint32_t octetCount = 0;
};

// A compound packet: SR (with one report block when `report` is given), then SDES with
// the CNAME. Returns its length, 0 when it does not fit.
std::size_t WriteSenderReport(std::uint32_t ssrc, const SenderInfo& sender,
                              const std::optional<ReportBlock>& report, std::string_view cname,
                              std::span<std::uint8_t> out);
// A compound packet: an empty RR, then BYE. Returns its length, 0 when it does not fit.
std::size_t WriteBye(std::uint32_t ssrc, std::span<std::uint8_t> out);

struct RtcpSummary {
    std::optional<std::uint32_t> senderSsrc;   // of the first SR or RR
    std::optional<SenderInfo> sender;          // of an SR
    std::optional<ReportBlock> reportAboutUs;  // the block about `ourSsrc`, if any
    bool bye = false;
};
// Reads a compound packet; nothing when its structure is broken.
std::optional<RtcpSummary> ReadRtcp(std::span<const std::uint8_t> packet, std::uint32_t ourSsrc);

// Wall clock as NTP time (seconds since 1900 in the upper 32 bits).
std::uint64_t NtpNow();

}  // namespace dialer::mediaengine
