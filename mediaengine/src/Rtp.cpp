/*
 * Encodes and parses RTP, RFC 4733 telephone-event and RTCP packets in network byte order, through
 * small big-endian helpers. Each writer fills the caller's buffer and returns the bytes written,
 * or 0 when the buffer is too small, so a caller must check for 0 before sending. Each reader
 * checks every length field against the bytes that remain before it reads them, and returns
 * nothing on any inconsistency. ReadRtp's payload is a subspan of the caller's datagram and is
 * valid only while that buffer lives. ReadRtcp walks a compound packet and merges what it finds
 * into one RtcpSummary.
 */
#include "Rtp.h"

#include <chrono>
#include <cstring>

namespace dialer::mediaengine {

namespace {

// Version 2 sits in the top two bits; readers compare the byte masked with 0xC0 against this
// value.
constexpr std::uint8_t kVersion2 = 0x80;
constexpr std::uint8_t kRtcpSenderReport = 200;
constexpr std::uint8_t kRtcpReceiverReport = 201;
constexpr std::uint8_t kRtcpSourceDescription = 202;
constexpr std::uint8_t kRtcpBye = 203;
// Six 32-bit words: SSRC, loss, highest sequence, jitter, last SR and delay since it.
constexpr std::size_t kReportBlockBytes = 24;

void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

std::uint16_t Get16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::uint32_t Get32(const std::uint8_t* at) {
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | at[3];
}

// An RTCP header: version 2, `count` in the low five bits, the type, the length in words
// less one.
void PutRtcpHeader(std::uint8_t* at, std::uint8_t count, std::uint8_t type, std::size_t bytes) {
    at[0] = static_cast<std::uint8_t>(kVersion2 | (count & 0x1F));
    at[1] = type;
    // The length field counts 32-bit words less one, so `bytes` must be a multiple of 4 and at
    // least 4; an 8-byte packet is written as 1.
    Put16(at + 2, static_cast<std::uint32_t>(bytes / 4 - 1));
}

void PutReportBlock(std::uint8_t* at, const ReportBlock& block) {
    Put32(at, block.ssrc);
    // Fraction lost fills the top byte and cumulative loss the low 24 bits, so -1 is written as
    // 0xFFFFFF.
    Put32(at + 4, (static_cast<std::uint32_t>(block.fractionLost) << 24) |
                      (static_cast<std::uint32_t>(block.cumulativeLost) & 0xFFFFFF));
    Put32(at + 8, block.highestSequence);
    Put32(at + 12, block.jitter);
    Put32(at + 16, block.lastSenderReport);
    Put32(at + 20, block.delaySinceLastSenderReport);
}

ReportBlock GetReportBlock(const std::uint8_t* at) {
    ReportBlock block;
    block.ssrc = Get32(at);
    block.fractionLost = at[4];
    std::uint32_t lost = Get32(at + 4) & 0xFFFFFF;
    // Sign-extends the 24-bit count: 0xFFFFFF becomes 0xFFFFFFFF, read as -1.
    if ((lost & 0x800000) != 0) {
        lost |= 0xFF000000;
    }
    block.cumulativeLost = static_cast<std::int32_t>(lost);
    block.highestSequence = Get32(at + 8);
    block.jitter = Get32(at + 12);
    block.lastSenderReport = Get32(at + 16);
    block.delaySinceLastSenderReport = Get32(at + 20);
    return block;
}

// SDES with one CNAME item, padded to a word; its length, 0 when it does not fit.
std::size_t PutSourceDescription(std::uint32_t ssrc, std::string_view cname,
                                 std::span<std::uint8_t> out) {
    const std::size_t nameBytes = std::min<std::size_t>(cname.size(), 255);
    const std::size_t itemBytes = 2 + nameBytes + 1;  // type, length, text, end of list
    // For a 16-byte CNAME, itemBytes is 19 and pads to 20, giving 28 bytes in all. Because
    // itemBytes counts the end-of-list byte, there is always at least one zero byte after the
    // text.
    const std::size_t bytes = 4 + 4 + (itemBytes + 3) / 4 * 4;
    if (out.size() < bytes) {
        return 0;
    }
    // Zeroing first supplies the end-of-list byte and the padding, which are never written
    // explicitly.
    std::memset(out.data(), 0, bytes);
    PutRtcpHeader(out.data(), 1, kRtcpSourceDescription, bytes);
    Put32(out.data() + 4, ssrc);
    out[8] = 1;  // CNAME
    out[9] = static_cast<std::uint8_t>(nameBytes);
    std::memcpy(out.data() + 10, cname.data(), nameBytes);
    return bytes;
}

}  // namespace

std::size_t WriteRtp(const RtpHeader& header, std::span<const std::uint8_t> payload,
                     std::span<std::uint8_t> out) {
    const std::size_t length = kRtpHeaderBytes + payload.size();
    if (out.size() < length) {
        return 0;
    }
    out[0] = kVersion2;
    // The marker takes the top bit and the payload type the low seven.
    out[1] = static_cast<std::uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7F));
    Put16(out.data() + 2, header.sequence);
    Put32(out.data() + 4, header.timestamp);
    Put32(out.data() + 8, header.ssrc);
    // Skipped for an empty payload, whose data pointer may be null, which memcpy does not accept
    // even with a size of 0.
    if (!payload.empty()) {
        std::memcpy(out.data() + kRtpHeaderBytes, payload.data(), payload.size());
    }
    return length;
}

std::optional<RtpPacket> ReadRtp(std::span<const std::uint8_t> packet) {
    if (packet.size() < kRtpHeaderBytes || (packet[0] & 0xC0) != kVersion2) {
        return std::nullopt;
    }
    RtpPacket result;
    result.header.marker = (packet[1] & 0x80) != 0;
    result.header.payloadType = packet[1] & 0x7F;
    result.header.sequence = Get16(packet.data() + 2);
    result.header.timestamp = Get32(packet.data() + 4);
    result.header.ssrc = Get32(packet.data() + 8);
    // The low four bits count CSRCs of 4 bytes each: a first byte of 0x82 puts the next field at
    // offset 20.
    std::size_t start = kRtpHeaderBytes + 4 * static_cast<std::size_t>(packet[0] & 0x0F);
    std::size_t end = packet.size();
    if ((packet[0] & 0x10) != 0) {  // header extension
        // The extension's 4-byte header (profile, then length in words) must be present before its
        // length is read; a length of 1 skips 8 bytes.
        if (start + 4 > end) {
            return std::nullopt;
        }
        start += 4 + 4 * static_cast<std::size_t>(Get16(packet.data() + start + 2));
    }
    // CSRCs or an extension can claim more bytes than the datagram holds; the check must come
    // before `end - start` is computed.
    if (start > end) {
        return std::nullopt;
    }
    if ((packet[0] & 0x20) != 0) {  // padding, counted by the last byte
        // The datagram has at least 12 bytes here, so its last byte exists. With 100 bytes, a
        // 12-byte header and a last byte of 4, the payload is 84 bytes.
        const std::size_t padding = packet[end - 1];
        if (padding == 0 || padding > end - start) {
            return std::nullopt;
        }
        end -= padding;
    }
    result.payload = packet.subspan(start, end - start);
    return result;
}

std::array<std::uint8_t, 4> WriteTelephoneEvent(const TelephoneEvent& event) {
    // Byte 1 holds the end flag in its top bit and six bits of volume, with the reserved bit left
    // clear.
    return {event.event, static_cast<std::uint8_t>((event.end ? 0x80 : 0) | (event.volume & 0x3F)),
            static_cast<std::uint8_t>(event.duration >> 8),
            static_cast<std::uint8_t>(event.duration)};
}

std::optional<TelephoneEvent> ReadTelephoneEvent(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4) {
        return std::nullopt;
    }
    TelephoneEvent event;
    event.event = payload[0];
    event.end = (payload[1] & 0x80) != 0;
    event.volume = payload[1] & 0x3F;
    event.duration = Get16(payload.data() + 2);
    return event;
}

std::optional<std::uint8_t> EventOfKey(char key) {
    if (key >= '0' && key <= '9') {
        return static_cast<std::uint8_t>(key - '0');
    }
    if (key >= 'A' && key <= 'D') {
        // 'A' through 'D' map to 12 through 15.
        return static_cast<std::uint8_t>(12 + key - 'A');
    }
    switch (key) {
        case '*':
            return 10;
        case '#':
            return 11;
        case 'F':
            return 16;
        default:
            return std::nullopt;
    }
}

char KeyOfEvent(std::uint8_t event) {
    static constexpr std::string_view kKeys = "0123456789*#ABCDF";
    // This is the inverse of EventOfKey: index 16 is 'F', and any higher event yields '?'.
    return event < kKeys.size() ? kKeys[event] : '?';
}

std::size_t WriteSenderReport(std::uint32_t ssrc, const SenderInfo& sender,
                              const std::optional<ReportBlock>& report, std::string_view cname,
                              std::span<std::uint8_t> out) {
    // 28 bytes are the header, the SSRC and 20 bytes of sender info; with a report block the total
    // is 52.
    const std::size_t reportBytes = 28 + (report ? kReportBlockBytes : 0);
    if (out.size() < reportBytes) {
        return 0;
    }
    PutRtcpHeader(out.data(), report ? 1 : 0, kRtcpSenderReport, reportBytes);
    Put32(out.data() + 4, ssrc);
    Put32(out.data() + 8, static_cast<std::uint32_t>(sender.ntpTime >> 32));
    Put32(out.data() + 12, static_cast<std::uint32_t>(sender.ntpTime));
    Put32(out.data() + 16, sender.rtpTimestamp);
    Put32(out.data() + 20, sender.packetCount);
    Put32(out.data() + 24, sender.octetCount);
    if (report) {
        PutReportBlock(out.data() + 28, *report);
    }
    const std::size_t sdes = PutSourceDescription(ssrc, cname, out.subspan(reportBytes));
    // If the SDES does not fit, the whole compound returns 0 even though the SR bytes were already
    // written.
    return sdes == 0 ? 0 : reportBytes + sdes;
}

std::size_t WriteBye(std::uint32_t ssrc, std::span<std::uint8_t> out) {
    if (out.size() < 16) {
        return 0;
    }
    // The compound starts with an empty 8-byte RR so that a report comes before the BYE.
    PutRtcpHeader(out.data(), 0, kRtcpReceiverReport, 8);
    Put32(out.data() + 4, ssrc);
    PutRtcpHeader(out.data() + 8, 1, kRtcpBye, 8);
    Put32(out.data() + 12, ssrc);
    return 16;
}

std::optional<RtcpSummary> ReadRtcp(std::span<const std::uint8_t> packet, std::uint32_t ourSsrc) {
    RtcpSummary summary;
    std::size_t at = 0;
    // Without this check an empty datagram would skip the loop and return an empty summary.
    if (packet.size() < 4) {
        return std::nullopt;
    }
    while (at < packet.size()) {
        if (packet.size() - at < 4 || (packet[at] & 0xC0) != kVersion2) {
            return std::nullopt;
        }
        // The word count plus one gives the length: a field of 6 means 28 bytes.
        const std::size_t bytes = (static_cast<std::size_t>(Get16(packet.data() + at + 2)) + 1) * 4;
        if (bytes > packet.size() - at) {
            return std::nullopt;
        }
        std::size_t end = at + bytes;
        if ((packet[at] & 0x20) != 0) {  // padding (allowed on the last one only)
            const std::size_t padding = packet[end - 1];
            // Padding must leave at least the 4-byte header in this packet.
            if (end != packet.size() || padding == 0 || padding > bytes - 4) {
                return std::nullopt;
            }
            end -= padding;
        }
        const std::uint8_t type = packet[at + 1];
        const std::size_t count = packet[at] & 0x1F;
        const std::uint8_t* body = packet.data() + at + 4;
        const std::size_t bodyBytes = end - at - 4;
        if (type == kRtcpSenderReport || type == kRtcpReceiverReport) {
            // An SR carries the SSRC plus 20 bytes of sender info before its blocks; an RR carries
            // only the SSRC. All `count` blocks must fit in the body.
            const std::size_t fixed = type == kRtcpSenderReport ? 24 : 4;
            if (bodyBytes < fixed + count * kReportBlockBytes) {
                return std::nullopt;
            }
            // Only the first SR or RR in the compound sets the sender SSRC.
            if (!summary.senderSsrc) {
                summary.senderSsrc = Get32(body);
            }
            if (type == kRtcpSenderReport) {
                SenderInfo sender;
                sender.ntpTime =
                    (static_cast<std::uint64_t>(Get32(body + 4)) << 32) | Get32(body + 8);
                sender.rtpTimestamp = Get32(body + 12);
                sender.packetCount = Get32(body + 16);
                sender.octetCount = Get32(body + 20);
                summary.sender = sender;
            }
            for (std::size_t block = 0; block < count; ++block) {
                const ReportBlock report = GetReportBlock(body + fixed + block * kReportBlockBytes);
                // If more than one block names us, the last one read wins.
                if (report.ssrc == ourSsrc) {
                    summary.reportAboutUs = report;
                }
            }
        } else if (type == kRtcpBye) {
            // SDES and any other type are skipped over using their length.
            summary.bye = true;
        }
        at += bytes;
    }
    return summary;
}

std::uint64_t NtpNow() {
    // Seconds from 1900 to 1970, the offset between the NTP and Unix epochs.
    constexpr std::uint64_t kUnixToNtpSeconds = 2208988800ULL;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - seconds);
    // Scales microseconds to a 32-bit fraction: 500000 µs gives 2^31. Since micros is below 10^6,
    // the shift stays under 2^52.
    const std::uint64_t fraction = (static_cast<std::uint64_t>(micros.count()) << 32) / 1000000;
    return ((static_cast<std::uint64_t>(seconds.count()) + kUnixToNtpSeconds) << 32) | fraction;
}

}  // namespace dialer::mediaengine
