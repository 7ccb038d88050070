# SPDX-License-Identifier: MIT
"""What skelvane.dask's transform_file() and pack_array() leave where they
replace a file: the old file's access (its mode, its ACL, never a wider
one), its extended attributes and owner; and an output that cannot be
replaced, refused before any block runs, by its own name."""
import errno
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import skelvane

da = pytest.importorskip("dask.array")
sd = pytest.importorskip("skelvane.dask")
from dask.callbacks import Callback  # noqa: E402

ACL = "system.posix_acl_access"
DEFAULT_ACL = "system.posix_acl_default"
# The kernel's form of a POSIX ACL: a version, then (tag, permissions, id).
USER_OBJ, USER, GROUP_OBJ, GROUP, MASK, OTHER = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
NO_ID = 0xFFFFFFFF
NOBODY = 65534


def acl(*entries):
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


# user::rw- user:nobody:rw- group::r-- mask::rw- other::---, which shows in
# the mode as 0660: the group bits are the mask, not the group's own r--.
SHARED = acl((USER_OBJ, 6, NO_ID), (USER, 6, NOBODY), (GROUP_OBJ, 4, NO_ID), (MASK, 6, NO_ID),
             (OTHER, 0, NO_ID))


def set_or_skip(path, name, value):
    try:
        os.setxattr(path, name, value)
    except OSError as e:
        if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            pytest.skip(f"the file system of {path} holds no {name.split('.')[0]} attributes")
        raise


def attributes(path):
    return {name: os.getxattr(path, name) for name in os.listxattr(path)
            if not name.startswith("security.")}


def write_both(src, dst, function):
    if function == "transform_file":
        sd.transform_file(src, dst, read_bits=8, write_bits=8, op="xor", mask=0xFF,
                          block_bytes=100)
    else:
        sd.pack_array(da.from_array(np.arange(300, dtype=np.uint16), chunks=70), dst, 12)


@pytest.mark.parametrize("function", ["transform_file", "pack_array"])
def test_a_replaced_output_keeps_its_acl_attributes_and_owner(tmp_path, function):
    src = tmp_path / "in.bin"
    src.write_bytes(bytes(range(256)) * 4)
    dst = tmp_path / "old.bin"
    dst.write_bytes(b"old")
    set_or_skip(dst, "user.origin", b"recorder 7")
    set_or_skip(dst, ACL, SHARED)
    if os.geteuid() == 0:
        os.chown(dst, NOBODY, NOBODY)
    before = os.stat(dst)
    assert stat.S_IMODE(before.st_mode) == 0o660
    write_both(src, dst, function)
    after = os.stat(dst)
    assert after.st_ino != before.st_ino and after.st_size != 3
    assert attributes(dst) == {"user.origin": b"recorder 7", ACL: SHARED}
    assert stat.S_IMODE(after.st_mode) == 0o660
    if os.geteuid() == 0:
        assert (after.st_uid, after.st_gid) == (NOBODY, NOBODY)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin", "old.bin"]


def test_an_acl_that_cannot_be_copied_never_widens_access(tmp_path, monkeypatch):
    src = tmp_path / "in.bin"
    src.write_bytes(bytes(1000))
    dst = tmp_path / "old.bin"
    dst.write_bytes(b"old")
    set_or_skip(dst, ACL, SHARED)
    real = os.setxattr

    def refuse_acls(path, name, *args, **kwargs):
        if name == ACL:
            raise OSError(errno.EOPNOTSUPP, os.strerror(errno.EOPNOTSUPP))
        return real(path, name, *args, **kwargs)

    monkeypatch.setattr(os, "setxattr", refuse_acls)
    sd.transform_file(src, dst, block_bytes=300)
    monkeypatch.undo()
    # Without its ACL the group gets its own r--, not the mask's rw-.
    assert ACL not in os.listxattr(dst)
    assert stat.S_IMODE(os.stat(dst).st_mode) == 0o640


def test_an_acl_the_folder_hands_down_does_not_widen_a_replaced_file(tmp_path):
    folder = tmp_path / "shared"
    folder.mkdir()
    dst = folder / "old.bin"
    dst.write_bytes(b"old")
    dst.chmod(0o600)
    # Set after the old file was made: a new file would get user:nobody:rw-.
    set_or_skip(folder, DEFAULT_ACL, SHARED)
    assert ACL not in os.listxattr(dst)
    src = tmp_path / "in.bin"
    src.write_bytes(bytes(1000))
    sd.transform_file(src, dst, block_bytes=300)
    assert ACL not in os.listxattr(dst)
    assert stat.S_IMODE(os.stat(dst).st_mode) == 0o600
    # A new output takes what the folder gives a new file.
    sd.transform_file(src, folder / "new.bin", block_bytes=300)
    assert ACL in os.listxattr(folder / "new.bin")


def test_an_output_replaced_by_a_folder_during_the_run_is_named(tmp_path):
    src = tmp_path / "in.bin"
    src.write_bytes(bytes(1000))
    dst = tmp_path / "out.bin"
    dst.write_bytes(b"old")

    def folder_in_its_place(*_):
        os.unlink(dst)
        os.mkdir(dst)

    with Callback(finish=folder_in_its_place):
        with pytest.raises(OSError) as failed:
            sd.transform_file(src, dst, block_bytes=300)
    # As the command line says it: the rename is the output's last write.
    assert failed.value.filename == str(dst) and failed.value.errno == errno.EISDIR
    assert str(failed.value).startswith("[Errno 21] I/O error! Write failed!")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin", "out.bin"]


# Run as another user: blocks started are counted, and the error shown.
AS_ANOTHER_USER = r"""
import sys
import numpy as np
import dask.array as da
import skelvane.dask as sd
from dask.callbacks import Callback

src, dst, function = sys.argv[1:4]
started = []
try:
    with Callback(pretask=lambda *a: started.append(1)):
        if function == "transform_file":
            sd.transform_file(src, dst, read_bits=12, block_bytes=100)
        else:
            sd.pack_array(da.from_array(np.arange(600, dtype=np.uint16), chunks=50), dst, 12)
    print("written")
except OSError as e:
    print(len(started), e.errno, e.filename)
    print(e)
"""


@pytest.fixture
def shared_folder():
    """A folder that another user (nobody) reaches, and a way to run the
    functions as that user; only the superuser can set that up."""
    if os.geteuid() != 0:
        pytest.skip("only the superuser makes files of another user")
    top = tempfile.mkdtemp(prefix="skelvane-outputs.")
    os.chmod(top, 0o755)

    path = [os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    env = dict(os.environ, HOME=top, PYTHONPATH=os.pathsep.join(path))

    def run(*args, code=AS_ANOTHER_USER):
        return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                              text=True, timeout=120, user=NOBODY, group=NOBODY, extra_groups=[],
                              env=env, cwd=top)

    try:
        probe = run(code="import skelvane.dask")
        reason = probe.stderr[-300:] if probe.returncode else None
    except OSError as e:  # the interpreter itself (a virtual environment of root's)
        reason = str(e)
    if reason is not None:
        shutil.rmtree(top)
        pytest.skip(f"the module is out of another user's reach: {reason}")

    def checked(*args):
        r = run(*args)
        assert r.returncode == 0, r.stderr
        return r.stdout

    try:
        yield top, checked
    finally:
        shutil.rmtree(top)


@pytest.mark.parametrize("function", ["transform_file", "pack_array"])
def test_an_output_that_cannot_be_replaced_is_refused_before_any_block(shared_folder,
                                                                       function):
    top, run = shared_folder
    src = os.path.join(top, "in.bin")
    with open(src, "wb") as f:
        f.write(os.urandom(3000))
    sticky, closed, open_folder = (os.path.join(top, n) for n in ("sticky", "closed", "open"))
    for folder, mode in ((sticky, 0o1777), (closed, 0o755), (open_folder, 0o777)):
        os.mkdir(folder)
        os.chmod(folder, mode)
    # The superuser's files: writable by all in a sticky folder (which
    # only their owner may rename over) and in a folder nobody may write;
    # read-only in a folder open to all.
    cases = [(os.path.join(sticky, "theirs.bin"), 0o666, errno.EPERM),
             (os.path.join(closed, "theirs.bin"), 0o666, errno.EACCES),
             (os.path.join(open_folder, "theirs.bin"), 0o444, errno.EACCES),
             (os.path.join(closed, "new.bin"), None, errno.EACCES)]
    for target, mode, number in cases:
        if mode is not None:
            with open(target, "wb") as f:
                f.write(b"theirs")
            os.chmod(target, mode)
        lines = run(src, target, function).splitlines()
        assert lines[0] == f"0 {number} {target}", (target, lines)
        assert "Cannot open output file!" in lines[1] and ".theirs.bin." not in lines[1]
        if mode is not None:
            with open(target, "rb") as f:
                assert f.read() == b"theirs"
        # Nothing left beside it: the folder holds the superuser's file alone.
        assert os.listdir(os.path.dirname(target)) == ["theirs.bin"], target
    # The user's own file in the sticky folder is replaced.
    own = os.path.join(sticky, "own.bin")
    with open(own, "wb") as f:
        f.write(b"own")
    os.chown(own, NOBODY, NOBODY)
    assert run(src, own, function).split() == ["written"]
    assert os.path.getsize(own) == (4000 if function == "transform_file" else 900)


def test_a_group_that_cannot_be_kept_gets_no_more_than_others(shared_folder):
    top, run = shared_folder
    src = os.path.join(top, "in.bin")
    with open(src, "wb") as f:
        f.write(os.urandom(3000))
    folder = os.path.join(top, "open")
    os.mkdir(folder)
    os.chmod(folder, 0o777)
    # The superuser's file, which its ACL lets nobody write: nobody may not
    # give the new file the group root, whose rw- would go to nobody's group.
    target = os.path.join(folder, "theirs.bin")
    with open(target, "wb") as f:
        f.write(b"theirs")
    os.chmod(target, 0o664)
    set_or_skip(target, ACL, acl((USER_OBJ, 6, NO_ID), (USER, 6, NOBODY), (GROUP_OBJ, 6, NO_ID),
                                 (MASK, 6, NO_ID), (OTHER, 4, NO_ID)))
    set_or_skip(target, "user.origin", b"recorder 7")
    assert run(src, target, "transform_file").split() == ["written"]
    after = os.stat(target)
    assert (after.st_uid, after.st_gid, after.st_size) == (NOBODY, NOBODY, 4000)
    assert attributes(target) == {
        "user.origin": b"recorder 7",
        ACL: acl((USER_OBJ, 6, NO_ID), (USER, 6, NOBODY), (GROUP_OBJ, 4, NO_ID), (MASK, 6, NO_ID),
                 (OTHER, 4, NO_ID))}


def test_a_file_mounted_over_the_output_is_refused_before_any_block(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("only the superuser mounts a file over another")
    src = tmp_path / "in.bin"
    src.write_bytes(bytes(1000))
    # A blank in the name, which the system's list of mounts writes as \040.
    dst, cover = tmp_path / "out put.bin", tmp_path / "cover.bin"
    dst.write_bytes(b"old")
    cover.write_bytes(b"cover")
    if subprocess.run(["mount", "--bind", str(cover), str(dst)], capture_output=True).returncode:
        pytest.skip("no bind mount here")
    try:
        started = []
        with Callback(pretask=lambda *a: started.append(1)):
            with pytest.raises(OSError) as refused:
                sd.transform_file(src, dst, block_bytes=100)
        assert refused.value.errno == errno.EBUSY and refused.value.filename == str(dst)
        assert started == [] and dst.read_bytes() == b"cover"
    finally:
        subprocess.run(["umount", "--lazy", str(dst)], check=True)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cover.bin", "in.bin", "out put.bin"]


def test_a_new_output_named_as_a_folder_is_refused(tmp_path):
    src = tmp_path / "in.bin"
    src.write_bytes(bytes(1000))
    dst = str(tmp_path / "new") + "/"
    with pytest.raises(IsADirectoryError) as refused:
        sd.transform_file(src, dst, block_bytes=100)
    assert refused.value.filename == dst and "Cannot open output file!" in str(refused.value)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.bin"]


# A file system that runs out of space as the blocks are written: each
# function fails with ENOSPC by the output's name, the process lives on.
FULL = r"""
import sys
import numpy as np
import dask.array as da
import skelvane.dask as sd

src, dst, function, populate = sys.argv[1:5]
if populate == "no":
    sd._MADV_POPULATE_WRITE = 9999  # a system without it: pwrite reports the error
try:
    if function == "transform_file":
        sd.transform_file(src, dst, read_bits=8, write_bits=16, block_bytes=256 << 10)
    else:
        values = da.arange(2 << 20, chunks=256 << 10, dtype=np.uint16) % 4096
        sd.pack_array(values, dst, 12)
    print("written")
except OSError as e:
    print(e.errno, e.filename)
    print(e)
"""


@pytest.mark.parametrize("function", ["transform_file", "pack_array"])
@pytest.mark.parametrize("populate", ["yes", "no"])
def test_a_file_system_that_runs_out_of_space_fails_by_the_outputs_name(tmp_path, function,
                                                                      populate):
    if os.geteuid() != 0:
        pytest.skip("only the superuser mounts a small file system")
    src = tmp_path / "in.bin"
    src.write_bytes(os.urandom(2 << 20))
    small = tmp_path / "small"
    small.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(small)],
                      capture_output=True).returncode:
        pytest.skip("no tmpfs mount here")
    try:
        dst = small / "out.bin"
        dst.write_bytes(b"old")
        r = subprocess.run([sys.executable, "-c", FULL, str(src), str(dst), function, populate],
                           capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, (r.returncode, r.stderr[-2000:])
        lines = r.stdout.splitlines()
        assert lines[0] == f"{errno.ENOSPC} {dst}", lines
        assert lines[1].startswith("[Errno 28] I/O error! Write failed! No space left"), lines
        assert dst.read_bytes() == b"old"
        assert sorted(os.listdir(small)) == ["out.bin"]
    finally:
        subprocess.run(["umount", "--lazy", str(small)], check=True)


@pytest.mark.parametrize("populate", [True, False])
def test_blocks_written_on_another_machine_are_flushed(tmp_path, monkeypatch, populate):
    src = tmp_path / "in.bin"
    data = os.urandom(10_000)
    src.write_bytes(data)
    flushed = []

    class Counted(sd.mmap.mmap):
        def flush(self, *args):
            flushed.append("msync")
            return super().flush(*args)

    real_sync = os.fdatasync
    monkeypatch.setattr(sd.mmap, "mmap", Counted)
    monkeypatch.setattr(os, "fdatasync", lambda fd: flushed.append("fdatasync") or real_sync(fd))
    if not populate:
        monkeypatch.setattr(sd, "_MADV_POPULATE_WRITE", 9999)
    # Planned here, run "elsewhere": the blocks see another system.
    real_system = sd._this_system

    def run_elsewhere(graph):
        monkeypatch.setattr(sd, "_this_system", lambda: "another machine")

    with Callback(start=run_elsewhere):
        sd.transform_file(src, tmp_path / "out.bin", read_bits=8, write_bits=16,
                          block_bytes=1000)
    assert (tmp_path / "out.bin").read_bytes() == skelvane.transform(data, read_bits=8,
                                                                     write_bits=16)
    assert flushed == ["msync" if populate else "fdatasync"] * 10
    # On the machine that planned them, the rename's fsync covers them.
    monkeypatch.setattr(sd, "_this_system", real_system)
    flushed.clear()
    sd.transform_file(src, tmp_path / "out.bin", read_bits=8, write_bits=16, block_bytes=1000)
    assert flushed == []
