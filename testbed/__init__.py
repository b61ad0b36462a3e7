"""A local stand-in of the calling service: web service, SIP registrar and proxy, echo
test number, UDP relay. Run it with `python3 -m testbed --config FILE`."""
