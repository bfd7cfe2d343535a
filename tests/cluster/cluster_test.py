#!/usr/bin/python3
"""tolvek-dask on a real Dask cluster started here on 127.0.0.1.

    cluster_test.py --tolvek PROGRAM --script TOLVEK_DASK --listings DIR
                    --work DIR [unittest arguments, e.g. a class name]

Each test compares what tolvek-dask writes with one run of
`PROGRAM --source OPTIONS -- PATH...` over the same paths, on a generated
tree of a few thousand listings built from the listings in DIR (*.bbs).
Every process started here is stopped at the end, whatever happens, and
also dies with this script (PR_SET_PDEATHSIG); every wait is bounded.
"""

import argparse
import ctypes
import os
import random
import signal
import socket
import subprocess
import sys
import time
import unittest

ARGS = None
RUN_TIMEOUT = 180  # seconds for one run of tolvek-dask or of the reference


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Processes:
    """Processes started by a test, each in its own process group."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.started = []

    def start(self, name, command, cwd):
        log = open(os.path.join(self.log_dir, name + ".log"), "wb")
        process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True,
                                   preexec_fn=die_with_parent)
        log.close()
        self.started.append(process)
        return process

    def stop_all(self):
        for process in self.started:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        deadline = time.monotonic() + 15
        for process in self.started:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(10)


class Cluster:
    """A dask-scheduler and two dask-worker processes (no nanny, one thread
    each) on 127.0.0.1, started in a folder of their own so that the
    client's current directory must reach them with the task."""

    def __init__(self, work, name):
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder, exist_ok=True)
        self.processes = Processes(self.folder)
        self.address = "tcp://127.0.0.1:%d" % free_port()
        self.workers = []

    def start(self):
        import distributed

        self.scheduler = self.processes.start(
            "scheduler",
            ["/usr/bin/dask-scheduler", "--host", "127.0.0.1",
             "--port", self.address.rsplit(":", 1)[1], "--no-dashboard"],
            self.folder)
        for number in range(2):
            self.workers.append(self.processes.start(
                "worker%d" % number,
                ["/usr/bin/dask-worker", self.address, "--no-nanny",
                 "--nthreads", "1", "--no-dashboard", "--death-timeout", "60",
                 "--local-directory", self.folder],
                self.folder))
        with distributed.Client(self.address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)

    def stop(self):
        self.processes.stop_all()


def make_tree(root, count, seed):
    """Writes `count` listings below `root` and returns their paths relative
    to it (bytes), in a shuffled order. One in a hundred is large (about
    400 KB); the names include spaces, quotes, a leading dash, a high byte,
    a newline and upper-case FILES.BBS."""
    texts = []
    for folder in ARGS.listings:
        for name in sorted(os.listdir(folder)):
            if name.endswith(".bbs"):
                with open(os.path.join(folder, name), "rb") as listing:
                    texts.append(listing.read())
    root = os.fsencode(root)
    chooser = random.Random(seed)
    names = [b"FILES.BBS", b"files.bbs", b"DIR%d", b"area %d.bbs",
             b'say "hi" %d.bbs', b"-dash%d.bbs", b"\x81ber%d.lst",
             b"new\nline%d.bbs"]
    paths = []
    for number in range(count):
        folder = b"area %d/sub%d" % (number % 37, number % 5)
        name = chooser.choice(names)
        if b"%d" in name:
            name = name % number
        else:
            folder += b"/%d" % number
        path = folder + b"/" + name
        if number % 100 == 7:
            text = b"".join(chooser.choice(texts) for _ in range(400))
        else:
            text = b"".join(chooser.choice(texts)
                            for _ in range(chooser.randint(0, 3)))
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, path), "wb") as listing:
            listing.write(text)
        paths.append(path)
    chooser.shuffle(paths)
    return paths


def reference(root, paths, options, header=False):
    """What one tolvek run over `paths` writes: (status, stdout, stderr)."""
    command = [ARGS.tolvek, "--source"] + (["--header"] if header else [])
    command += options
    if paths:
        command += ["--", *paths]
    done = subprocess.run(command, cwd=root, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_TIMEOUT,
                          check=False)
    return done.returncode, done.stdout, done.stderr


def tolvek_dask(root, paths, arguments, null=True, tolvek=None):
    """Runs tolvek-dask in `root` with `paths` on its standard input."""
    separator = b"\0" if null else b"\n"
    command = [ARGS.script, "--tolvek", tolvek or ARGS.tolvek] + arguments
    if null:
        command.insert(1, "-0")
    done = subprocess.run(command, cwd=root,
                          input=b"".join(p + separator for p in paths),
                          capture_output=True, timeout=RUN_TIMEOUT,
                          check=False, preexec_fn=die_with_parent)
    return done.returncode, done.stdout, done.stderr


class TreeTest(unittest.TestCase):
    """Holds a generated tree of listings for the tests of a class."""

    count = 3000

    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(ARGS.work, cls.__name__)
        subprocess.run(["rm", "-rf", cls.work], check=True)
        cls.root = os.path.join(cls.work, "archive")
        os.makedirs(cls.root)
        cls.paths = make_tree(cls.root, cls.count, seed=14)
        keywords = [os.path.join(folder, "tolvek.key")
                    for folder in ARGS.listings]
        with open([k for k in keywords if os.path.exists(k)][0], "rb") as source:
            keywords = source.read()
        with open(os.path.join(cls.root, "tolvek.key"), "wb") as copy:
            copy.write(keywords)
        cls.cluster = None

    @classmethod
    def start_cluster(cls, name="cluster"):
        cls.cluster = Cluster(cls.work, name)
        try:
            cls.cluster.start()
        except BaseException:
            cls.cluster.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.cluster is not None:
            cls.cluster.stop()

    def assertSameRun(self, got, expected, empty=False):
        """`got` is the run `expected` of one tolvek, which converted
        something unless `empty`."""
        if not empty:
            self.assertIn(b'","', expected[1], "tolvek converted nothing")
        status, stdout, stderr = got
        self.assertEqual(stdout, expected[1], "stderr: %r" % stderr[-2000:])
        self.assertEqual(status, expected[0], "stderr: %r" % stderr[-2000:])


class SchedulerTest(TreeTest):
    """A scheduler and two workers started once for all these cases."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cluster()

    def test_equals_one_tolvek_run(self):
        one_per_line = [p for p in self.paths if b"\n" not in p]
        cases = [
            # name, paths, tolvek-dask arguments, newline-separated?,
            # tolvek options, header
            ("defaults", self.paths, [], True, [], False),
            ("lines", one_per_line, [], False, [], False),
            ("small batches, header, keywords", self.paths,
             ["--batch-bytes", "20000", "--header"], True,
             ["--keywords", "tolvek.key"], True),
            ("one listing per batch", self.paths[:300],
             ["--batch-bytes", "1"], True, [], False),
            ("header after --", self.paths[:50], ["--batch-bytes", "1"], True,
             ["--header"], True),
            # What tolvek writes once per run comes once, from the first
            # batch, also from inside a bundle of short options.
            ("UTF-8 with a byte order mark", self.paths[:500],
             ["--batch-bytes", "20000", "--header"], True,
             ["--utf8", "--bom"], True),
            ("header in a bundle", self.paths[:500],
             ["--batch-bytes", "20000"], True, ["-uH", "--bom"], False),
            # The counts of every listing, after the keyword file named
            # once, as one run names it.
            ("stats over many batches", self.paths[:300],
             ["--batch-bytes", "20000"], True,
             ["--stats", "--keywords", "tolvek.key"], False),
            ("stats without keywords", self.paths[:300],
             ["--batch-bytes", "20000"], True, ["--stats", "-K"], False),
        ]
        for name, paths, arguments, null, options, header in cases:
            with self.subTest(name):
                expected = reference(self.root, paths, options, header)
                self.assertEqual(expected[0], 0, expected[2])
                dask_arguments = ["--scheduler", self.cluster.address]
                dask_arguments += arguments
                if options:
                    dask_arguments += ["--", *options]
                got = tolvek_dask(self.root, paths, dask_arguments, null)
                self.assertSameRun(got, expected)
                if "--stats" in options:
                    self.assertEqual(got[2], expected[2])

    def test_unreadable_listings(self):
        paths = list(self.paths[:400])
        paths[3:3] = [b"no such listing.bbs"]
        paths[200:200] = [b"area 1", b"missing/FILES.BBS"]
        expected = reference(self.root, paths, [])
        self.assertEqual(expected[0], 1)
        status, stdout, stderr = tolvek_dask(
            self.root, paths,
            ["--scheduler", self.cluster.address, "--batch-bytes", "50000"])
        self.assertSameRun((status, stdout, stderr), expected)
        for line in expected[2].splitlines():
            self.assertIn(line, stderr.splitlines())

    def test_paths_the_system_refuses(self):
        """A path that tolvek cannot even be started with is an unreadable
        listing of its own; the rest of its batch is converted."""
        one_per_line = [p for p in self.paths if b"\n" not in p]
        long_path = b'long "name"\n' + b"x" * 140000 + b"/end.bbs"
        long_label = (b"long 'name' " + b"x" * 48 + b"..." + b"x" * 52
                      + b"/end.bbs (a path of %d bytes)" % len(long_path))
        too_long = b"Argument list too long"
        one_batch = ["--batch-bytes", "1000000000"]
        cases = [
            # name, paths before, refused path, paths after, -0?,
            # tolvek-dask arguments, header, label and reason in the message
            ("too long, among other batches", self.paths[:150], long_path,
             self.paths[150:300], True, ["--batch-bytes", "20000"], False,
             long_label, too_long),
            ("too long, first, with the header", [], long_path,
             self.paths[:100], True, ["--header"], True, long_label,
             too_long),
            # A NUL byte in a line of paths: refused inside a batch, whose
            # other listings, readable or not, come out in their places.
            ("NUL byte, inside one batch", one_per_line[:100]
             + [b"missing 1.bbs"], b"nul\0byte.bbs",
             [b"missing 2.bbs"] + one_per_line[100:200], False, one_batch,
             False, b"nul byte.bbs", b"embedded null byte"),
            ("NUL byte, first of the batch with the header", [],
             b"nul\0byte.bbs", one_per_line[:100], False,
             one_batch + ["--header"], True, b"nul byte.bbs",
             b"embedded null byte"),
        ]
        for (name, before, refused, after, null, arguments, header, label,
             reason) in cases:
            with self.subTest(name):
                whole = reference(self.root, before + after, [], header)
                message = b"tolvek-dask: %s: %s\n" % (label, reason)
                stderr = (messages_of(self.root, before) + message
                          + messages_of(self.root, after))
                got = tolvek_dask(
                    self.root, before + [refused] + after,
                    ["--scheduler", self.cluster.address, *arguments], null)
                self.assertSameRun(got, (1, whole[1], stderr))
                self.assertEqual(got[2], stderr)

    def test_tolvek_that_cannot_run(self):
        cases = [
            # name, tolvek, tolvek options, text expected on stderr
            ("unknown tolvek option", None, ["--no-such-option"],
             reference(self.root, self.paths[:1], ["--no-such-option"])[2]),
            ("missing keyword file", None, ["--keywords", "none.key"],
             reference(self.root, self.paths[:1], ["--keywords",
                                                   "none.key"])[2]),
            ("no such program", "/nonexistent/tolvek", [],
             b"cannot run /nonexistent/tolvek"),
        ]
        for name, program, options, message in cases:
            with self.subTest(name):
                self.assertTrue(message)
                status, stdout, stderr = tolvek_dask(
                    self.root, self.paths[:500],
                    ["--scheduler", self.cluster.address,
                     "--batch-bytes", "10000", "--", *options],
                    tolvek=program)
                self.assertEqual((status, stdout), (2, b""), stderr)
                self.assertIn(message, stderr)

    def test_no_listings(self):
        cases = [([], False), (["--header"], True)]
        for arguments, header in cases:
            with self.subTest(arguments):
                expected = reference(self.root, [], [], header)
                self.assertEqual(expected[0], 0)
                self.assertSameRun(
                    tolvek_dask(self.root, [], ["--scheduler",
                                                self.cluster.address,
                                                *arguments]),
                    expected, empty=not header)


class NoSchedulerTest(unittest.TestCase):
    def test_no_scheduler_at_the_address(self):
        address = "tcp://127.0.0.1:%d" % free_port()
        status, stdout, stderr = tolvek_dask(
            ARGS.work, [b"x.bbs"],
            ["--scheduler", address, "--connect-timeout", "2"])
        self.assertEqual((status, stdout), (2, b""), stderr)
        self.assertIn(b"no scheduler at " + address.encode(), stderr)


class LocalTest(TreeTest):
    def test_local_workers(self):
        expected = reference(self.root, self.paths, [], header=True)
        self.assertSameRun(
            tolvek_dask(self.root, self.paths,
                        ["--local", "2", "--header", "--batch-bytes", "100000"]),
            expected)


class OutputTest(TreeTest):
    """Standard output that is closed, full, or whose reader goes away."""

    count = 300

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_cluster()

    def test_output_that_cannot_be_written(self):
        cases = [
            # name, shell redirection of standard output, reason
            ("closed", ">&-", b"Bad file descriptor"),
            ("full", ">/dev/full", b"No space left on device"),
        ]
        for name, redirection, reason in cases:
            with self.subTest(name):
                done = subprocess.run(
                    ["/bin/sh", "-c", 'exec "$@" %s' % redirection, "sh",
                     ARGS.script, "-0", "--tolvek", ARGS.tolvek,
                     "--scheduler", self.cluster.address],
                    cwd=self.root,
                    input=b"".join(p + b"\0" for p in self.paths),
                    capture_output=True, timeout=RUN_TIMEOUT, check=False,
                    preexec_fn=die_with_parent)
                self.assertEqual(
                    (done.returncode, done.stderr),
                    (1, b"tolvek-dask: cannot write the output: %s\n"
                     % reason))

    def test_reader_goes_away(self):
        """After one line the reader closes the pipe: tolvek-dask ends as
        tolvek does, quietly, with 1 only for an unreadable listing written
        before."""
        cases = [
            ("all readable", self.paths),
            ("unreadable first", [b"missing.bbs"] + self.paths),
        ]
        for name, paths in cases:
            with self.subTest(name):
                expected = read_one_line(
                    self.root, [ARGS.tolvek, "--source", "--", *paths], b"")
                self.assertTrue(expected[0], "tolvek wrote nothing")
                got = read_one_line(
                    self.root, [ARGS.script, "-0", "--tolvek", ARGS.tolvek,
                     "--scheduler", self.cluster.address,
                     "--batch-bytes", "1"],
                    b"".join(p + b"\0" for p in paths))
                self.assertEqual(got, expected)


def messages_of(root, paths):
    """What one tolvek run over `paths` writes on standard error."""
    return reference(root, paths, [])[2] if paths else b""


def read_one_line(root, command, paths):
    """Runs `command` in `root` with `paths` on its standard input, reads
    one line of its output and closes the pipe. Returns (that line, status,
    standard error)."""
    with open(os.path.join(ARGS.work, "paths"), "wb+") as stdin, \
            open(os.path.join(ARGS.work, "stderr"), "wb+") as stderr:
        stdin.write(paths)
        stdin.seek(0)
        process = subprocess.Popen(
            command, cwd=root,
            stdin=stdin, stdout=subprocess.PIPE, stderr=stderr,
            preexec_fn=die_with_parent)
        try:
            line = process.stdout.readline()
            process.stdout.close()
            status = process.wait(RUN_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        stderr.seek(0)
        return line, status, stderr.read()


class LostProcessTest(TreeTest):
    """A worker, or the scheduler, is killed in the middle of a run."""

    count = 1500

    def run_and_kill(self, name, victim):
        """Runs tolvek-dask over the tree on a cluster of its own and kills
        `victim(cluster)` once the first worker has started its third batch:
        it dies in the middle of that one, and may hold results the client
        has not fetched yet. Returns (cluster, batch log, run)."""
        cluster = Cluster(self.work, name)
        self.addCleanup(cluster.stop)
        cluster.start()
        log = os.path.join(cluster.folder, "batches.log")
        # tolvek behind a wrapper that notes which worker runs each batch
        # and takes a little time, so that both workers hold batches.
        wrapper = os.path.join(cluster.folder, "slow-tolvek")
        with open(wrapper, "w", encoding="utf-8") as script:
            script.write('#!/bin/sh\necho "$PPID" >> \'%s\'\nsleep 0.1\n'
                         'exec \'%s\' "$@"\n' % (log, ARGS.tolvek))
        os.chmod(wrapper, 0o755)
        open(log, "w", encoding="utf-8").close()

        command = [ARGS.script, "-0", "--scheduler", cluster.address,
                   "--tolvek", wrapper, "--batch-bytes", "100000"]
        folder = cluster.folder
        with open(os.path.join(folder, "paths"), "wb+") as paths, \
                open(os.path.join(folder, "out.csv"), "wb+") as out, \
                open(os.path.join(folder, "err.txt"), "wb+") as err:
            paths.write(b"".join(p + b"\0" for p in self.paths))
            paths.seek(0)
            run = subprocess.Popen(command, cwd=self.root, stdin=paths,
                                   stdout=out, stderr=err,
                                   preexec_fn=die_with_parent)
            try:
                deadline = time.monotonic() + 60
                while batches_started(log, cluster.workers[0].pid) < 3:
                    self.assertIsNone(run.poll(), "ended before the kill")
                    self.assertLess(time.monotonic(), deadline,
                                    "the worker never ran 3 batches")
                    time.sleep(0.01)
                process = victim(cluster)
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(10)
                status = run.wait(RUN_TIMEOUT)
            finally:
                if run.poll() is None:
                    run.kill()
                    run.wait(10)
            out.seek(0)
            err.seek(0)
            return cluster, log, (status, out.read(), err.read())

    def test_lost_worker(self):
        expected = reference(self.root, self.paths, [])
        cluster, log, got = self.run_and_kill(
            "lost-worker", lambda cluster: cluster.workers[0])
        self.assertSameRun(got, expected)
        self.assertGreater(batches_started(log, cluster.workers[1].pid), 0)

    def test_lost_scheduler(self):
        expected = reference(self.root, self.paths, [])
        cluster, _, (status, stdout, stderr) = self.run_and_kill(
            "lost-scheduler", lambda cluster: cluster.scheduler)
        self.assertEqual(status, 2, stderr)
        self.assertEqual(stderr, b"tolvek-dask: lost the scheduler at %s\n"
                         % cluster.address.encode())
        # What was written is the start of the whole output, unbroken.
        self.assertLess(len(stdout), len(expected[1]))
        self.assertEqual(stdout, expected[1][:len(stdout)])


def batches_started(log, pid):
    with open(log, encoding="utf-8") as lines:
        return sum(1 for line in lines if line.strip() == str(pid))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tolvek", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--listings", required=True, action="append",
                        help="a folder of listings; one holds tolvek.key")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.tolvek = os.path.abspath(ARGS.tolvek)
    ARGS.script = os.path.abspath(ARGS.script)
    ARGS.listings = [os.path.abspath(f) for f in ARGS.listings]
    ARGS.work = os.path.abspath(ARGS.work)
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
