"""The environment of a dialer started by a test: its own program, config, data and
runtime folders under `root`, offscreen windows, and message boxes on stderr."""

import os


def dialer_environment(root):
    env = dict(os.environ)
    for name, folder in (("DIALER_HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(root, folder)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["DIALER_MESSAGES"] = "stderr"
    return env
