"""`cmake --install` into a temporary prefix lays out the program, the skin package and
the desktop files, which the desktop's own checkers accept; the installed dialer, with no
program folder of its own, seeds a per-user one from the installed share folder and
loads its skin from there."""

import os
import subprocess
import sys
import tempfile
import time

CMAKE, BUILD, APP_ID = sys.argv[1:4]
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def install(prefix):
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)


def check_layout(prefix):
    share = os.path.join(prefix, "share")
    expected = ["bin/dialer", "bin/dialer-cli", "share/dialer/skins/skin.sk",
                f"share/applications/{APP_ID}.desktop",
                f"share/metainfo/{APP_ID}.metainfo.xml"]
    expected += [f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES]
    missing = [path for path in expected if not os.path.isfile(os.path.join(prefix, path))]
    assert not missing, f"not installed: {missing}"

    desktop = os.path.join(share, "applications", f"{APP_ID}.desktop")
    with open(desktop, encoding="utf-8") as file:
        entry = dict(line.rstrip("\n").split("=", 1) for line in file if "=" in line)
    assert entry["Exec"] == "dialer %u", entry["Exec"]
    assert entry["Icon"] == APP_ID, entry["Icon"]
    handlers = set(filter(None, entry["MimeType"].split(";")))
    assert handlers == {"x-scheme-handler/tel", "x-scheme-handler/sip"}, handlers

    subprocess.run(["desktop-file-validate", desktop], check=True, timeout=30)
    subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                    os.path.join(share, "metainfo", f"{APP_ID}.metainfo.xml")],
                   check=True, stdout=subprocess.DEVNULL, timeout=60)


def start_installed(prefix, root):
    env = {key: value for key, value in os.environ.items() if key != "DIALER_HOME"}
    for name, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_RUNTIME_DIR", "run")):
        env[name] = os.path.join(root, folder)
        os.makedirs(env[name], mode=0o700)
    env.update(QT_QPA_PLATFORM="offscreen", DIALER_MESSAGES="stderr", DIALER_AUDIO="null")
    skins = os.path.join(env["XDG_DATA_HOME"], "dialer", "program", "skins")
    dialer = subprocess.Popen([os.path.join(prefix, "bin", "dialer")], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        # The skin package is unpacked beside itself when the dialer loads it.
        end = time.monotonic() + 30
        while not os.path.isfile(os.path.join(skins, "skin.ini")):
            assert dialer.poll() is None, f"the dialer ended: {dialer.stderr.read()}"
            assert time.monotonic() < end, "the installed dialer never loaded its skin"
            time.sleep(0.05)
        assert os.path.isfile(os.path.join(skins, "skin.sk")), "the program folder was not seeded"
        time.sleep(0.5)
        assert dialer.poll() is None, f"the dialer ended: {dialer.stderr.read()}"
    finally:
        dialer.kill()
        _, errors = dialer.communicate(timeout=10)
    assert "Error" not in errors, errors


def main():
    with tempfile.TemporaryDirectory() as root:
        prefix = os.path.join(root, "prefix")
        install(prefix)
        check_layout(prefix)
        start_installed(prefix, root)
    print("installed dialer: ok")


if __name__ == "__main__":
    main()
