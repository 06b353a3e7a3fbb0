#!/usr/bin/env python3
"""Regenerates every committed resource that is made rather than written by hand.

  regenerate.py [all|fonts|firmware|logos|pictures]...   (default: all)
  regenerate.py new-key <folder outside the repository>

  firmware   the two firmware images (resources/firmware)
  pictures   the noise textures, the tray icon and the device pictures (resources/images)
  logos      the two logos, emblem and wordmark (resources/icons; the other icons are drawn
             by hand)
  fonts      Nunito Sans Regular and Bold from the npm registry at a pinned version, each
             checked by SHA-256 (resources/fonts)
  new-key    a new DSA key pair for update signatures: the private key goes to the folder
             given (never into the repository), the public key to resources/keys/dsa_pub.pem.
             Every release signed with the old key stops verifying: run it only to replace
             the key on purpose.

Everything is deterministic: running it again gives the same bytes. The CJK fonts are not
here: the build cuts them from Debian's fonts-noto-cjk (build_resources.py subset-cjk).
Needs Debian's python3-pil and python3-fonttools, npm for the fonts and openssl for a key.
"""

import hashlib
import io
import os
import pathlib
import subprocess
import sys
import tarfile
import tempfile

TOOLS = pathlib.Path(__file__).resolve().parent
RESOURCES = TOOLS.parent
sys.path.insert(0, str(TOOLS))

import firmware_image  # noqa: E402

FIRMWARE_VERSION = "1.1.1769.0"
FIRMWARE_IMAGES = [
    # file, USB product id, size in bytes
    ("ob1-firmware.bin", 0x8216, 166400),
    ("ob2-firmware.bin", 0x8217, 215296),
]

NUNITO_PACKAGE = "@expo-google-fonts/nunito-sans@0.4.2"
NUNITO_TARBALL_SHA256 = "0bbaf45fb0e175f5f152c6a0cfabdbd57e0eb0f8d36e2e2b2bf7aae545f02ec0"
NUNITO_FILES = [
    # member of the package, file here, SHA-256
    ("package/400Regular/NunitoSans_400Regular.ttf", "NunitoSans-Regular.ttf",
     "5539bb068f72fd4575342e6b914b9cb037019c4583835f794283399ba1b94efc"),
    ("package/700Bold/NunitoSans_700Bold.ttf", "NunitoSans-Bold.ttf",
     "484d8229d8aed92ff490771790563645426eac9a10de9904e3b0a5262421fa8a"),
    ("package/LICENSE_FONT", "OFL.txt", None),
]


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    print(f"wrote {path.relative_to(RESOURCES.parent)} ({len(data)} bytes)")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def firmware():
    for file_name, product_id, size in FIRMWARE_IMAGES:
        write(RESOURCES / "firmware" / file_name, firmware_image.make_image(product_id, size, FIRMWARE_VERSION))


def fonts():
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["npm", "pack", "--silent", "--pack-destination", folder, NUNITO_PACKAGE],
                       check=True, stdout=subprocess.DEVNULL)
        (tarball,) = pathlib.Path(folder).glob("*.tgz")
        data = tarball.read_bytes()
        if sha256(data) != NUNITO_TARBALL_SHA256:
            raise SystemExit(f"{NUNITO_PACKAGE}: the package is not the one pinned (SHA-256 {sha256(data)})")
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for member, file_name, digest in NUNITO_FILES:
                content = archive.extractfile(member).read()
                if digest and sha256(content) != digest:
                    raise SystemExit(f"{member}: unexpected SHA-256 {sha256(content)}")
                write(RESOURCES / "fonts" / file_name, content)


def pictures():
    import pictures as drawing

    for file_name, data in drawing.make_all():
        write(RESOURCES / "images" / file_name, data)


def logos():
    import logos as drawing

    for file_name, data in drawing.make_all():
        write(RESOURCES / "icons" / file_name, data)


def new_key(folder):
    folder = pathlib.Path(folder).resolve()
    if RESOURCES.parent in [folder, *folder.parents]:
        raise SystemExit("the private key must not go into the repository")
    folder.mkdir(parents=True, exist_ok=True)
    private = folder / "dsa_priv.pem"
    if private.exists():
        raise SystemExit(f"{private} exists: move it away first")
    with tempfile.TemporaryDirectory() as temporary:
        parameters = pathlib.Path(temporary) / "dsaparam.pem"
        subprocess.run(["openssl", "dsaparam", "-out", str(parameters), "3072"], check=True,
                       stderr=subprocess.DEVNULL)
        old_mask = os.umask(0o077)
        try:
            subprocess.run(["openssl", "gendsa", "-out", str(private), str(parameters)], check=True,
                           stderr=subprocess.DEVNULL)
        finally:
            os.umask(old_mask)
    public = subprocess.run(["openssl", "dsa", "-in", str(private), "-pubout"], check=True,
                            capture_output=True).stdout
    write(RESOURCES / "keys" / "dsa_pub.pem", public)
    print(f"private key: {private} (keep it safe; it signs the update feed's enclosures)")


def main(argv):
    if argv[:1] == ["new-key"]:
        if len(argv) != 2:
            raise SystemExit(__doc__)
        new_key(argv[1])
        return

    # Fonts first: the logos and pictures are set in them.
    steps = {"fonts": fonts, "firmware": firmware, "logos": logos, "pictures": pictures}
    chosen = argv or ["all"]
    for name in chosen:
        if name != "all" and name not in steps:
            raise SystemExit(__doc__)
    for name, step in steps.items():
        if "all" in chosen or name in chosen:
            step()


if __name__ == "__main__":
    main(sys.argv[1:])
