"""`cpack -G DEB` builds a Debian package that holds the installed layout under /usr,
depends on the Debian packages of the libraries the dialer links, and passes lintian's
checks without an error."""

import glob
import os
import re
import subprocess
import sys
import tempfile

CPACK, BUILD, APP_ID = sys.argv[1:4]


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=300,
                          **options).stdout


def main():
    with tempfile.TemporaryDirectory() as root:
        run([CPACK, "-G", "DEB", "--config", f"{BUILD}/CPackConfig.cmake", "-B", root])
        packages = glob.glob(os.path.join(root, "*.deb"))
        assert len(packages) == 1, packages
        package = packages[0]

        contents = {line.split()[-1] for line in run(["dpkg-deb", "--contents", package])
                    .splitlines()}
        for path in ("./usr/bin/dialer", "./usr/bin/dialer-cli",
                     "./usr/share/dialer/skins/skin.sk",
                     f"./usr/share/applications/{APP_ID}.desktop",
                     f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"./usr/share/icons/hicolor/48x48/apps/{APP_ID}.png",
                     "./usr/share/doc/dialer/copyright", "./usr/share/doc/dialer/changelog.gz"):
            assert path in contents, f"{path} is not in the package"

        info = run(["dpkg-deb", "-I", package])
        fields = dict(re.findall(r"^ (\w[\w-]*): (.*)$", info, re.MULTILINE))
        assert fields["Package"] == "dialer", fields
        depends = {part.split()[0] for part in fields["Depends"].split(", ")}
        # The libraries the dialer links or opens at run time come as Debian packages.
        for library in ("libc6", "libstdc++6", "libqt6widgets6", "libqt6gui6", "libqt6core6",
                        "libosip2-15", "libcurl4", "libportaudio2", "libsndfile1",
                        "libspeexdsp1", "libbcg729-0"):
            assert library in depends, f"{library} missing from Depends: {fields['Depends']}"
        assert "(>=" in fields["Depends"], fields["Depends"]
        assert fields.get("Recommends", "").startswith("libavcodec"), fields

        lintian = subprocess.run(["lintian", "--fail-on", "error", package],
                                 capture_output=True, text=True, timeout=300)
        assert lintian.returncode == 0, lintian.stdout + lintian.stderr
    print("debian package: ok")


if __name__ == "__main__":
    main()
