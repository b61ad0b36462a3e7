"""The environment of a dialer started by a test: its own program, config, data and
runtime folders under `root`, the program folder holding the built skins as an installed
dialer's does, offscreen windows, and message boxes on stderr."""

import os
import shutil


def dialer_environment(root, dialer):
    env = dict(os.environ)
    for name, folder in (("DIALER_HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(root, folder)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    shutil.copytree(os.path.join(os.path.dirname(dialer), "skins"),
                    os.path.join(env["DIALER_HOME"], "skins"), dirs_exist_ok=True)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["DIALER_MESSAGES"] = "stderr"
    return env


START = b"NEW_ENCODED_QUORVANTIX_FILE_START"
END = b"NEW_ENCODED_QUORVANTIX_FILE_END"
DEMO_BASE = b"http://127.0.0.1:8080"


def _records(package):
    at = 0
    while at < len(package):
        length = int.from_bytes(package[at:at + 4], "little")
        yield package[at + 4:at + 4 + length]
        at += 4 + length


def _record(data):
    return len(data).to_bytes(4, "little") + data


def point_skin_at(env, web_base):
    """Rewrites the program folder's skin package so that the skin's web service
    addresses name `web_base` instead of the demo's."""
    path = os.path.join(env["DIALER_HOME"], "skins", "skin.sk")
    with open(path, "rb") as file:
        package = file.read()
    files, name = [], None
    for record in _records(package):
        if record.startswith(START):
            name = record[len(START):].split(b"\0")[0]
            files.append([name, b""])
        elif record.startswith(END):
            name = None
        elif name is not None:
            files[-1][1] += record
    out = b""
    for name, content in files:
        if name == b"skin.ini":
            assert DEMO_BASE in content, "the skin names no demo web service"
            content = content.replace(DEMO_BASE, web_base.encode())
        out += _record(START + name)
        out += b"".join(_record(content[at:at + 1023]) for at in range(0, len(content), 1023))
        out += _record(END)
    with open(path, "wb") as file:
        file.write(out)
