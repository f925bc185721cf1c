"""Writes the meeting plug-in's files as the server offers them, into the
folder the test server serves below /client/ (--client-files):
native/QuorvelApp_config.json, whose application record is scrambled twice
with the application's key table, and the package (a zip archive made by
zipfile) with its detached Ed25519 signature (openssl pkeyutl) beside it.

usage: plugin_feed.py FOLDER --key KEY [--version V] [--name NAME] [--top TOP]
       [--pkg PATH] [--download-folder F] [--plugin-name N] [--signature S]
       [--truncate N] [--config TEXT] [ENTRY...]

The archive holds the application folder TOP (NAME by default): its
Contents/Info.plist names version V, Contents/MacOS/marker holds "v" + V, and
Contents/Frameworks/QuorvelMeetPlugin.plugin is the plug-in whose
WebPluginName is N. Each ENTRY adds "name=text", or "link:name=target" (a
symbolic link). The signature signs V, a line feed, then the archive's bytes:
S is "good", "none", "bad" (one bit turned), "other:KEYFILE" (another key's) or
"for:VERSION" (signed for another version). --truncate cuts bytes from the
archive's end before it is signed. --config writes TEXT (Python escapes such
as \xff read as bytes) as the configuration file instead, and nothing else.
"""
import argparse
import io
import os
import plistlib
import stat
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_TABLE = os.path.join(HERE, "..", "..", "app", "resources", "scrambler-key.txt")


def scramble(data, offset):
    """The application's text scrambler: the offset, then each byte XORed with the table, in hex."""
    key = open(KEY_TABLE, "rb").read()
    return ("%02x00" % offset + "".join("%02x" % (b ^ key[(offset + i) % len(key)])
                                        for i, b in enumerate(data))).encode()


def plist(values):
    return plistlib.dumps(values)


def archive(top, version, plugin_name, entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        files = [
            (f"{top}/Contents/Info.plist", plist({"CFBundleShortVersionString": version})),
            (f"{top}/Contents/MacOS/marker", ("v" + version).encode()),
            (f"{top}/Contents/Frameworks/QuorvelMeetPlugin.plugin/Contents/Info.plist",
             plist({"WebPluginName": plugin_name})),
        ]
        for entry in entries:
            name, _, text = entry.partition("=")
            files.append((name, text.encode()))
        for name, data in files:
            mode = stat.S_IFREG | 0o644
            if name.startswith("link:"):
                name, mode = name[5:], stat.S_IFLNK | 0o777
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            z.writestr(info, data)
    return buffer.getvalue()


def sign(key, message):
    # Ed25519 signs the message whole: openssl reads it from a file.
    with tempfile.NamedTemporaryFile() as f:
        f.write(message)
        f.flush()
        result = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", f.name],
                                capture_output=True, check=True)
    return result.stdout


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--key", required=True)
    parser.add_argument("--version", default="1.0")
    parser.add_argument("--name", default="Quorvel Meet.app")
    parser.add_argument("--top")
    parser.add_argument("--pkg", default="mac/QuorvelMeet.zip")
    parser.add_argument("--download-folder", default="plugin")
    parser.add_argument("--plugin-name", default="Quorvel Meet Plugin")
    parser.add_argument("--signature", default="good")
    parser.add_argument("--truncate", type=int, default=0)
    parser.add_argument("--config")
    parser.add_argument("entries", nargs="*")
    args = parser.parse_intermixed_args(argv)

    native = os.path.join(args.folder, "native")
    os.makedirs(native, exist_ok=True)
    config = os.path.join(native, "QuorvelApp_config.json")
    if args.config is not None:
        with open(config, "wb") as f:
            f.write(args.config.encode().decode("unicode_escape").encode("latin-1"))
        return 0

    record = (f"application_pkg:{args.pkg};application_folder:QuorvelMeet;"
              f"application_name:{args.name};application_ver:{args.version}").encode()
    with open(config, "w") as f:
        f.write('{"download_folder": "%s", "os_mac": {"plugin_name": "%s", "application_pkg": "%s"}}'
                % (args.download_folder, args.plugin_name, scramble(scramble(record, 17), 200).decode()))

    package = os.path.join(native, args.download_folder, args.pkg)
    os.makedirs(os.path.dirname(package), exist_ok=True)
    data = archive(args.top or args.name, args.version, args.plugin_name, args.entries)
    if args.truncate:
        data = data[:-args.truncate]
    with open(package, "wb") as f:
        f.write(data)
    signature_path = package + ".sig"
    if os.path.exists(signature_path):
        os.remove(signature_path)
    kind, _, detail = args.signature.partition(":")
    if kind == "none":
        return 0
    key = detail if kind == "other" else args.key
    version = detail if kind == "for" else args.version
    signature = bytearray(sign(key, version.encode() + b"\n" + data))
    if kind == "bad":
        signature[10] ^= 1
    with open(signature_path, "wb") as f:
        f.write(signature)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
