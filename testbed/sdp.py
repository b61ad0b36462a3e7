"""SDP as the echo test number sees it: the offer's address, port and payload types, and
an answer that takes the first offered codec."""

import dataclasses

STATIC_CODECS = {0: "PCMU/8000", 3: "GSM/8000", 4: "G723/8000", 8: "PCMA/8000", 9: "G722/8000",
                 18: "G729/8000"}


@dataclasses.dataclass
class Offer:
    address: str
    port: int
    payload_types: list
    rtpmap: dict  # payload type -> encoding text ("telephone-event/8000")
    ptime: str


def parse_offer(body: bytes):
    """The first audio stream of an SDP body, or None when there is none."""
    session_address, media_address, media = "", "", None
    rtpmap, ptime = {}, ""
    for raw in body.decode("latin-1").splitlines():
        line = raw.strip()
        kind, _, value = line.partition("=")
        if kind == "c":
            parts = value.split()
            address = parts[2] if len(parts) >= 3 else ""
            if media is None:
                session_address = address
            else:
                media_address = address
        elif kind == "m":
            if media is not None:
                break
            parts = value.split()
            if len(parts) >= 3 and parts[0] == "audio":
                try:
                    media = (int(parts[1]), [int(p) for p in parts[3:] if p.isdigit()])
                except ValueError:
                    return None
        elif kind == "a" and media is not None:
            name, _, rest = value.partition(":")
            if name == "rtpmap":
                number, _, encoding = rest.partition(" ")
                if number.isdigit():
                    rtpmap[int(number)] = encoding.strip()
            elif name == "ptime":
                ptime = rest.strip()
    if media is None:
        return None
    return Offer(media_address or session_address, media[0], media[1], rtpmap, ptime)


def _is_telephone_event(offer: Offer, payload_type: int) -> bool:
    return offer.rtpmap.get(payload_type, "").lower().startswith("telephone-event")


def answer(offer: Offer, address: str, port: int, session: int):
    """SDP answer with the first offered codec (and telephone events when offered), or
    None when the offer names no codec."""
    codecs = [pt for pt in offer.payload_types if not _is_telephone_event(offer, pt)]
    if not codecs:
        return None
    codec = codecs[0]
    events = [pt for pt in offer.payload_types if _is_telephone_event(offer, pt)][:1]
    lines = [
        "v=0",
        f"o=testbed {session} {session} IN IP4 {address}",
        "s=echo",
        f"c=IN IP4 {address}",
        "t=0 0",
        "m=audio {} RTP/AVP {}".format(port, " ".join(str(pt) for pt in [codec] + events)),
    ]
    encoding = offer.rtpmap.get(codec) or STATIC_CODECS.get(codec)
    if encoding:
        lines.append(f"a=rtpmap:{codec} {encoding}")
    for pt in events:
        lines += [f"a=rtpmap:{pt} {offer.rtpmap[pt]}", f"a=fmtp:{pt} 0-15"]
    if offer.ptime:
        lines.append(f"a=ptime:{offer.ptime}")
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")
