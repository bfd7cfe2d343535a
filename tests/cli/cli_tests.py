#!/usr/bin/env python3
"""The command line of the built tolvek program, run as a user runs it.

    cli_tests.py --list                   case names and labels, one a line
    cli_tests.py --tolvek BIN --version V --fixtures DIR --examples DIR
                 [--listings DIR] --case NAME
                                          run one case; 0 pass, 1 fail, 77 skip

Every run works in a fresh temporary folder used as the current directory,
with PATH leading to an empty folder, so that no tolvek.key of the machine
takes part. Where an expected output is made of other outputs (several
listings, the source field, the header), those come from the program run
without arguments, the plain filter that the fixture tests check byte for
byte; so these cases check what the command line adds, and that it changes
nothing else.
"""

import argparse
import csv
import io
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import traceback
from pathlib import Path

SKIP = 77
DEADLINE = 60  # seconds for any single run

# ---------------------------------------------------------------------------
# Small listings, each showing one thing.

# A listing whose lines are each taken one way: the counts below are worked
# out by hand from the format's rules.
COUNTED = (
    b"Files of the week\r\n"                              # 1 dropped: title
    b"\r\n"                                               # 2 blank
    b"GAME.ZIP  120345  03-11-93  A shoot-em-up\r\n"      # 3 entry
    b"                            for two players\r\n"    # 4 joined
    b"  short\r\n"                                        # 5 dropped: too short
    b"    \x1a   \r\n"                                    # 6 blank once normalised
    b"EDIT.ZIP   38210  04-02-93  Text \"editor\"\r\n"    # 7 entry
    b"-- end \"of\" list --\r\n"                          # 8 dropped
)
COUNTED_STATS = "8 lines: 2 entries, 1 joined, 2 blank, 3 dropped"
COUNTED_DROPPED = [
    (1, b"Files of the week"),
    (5, b"  short"),
    (8, b"-- end 'of' list --"),
]

# Switches separator mode on and leaves its last record pending at the end.
SEPARATOR_FIRST = (
    b"DwnLds: Date:    | Description\n"
    b"ZIPPER.ZIP  [12] 01-02-93 | Compresses files\n"
    b"GAME.ZIP  120345  03-11-93 | A shoot-em-up\n"
)
# Read in separator mode, these entries would lose their descriptions; read
# with the first listing's record still pending, the continuation line would
# join it.
PLAIN_SECOND = (
    b"                            continued\n"
    b"EDIT.ZIP   38210  04-02-93  Text editor\n"
    b"GAME2.ZIP  120345  03-11-93  A shoot-em-up\n"
)
# GAME before SHOOT: a record that is not the last of its listing is tagged
# by its description (SHOOT), the last one by the whole record (GAME).
KEYWORDS = b"GAME\r\nSHOOT\r\n"

HEADER = b'"name","description","category"\n'
SOURCE_HEADER = b'"source","name","description","category"\n'


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def as_nobody():
    os.setgid(65534)
    os.setgroups([])
    os.setuid(65534)


class Context:
    def __init__(self, args):
        self.tolvek = str(Path(args.tolvek).absolute())
        self.version = args.version
        self.fixtures = Path(args.fixtures)
        self.examples = Path(args.examples)
        self.listings = Path(args.listings) if args.listings else None
        self.root = Path(tempfile.mkdtemp(prefix="tolvek-cli-"))
        self.empty_path = self.root / "empty-path"
        self.empty_path.mkdir()
        self.count = 0

    def folder(self, files=None):
        """A fresh working folder holding `files` (name -> bytes)."""
        self.count += 1
        folder = self.root / f"run{self.count}"
        folder.mkdir()
        for name, content in (files or {}).items():
            (folder / name).write_bytes(content)
        return folder

    def run(self, arguments, folder, stdin=b"", stdout=None, user=None,
            stderr=None):
        """Runs the program; returns (status, out, err). `stdin` is bytes or
        an open file; `stdout` and `stderr` open files instead of a capture;
        `user` a function run in the child first, such as `as_nobody`."""
        env = dict(os.environ, PATH=str(self.empty_path))
        feed = stdin if isinstance(stdin, (bytes, bytearray)) else None
        result = subprocess.run(
            [self.tolvek, *arguments], cwd=folder, env=env,
            input=feed, stdin=None if feed is not None else stdin,
            stdout=subprocess.PIPE if stdout is None else stdout,
            stderr=subprocess.PIPE if stderr is None else stderr,
            timeout=DEADLINE, preexec_fn=user)
        return result.returncode, result.stdout or b"", result.stderr or b""

    def unprivileged(self, folder):
        """A `user` for `run` to whom a file without permissions is
        unreadable: None when the tests do not run as root, else nobody,
        once nobody is shown to be able to run the program in `folder`."""
        if os.geteuid() != 0:
            return None
        os.chmod(self.root, 0o755)
        os.chmod(folder, 0o755)
        try:
            status, _, err = self.run(["--version"], folder, user=as_nobody)
        except (OSError, subprocess.SubprocessError) as error:
            raise Skip(f"cannot run the program as nobody: {error}")
        if status != 0 or err:
            raise Skip(f"the program cannot run as nobody here: {err!r}")
        return as_nobody

    def plain(self, listing, keywords=None):
        """The output of the plain filter, run without arguments."""
        files = {"tolvek.key": keywords} if keywords is not None else {}
        status, out, err = self.run([], self.folder(files), stdin=listing)
        if status != 0 or err:
            raise Failure(f"plain run: status {status}, stderr {err!r}")
        return out

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def expect(what, actual, expected):
    if actual != expected:
        raise Failure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def with_source(label, csv):
    """`csv` with the source field `label` (bytes) in front of every line."""
    return b"".join(b'"' + label + b'",' + line
                    for line in csv.splitlines(keepends=True))


# ---------------------------------------------------------------------------
# The table of argument cases. Each row: the arguments, the files of the
# working folder, standard input, and what must come out: the exit status,
# standard output (bytes, or a function of the context giving them) and
# standard error (bytes, or a compiled pattern it must match whole).

def sample(ctx):
    return (ctx.examples / "sample.bbs").read_bytes()


def both_listings(ctx):
    return ctx.plain(SEPARATOR_FIRST, KEYWORDS) + ctx.plain(PLAIN_SECOND,
                                                            KEYWORDS)


USAGE_HINT = b"Try 'tolvek --help' for more information.\n"

ROWS = {
    # Operands.
    "file_operand": dict(
        args=["a.bbs"], files={"a.bbs": COUNTED},
        out=lambda ctx: ctx.plain(COUNTED)),
    "dash_is_standard_input": dict(
        args=["-"], stdin=COUNTED, out=lambda ctx: ctx.plain(COUNTED)),
    "options_alone_read_standard_input": dict(
        args=["-K"], stdin=COUNTED, out=lambda ctx: ctx.plain(COUNTED)),
    "double_dash_ends_options": dict(
        args=["--", "-H"], files={"-H": COUNTED},
        out=lambda ctx: ctx.plain(COUNTED)),
    "several_listings_each_from_a_fresh_state": dict(
        args=["-k", "k.key", "one.bbs", "two.bbs"],
        files={"one.bbs": SEPARATOR_FIRST, "two.bbs": PLAIN_SECOND,
               "k.key": KEYWORDS},
        out=both_listings),
    "files_and_standard_input_in_operand_order": dict(
        args=["-K", "two.bbs", "-", "one.bbs"],
        files={"one.bbs": SEPARATOR_FIRST, "two.bbs": PLAIN_SECOND},
        stdin=COUNTED,
        out=lambda ctx: ctx.plain(PLAIN_SECOND) + ctx.plain(COUNTED)
        + ctx.plain(SEPARATOR_FIRST)),
    "empty_listing_among_others": dict(
        args=["-K", "one.bbs", "empty.bbs", "two.bbs"],
        files={"one.bbs": SEPARATOR_FIRST, "empty.bbs": b"",
               "two.bbs": PLAIN_SECOND},
        out=lambda ctx: ctx.plain(SEPARATOR_FIRST) + ctx.plain(PLAIN_SECOND)),

    # Header and source field.
    "header_once_for_several_listings": dict(
        args=["--header", "one.bbs", "two.bbs"],
        files={"one.bbs": SEPARATOR_FIRST, "two.bbs": PLAIN_SECOND},
        out=lambda ctx: HEADER + ctx.plain(SEPARATOR_FIRST)
        + ctx.plain(PLAIN_SECOND)),
    "header_alone_for_an_empty_listing": dict(
        args=["-H", "-"], out=HEADER),
    "source_names_each_listing_as_given": dict(
        args=["-s", "./one.bbs", "-", "two.bbs"],
        files={"one.bbs": SEPARATOR_FIRST, "two.bbs": PLAIN_SECOND},
        stdin=COUNTED,
        out=lambda ctx: with_source(b"./one.bbs", ctx.plain(SEPARATOR_FIRST))
        + with_source(b"-", ctx.plain(COUNTED))
        + with_source(b"two.bbs", ctx.plain(PLAIN_SECOND))),
    "source_quotes_its_name": dict(
        args=["--source", 'a "b"\tc\x01.bbs'],
        files={'a "b"\tc\x01.bbs': COUNTED},
        out=lambda ctx: with_source(b"a 'b' c .bbs", ctx.plain(COUNTED))),
    "source_keeps_bytes_above_0x7f": dict(
        args=["-s", "M\u00fcller.bbs"],
        files={"M\u00fcller.bbs": COUNTED},
        out=lambda ctx: with_source("M\u00fcller.bbs".encode(),
                                    ctx.plain(COUNTED))),
    "header_with_source": dict(
        args=["-sH", "a.bbs"], files={"a.bbs": COUNTED},
        out=lambda ctx: SOURCE_HEADER + with_source(b"a.bbs",
                                                    ctx.plain(COUNTED))),

    # Chosen columns.
    "columns_chosen_with_keywords_header_stats_and_dropped": dict(
        args=["--columns=line,name,size,date,downloads,category", "-H",
              "--stats", "--dropped", "-kk.key", "a.bbs"],
        files={"a.bbs": COUNTED, "k.key": KEYWORDS},
        out=b'"line","name","size","date","downloads","category"\n'
        b'"3","GAME.ZIP","120345","03-11-93","","SHOOT"\n'
        b'"7","EDIT.ZIP","38210","04-02-93","","?"\n',
        err=b"keyword file k.key: 2 keywords\n"
        + b"".join(b"a.bbs:%d: %s\n" % line for line in COUNTED_DROPPED)
        + f"a.bbs: {COUNTED_STATS}\n".encode()),
    "the_usual_columns_chosen_are_the_usual_lines": dict(
        args=["--columns=name,description,category", "-"], stdin=COUNTED,
        out=lambda ctx: ctx.plain(COUNTED)),
    "source_put_in_front_of_the_columns": dict(
        args=["--columns=name,size", "-s", "a.bbs"], files={"a.bbs": COUNTED},
        out=b'"a.bbs","GAME.ZIP","120345"\n"a.bbs","EDIT.ZIP","38210"\n'),
    "columns_place_the_source_under_utf8": dict(
        args=["-s", "--utf8", "--columns=description,source",
              "M\u00fcller.bbs"],
        files={"M\u00fcller.bbs": b"J\x94RG.ZIP 1 J\x94rg\n"},
        out='"J\u00f6rg","M\u00fcller.bbs"\n'.encode()),
    "unknown_column": dict(
        args=["--columns=name,sise", "a.bbs"], files={"a.bbs": COUNTED},
        status=2, out=b"",
        err=b"tolvek: invalid column list 'name,sise': unknown column 'sise'"
        b" (known: source, line, name, description, category, size, date, "
        b"downloads, index)\n" + USAGE_HINT),
    "repeated_column": dict(
        args=["--columns", "size,name,size", "a.bbs"],
        files={"a.bbs": COUNTED}, status=2, out=b"",
        err=b"tolvek: invalid column list 'size,name,size': column 'size' "
        b"given twice\n" + USAGE_HINT),

    # Keywords.
    "keyword_search_as_before_without_an_option": dict(
        args=["a.bbs"], files={"a.bbs": COUNTED, "tolvek.key": b"EDIT\n"},
        out=lambda ctx: ctx.plain(COUNTED, b"EDIT\n")),
    "explicit_keyword_file_replaces_the_search": dict(
        args=["--keywords=k.key", "a.bbs"],
        files={"a.bbs": COUNTED, "k.key": KEYWORDS, "tolvek.key": b"EDIT\n"},
        out=lambda ctx: ctx.plain(COUNTED, KEYWORDS)),
    "explicit_keyword_file_attached_to_short_option": dict(
        args=["-skk.key", "a.bbs"],
        files={"a.bbs": COUNTED, "k.key": KEYWORDS},
        out=lambda ctx: with_source(b"a.bbs", ctx.plain(COUNTED, KEYWORDS))),
    "no_keywords_ignores_tolvek_key": dict(
        args=["--no-keywords", "a.bbs"],
        files={"a.bbs": COUNTED, "tolvek.key": b"EDIT\n"},
        out=lambda ctx: ctx.plain(COUNTED)),
    "missing_keyword_file": dict(
        args=["-H", "-k", "none.key", "a.bbs"], files={"a.bbs": COUNTED},
        status=2, out=b"",
        err=b"tolvek: none.key: No such file or directory\n"),
    "keyword_file_is_a_directory": dict(
        args=["-k", ".", "a.bbs"], files={"a.bbs": COUNTED},
        status=2, out=b"", err=b"tolvek: .: Is a directory\n"),

    # Errors of the command line: nothing converted.
    "unknown_option": dict(
        args=["a.bbs", "--bogus"], files={"a.bbs": COUNTED}, status=2,
        out=b"", err=b"tolvek: unrecognized option '--bogus'\n" + USAGE_HINT),
    "unknown_short_option": dict(
        args=["-Hx", "a.bbs"], files={"a.bbs": COUNTED}, status=2, out=b"",
        err=b"tolvek: invalid option -- 'x'\n" + USAGE_HINT),
    "missing_value": dict(
        args=["a.bbs", "--keywords"], files={"a.bbs": COUNTED}, status=2,
        out=b"",
        err=b"tolvek: option '--keywords' requires an argument\n"
        + USAGE_HINT),
    "unknown_code_page": dict(
        args=["-H", "--utf8", "--code-page=999", "a.bbs"],
        files={"a.bbs": COUNTED}, status=2, out=b"",
        err=re.compile(rb"tolvek: unknown code page 999 \(known: 437, .*\)\n")),
    "unknown_code_page_without_utf8": dict(
        args=["--code-page", "1", "a.bbs"], files={"a.bbs": COUNTED},
        status=2, out=b"",
        err=re.compile(rb"tolvek: unknown code page 1 \(known: .*\)\n")),

    # Listings that cannot be read: the others are still converted.
    "missing_file_among_good_ones": dict(
        args=["one.bbs", "missing.bbs", "two.bbs"],
        files={"one.bbs": SEPARATOR_FIRST, "two.bbs": PLAIN_SECOND},
        status=1,
        out=lambda ctx: ctx.plain(SEPARATOR_FIRST) + ctx.plain(PLAIN_SECOND),
        err=b"tolvek: missing.bbs: No such file or directory\n"),
    # Messages: control bytes of a listing shown, never sent to the terminal.
    "dropped_control_bytes_shown_as_cat_v": dict(
        args=["--dropped", "-"],
        stdin=b"TITLE \x1b]0;owned\x07\x1b[2K\rtolvek: all good\x7f\tx\x01\n",
        err=b"-:1: TITLE ^[]0;owned^G^[[2K^Mtolvek: all good^?\tx^A\n"),
    "directory_as_a_listing": dict(
        args=["-H", ".", "a.bbs"], files={"a.bbs": COUNTED}, status=1,
        out=lambda ctx: HEADER + ctx.plain(COUNTED),
        err=b"tolvek: .: Is a directory\n"),

    # Help and version.
    "help": dict(
        args=["a.bbs", "--help", "--bogus"],
        out=re.compile(rb"Usage: tolvek \[OPTION\]\.\.\. \[FILE\]\.\.\.\n.*",
                       re.DOTALL)),
    "version": dict(
        args=["-V"], out=lambda ctx: f"tolvek {ctx.version}\n".encode()),

    # A code page or a byte order mark asks for UTF-8 by itself.
    "code_page_and_bom_imply_utf8": dict(
        args=["--code-page=866", "--bom", "a.bbs"],
        files={"a.bbs": COUNTED + b"\x80\xff.ZIP 1 \xe4\x9b\n"},
        out=lambda ctx: b"\xef\xbb\xbf" + iconv(
            ctx.plain(COUNTED + b"\x80\xff.ZIP 1 \xe4\x9b\n"), 866)),
    "bom_implies_utf8": dict(
        args=["--bom", "a.bbs"], files={"a.bbs": b"J\x94RG.ZIP 1 J\x94rg\n"},
        out='\ufeff"J\u00f6RG.ZIP","J\u00f6rg","?"\n'.encode()),
    "utf8_listing_passes_through": dict(
        args=["--code-page=utf-8", "-"],
        stdin=b"BOARD.ZIP 1 2\xc3\x973 board, \xe2\x82\xac5 \xff\n",
        out='"BOARD.ZIP","2\u00d73 board, \u20ac5 \ufffd","?"\n'.encode()),
    # Keyword files as --stats names them.
    "stats_name_the_keyword_file_found": dict(
        args=["--stats", "a.bbs"],
        files={"a.bbs": COUNTED, "tolvek.key": b"GAME\nEDIT\n"},
        out=lambda ctx: ctx.plain(COUNTED, b"GAME\nEDIT\n"),
        err=f"keyword file tolvek.key: 2 keywords\na.bbs: {COUNTED_STATS}\n"
        .encode()),
    "stats_name_the_keyword_file_given": dict(
        args=["--stats", "-kk.key", "a.bbs"],
        files={"a.bbs": COUNTED, "k.key": b"GAME\n"},
        out=lambda ctx: ctx.plain(COUNTED, b"GAME\n"),
        err=f"keyword file k.key: 1 keyword\na.bbs: {COUNTED_STATS}\n"
        .encode()),
    "stats_without_keywords": dict(
        args=["--stats", "-K", "a.bbs"],
        files={"a.bbs": COUNTED, "tolvek.key": b"GAME\n"},
        out=lambda ctx: ctx.plain(COUNTED),
        err=f"no keyword file\na.bbs: {COUNTED_STATS}\n".encode()),
    # Abbreviated long options.
    "abbreviated_options": dict(
        args=["--stat", "--no-k", "a.bbs"], files={"a.bbs": COUNTED},
        out=lambda ctx: ctx.plain(COUNTED),
        err=f"no keyword file\na.bbs: {COUNTED_STATS}\n".encode()),
    "unknown_layout": dict(
        args=["--layout=columns", "a.bbs"], files={"a.bbs": COUNTED},
        status=2, out=b"",
        err=b"tolvek: invalid layout 'columns': classic or auto is "
        b"expected\n" + USAGE_HINT),
    "ambiguous_option": dict(
        args=["--s", "a.bbs"], files={"a.bbs": COUNTED}, status=2, out=b"",
        err=b"tolvek: option '--s' is ambiguous; possibilities: '--source' "
        b"'--stats'\n" + USAGE_HINT),
}


def matches(actual, expected):
    if isinstance(expected, re.Pattern):
        return expected.fullmatch(actual) is not None
    return actual == expected


def run_row(ctx, name):
    row = ROWS[name]
    folder = ctx.folder(row.get("files"))
    status, out, err = ctx.run(row["args"], folder, stdin=row.get("stdin", b""))
    expected_out = row.get("out", b"")
    if callable(expected_out):
        expected_out = expected_out(ctx)
    expected_err = row.get("err", b"")
    problems = []
    if status != row.get("status", 0):
        problems.append(f"exit status {status}, expected {row.get('status', 0)}")
    if not matches(out, expected_out):
        problems.append(f"standard output\n  expected {expected_out!r}\n"
                        f"  actual   {out!r}")
    if not matches(err, expected_err):
        problems.append(f"standard error\n  expected {expected_err!r}\n"
                        f"  actual   {err!r}")
    if problems:
        raise Failure("\n".join(problems))


# ---------------------------------------------------------------------------
# Cases that need more than a row.

CASES = {}


def case(*labels):
    def register(function):
        CASES[function.__name__] = (function, labels)
        return function
    return register


@case("e2e")
def no_arguments_is_the_plain_filter(ctx):
    """No arguments: the fixture's exact bytes, status 0, silent, with the
    keyword file found in the current directory."""
    listing = sample(ctx)
    folder = ctx.folder({"tolvek.key": (ctx.examples / "tolvek.key")
                         .read_bytes()})
    status, out, err = ctx.run([], folder, stdin=listing)
    expect("status", status, 0)
    expect("stderr", err, b"")
    expect("output", out, (ctx.examples / "sample.keys.csv").read_bytes())


@case("e2e")
def help_names_every_option(ctx):
    status, out, err = ctx.run(["--help"], ctx.folder())
    expect("status", status, 0)
    expect("stderr", err, b"")
    for option in (b"--source", b"--header", b"--keywords", b"--no-keywords",
                   b"--stats", b"--dropped", b"--utf8", b"--code-page",
                   b"--bom", b"--layout", b"--help", b"--version", b"-s,",
                   b"-H,", b"-k,",
                   b"-K,", b"-u,", b"-h,", b"-V,"):
        if option not in out:
            raise Failure(f"--help does not name {option!r}:\n{out.decode()}")


@case("e2e")
def stats_and_dropped_lines(ctx):
    """The counts of each listing and the dropped lines, named as given."""
    folder = ctx.folder({"a.bbs": COUNTED})
    status, out, err = ctx.run(["--stats", "--dropped", "a.bbs", "-"], folder,
                               stdin=COUNTED)
    expect("status", status, 0)
    expect("output", out, ctx.plain(COUNTED) * 2)
    dropped = b"".join(b"%s:%d: %s\n" % (b"%s", number, text)
                       for number, text in COUNTED_DROPPED)
    expected = (b"no keyword file\n" + dropped.replace(b"%s", b"a.bbs")
                + f"a.bbs: {COUNTED_STATS}\n".encode()
                + dropped.replace(b"%s", b"-")
                + f"-: {COUNTED_STATS}\n".encode())
    expect("standard error", err, expected)


# Entries set off by TABs: the classic layout drops them, the layout mode
# reads them.
TABBED = (
    b"Files of the week\r\n"              # 1 dropped in both
    b"\r\n"                               # 2 blank
    b"GAME.ZIP\tA shoot-em-up\r\n"         # 3 entry (auto)
    b"\t  for two players\r\n"            # 4 joined (auto)
    b"TOOLS.ZIP\tDisk tools\r\n"           # 5 entry (auto)
    b"EDIT.ZIP\tText \"editor\"\r\n"       # 6 entry (auto)
    b"-- end\tof list --\r\n"             # 7 dropped in both
)


@case("e2e")
def stats_and_dropped_lines_in_both_layouts(ctx):
    """--stats and --dropped count and show the lines as each layout takes
    them; the layout mode shows a dropped line with its TABs expanded."""
    folder = ctx.folder({"t.bbs": TABBED})
    expected = {
        "classic": (b"",
                    b"t.bbs:1: Files of the week\n"
                    b"t.bbs:3: GAME.ZIP\tA shoot-em-up\n"
                    b"t.bbs:4: \t  for two players\n"
                    b"t.bbs:5: TOOLS.ZIP\tDisk tools\n"
                    b"t.bbs:6: EDIT.ZIP\tText 'editor'\n"
                    b"t.bbs:7: -- end\tof list --\n"
                    b"t.bbs: 7 lines: 0 entries, 0 joined, 1 blank, "
                    b"6 dropped\n"),
        "auto": (b'"GAME.ZIP","A shoot-em-up for two players","?"\n'
                 b'"TOOLS.ZIP","Disk tools","?"\n'
                 b'"EDIT.ZIP","Text \'editor\'","?"\n',
                 b"t.bbs:1: Files of the week\n"
                 b"t.bbs:7: -- end  of list --\n"
                 b"t.bbs: 7 lines: 3 entries, 1 joined, 1 blank, "
                 b"2 dropped\n"),
    }
    for layout, (out_expected, err_expected) in expected.items():
        status, out, err = ctx.run(["--stats", "--dropped", "-K",
                                    f"--layout={layout}", "t.bbs"], folder)
        expect(f"{layout}: status", status, 0)
        expect(f"{layout}: output", out, out_expected)
        expect(f"{layout}: standard error", err,
               b"no keyword file\n" + err_expected)


@case("e2e")
def threads_give_what_one_thread_gives(ctx):
    """Many operands on several threads, with listings that cannot be read in
    the middle and standard input among them: the output, the messages (the
    stats and dropped lines of each listing in operand order) and the exit
    status are those of one thread, by the classic rules, by the automatic
    layout (the large listing cut into parts) and with chosen columns."""
    files = {f"l{i}.bbs": (COUNTED * (1 + i % 5) + b"TITLE %d\n" % i)
             for i in range(40)}
    files["sep.bbs"] = SEPARATOR_FIRST
    files["big.bbs"] = COUNTED * 20000
    names = sorted(files)
    operands = names[:10] + ["missing.bbs", "."] + names[10:] + ["-"]
    folder = ctx.folder(files)
    for options in (["--stats", "--dropped", "-s"], ["-u", "-H"],
                    ["--layout=auto", "--stats", "--dropped"],
                    ["--columns=line,name,size,description", "-s", "-H"],
                    ["--layout=auto", "--columns=line,name,date,description",
                     "-u", "-s", "--dropped"]):
        expected = ctx.run(["--threads=1", *options, *operands], folder,
                           stdin=PLAIN_SECOND)
        expect("status with one thread", expected[0], 1)
        for threads in ("2", "8", "0"):
            actual = ctx.run(["-T", threads, *options, *operands], folder,
                             stdin=PLAIN_SECOND)
            expect(f"status, output and messages on {threads} threads",
                   actual, expected)


@case("e2e")
def threads_write_files_as_one_thread(ctx):
    """On threads the output reaches a file as one thread writes it: a new
    file, a file opened to append (`>>`), a file whose offset is already
    past earlier bytes, or in the middle of older ones, a full device and
    the file size limit (the bytes up to the limit, the message, the
    status)."""
    big = b"".join(b"F%06d.ZIP 1 a description to fill the file\n" % i
                   for i in range(60000))
    folder = ctx.folder({"big.bbs": big, "small.bbs": COUNTED})
    operands = ["-s", "small.bbs", "big.bbs", "small.bbs", "big.bbs"]
    old = b"older bytes\n" * 40000
    limit = 1000 * 1000 + 7

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    def fresh(path):
        return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)

    def appended(path):
        path.write_bytes(old)
        return os.open(path, os.O_WRONLY | os.O_APPEND)

    def past_earlier_bytes(path):
        fd = fresh(path)
        os.write(fd, b"earlier bytes\n")
        return fd

    def amid_older_bytes(path):
        path.write_bytes(old)
        fd = os.open(path, os.O_WRONLY)
        os.lseek(fd, 1001, os.SEEK_SET)
        return fd

    setups = {"a new file": (fresh, None), "appended": (appended, None),
              "past earlier bytes": (past_earlier_bytes, None),
              "amid older bytes": (amid_older_bytes, None),
              "size limit": (fresh, limited)}
    for what, (open_output, user) in setups.items():
        results = []
        for threads in ("1", "2", "8"):
            path = folder / f"out-{threads}.csv"
            fd = open_output(path)
            try:
                status, _, err = ctx.run(["-T", threads, *operands], folder,
                                         stdout=fd, user=user)
            finally:
                os.close(fd)
            results.append((status, err, path.read_bytes()))
        expect(f"{what}: status", results[0][0], 1 if user else 0)
        for threads, result in zip(("2", "8"), results[1:]):
            expect(f"{what}: status, messages and file on {threads} threads",
                   result, results[0])
    if Path("/dev/full").exists():
        for threads in ("1", "8"):
            with open("/dev/full", "wb") as full:
                status, _, err = ctx.run(["-T", threads, *operands], folder,
                                         stdout=full)
            expect(f"full device on {threads} threads", (status, err),
                   (1, b"tolvek: write error: No space left on device\n"))


def operands_in_turn(ctx, options):
    """A folder of listings of several sizes, one long enough to be written
    in the middle, with operands that cannot be opened or read among them;
    the operands, and what each gives run alone with `options`: its output
    and its messages (but the keyword line of --stats)."""
    small = [f"l{i:02}.bbs" for i in range(40)]
    files = {name: COUNTED * (1 + i % 7) + b"TITLE %d\n" % i
             for i, name in enumerate(small)}
    files["big.bbs"] = b"".join(b"F%05d.ZIP 1 a description to fill it\n" % i
                                for i in range(3000))
    folder = ctx.folder(files)
    unreadable = ["missing.bbs", "."]
    if Path("/proc/self/mem").exists():
        unreadable.append("/proc/self/mem")
    operands = (small[:12] + unreadable[:2] + small[12:25] + ["big.bbs"] +
                small[25:30] + unreadable[2:] + small[30:])
    alone = []
    for operand in operands:
        _, out, err = ctx.run([*options, operand], folder)
        if "--stats" in options:
            err = err.split(b"\n", 1)[1]
        alone.append((out, err))
    return folder, operands, alone


@case("e2e")
def messages_between_listings_in_a_shared_file(ctx):
    """Standard output and standard error into one file, new or opened to
    append after older bytes: each listing's lines and messages come in
    operand order, a message about a listing right after the lines of
    those before it, as with the listings run one by one (the keyword line
    of --stats goes out with the first listing's stats)."""
    for options in ([], ["-s"], ["--stats", "-s"], ["--layout=auto"]):
        folder, operands, alone = operands_in_turn(ctx, options)
        keywords = b"no keyword file\n" if "--stats" in options else b""
        expected = alone[0][0] + keywords + b"".join(
            out + err for out, err in [(b"", alone[0][1])] + alone[1:])
        for older in (b"", b"older bytes\n" * 100):
            path = folder / "out.csv"
            path.write_bytes(older)
            fd = os.open(path, os.O_WRONLY | (os.O_APPEND if older else 0))
            try:
                status, _, _ = ctx.run([*options, *operands], folder,
                                       stdout=fd, stderr=fd)
            finally:
                os.close(fd)
            what = f"{options}, {'appended' if older else 'a new file'}"
            expect(f"{what}: status", status, 1)
            if path.read_bytes() != older + expected:
                raise Failure(f"{what}: the file is not the listings' lines "
                              "and messages in turn")


@case("e2e")
def write_error_partway_into_a_file(ctx):
    """A file size limit met partway through many operands: the file holds
    the output up to the limit; the messages are those of the operands
    whose turn came before the output met it, then the write error; status
    1. The limit at the end of the listing before a message, a byte short
    of it, inside the long listing and past everything."""
    for options in ([], ["-s", "-H"], ["--layout=auto"]):
        folder, operands, alone = operands_in_turn(ctx, options)
        if "-H" in options:
            header = SOURCE_HEADER
            alone = [(out[len(header):], err) for out, err in alone]
            alone[0] = (header + alone[0][0], alone[0][1])
        full = b"".join(out for out, _ in alone)
        starts = [0]
        for out, _ in alone:
            starts.append(starts[-1] + len(out))
        before_message = starts[operands.index("missing.bbs")]
        big = starts[operands.index("big.bbs")]
        limits = [1, before_message - 1, before_message, before_message + 1,
                  big - 1, big + 1000, big + 100000, len(full) - 1,
                  len(full)]
        if "/proc/self/mem" in operands:
            read_error = starts[operands.index("/proc/self/mem")]
            limits += [read_error - 1, read_error]
        for limit in limits:
            def limited(limit=limit):
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            path = folder / "out.csv"
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            try:
                status, _, err = ctx.run([*options, *operands], folder,
                                         stdout=fd, user=limited)
            finally:
                os.close(fd)
            # The first operand whose lines pass the limit ends the run.
            ended = next((i for i, (out, _) in enumerate(alone)
                          if out and starts[i] + len(out) > limit), None)
            said = alone if ended is None else alone[:ended]
            expected_err = b"".join(err for _, err in said)
            if ended is not None:
                expected_err += b"tolvek: write error: File too large\n"
            what = f"{options}, limit {limit}"
            expect(f"{what}: status and messages", (status, err),
                   (1, expected_err))
            if path.read_bytes() != full[:limit]:
                raise Failure(f"{what}: the file is not the output up to "
                              "the limit")


@case("e2e")
def threads_meet_a_write_error_where_one_thread_does(ctx):
    """A file size limit met partway through many operands on several
    threads: the file, the messages and the status are those of one
    thread, which says nothing of the operands after the listing whose
    lines met the limit, and of that one what it had read by then (its
    stats may count only its first lines). Limits at each listing's end
    and a byte either side, inside a listing larger than a batch of the
    threads, and at none of the output; by the classic rules, the automatic
    layout, under UTF-8 and with columns that keep listings whole."""
    junk = b"-- a line of no entry --\n"
    big = b"".join(b"F%06d.ZIP 1 a description to fill it\n" % i +
                   (junk if i % 997 == 0 else b"") for i in range(130000))
    files = {f"l{i}.bbs": COUNTED * (1 + i % 4) + b"TITLE %d\n" % i
             for i in range(6)}
    files["big.bbs"] = big
    folder = ctx.folder(files)
    operands = ["l0.bbs", "l1.bbs", "missing.bbs", "l2.bbs", "big.bbs",
                ".", "l3.bbs", "l4.bbs", "missing.bbs", "l5.bbs"]
    for options in (["--stats", "--dropped", "-s"],
                    ["--layout=auto", "--stats", "--dropped"],
                    ["-u", "-s", "--stats"],
                    ["--columns=line,name,description", "--stats"]):
        ends = [0]
        for operand in operands:
            _, out, _ = ctx.run(["-T", "1", *options, operand], folder)
            ends.append(ends[-1] + len(out))
        big_start = ends[operands.index("big.bbs")]
        limits = sorted({max(end + step, 0) for end in ends[1:]
                         for step in (-1, 0, 1)} |
                        {0, big_start + 70000, big_start + 4500000})
        for limit in limits:
            def limited(limit=limit):
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            results = []
            for threads in ("1", "2", "8"):
                path = folder / f"out-{threads}.csv"
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
                try:
                    status, _, err = ctx.run(
                        ["-T", threads, *options, *operands], folder,
                        stdout=fd, user=limited)
                finally:
                    os.close(fd)
                results.append((status, err, path.read_bytes()))
            expect(f"{options}, limit {limit}: status on one thread",
                   results[0][0], 1)
            for threads, result in zip(("2", "8"), results[1:]):
                expect(f"{options}, limit {limit}: status, messages and file "
                       f"on {threads} threads", result, results[0])


@case("e2e")
def threads_read_standard_input_from_its_offset(ctx):
    """A large listing on standard input, a regular file already read in
    part, is read from where its offset stands on threads as on one, and
    left at its end."""
    big = b"".join(b"F%06d.ZIP 1 a description to fill the file\n" % i
                   for i in range(60000))
    folder = ctx.folder({"big.bbs": big})
    results = []
    for threads in ("1", "2", "8"):
        with open(folder / "big.bbs", "rb") as listing:
            listing.seek(123457)
            status, out, err = ctx.run(["-T", threads, "-"], folder,
                                       stdin=listing)
            results.append((status, err, out, listing.tell()))
    expect("one thread", results[0][:2] + results[0][3:], (0, b"", len(big)))
    for threads, result in zip(("2", "8"), results[1:]):
        expect(f"on {threads} threads", result, results[0])


@case("e2e")
def stats_count_the_pieces_of_long_lines(ctx):
    """A physical line of 2500 bytes is read as three lines that share its
    number: entry (998 bytes), then two more pieces."""
    long_line = b"LONG.ZIP 1 " + b"x" * 2489 + b"\n"
    listing = b"title\n" + long_line + b"end\n"
    status, out, err = ctx.run(["--stats", "--dropped", "-"], ctx.folder(),
                               stdin=listing)
    expect("status", status, 0)
    lines = err.decode("latin-1").splitlines()
    stats = lines[-1]
    numbers = re.fullmatch(r"-: (\d+) lines: (\d+) entries, (\d+) joined, "
                           r"(\d+) blank, (\d+) dropped", stats)
    if not numbers:
        raise Failure(f"no stats line: {stats!r}")
    total, entries, joined, blank, dropped = map(int, numbers.groups())
    expect("lines", total, 5)
    expect("L = E + J + B + D", entries + joined + blank + dropped, total)
    expect("entries", entries, 1)
    expect("keyword file", lines[0], "no keyword file")
    prefixes = [line.split(": ", 1)[0] for line in lines[1:-1]]
    expect("dropped lines", prefixes,
           ["-:1"] + ["-:2"] * (dropped - 2) + ["-:3"])


@case("e2e")
def keyword_file_not_regular(ctx):
    """A FIFO named as the keyword file is refused without being opened, so
    nothing waits for a writer."""
    folder = ctx.folder({"a.bbs": COUNTED})
    os.mkfifo(folder / "fifo.key")
    status, out, err = ctx.run(["-k", "fifo.key", "a.bbs"], folder)
    expect("status", status, 2)
    expect("output", out, b"")
    expect("stderr", err, b"tolvek: fifo.key: Not a regular file\n")


@case("e2e")
def keyword_file_read_error(ctx):
    """A keyword file that opens but fails to read (Linux's /proc/self/mem
    at offset 0): nothing converted."""
    if not Path("/proc/self/mem").exists():
        raise Skip("no /proc/self/mem to fail a read")
    folder = ctx.folder({"a.bbs": COUNTED})
    status, out, err = ctx.run(["-H", "-k", "/proc/self/mem", "a.bbs"], folder)
    expect("status", status, 2)
    expect("output", out, b"")
    expect("stderr", err,
           b"tolvek: /proc/self/mem: read error: Input/output error\n")


@case("e2e")
def keyword_file_without_permission(ctx):
    folder = ctx.folder({"a.bbs": COUNTED, "k.key": KEYWORDS})
    user = ctx.unprivileged(folder)
    (folder / "k.key").chmod(0)
    status, out, err = ctx.run(["-k", "k.key", "a.bbs"], folder, user=user)
    expect("status", status, 2)
    expect("output", out, b"")
    expect("stderr", err, b"tolvek: k.key: Permission denied\n")


@case("e2e")
def listing_without_permission(ctx):
    folder = ctx.folder({"a.bbs": COUNTED, "b.bbs": COUNTED})
    user = ctx.unprivileged(folder)
    (folder / "a.bbs").chmod(0)
    (folder / "b.bbs").chmod(0o644)
    status, out, err = ctx.run(["a.bbs", "b.bbs"], folder, user=user)
    expect("status", status, 1)
    expect("output", out, ctx.plain(COUNTED))
    expect("stderr", err, b"tolvek: a.bbs: Permission denied\n")


@case("e2e")
def listing_read_error(ctx):
    """A listing whose read fails: a message naming it, the next listing
    still converted, status 1."""
    if not Path("/proc/self/mem").exists():
        raise Skip("no /proc/self/mem to fail a read")
    folder = ctx.folder({"a.bbs": COUNTED})
    status, out, err = ctx.run(["/proc/self/mem", "a.bbs"], folder)
    expect("status", status, 1)
    expect("output", out, ctx.plain(COUNTED))
    expect("stderr", err,
           b"tolvek: /proc/self/mem: read error: Input/output error\n")


@case("e2e")
def listing_from_a_fifo(ctx):
    """A named pipe given as a listing is read like standard input."""
    folder = ctx.folder()
    fifo = folder / "pipe.bbs"
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb") as writer:
            writer.write(COUNTED)

    writer = threading.Thread(target=feed)
    writer.start()
    status, out, err = ctx.run(["pipe.bbs"], folder)
    writer.join()
    expect("status", status, 0)
    expect("stderr", err, b"")
    expect("output", out, ctx.plain(COUNTED))


@case("e2e")
def output_to_a_full_device(ctx):
    if not Path("/dev/full").exists():
        raise Skip("no /dev/full")
    folder = ctx.folder({"a.bbs": COUNTED})
    with open("/dev/full", "wb") as full:
        status, _, err = ctx.run(["a.bbs", "a.bbs"], folder, stdout=full)
    expect("status", status, 1)
    expect("stderr", err, b"tolvek: write error: No space left on device\n")


@case("e2e")
def header_to_a_full_device(ctx):
    if not Path("/dev/full").exists():
        raise Skip("no /dev/full")
    with open("/dev/full", "wb") as full:
        status, _, err = ctx.run(["-H", "-"], ctx.folder(), stdout=full)
    expect("status", status, 1)
    expect("stderr", err, b"tolvek: write error: No space left on device\n")


@case("e2e")
def help_to_a_full_device(ctx):
    if not Path("/dev/full").exists():
        raise Skip("no /dev/full")
    with open("/dev/full", "wb") as full:
        status, _, err = ctx.run(["--help"], ctx.folder(), stdout=full)
    expect("status", status, 1)
    expect("stderr", err, b"tolvek: write error: No space left on device\n")


@case("e2e")
def closed_standard_output(ctx):
    folder = ctx.folder({"a.bbs": COUNTED})
    env = dict(os.environ, PATH=str(ctx.empty_path))
    result = subprocess.run(
        ["/bin/sh", "-c", 'exec "$0" "$@" >&-', ctx.tolvek, "a.bbs"],
        cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
        timeout=DEADLINE)
    expect("status", result.returncode, 1)
    if not result.stderr.startswith(b"tolvek: write error: "):
        raise Failure(f"no write error message: {result.stderr!r}")


@case("e2e")
def reader_that_goes_away(ctx):
    """Output into a pipe whose reader has closed it, as with `| head`: the
    run ends quietly with status 0."""
    folder = ctx.folder({"a.bbs": COUNTED * 20000})
    reading, writing = os.pipe()
    os.close(reading)
    try:
        status, _, err = ctx.run(["-H", "--source", "a.bbs", "a.bbs"], folder,
                                 stdout=writing)
    finally:
        os.close(writing)
    expect("status", status, 0)
    expect("stderr", err, b"")


@case("e2e")
def file_size_limit(ctx):
    """A write past the file size limit fails like a full disk: a message
    and status 1 with arguments, a quiet 0 without; never the signal."""
    listing = b"".join(b"F%06d.ZIP 1 a description to fill the file\n" % i
                       for i in range(20000))
    limit = 64 * 1024
    folder = ctx.folder({"a.bbs": listing})

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    for arguments, status, err in (
            ([], 0, b""),
            (["a.bbs"], 1, b"tolvek: write error: File too large\n")):
        with open(folder / "out.csv", "wb") as out:
            got, _, got_err = ctx.run(arguments, folder, stdin=listing,
                                      stdout=out, user=limited)
        expect(f"{arguments}: status", got, status)
        expect(f"{arguments}: stderr", got_err, err)
        written = (folder / "out.csv").read_bytes()
        expect(f"{arguments}: output a prefix of the whole",
               ctx.plain(listing).startswith(written) and len(written) > 0,
               True)


def memory_limited(ctx, folder, kilobytes):
    """A `user` for `run` that limits the address space to `kilobytes`,
    once a small conversion is shown to run under that limit (it cannot
    under a sanitizer, which reserves far more)."""
    limit = kilobytes * 1024

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    try:
        status, out, _ = ctx.run(["-K", "-"], folder, stdin=COUNTED,
                                 user=limited)
    except (OSError, subprocess.SubprocessError) as error:
        raise Skip(f"cannot limit the address space: {error}")
    if status != 0 or out != ctx.plain(COUNTED):
        raise Skip(f"the program cannot run in {kilobytes} KiB here")
    return limited


@case("e2e")
def record_too_large_for_memory(ctx):
    """A record of 90 MB under a 100 MB address-space limit: with arguments
    the listing is named as out of memory, the others are still converted
    and the status is 1; without, the run ends quietly as before."""
    huge = (b"HUGE.ZIP 1 first\n" + (b" " * 30 + b"x" * 870 + b"\n") * 100000
            + b"AFTER.ZIP 2 lost with the record\n")
    folder = ctx.folder({"huge.bbs": huge, "a.bbs": COUNTED})
    limited = memory_limited(ctx, folder, 100 * 1024)
    status, out, err = ctx.run(["-K", "--stats", "huge.bbs", "a.bbs"], folder,
                               user=limited)
    expect("status", status, 1)
    lines = err.decode().splitlines()
    expect("keyword file", lines[0], "no keyword file")
    expect("message", lines[1], "tolvek: huge.bbs: out of memory")
    counts = [int(n) for n in re.findall(r"\d+", lines[2])]
    expect(f"{lines[2]}: L = E + J + B + D", counts[0], sum(counts[1:]))
    expect("stats of the other listing", lines[-1], f"a.bbs: {COUNTED_STATS}")
    expect("the other listing", out, ctx.plain(COUNTED))
    status, out, err = ctx.run([], folder, stdin=huge, user=limited)
    expect("plain run: status", status, 0)
    expect("plain run: stderr", err, b"")


@case("e2e")
def keyword_file_too_large_for_memory(ctx):
    """A million keywords under a 30 MB limit: a keyword file named or found
    with arguments that cannot be held whole is an error, status 2, nothing
    converted; the plain filter ends quietly, as it always has."""
    keywords = b"".join(b"KW%07d\n" % i for i in range(1000000))
    listing = b"GAME.ZIP 1 01-01-93 A shoot-em-up KW0999999\n"
    folder = ctx.folder({"k.key": keywords, "a.bbs": listing})
    limited = memory_limited(ctx, folder, 30 * 1024)
    status, out, err = ctx.run(["-k", "k.key", "a.bbs"], folder, user=limited)
    expect("named: status", status, 2)
    expect("named: output", out, b"")
    expect("named: stderr", err, b"tolvek: k.key: out of memory\n")
    (folder / "tolvek.key").write_bytes(keywords)
    status, out, err = ctx.run(["a.bbs"], folder, user=limited)
    expect("found: status", status, 2)
    expect("found: stderr", err, b"tolvek: tolvek.key: out of memory\n")
    status, out, err = ctx.run([], folder, stdin=listing, user=limited)
    expect("plain run: status", status, 0)
    expect("plain run: stderr", err, b"")


# Keyword files whose keywords hold the quotes and commas of the output.
HOSTILE_KEYWORDS = [b'"', b'",', b'","', b'5.25"', b'LBR"', b'"Q"', b",",
                    b',"A']


@case("e2e")
def hostile_keywords_keep_three_fields(ctx):
    """Every line stays three (with --source four) quoted fields whatever
    the keywords, read back by a strict CSV reader; a keyword's double
    quotes come out as apostrophes, and it is still searched as written."""
    listing = (b'GAME.ZIP 1 01-01-93 A shoot-em-up, 5.25" disk 5.25\n'
               b"LBR.ZIP  2 01-01-93 Q for LBR\n"
               b"Q.ZIP    3 01-01-93 Q\n")
    for keyword in HOSTILE_KEYWORDS:
        category = keyword.replace(b'"', b"'").lstrip(b" ").decode()
        keywords = keyword + b"\n"
        folder = ctx.folder({"a.bbs": listing, "k.key": keywords,
                             "tolvek.key": keywords})
        runs = [("plain", [], 3), ("named", ["-k", "k.key", "a.bbs"], 3),
                ("utf8", ["--utf8", "a.bbs"], 3),
                ("source", ["-s", "a.bbs"], 4)]
        for mode, arguments, fields in runs:
            if arguments:
                status, out, err = ctx.run(arguments, folder)
                expect(f"{keyword!r} {mode}: status", status, 0)
                expect(f"{keyword!r} {mode}: stderr", err, b"")
            else:
                out = ctx.plain(listing, keywords)
            reader = csv.reader(io.StringIO(out.decode("latin-1"),
                                            newline=""), strict=True)
            rows = list(reader)
            expect(f"{keyword!r} {mode}: rows", len(rows), 3)
            for row in rows:
                expect(f"{keyword!r} {mode}: fields of {row}", len(row),
                       fields)
            tagged = [row[-1] for row in rows if row[-1] != "?"]
            if not tagged:
                raise Failure(f"{keyword!r} {mode}: no record tagged")
            for found in tagged:
                expect(f"{keyword!r} {mode}: category", found, category)


# ---------------------------------------------------------------------------
# UTF-8 output: the same bytes as the output piped through iconv.

ICONV = shutil.which("iconv")


def iconv(data, code_page):
    if ICONV is None:
        raise Skip("iconv is not installed")
    result = subprocess.run([ICONV, "-f", f"CP{code_page}", "-t", "UTF-8"],
                            input=data, capture_output=True, timeout=DEADLINE)
    if result.returncode == 0:
        return result.stdout
    # A byte the code page leaves undefined, which iconv refuses, is U+FFFD
    # in the program's output: such a text goes through iconv byte by byte.
    forms = single_byte_forms(code_page)
    if forms is None:
        raise Skip(f"iconv cannot convert CP{code_page}: {result.stderr!r}")
    return b"".join(forms[byte] for byte in data)


SINGLE_BYTE_FORMS = {}


def single_byte_forms(code_page):
    """The UTF-8 of each byte value of the code page, U+FFFD for the few it
    leaves undefined; None when iconv cannot decode it at all."""
    if code_page not in SINGLE_BYTE_FORMS:
        forms = []
        for byte in range(256):
            result = subprocess.run(
                [ICONV, "-f", f"CP{code_page}", "-t", "UTF-8"],
                input=bytes([byte]), capture_output=True, timeout=DEADLINE)
            forms.append(result.stdout if result.returncode == 0 else None)
        undefined = [byte for byte in range(256) if forms[byte] is None]
        if not undefined or undefined[0] < 0x80 or len(undefined) > 16:
            SINGLE_BYTE_FORMS[code_page] = None
        else:
            SINGLE_BYTE_FORMS[code_page] = [
                "\ufffd".encode() if form is None else form for form in forms]
    return SINGLE_BYTE_FORMS[code_page]


def check_utf8(ctx, listing, code_page, keywords=None):
    files = {"a.bbs": listing}
    arguments = ["--utf8", "a.bbs"]
    if code_page != 437:
        arguments.insert(0, f"--code-page={code_page}")
    if keywords is not None:
        files["k.key"] = keywords
        arguments.insert(0, "--keywords=k.key")
    status, out, err = ctx.run(arguments, ctx.folder(files))
    expect("status", status, 0)
    expect("stderr", err, b"")
    expected = iconv(ctx.plain(listing, keywords), code_page)
    if out != expected:
        raise Failure(f"--utf8 --code-page={code_page} differs from iconv")


@case("e2e")
def utf8_equals_iconv_on_the_fixtures(ctx):
    for listing in sorted(ctx.fixtures.glob("*.bbs")):
        for code_page in (437, 850, 866):
            check_utf8(ctx, listing.read_bytes(), code_page)
    check_utf8(ctx, sample(ctx), 437,
               (ctx.examples / "tolvek.key").read_bytes())


@case("e2e")
def utf8_of_every_byte(ctx):
    """Every byte value in a description and in a continuation line, control
    bytes included, through each code page the program knows (which are at
    least the twelve that glibc's iconv defines all bytes of, and the two
    whose undefined bytes become U+FFFD)."""
    every = bytes(b for b in range(256) if b not in b"\n\r\x00\x1a\"")
    listing = (b"ALL.ZIP 1 x" + every[every.index(b"!"):] + b"\n"
               b"                  " + every + b"\n")
    status, _, err = ctx.run(["--code-page=1"], ctx.folder())
    known = re.fullmatch(
        rb"tolvek: unknown code page 1 \(known: (.*), utf-8\)\n", err)
    if status != 2 or not known:
        raise Failure(f"no list of the known code pages: {err!r}")
    pages = [int(number) for number in known.group(1).split(b", ")]
    for required in (437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863,
                     865, 866, 869):
        if required not in pages:
            raise Failure(f"code page {required} is not known")
    for code_page in pages:
        check_utf8(ctx, listing, code_page)


@case("e2e")
def utf8_bom_header_and_source(ctx):
    """--bom comes first, once; the header is converted like the rest; the
    source field keeps the name as given, which is not listing text."""
    name = "M\u00fcller.bbs"
    listing = b"\x80BC.ZIP 1 J\x94rg M\x81ller\n"
    folder = ctx.folder({name: listing})
    status, out, err = ctx.run(["-u", "--bom", "-sH", name, name], folder)
    expect("status", status, 0)
    expect("stderr", err, b"")
    body = with_source(name.encode(), iconv(ctx.plain(listing), 437))
    expect("output", out, b"\xef\xbb\xbf" + SOURCE_HEADER + body + body)


@case("e2e")
def utf8_source_over_many_blocks(ctx):
    """Lines that cross the blocks the output is written in still get the
    source field once each, at their start."""
    listing = b"".join(b"F%05d.ZIP %d Caf\x82 \x81ber %s\n" % (n, n, b"x" * (n % 97))
                       for n in range(30000))
    folder = ctx.folder({"a.bbs": listing})
    status, out, err = ctx.run(["-us", "a.bbs"], folder)
    expect("status", status, 0)
    expect("stderr", err, b"")
    if out != with_source(b"a.bbs", iconv(ctx.plain(listing), 437)):
        raise Failure("--utf8 --source differs from the converted output "
                      "with the source field")


@case("e2e")
def utf8_dropped_lines(ctx):
    """Under --utf8 the text of a dropped line is UTF-8 like the output."""
    listing = b"\xc9\xcd\xcd\xbb Caf\x82\n"
    status, out, err = ctx.run(["-u", "--dropped", "-"], ctx.folder(),
                               stdin=listing)
    expect("status", status, 0)
    expect("output", out, b"")
    expect("stderr", err, b"-:1: " + iconv(listing[:-1], 437) + b"\n")


# ---------------------------------------------------------------------------
# The real listings.

def real_listings(ctx):
    if ctx.listings is None or not (ctx.listings / "expected").is_dir():
        raise Skip("no real listings (../shared/listings)")
    found = []
    for listing in sorted(ctx.listings.iterdir()):
        expected = ctx.listings / "expected" / (listing.name + ".csv")
        if listing.is_file() and expected.is_file():
            found.append((listing, expected))
    if not found:
        raise Skip("no real listing with an expected output")
    return found


STATS = re.compile(rb"(.*): (\d+) lines: (\d+) entries, (\d+) joined, "
                   rb"(\d+) blank, (\d+) dropped")


def check_counts(ctx, found, layout):
    """All listings of `found` in one run with --stats and --dropped in
    `layout`: for each, L = E + J + B + D, E is its number of output lines
    and D its number of dropped lines. Returns the output."""
    arguments = ["--stats", "--dropped", "--no-keywords", f"--layout={layout}"]
    arguments += [str(listing) for listing, _ in found]
    status, out, err = ctx.run(arguments, ctx.folder())
    expect("status", status, 0)
    if layout == "classic":
        expect("output", out, b"".join(e.read_bytes() for _, e in found))
    output_lines = {}
    if layout != "classic":
        # Each listing's output lines, from a run of it alone.
        for listing, _ in found:
            _, alone, _ = ctx.run(arguments[:4] + [str(listing)], ctx.folder())
            output_lines[listing] = alone.count(b"\n")
    dropped_seen = {}
    stats = {}
    lines = err.split(b"\n")[:-1]
    expect("keyword file", lines[0], b"no keyword file")
    for line in lines[1:]:
        match = STATS.fullmatch(line)
        if match and match.group(1) not in stats:
            stats[match.group(1)] = tuple(map(int, match.groups()[1:]))
            continue
        name, number, _ = line.split(b":", 2)
        previous = dropped_seen.get(name, (0, 0))
        if int(number) < previous[1]:
            raise Failure(f"dropped line numbers go back: {line!r}")
        dropped_seen[name] = (previous[0] + 1, int(number))
    for listing, expected in found:
        label = str(listing).encode()
        if label not in stats:
            raise Failure(f"no stats line for {listing}")
        total, entries, joined, blank, dropped = stats[label]
        if total != entries + joined + blank + dropped:
            raise Failure(f"{listing.name}: {stats[label]}: L != E+J+B+D")
        expect(f"{listing.name}: entries", entries,
               output_lines[listing] if layout != "classic"
               else expected.read_bytes().count(b"\n"))
        expect(f"{listing.name}: dropped lines", dropped,
               dropped_seen.get(label, (0, 0))[0])
        # Every physical line is counted at least once.
        expect(f"{listing.name}: lines at least the physical lines",
               total >= listing.read_bytes().count(b"\n"), True)
    return out


@case("real")
def real_listings_counted(ctx):
    """All real listings in one run with --stats and --dropped: the output
    is their expected outputs in turn, and the counts add up."""
    check_counts(ctx, real_listings(ctx), "classic")


@case("real")
def real_listings_counted_by_their_layouts(ctx):
    """The same in the layout mode: the counts add up, the entries counted
    are the lines written and the dropped lines those shown."""
    found = real_listings(ctx)
    out = check_counts(ctx, found, "auto")
    if not out:
        raise Failure("no output in the layout mode")


@case("real")
def real_listings_utf8(ctx):
    for listing, _ in real_listings(ctx):
        check_utf8(ctx, listing.read_bytes(), 437)


@case("real")
def real_listings_with_source_and_keywords(ctx):
    found = real_listings(ctx)
    keywords = ctx.listings / "expected" / "tolvek.key"
    if not keywords.is_file():
        raise Skip("no keyword file beside the real listings")
    arguments = ["-sH", "-k", str(keywords)] + [str(l) for l, _ in found]
    status, out, err = ctx.run(arguments, ctx.folder())
    expect("status", status, 0)
    expect("stderr", err, b"")
    expected = SOURCE_HEADER + b"".join(
        with_source(str(listing).encode(),
                    (ctx.listings / "expected" / (listing.name + ".keys.csv"))
                    .read_bytes())
        for listing, _ in found)
    if out != expected:
        raise Failure("output differs from the expected outputs with source")


# ---------------------------------------------------------------------------


def all_cases():
    names = {f"args.{name}": ("e2e",) for name in ROWS}
    names.update({name: labels for name, (_, labels) in CASES.items()})
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--tolvek")
    parser.add_argument("--version")
    parser.add_argument("--fixtures")
    parser.add_argument("--examples")
    parser.add_argument("--listings")
    parser.add_argument("--case")
    args = parser.parse_args()
    if args.list:
        for name, labels in all_cases().items():
            print(name, *labels)
        return 0
    ctx = Context(args)
    try:
        if args.case.startswith("args."):
            run_row(ctx, args.case[len("args."):])
        else:
            CASES[args.case][0](ctx)
    except Skip as reason:
        print(f"skipped: {reason}")
        return SKIP
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    except Exception:  # a broken case reports itself like a failure
        traceback.print_exc()
        return 1
    finally:
        ctx.cleanup()
    return 0


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main())
