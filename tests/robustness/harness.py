"""What the robustness tests share: a run of the converter that measures
its peak memory, the check for a sanitized build, the file systems mounted
for the tests that need root, and a look at a folder's files."""
import contextlib
import os
import subprocess
import sys
import tempfile

MB = 1 << 20


class Outcome:
    def __init__(self, exit_code, peak_bytes, stderr):
        self.exit_code = exit_code
        self.peak_bytes = peak_bytes
        self.stderr = stderr

    @property
    def peak_mb(self):
        return self.peak_bytes / MB


HERE = os.path.dirname(os.path.abspath(__file__))


def run_measured(folder, *args, cwd=None, timeout=900, as_user=None):
    """Runs the converter of folder with args; returns its exit code, the
    peak resident memory of its process and its error output. as_user is a
    (uid, gid) to run as, through setpriv."""
    command = folder.converter.emulator + [folder.exe] + list(args)
    if as_user:
        uid, gid = as_user
        command = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups",
                   "--"] + command
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    with tempfile.TemporaryDirectory() as scratch:
        peak_file = os.path.join(scratch, "peak")
        err_file = os.path.join(scratch, "stderr")
        with open(err_file, "wb") as err:
            done = subprocess.run(
                [sys.executable, os.path.join(HERE, "peak_memory.py"), peak_file,
                 str(timeout), "--"] + command,
                cwd=cwd or folder.exe_dir, env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=err)
        stderr = read(err_file).decode("utf-8", "replace")
        if done.returncode == 124:
            raise AssertionError(f"no end after {timeout} s: {args!r}")
        peak = int(read(peak_file)) if os.path.exists(peak_file) else 0
    return Outcome(done.returncode, peak, stderr)


def check_clean_exit(outcome, what):
    if outcome.exit_code != 0:
        tail = outcome.stderr[-4000:]
        raise AssertionError(f"{what}: exit code {outcome.exit_code}\n{tail}")


def is_sanitized(exe):
    """True for a build with AddressSanitizer, whose memory runs higher."""
    with open(exe, "rb") as f:
        return b"AddressSanitizer" in f.read()


def memory_limit(converter, input_bytes, factor):
    """The most memory a run over input_bytes may take: factor times the
    input and a fixed allowance for the program (larger under the sanitizers,
    whose shadow memory and quarantine add to every allocation)."""
    if is_sanitized(converter.exe):
        return 256 * MB + 2 * factor * input_bytes
    if converter.emulator:
        return 256 * MB + factor * input_bytes
    return 64 * MB + factor * input_bytes


def report_peak(label, outcome, input_bytes=None):
    size = f" for {input_bytes / MB:.1f} MB in" if input_bytes is not None else ""
    print(f"     peak memory {outcome.peak_mb:7.1f} MB{size}: {label}", flush=True)


def can_mount():
    """True when this process may mount file systems (root with the
    capability to mount)."""
    if os.geteuid() != 0:
        return False
    with tempfile.TemporaryDirectory() as probe:
        ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if ok:
            subprocess.run(["umount", probe], check=True)
        return ok


def skip(reason):
    print(f"     SKIPPED: {reason}", flush=True)
    return "skip"


@contextlib.contextmanager
def tmpfs(path, size):
    """A tmpfs of size bytes mounted at path for the duration."""
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", path],
                   check=True)
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", path], check=True)


def remount_read_only(path):
    subprocess.run(["mount", "-o", "remount,ro", path], check=True)


@contextlib.contextmanager
def bind_mount(source, target):
    """source mounted over the existing file target: target can then be
    neither replaced nor removed, not even by root."""
    subprocess.run(["mount", "--bind", source, target], check=True)
    try:
        yield target
    finally:
        subprocess.run(["umount", "-l", target], check=True)


def fill_up(folder, leave=0):
    """Fills the file system of folder until at most leave bytes are free."""
    path = os.path.join(folder, "filler")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        block = b"\0" * (64 * 1024)
        while True:
            info = os.statvfs(folder)
            free = info.f_bavail * info.f_frsize
            if free <= leave:
                break
            try:
                os.write(fd, block[:max(info.f_frsize, min(len(block), free - leave))])
            except OSError:
                break
    finally:
        os.close(fd)
    return path


def listing(folder):
    return sorted(os.listdir(folder))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)
    return path
