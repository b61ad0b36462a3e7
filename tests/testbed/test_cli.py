"""`python3 -m testbed` as a process: the ready line, the three ways it stops, and the
exit codes of a bad start."""

import json
import signal
import socket
import unittest
import urllib.request

from support import HOST, TestbedProcess, demo_config
from testbed.services import parse_ready_line


class CommandLine(unittest.TestCase):
    def start(self, config, *arguments) -> TestbedProcess:
        process = TestbedProcess(config, *arguments)
        self.addCleanup(process.close)
        return process

    def test_ready_line_names_the_ports_in_use_and_end_of_input_stops(self):
        process = self.start(demo_config())
        ports = parse_ready_line(process.ready_line())
        self.assertLessEqual({"rtp-echo", "sip", "relay", "http"}, set(ports))
        for value in ports.values():
            numbers = value if isinstance(value, list) else [value]
            self.assertTrue(all(port > 0 for port in numbers))
        url = f"http://{HOST}:{ports['http']}/control/ports"
        with urllib.request.urlopen(url, timeout=5) as answer:
            self.assertEqual(json.loads(answer.read()), ports)
        process.process.stdin.close()
        self.assertEqual(process.wait(), 0)

    def test_sigterm_stops(self):
        process = self.start(demo_config())
        process.ready_line()
        process.process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(), 0)

    def test_max_seconds_stops_without_input_closing(self):
        process = self.start(demo_config(), "--max-seconds", "0.3", "--ignore-stdin")
        process.ready_line()
        self.assertEqual(process.wait(), 0)

    def test_bad_configuration_and_busy_port_fail_to_start(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
            taken.bind((HOST, 0))
            cases = [
                ("unknown key", dict(demo_config(), sip={"port": 0, "relam": "x"}), 2, "relam"),
                ("port taken", demo_config(sip=taken.getsockname()[1]), 1, "cannot start"),
            ]
            for name, config, code, message in cases:
                with self.subTest(name):
                    process = self.start(config)
                    self.assertEqual(process.wait(), code)
                    self.assertIn(message, process.process.stderr.read().decode())


if __name__ == "__main__":
    unittest.main()
