#!/usr/bin/python3
# A slow SMB client: writes a file into a share in pieces, holding it open
# and pausing between them, as a copy over a poor link does. After each
# piece it appends the bytes written so far to a progress file, and
# "closed" once the file is closed, so a test can act at known points.
#
#   slow_smb_writer.py URL USER PASSWORD SOURCE PIECE_BYTES PAUSE_SECONDS PROGRESS
import os
import sys
import time

import smbc


def main():
    url, user, password, source, piece, pause, progress = sys.argv[1:8]
    piece = int(piece)
    pause = float(pause)
    with open(source, "rb") as f:
        data = f.read()
    context = smbc.Context(auth_fn=lambda server, share, workgroup, username, old: (workgroup, user, password))
    remote = context.open(url, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o644)
    for offset in range(0, len(data), piece):
        if offset:
            time.sleep(pause)
        chunk = data[offset:offset + piece]
        if remote.write(chunk) != len(chunk):
            sys.exit("short write at %d" % offset)
        with open(progress, "a") as p:
            p.write("%d\n" % (offset + len(chunk)))
    remote.close()
    with open(progress, "a") as p:
        p.write("closed\n")


if __name__ == "__main__":
    main()
