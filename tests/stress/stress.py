#!/usr/bin/env python3
"""Hostile inputs and hostile surroundings for the built tolvek program.

Each case runs the program as a separate process, the way an archive script
would, and checks what it promises whatever arrives: exit status 0, nothing
on standard error, no hang (every run has a deadline), and the output the
format's rules give. Where the output is not obvious it comes from
listing_model.py, a slow model of the conversion written apart from the
program.

    stress.py --list                      case names and deadlines, one a line
    stress.py --tolvek BIN --case NAME    run one case; 0 pass, 1 fail, 77 skip

Every case works in a fresh temporary folder that it uses as the current
directory, with PATH pointing at an empty folder unless the case says
otherwise, so that no tolvek.key from the machine takes part.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import listing_model as model  # noqa: E402

SKIP = 77
MiB = 1 << 20

CASES = {}


def case(deadline):
    """Registers a case; `deadline` is the CTest timeout in seconds."""

    def register(function):
        CASES[function.__name__] = (function, deadline)
        return function

    return register


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def first_difference(got, expected):
    got_lines = got.split(b"\n")
    expected_lines = expected.split(b"\n")
    for number, (a, b) in enumerate(zip(got_lines, expected_lines), 1):
        if a != b:
            return f"line {number}: got {a[:160]!r}, expected {b[:160]!r}"
    return (f"{len(got_lines) - 1} lines written, {len(expected_lines) - 1} "
            f"expected ({len(got)} and {len(expected)} bytes)")


class Run:
    """One finished run of the program."""

    def __init__(self, status, out, err):
        self.status = status
        self.out = out
        self.err = err

    def check(self, expected=None, what="output"):
        """Status 0, a silent standard error and, if given, the output."""
        if self.status != 0:
            name = ""
            if self.status < 0:
                name = f" (killed by {signal.Signals(-self.status).name})"
            raise Failure(f"exit status {self.status}{name}; stderr: "
                          f"{self.err[:2000]!r}")
        if self.err:
            raise Failure(f"wrote to standard error: {self.err[:2000]!r}")
        if expected is not None and self.out != expected:
            raise Failure(f"{what} differs: {first_difference(self.out, expected)}")
        return self


class Context:
    """The program under test, a scratch folder and the run helpers."""

    def __init__(self, tolvek, work):
        self.tolvek = tolvek
        self.work = work
        self.empty_dir = self.folder("empty-path")
        self.path = self.empty_dir

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def env(self, path=None):
        env = dict(os.environ)
        env["PATH"] = self.path if path is None else path
        return env

    def run(self, listing=b"", path=None, timeout=60, **popen):
        """Runs the program with `listing` on a pipe into standard input and
        both output streams on pipes; `popen` may replace any of them."""
        popen.setdefault("stdout", subprocess.PIPE)
        popen.setdefault("stderr", subprocess.PIPE)
        feed = listing if "stdin" not in popen else None
        if feed is not None:
            popen["stdin"] = subprocess.PIPE
        with subprocess.Popen([self.tolvek], cwd=self.work,
                              env=self.env(path), **popen) as process:
            try:
                out, err = process.communicate(feed, timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                raise Failure(f"no end after {timeout} s: hangs")
        return Run(process.returncode, out or b"", err or b"")

    def run_shell(self, redirection, listing=b"", timeout=60):
        """Runs the program from sh with a redirection such as `<&-`."""
        try:
            done = subprocess.run(
                ["/bin/sh", "-c", f'exec "$0" {redirection}', self.tolvek],
                input=listing, capture_output=True, cwd=self.work,
                env=self.env(), timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"no end after {timeout} s: hangs")
        return Run(done.returncode, done.stdout, done.stderr)

    def write_file(self, data, folder=None, name="tolvek.key"):
        path = os.path.join(folder or self.work, name)
        with open(path, "wb") as file:
            file.write(data)
        return path


# A listing whose records the keyword SHOOT or GAME tags and that has an
# entry of every kind: size, dates, counts, continuation and box lines.
ORDINARY = (
    b"GAME.ZIP  120345  03-11-93  A shoot-em-up\n"
    b"                            for two players\n"
    b"DISKMAP.ZIP    23114  11/02/93  Shows which clusters are in use\n"
    b"HAMRADIO.ZIP  [14]  Beginner's guide to the exams,\n"
    b"\xc0>                  with practice questions\n"
    b"12-20_93 4DPAINT.ZIP   88416  Paint program with VGA modes\n"
    b"README 123 Read me first\n")


# --- Listings -------------------------------------------------------------


@case(deadline=240)
def long_line_no_lf(ctx):
    """100 MB in one line without LF: an entry line's first piece, then
    pieces of text that no rule takes, so one record comes out."""
    head = b"LONG.ZIP 123 "
    listing = head + b"x" * (100 * MiB - len(head))
    expected = (b'"LONG.ZIP","' + b"x" * (model.LISTING_PIECE - len(head)) +
                b'","?"\n')
    ctx.run(listing, timeout=200).check(expected)


@case(deadline=240)
def long_line_of_entries(ctx):
    """100 MB in one line without LF whose every 998-byte piece is an entry
    line of its own, the last one cut short."""
    block = b"P.ZIP 1 " + bytes(random.Random(7).choice(b"abcdefgh ")
                                for _ in range(model.LISTING_PIECE - 9)) + b"z"
    listing = block * (100 * MiB // len(block)) + block[:300]
    expected = model.convert(listing)
    if expected.count(b"\n") != 100 * MiB // len(block) + 1:
        raise Failure("the model does not cut the line into 998-byte pieces")
    ctx.run(listing, timeout=200).check(expected)


@case(deadline=180)
def one_record_of_many_lines(ctx):
    """64 MB of continuation lines joined into one record."""
    text = b"more words for the one record, " * 2
    count = 64 * MiB // (len(text) + 31)
    listing = (b"BIG.ZIP  1  first line\n" +
               (b" " * 30 + text + b"\n") * count)
    expected = (b'"BIG.ZIP","first line' + (b" " + text.rstrip()) * count +
                b'","?"\n')
    ctx.run(listing, timeout=150).check(expected)


@case(deadline=60)
def nothing_but_nul(ctx):
    """A listing of NUL bytes only, in lines and without: no output."""
    ctx.run(b"\0" * (4 * MiB)).check(b"")
    ctx.run((b"\0" * 500 + b"\n") * 4000).check(b"")


def token_soup(rng, size):
    """Random bytes drawn mostly from the parts listings are made of, so
    that entry, header, prefix and continuation lines turn up often."""
    tokens = [b" ", b"  ", b" " * 30, b"\n", b"\r\n", b".", b"ZIP", b"GAME",
              b"shoot", b"A.ZIP 1 ", b"12-20_93 ", b"03-11-93", b"11/02/93",
              b"[14]", b"]", b"|", b"date: ", b"DwnLds:", b"\xc0>", b"\xd4>",
              b"\x1a", b"\0", b'"', b"\t", b"\r", b"\x1b", b"*", b"123",
              b"x" * 900]
    parts = []
    length = 0
    while length < size:
        part = (rng.choice(tokens) if rng.random() < 0.8 else
                bytes([rng.randrange(256)]))
        parts.append(part)
        length += len(part)
    return b"".join(parts)


@case(deadline=120)
def random_bytes(ctx):
    """Uniform random bytes and random listing-like text, with and without
    a keyword file of random text: the output is the model's."""
    rng = random.Random(20240)
    for round_number in range(3):
        listing = rng.randbytes(2 * MiB)
        ctx.run(listing).check(model.convert(listing),
                               f"uniform round {round_number}")
    for round_number in range(4):
        listing = token_soup(rng, MiB)
        ctx.run(listing).check(model.convert(listing),
                               f"token round {round_number}")
        keyword_data = token_soup(rng, 300).replace(b"x" * 900, b"ZIP")
        ctx.write_file(keyword_data)
        keywords = model.read_keywords(keyword_data)
        ctx.run(listing).check(model.convert(listing, keywords),
                               f"token round {round_number} with keywords")
        os.remove(os.path.join(ctx.work, "tolvek.key"))


# Lines that every byte value is put into, at every column in turn.
TEMPLATES = [
    b"GAME.ZIP  120345  03-11-93  A shoot-em-up",
    b"12-20_93 4DPAINT.ZIP   88416  Paint program",
    b"README 123 [14] 03/11/93 Read me",
    b"TRADEWAR.ZIP   31  02-14-94 | Space door",
    b"DwnLds: Name   Dls  Date |Desc",
    b"                            for two players",
    b"\xc0>                  by J. Smith",
]


@case(deadline=120)
def every_byte_at_every_column(ctx):
    """Each byte value 0x00-0xFF in place of each byte of each template
    line, between an entry line and a continuation line, once in plain
    mode and once in separator mode: the output is the model's."""
    units = []
    for template in TEMPLATES:
        for column in range(len(template)):
            for value in range(256):
                line = template[:column] + bytes([value]) + template[column + 1:]
                units.append(b"FIRST.ZIP 1 first\n" + line +
                             b"\n                    after\n")
    listing = b"".join(units)
    for header in (b"", b"DwnLds: Name |Description\n"):
        ctx.run(header + listing).check(model.convert(header + listing),
                                        "separator mode" if header else
                                        "plain mode")


# --- Standard input -------------------------------------------------------


@case(deadline=60)
def stdin_closed(ctx):
    ctx.run_shell("<&-").check(b"")


@case(deadline=60)
def stdin_directory(ctx):
    fd = os.open(ctx.work, os.O_RDONLY | os.O_DIRECTORY)
    try:
        ctx.run(stdin=fd).check(b"")
    finally:
        os.close(fd)


@case(deadline=60)
def stdin_dev_null(ctx):
    with open(os.devnull, "rb") as null:
        ctx.run(stdin=null).check(b"")


@case(deadline=60)
def stdin_nonblocking_pipe_with_pauses(ctx):
    """A pipe left non-blocking by the caller that delivers lines in parts,
    with pauses: a "try again" is waited out, never taken for the end."""
    parts = [b"GAME.ZIP  120345  03-11-93  A shoot", b"-em-up\r",
             b"\n                            for two players\nREADME 123 Re",
             b"ad me"]
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    process = subprocess.Popen([ctx.tolvek], stdin=read_end,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               cwd=ctx.work, env=ctx.env())
    os.close(read_end)
    try:
        for part in parts:
            time.sleep(0.4)
            os.write(write_end, part)
    except BrokenPipeError:
        process.kill()
        raise Failure("stopped reading at a pause, before the end of the data")
    finally:
        os.close(write_end)
    try:
        out, err = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("no end after the writer closed the pipe")
    Run(process.returncode, out, err).check(model.convert(b"".join(parts)))


# --- Standard output ------------------------------------------------------


def listing_of_entries(count, seed=1):
    rng = random.Random(seed)
    return b"".join(
        b"F%06d.ZIP %d 03-11-93 %s\n" % (n, rng.randrange(10**6),
                                         b"word " * rng.randrange(1, 20))
        for n in range(count))


@case(deadline=90)
def stdout_nonblocking_slow_reader(ctx):
    """Standard output a pipe left non-blocking, read slowly: every byte of
    several MB arrives, none is dropped at a "try again", also from the
    gathered writes of threads."""
    listing = listing_of_entries(40000)
    expected = model.convert(listing)
    listing_path = ctx.write_file(listing, name="listing.bbs")
    for arguments in ([], ["-T", "4"]):
        slow_reader_of(ctx, listing_path, arguments).check(expected)


def slow_reader_of(ctx, listing_path, arguments):
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    with open(listing_path, "rb") as stdin:
        process = subprocess.Popen([ctx.tolvek, *arguments], stdin=stdin,
                                   stdout=write_end,
                                   stderr=subprocess.PIPE, cwd=ctx.work,
                                   env=ctx.env())
    os.close(write_end)
    errors = []
    reader = threading.Thread(target=lambda: errors.append(process.stderr.read()))
    reader.start()
    chunks = []
    time.sleep(0.5)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        chunk = os.read(read_end, 4096)
        if not chunk:
            break
        chunks.append(chunk)
        if len(chunks) % 50 == 0:
            time.sleep(0.01)
    os.close(read_end)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("no end after the output was read")
    reader.join()
    return Run(process.returncode, b"".join(chunks), errors[0])


@case(deadline=60)
def stdout_closed(ctx):
    ctx.run_shell(">&-", listing_of_entries(20000)).check()


@case(deadline=60)
def stdout_dev_full(ctx):
    with open("/dev/full", "wb") as full:
        ctx.run(listing_of_entries(20000), stdout=full).check()


@case(deadline=60)
def stdout_pipe_closed_after_one_line(ctx):
    """The reader takes one line and goes away while an endless listing is
    still coming in: the program ends soon, with status 0, not by SIGPIPE."""
    block = listing_of_entries(1000)
    process = subprocess.Popen([ctx.tolvek], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               cwd=ctx.work, env=ctx.env())

    def feed():
        try:
            while True:
                process.stdin.write(block)
        except (BrokenPipeError, ValueError, OSError):
            pass

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    errors = []
    error_reader = threading.Thread(
        target=lambda: errors.append(process.stderr.read()), daemon=True)
    error_reader.start()
    first = process.stdout.readline()
    process.stdout.close()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("still running 20 s after its reader went away")
    error_reader.join(5)
    expected_first = model.convert(block).split(b"\n", 1)[0] + b"\n"
    if first != expected_first:
        raise Failure(f"first line {first!r}, expected {expected_first!r}")
    Run(process.returncode, b"", errors[0] if errors else b"").check()


# --- Keyword file ---------------------------------------------------------


def decoy_path(ctx):
    """A PATH folder with a readable keyword file that must not be used."""
    folder = ctx.folder("decoy")
    ctx.write_file(b"SHOOT\nGAME\n", folder)
    return folder


def check_untagged(ctx, run):
    run.check(model.convert(ORDINARY))


@case(deadline=60)
def keyword_file_directory(ctx):
    """A folder called tolvek.key ends the search: no keywords, even with a
    good file further along PATH."""
    os.mkdir(os.path.join(ctx.work, "tolvek.key"))
    check_untagged(ctx, ctx.run(ORDINARY, path=decoy_path(ctx)))


@case(deadline=60)
def keyword_file_fifo_without_writer(ctx):
    os.mkfifo(os.path.join(ctx.work, "tolvek.key"))
    check_untagged(ctx, ctx.run(ORDINARY, path=decoy_path(ctx), timeout=20))


@case(deadline=60)
def keyword_file_fifo_with_writer(ctx):
    """A FIFO that a writer holds open with keywords waiting in it: never
    read, so the keywords are still there afterwards."""
    fifo = os.path.join(ctx.work, "tolvek.key")
    os.mkfifo(fifo)
    held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        os.write(held, b"SHOOT\n")
        check_untagged(ctx, ctx.run(ORDINARY, path=decoy_path(ctx), timeout=20))
        left = os.read(held, 100)
    finally:
        os.close(held)
    if left != b"SHOOT\n":
        raise Failure(f"the FIFO was read from: {left!r} left in it")


@case(deadline=60)
def keyword_file_link_to_urandom(ctx):
    os.symlink("/dev/urandom", os.path.join(ctx.work, "tolvek.key"))
    check_untagged(ctx, ctx.run(ORDINARY, path=decoy_path(ctx), timeout=20))


def as_nobody():
    os.setgid(65534)
    os.setgroups([])
    os.setuid(65534)


@case(deadline=60)
def keyword_file_unreadable(ctx):
    """A keyword file its user may not read gives no keywords. As root the
    program is run as nobody, who first shows that the same file, readable,
    is used."""
    popen = {}
    if os.geteuid() == 0:
        popen["preexec_fn"] = as_nobody
        os.chmod(ctx.work, 0o755)
        try:
            probe = ctx.run(ORDINARY, **popen)
        except (OSError, subprocess.SubprocessError) as error:
            raise Skip(f"cannot run the program as nobody: {error}")
        if probe.status != 0 or probe.err:
            raise Skip("the program cannot run as nobody here: "
                       f"{probe.err[:200]!r}")
    path = ctx.write_file(b"SHOOT\n")
    os.chmod(path, 0o644)
    ctx.run(ORDINARY, **popen).check(model.convert(ORDINARY, [b"SHOOT"]),
                                     "readable control run")
    os.chmod(path, 0)
    check_untagged(ctx, ctx.run(ORDINARY, path=decoy_path(ctx), **popen))


@case(deadline=60)
def keyword_file_dangling_link(ctx):
    os.symlink(os.path.join(ctx.work, "nowhere"),
               os.path.join(ctx.work, "tolvek.key"))
    check_untagged(ctx, ctx.run(ORDINARY, path=decoy_path(ctx)))


@case(deadline=60)
def keyword_file_of_100000_lines(ctx):
    """100,000 keywords, of which the 500th is the only one that occurs in
    the listing."""
    lines = [b"QZX%06d" % n for n in range(100000)]
    lines[499] = b" SHOOT"
    ctx.write_file(b"\r\n".join(lines) + b"\r\n")
    expected = model.convert(ORDINARY, [b" SHOOT"])
    if expected.count(b'"SHOOT"') != 1:
        raise Failure("the listing should give exactly one SHOOT")
    ctx.run(ORDINARY).check(expected)


@case(deadline=60)
def keyword_file_of_long_lines(ctx):
    """Lines of 10,000 bytes, each cut into keywords of 79 bytes and a last
    one of 46: a run of 50 A's in a description is tagged with that last
    one, a run of 100 with a full 79-byte slice."""
    data = b"".join(bytes([letter]) * 10000 + b"\n" for letter in b"ABCDEFG")
    ctx.write_file(data)
    keywords = model.read_keywords(data)
    listing = (b"FIFTY.ZIP 1 " + b"A" * 50 + b"\n" +
               b"HUNDRED.ZIP 1 " + b"b" * 100 + b"\n" +
               b"NONE.ZIP 1 " + b"C" * 45 + b"\n" +
               ORDINARY)
    expected = model.convert(listing, keywords)
    lines = expected.split(b"\n")
    if (len(keywords) != 7 * 127 or not lines[0].endswith(b'"' + b"A" * 46 + b'"')
            or not lines[1].endswith(b'"' + b"B" * 79 + b'"')
            or not lines[2].endswith(b'"?"')):
        raise Failure("the model cuts long keyword lines wrongly")
    ctx.run(listing).check(expected)


# --- PATH -----------------------------------------------------------------


@case(deadline=60)
def path_of_10000_entries(ctx):
    """10,000 PATH entries, most of them missing folders and a thousand of
    them empty ones, with the keyword file in the last."""
    for n in range(1000):
        os.mkdir(os.path.join(ctx.work, "d%d" % n))
    entries = ["q%d" % n for n in range(9000)] + ["d%d" % n for n in range(999)]
    folder = ctx.folder("keywords")
    ctx.write_file(b"SHOOT\n", folder)
    entries.append(folder)
    if len(entries) != 10000:
        raise Failure("miscounted PATH entries")
    ctx.run(ORDINARY, path=":".join(entries)).check(
        model.convert(ORDINARY, [b"SHOOT"]))


@case(deadline=60)
def path_of_long_entries(ctx):
    """PATH entries of 5,000 bytes: missing ones, then a real folder that
    deep holding a keyword file, then a short folder with another. Which of
    the two is used (or none, when the deep one is found but cannot be
    opened) is left to the program; a crash, a hang or a message is not."""
    entries = ["/" + chr(ord("a") + n) * 4999 for n in range(18)]
    # Too long a path for the system calls that take one: the folders and
    # the file are made one step at a time from the folder above.
    deep = ctx.work
    fd = os.open(ctx.work, os.O_RDONLY | os.O_DIRECTORY)
    try:
        while len(deep) < 5000:
            room = 5000 - len(deep) - 1
            name = "n" * (room if room <= 200 else 100 if room == 201 else 200)
            os.mkdir(name, dir_fd=fd)
            next_fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
            deep = os.path.join(deep, name)
        key = os.open("tolvek.key", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(key, b"GAME\n")
        os.close(key)
    finally:
        os.close(fd)
    entries.append(deep)
    folder = ctx.folder("keywords")
    ctx.write_file(b"SHOOT\n", folder)
    entries.append(folder)
    if any(len(e) != 5000 for e in entries[:-1]):
        raise Failure("miscounted entry length")
    run = ctx.run(ORDINARY, path=":".join(entries)).check()
    allowed = [model.convert(ORDINARY, k) for k in ([b"GAME"], [b"SHOOT"], [])]
    if run.out not in allowed:
        raise Failure(f"unexpected output: {run.out[:300]!r}")


# --------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--tolvek")
    parser.add_argument("--case", action="append", default=[])
    parser.add_argument("--keep", action="store_true",
                        help="keep the scratch folder of each case")
    arguments = parser.parse_args()
    if arguments.list:
        for name, (_, deadline) in CASES.items():
            print(name, deadline)
        return 0
    if not arguments.tolvek:
        parser.error("--tolvek is needed")
    tolvek = os.path.abspath(arguments.tolvek)
    names = arguments.case or list(CASES)
    status = 0
    for name in names:
        function, _ = CASES[name]
        work = tempfile.mkdtemp(prefix=f"tolvek-stress-{name}-")
        start = time.monotonic()
        try:
            function(Context(tolvek, work))
            print(f"PASS {name} ({time.monotonic() - start:.1f} s)")
        except Skip as reason:
            print(f"SKIP {name}: {reason}")
            status = status or SKIP
        except Failure as failure:
            print(f"FAIL {name}: {failure}")
            status = 1
        except Exception:  # a fault of the case itself, or an odd program
            print(f"FAIL {name}:")
            traceback.print_exc(file=sys.stdout)
            status = 1
        finally:
            if arguments.keep:
                print(f"     scratch folder kept: {work}")
            else:
                shutil.rmtree(work, ignore_errors=True)
    return 1 if status == 1 else status


if __name__ == "__main__":
    sys.exit(main())
