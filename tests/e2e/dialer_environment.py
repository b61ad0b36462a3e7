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
