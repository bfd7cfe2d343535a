#!/usr/bin/env python3
"""The Windows build of tolvek, run under Wine.

One command per CTest test:
  build    cross-builds tolvek.exe with the MinGW-w64 toolchain file
  setup    makes a fresh Wine prefix and puts the .exe into it
  case     runs one named case of the tables below
  listing  converts a real listing and compares it with its expected CSV
  cleanup  stops the prefix's wineserver and removes the prefix

The drives a case needs are folders of its own work folder, mapped through
the prefix's dosdevices links; the search path is exactly WINEPATH, because
setup deletes the registry's default PATH. Wine's background services keep
the standard handles of the process that started them, so every run that
captures output is preceded by a persistent wineserver and one process
without pipes; otherwise the capture would wait for them for ever.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

SKIP = 77  # the SKIP_RETURN_CODE of these tests

# Where setup puts the program inside the prefix, on drive C, which no case
# searches: a fixed path without spaces, so that cmd can start it.
EXE_IN_PREFIX = Path("drive_c/TOLVEK/TOLVEK.EXE")
EXE_FOR_WINDOWS = r"C:\TOLVEK\TOLVEK.EXE"

# The drive letters a case may map; C: (the prefix's own) and Z: (the Unix
# root) are left as Wine made them.
CASE_DRIVES = "defghijklmnopqrstuvwxy"

RUN_TIMEOUT = 60  # seconds for any single Wine process


class Failure(Exception):
    pass


def wine_environment(prefix, search_path=None):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPATH"):
        env.pop(name, None)
    env.update(
        WINEPREFIX=str(prefix),
        WINEARCH="win64",
        WINEDEBUG="-all",
        # No Mono or Gecko installer, no menu entries: nothing to download,
        # no dialog to wait for.
        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d",
    )
    if search_path is not None:
        env["WINEPATH"] = search_path
    return env


def start_wine(args):
    """Makes sure a persistent wineserver runs for the prefix and that its
    services have been started by a process without pipes."""
    env = wine_environment(args.prefix)
    # Exit status 2: a server is already running, which is what is wanted.
    subprocess.run([args.wineserver, "-p120"], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
    # Now and then this first wine call of a test exits with status 1 at
    # once, between tests that pass; it is tried again a moment later. Only
    # this start is tried again, never the program under test.
    for attempt in range(3):
        started = subprocess.run([args.wine, "cmd", "/c", "rem"], env=env,
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL,
                                 timeout=RUN_TIMEOUT)
        if started.returncode == 0:
            return
        time.sleep(0.5 * (attempt + 1))
    started.check_returncode()


def run_wine(args, command, stdin_bytes, cwd, search_path=None):
    """Runs `command` (after "wine") with `stdin_bytes` on standard input in
    the Unix folder `cwd`; returns its standard output, once it has exited
    with status 0 and written nothing to standard error."""
    result = subprocess.run([args.wine, *command], input=stdin_bytes,
                            capture_output=True, cwd=cwd,
                            env=wine_environment(args.prefix, search_path),
                            timeout=RUN_TIMEOUT)
    if result.returncode != 0 or result.stderr:
        raise Failure(f"exit status {result.returncode}; standard error:\n"
                      f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def expect_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what} differs\n  expected: {expected!r}\n"
                      f"  actual:   {actual!r}")


# ---------------------------------------------------------------------------
# Standard input and output: the program run directly, in a folder of Z:.

STREAM_CASES = {
    "crlf_line_ends": (
        b"A.ZIP  one\r\nB.ZIP  two\nC.ZIP  three",
        b'"A.ZIP","one","?"\r\n"B.ZIP","two","?"\r\n"C.ZIP","three","?"\r\n'),
    # In text mode the C runtime would end the input at the first 0x1A.
    "eof_byte_ends_nothing": (
        b"A.ZIP  one\x1atwo\r\n\x1a\r\nB.ZIP  three\x1a\r\n\x1a",
        b'"A.ZIP","one two","?"\r\n"B.ZIP","three","?"\r\n'),
    # A CR inside a joined line stays in the record; only the line end that
    # follows it is written as CR LF.
    "cr_inside_passes_through": (
        b"A.ZIP  one\r\n          two\rthree\r\n"
        b"B.ZIP  four\r\n          five\r\r\n",
        b'"A.ZIP","one two\rthree","?"\r\n"B.ZIP","four five","?"\r\n'),
    "empty_input": (b"", b""),
}


def run_stream_case(args, name):
    listing, expected = STREAM_CASES[name]
    work = args.work / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    output = run_wine(args, [EXE_FOR_WINDOWS], listing, work)
    expect_equal(output, expected, "output")


def run_reader_gone(args, arguments=()):
    """Standard output a pipe whose reading end is already closed: the
    program stops writing and still ends with status 0, with or without
    arguments."""
    work = args.work / "reader_gone"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    reading, writing = os.pipe()
    os.close(reading)
    try:
        result = subprocess.run([args.wine, EXE_FOR_WINDOWS, *arguments],
                                input=b"A.ZIP  one\r\n" * 100000,
                                stdout=writing, stderr=subprocess.PIPE,
                                cwd=work, env=wine_environment(args.prefix),
                                timeout=RUN_TIMEOUT)
    finally:
        os.close(writing)
    if result.returncode != 0 or result.stderr:
        raise Failure(f"exit status {result.returncode}; standard error:\n"
                      f"{result.stderr.decode(errors='replace')}")


# ---------------------------------------------------------------------------
# The command line: listings named as given in a folder of Z:, "-" standard
# input in binary mode, messages and exit statuses. Each case: arguments,
# files of the working folder, standard input, then the exit status,
# standard output and a pattern for the whole of standard error.

CLI_LISTING = b"A.ZIP  one\r\n          two\r\nB.ZIP  three\r\n"
CLI_CSV = b'"A.ZIP","one two","?"\r\n"B.ZIP","three","?"\r\n'
CLI_CASES = {
    "cli_files_and_standard_input": (
        ["--source", "a.bbs", "-", "SUB\\b.bbs"],
        {"a.bbs": CLI_LISTING, "SUB/b.bbs": CLI_LISTING},
        b"C.ZIP  x\x1ay\r\n\x1a\r\nD.ZIP  z\r\n",
        0,
        b"".join(b'"a.bbs",' + line + b"\n"
                 for line in CLI_CSV.split(b"\n")[:-1])
        + b'"-","C.ZIP","x y","?"\r\n"-","D.ZIP","z","?"\r\n'
        + b"".join(b'"SUB\\b.bbs",' + line + b"\n"
                   for line in CLI_CSV.split(b"\n")[:-1]),
        rb""),
    "cli_header_and_keywords": (
        ["-H", "-k", "k.key", "a.bbs", "a.bbs"],
        {"a.bbs": CLI_LISTING, "k.key": b"THREE\r\n"},
        b"", 0,
        b'"name","description","category"\r\n'
        + CLI_CSV.replace(b'"three","?"', b'"three","THREE"') * 2,
        rb""),
    "cli_missing_file_among_good_ones": (
        ["a.bbs", "missing.bbs", "a.bbs"], {"a.bbs": CLI_LISTING}, b"", 1,
        CLI_CSV * 2, rb"tolvek: missing\.bbs: [^\r\n]+\r\n"),
    # Names are taken as given: no wildcard is expanded.
    "cli_wildcard_taken_as_a_name": (
        ["*.bbs"], {"a.bbs": CLI_LISTING}, b"", 1, b"",
        rb"tolvek: \*\.bbs: [^\r\n]+\r\n"),
    "cli_directory_as_a_listing": (
        ["SUB", "a.bbs"], {"a.bbs": CLI_LISTING, "SUB/x": b""}, b"", 1,
        CLI_CSV, rb"tolvek: SUB: Is a directory\r\n"),
    "cli_missing_keyword_file": (
        ["-k", "none.key", "a.bbs"], {"a.bbs": CLI_LISTING}, b"", 2, b"",
        rb"tolvek: none\.key: [^\r\n]+\r\n"),
    "cli_unknown_option": (
        ["--bogus", "a.bbs"], {"a.bbs": CLI_LISTING}, b"", 2, b"",
        rb"tolvek: unrecognized option '--bogus'\r\n"
        rb"Try 'tolvek --help' for more information\.\r\n"),
    "cli_stats": (
        ["--stats", "--dropped", "a.bbs"],
        {"a.bbs": b"Title\r\n" + CLI_LISTING}, b"", 0, CLI_CSV,
        rb"no keyword file\r\n"
        rb"a\.bbs:1: Title\r\n"
        rb"a\.bbs: 4 lines: 2 entries, 1 joined, 0 blank, 1 dropped\r\n"),
    # The layout mode: entries set off by TABs, a TAB-indented continuation
    # and a padded name, read by the Windows program as on POSIX.
    "cli_layout_auto": (
        ["--layout=auto", "--stats", "a.bbs"],
        {"a.bbs": b"Title\r\nGAME.ZIP\tA game\r\n\t  for two\r\n"
                  b"TOOLS   .ZIP\tDisk tools\r\nEDIT.ZIP\tEditor\r\n"},
        b"", 0,
        b'"GAME.ZIP","A game for two","?"\r\n'
        b'"TOOLS.ZIP","Disk tools","?"\r\n"EDIT.ZIP","Editor","?"\r\n',
        rb"no keyword file\r\n"
        rb"a\.bbs: 5 lines: 3 entries, 1 joined, 0 blank, 1 dropped\r\n"),
    "cli_utf8_with_bom": (
        ["--utf8", "--bom", "-"], {}, b"\x81BER.ZIP  J\x94rg\r\n", 0,
        b'\xef\xbb\xbf"\xc3\xbcBER.ZIP","J\xc3\xb6rg","?"\r\n', rb""),
    "cli_version": (
        ["--version"], {}, b"", 0, None, rb""),
    # On threads: a listing cut into parts, a missing one among the others,
    # standard input last; everything in order, as on one thread.
    "cli_threads": (
        ["-T", "4", "--stats", "a.bbs", "missing.bbs", "big.bbs", "-"],
        {"a.bbs": CLI_LISTING, "big.bbs": CLI_LISTING * 20000},
        b"C.ZIP  x\r\n", 1,
        CLI_CSV * 20001 + b'"C.ZIP","x","?"\r\n',
        rb"no keyword file\r\n"
        rb"a\.bbs: 3 lines: 2 entries, 1 joined, 0 blank, 0 dropped\r\n"
        rb"tolvek: missing\.bbs: [^\r\n]+\r\n"
        rb"big\.bbs: 60000 lines: 40000 entries, 20000 joined, 0 blank, "
        rb"0 dropped\r\n"
        rb"-: 1 lines: 1 entries, 0 joined, 0 blank, 0 dropped\r\n"),
}


def run_cli_case(args, name):
    arguments, files, stdin_bytes, status, expected, errors = CLI_CASES[name]
    work = args.work / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    for relative, content in files.items():
        (work / relative).parent.mkdir(parents=True, exist_ok=True)
        (work / relative).write_bytes(content)
    result = subprocess.run([args.wine, EXE_FOR_WINDOWS, *arguments],
                            input=stdin_bytes, capture_output=True, cwd=work,
                            env=wine_environment(args.prefix),
                            timeout=RUN_TIMEOUT)
    expect_equal(result.returncode, status, "exit status")
    if expected is None:
        expected = result.stdout
        if not re.fullmatch(rb"tolvek \d+\.\d+\.\d+\r\n", expected):
            raise Failure(f"not a version line: {expected!r}")
    expect_equal(result.stdout, expected, "output")
    if not re.fullmatch(errors, result.stderr):
        raise Failure(f"standard error {result.stderr!r} does not match "
                      f"{errors!r}")


# ---------------------------------------------------------------------------
# The keyword file along the search path. Each place that may hold a
# tolvek.key holds one naming that place; the one entry of the listing
# mentions every such keyword, so its category tells which file was read
# ("?": none).

HIDDEN, SYSTEM, DIRECTORY = "hidden", "system", "directory"
# How Wine stores the DOS attributes of a file on a Unix file system.
DOS_ATTRIBUTES = {HIDDEN: "0x2", SYSTEM: "0x4"}

# name: (files, current directories, PATH, expected category)
#   files: Windows path -> keyword, or DIRECTORY, or (keyword, attribute)
#   current directories: the current one last, each set with "cd /d"
#   PATH: the value of WINEPATH, None for no PATH at all, or ("Path", value)
#         for a variable spelled as Windows spells it
SEARCH_CASES = {
    "current_directory_before_path": (
        {r"D:\WORK": "INWORK", r"D:\KEYS": "INKEYS"},
        [r"D:\WORK"], r"D:\KEYS", "INWORK"),
    "first_path_entry_that_holds_one": (
        {r"D:\A": "INA", r"D:\B": "INB"},
        [r"D:\WORK"], r"D:\NONE;D:\A;D:\B", "INA"),
    "path_entry_names_its_drive": (
        {r"D:\KEYS": "DKEYS", r"E:\KEYS": "EKEYS"},
        [r"D:\WORK"], r"E:\KEYS", "EKEYS"),
    "drive_letter_in_lower_case": (
        {r"D:\KEYS": "DKEYS", r"E:\KEYS": "EKEYS"},
        [r"D:\WORK"], r"e:\KEYS", "EKEYS"),
    "drive_alone_is_its_root": (
        {"E:": "EROOT", r"E:\SUB": "ESUB"},
        [r"E:\SUB", r"D:\WORK"], "E:", "EROOT"),
    "relative_entry_uses_current_directory_of_its_drive": (
        {r"E:\SUB\KEYS": "ESUBKEYS", r"E:\KEYS": "EKEYS",
         r"D:\WORK\KEYS": "DWORKKEYS"},
        [r"E:\SUB", r"D:\WORK"], "E:KEYS", "ESUBKEYS"),
    "relative_entry_on_the_current_drive": (
        {r"D:\WORK\KEYS": "DWORKKEYS", r"D:\KEYS": "DKEYS"},
        [r"D:\WORK"], "KEYS", "DWORKKEYS"),
    "empty_entry_is_root_of_current_drive": (
        {"D:": "DROOT"},
        [r"D:\WORK"], r";E:\NONE", "DROOT"),
    "forward_slashes_kept": (
        {r"E:\KEYS\SUB": "ESLASH"},
        [r"D:\WORK"], "E:/KEYS/SUB/", "ESLASH"),
    "hidden_file_found": (
        {r"D:\WORK": ("HIDDENKEY", HIDDEN)},
        [r"D:\WORK"], r"D:\KEYS", "HIDDENKEY"),
    "system_file_found": (
        {r"E:\KEYS": ("SYSTEMKEY", SYSTEM)},
        [r"D:\WORK"], r"E:\KEYS", "SYSTEMKEY"),
    # The directory is found first, cannot be read, and ends the search.
    "subdirectory_named_like_the_file_gives_nothing": (
        {r"D:\WORK": DIRECTORY, r"D:\KEYS": "INKEYS"},
        [r"D:\WORK"], r"D:\KEYS", "?"),
    "drive_that_does_not_exist_holds_nothing": (
        {r"E:\KEYS": "EKEYS"},
        [r"D:\WORK"], r"Q:\KEYS;Q:;Q:KEYS;E:\KEYS", "EKEYS"),
    "path_spelled_as_on_windows": (
        {r"E:\KEYS": "EKEYS"},
        [r"D:\WORK"], ("Path", r"E:\KEYS"), "EKEYS"),
    "no_path_only_current_directory": (
        {"D:": "DROOT", r"E:\KEYS": "EKEYS"},
        [r"D:\WORK"], None, "?"),
}


def unix_path(drives, windows_path):
    """The Unix path of a Windows path on one of the case's drives."""
    drive, _, rest = windows_path.partition(":")
    path = drives[drive.lower()]
    for part in rest.replace("/", "\\").split("\\"):
        if part:
            path = path / part
    return path


def set_dos_attributes(path, attributes):
    try:
        os.setxattr(path, "user.DOSATTRIB", attributes.encode())
    except OSError as error:
        print(f"cannot set DOS attributes here ({error}); skipped")
        sys.exit(SKIP)


def map_drives(prefix, drives):
    devices = prefix / "dosdevices"
    for letter in CASE_DRIVES:
        link = devices / f"{letter}:"
        if link.is_symlink() or link.exists():
            link.unlink()
    for letter, folder in drives.items():
        (devices / f"{letter}:").symlink_to(folder)


def run_search_case(args, name):
    files, directories, search_path, expected = SEARCH_CASES[name]
    work = args.work / name
    shutil.rmtree(work, ignore_errors=True)
    letters = {path[0].lower() for path in [*files, *directories]}
    letters.discard("q")  # the drive that does not exist
    drives = {letter: work / letter for letter in sorted(letters)}
    for folder in drives.values():
        folder.mkdir(parents=True)
    for directory in directories:
        unix_path(drives, directory).mkdir(parents=True, exist_ok=True)

    keywords = []
    for directory, content in files.items():
        folder = unix_path(drives, directory)
        folder.mkdir(parents=True, exist_ok=True)
        if content == DIRECTORY:
            (folder / "tolvek.key").mkdir()
            continue
        keyword, attribute = (content, None) if isinstance(content, str) \
            else content
        (folder / "tolvek.key").write_bytes(keyword.encode() + b"\r\n")
        if attribute:
            set_dos_attributes(folder / "tolvek.key",
                               DOS_ATTRIBUTES[attribute])
        keywords.append(keyword)
    map_drives(args.prefix, drives)

    description = " ".join(keywords) or "nothing"
    listing = f"A.ZIP  {description}\r\n".encode()
    expected_output = f'"A.ZIP","{description}","{expected}"\r\n'.encode()

    commands = [f"cd /d {directory}" for directory in directories]
    wine_path = search_path
    if isinstance(search_path, tuple):
        variable, value = search_path
        commands.append(f"set {variable}={value}")
        wine_path = None
    commands.append(EXE_FOR_WINDOWS)
    start_wine(args)
    check_attributes(args, files, work)
    # No space before "&": cmd's "set" would keep it in the value.
    output = run_wine(args, ["cmd", "/c", "& ".join(commands)], listing,
                      work, wine_path)
    expect_equal(output, expected_output, "output")


def check_attributes(args, files, work):
    """Makes sure Wine really sees the hidden and system files as such: a
    plain "dir" leaves them out, so the case shows what it claims."""
    for directory, content in files.items():
        if isinstance(content, tuple):
            listed = run_wine(args, ["cmd", "/c", f"dir /b {directory}"], b"",
                              work)
            if b"tolvek.key" in listed.lower():
                raise Failure(f"Wine does not take {directory}\\tolvek.key "
                              f"for a {content[1]} file")


# ---------------------------------------------------------------------------
# Commands


def command_build(args):
    configure = [args.cmake, "-S", args.source, "-B", args.build,
                 f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain}",
                 "-DCMAKE_BUILD_TYPE=Release", "-DTOLVEK_WERROR=ON",
                 "-DTOLVEK_BUILD_TESTS=OFF"]
    subprocess.run(configure, check=True, stdin=subprocess.DEVNULL)
    subprocess.run([args.cmake, "--build", args.build, "--target", "tolvek",
                    "--parallel"], check=True, stdin=subprocess.DEVNULL)


def stop_wineserver(args):
    if args.prefix.is_dir():
        subprocess.run([args.wineserver, "-k"],
                       env=wine_environment(args.prefix),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT)


def command_setup(args):
    stop_wineserver(args)
    shutil.rmtree(args.prefix, ignore_errors=True)
    shutil.rmtree(args.work, ignore_errors=True)
    args.prefix.mkdir(parents=True)
    env = wine_environment(args.prefix)
    # Everything Wine starts here keeps these handles: a log file, no pipe.
    with open(args.prefix.parent / "wineboot.log", "wb") as log:
        subprocess.run([args.wineserver, "-p120"], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                       timeout=RUN_TIMEOUT)
        subprocess.run([args.wine, "wineboot", "-i"], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                       timeout=300)
        subprocess.run(
            [args.wine, "reg", "delete",
             r"HKLM\System\CurrentControlSet\Control\Session Manager"
             r"\Environment", "/v", "PATH", "/f"],
            env=env, check=True, stdin=subprocess.DEVNULL, stdout=log,
            stderr=log, timeout=RUN_TIMEOUT)
    exe = args.prefix / EXE_IN_PREFIX
    exe.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(args.exe, exe)


def command_case(args):
    if args.name in STREAM_CASES:
        start_wine(args)
        run_stream_case(args, args.name)
    elif args.name == "reader_gone":
        start_wine(args)
        run_reader_gone(args)
    elif args.name == "cli_reader_gone":
        start_wine(args)
        run_reader_gone(args, ["--header", "--source", "-"])
    elif args.name in CLI_CASES:
        start_wine(args)
        run_cli_case(args, args.name)
    elif args.name in SEARCH_CASES:
        run_search_case(args, args.name)
    else:
        raise Failure(f"no case {args.name}")


def command_listing(args):
    # The expected CSV is the POSIX output; on Windows each line ends in
    # CR LF instead of LF, and nothing else changes.
    expected = Path(args.expected).read_bytes().replace(b"\n", b"\r\n")
    work = args.work / Path(args.expected).name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    if args.keyword_file:
        shutil.copyfile(args.keyword_file, work / "tolvek.key")
    start_wine(args)
    output = run_wine(args, [EXE_FOR_WINDOWS],
                      Path(args.listing).read_bytes(), work)
    if output != expected:
        (work / "out.csv").write_bytes(output)
        raise Failure(f"output differs from {args.expected} with CR LF line "
                      f"ends; see {work / 'out.csv'}")


def command_cleanup(args):
    # The work folders stay until the next setup, for a look at what failed.
    stop_wineserver(args)
    shutil.rmtree(args.prefix, ignore_errors=True)


def command_list(args):
    del args
    print(";".join([*STREAM_CASES, "reader_gone", *CLI_CASES,
                    "cli_reader_gone", *SEARCH_CASES]), end="")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--wineserver", default="wineserver")
    parser.add_argument("--prefix", type=Path)
    parser.add_argument("--work", type=Path)
    commands = parser.add_subparsers(dest="command", required=True)
    build = commands.add_parser("build")
    build.add_argument("--cmake", default="cmake")
    build.add_argument("--source", required=True)
    build.add_argument("--build", required=True)
    build.add_argument("--toolchain", required=True)
    setup = commands.add_parser("setup")
    setup.add_argument("--exe", required=True)
    case = commands.add_parser("case")
    case.add_argument("name")
    listing = commands.add_parser("listing")
    listing.add_argument("listing")
    listing.add_argument("expected")
    listing.add_argument("keyword_file", nargs="?")
    commands.add_parser("cleanup")
    commands.add_parser("list")
    args = parser.parse_args()
    # Wine takes only an absolute prefix.
    for name in ("prefix", "work"):
        if getattr(args, name) is not None:
            setattr(args, name, getattr(args, name).absolute())
    if args.command not in ("build", "list") and (args.prefix is None or
                                                   args.work is None):
        parser.error("--prefix and --work are needed")
    try:
        globals()[f"command_{args.command}"](args)
    except (Failure, subprocess.SubprocessError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
