#!/usr/bin/python3
# The other program's side of placeholder_writes.sh: watches a folder (inotify) and writes to every new entry made
# there under a plain name (not beginning with "."), the moment it appears, as a program that wants that name:
#   cp     opens the existing file (no create), truncates it and writes "theirs NAME" (as cp writes over a file)
#   mv     writes "theirs NAME" to a file of its own beside it and renames that onto the name (as mv does)
# One line a write that took effect goes to LOG: "NAME<TAB>cp|mv"; a write that failed (the name was gone) is left
# out. Ends on SIGTERM.
# usage: placeholder_writer.py cp|mv FOLDER LOG
import ctypes
import os
import signal
import struct
import sys

IN_CREATE = 0x100
mode, folder, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
libc = ctypes.CDLL("libc.so.6", use_errno=True)
watch = libc.inotify_init1(0)
if watch < 0 or libc.inotify_add_watch(watch, folder.encode(), IN_CREATE) < 0:
    sys.exit("inotify: " + os.strerror(ctypes.get_errno()))
log = open(log_path, "a", buffering=1)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
open(log_path + ".ready", "w").close()


def write(name):
    path = os.path.join(folder, name)
    data = ("theirs %s\n" % name).encode()
    try:
        if mode == "cp":
            fd = os.open(path, os.O_WRONLY | os.O_TRUNC)
            try:
                os.write(fd, data)
            finally:
                os.close(fd)
        else:
            beside = os.path.join(folder, ".theirs-" + name)
            fd = os.open(beside, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            try:
                os.write(fd, data)
            finally:
                os.close(fd)
            os.rename(beside, path)
    except OSError:
        return
    log.write("%s\t%s\n" % (name, mode))


while True:
    events = os.read(watch, 65536)
    at = 0
    while at < len(events):
        _, mask, _, length = struct.unpack_from("iIII", events, at)
        name = events[at + 16 : at + 16 + length].rstrip(b"\0").decode(errors="surrogateescape")
        at += 16 + length
        if mask & IN_CREATE and name and not name.startswith("."):
            write(name)
