#!/usr/bin/env python3
"""Runs the examples of the README section "Use it from C, C++ and Python"
as a user would, and checks that they write what the program writes.

    check_embedding.py --readme README --tolvek PROGRAM --examples DIR
                       --work DIR (--prefix PREFIX --libdir LIBDIR
                                   [--fixtures DIR] |
                                   --python PYTHON --source DIR
                                   [--pythonpath DIR])

The section's blocks are taken in order. A ```c, ```cpp or ```cmake block
is a file, named by its first comment; a ```sh block runs with `sh -e` in
the folder of the files before it, beside FILES.BBS (examples/sample.bbs)
and tolvek.key (examples/tolvek.key); a ```python block runs there too.

With --prefix (an installed tree, or the root the .deb was unpacked in):
the C and C++ examples are built against it, through pkg-config and
find_package as written, and then once more the other way round and
against the static library; each program converts every example listing
(and fixture) to what the program writes. With --python: the virtual environment
recipe (in a copy of the source tree) and the Python example, with the
module of --pythonpath or, when not given, the one pip built. Exits 77
when a tool it needs is missing.
"""

import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys

SKIP = 77


def blocks(readme):
    """The fenced blocks of the section, as (language, text)."""
    found = []
    inside = False
    language = text = None
    for line in pathlib.Path(readme).read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            if language is None:
                language, text = line[3:].strip(), []
            else:
                if inside:
                    found.append((language, "\n".join(text) + "\n"))
                language = None
            continue
        if language is not None:
            text.append(line)
            continue
        if line.startswith("## "):
            inside = line == "## Use it from C, C++ and Python"
    return found


def file_name(language, text):
    first = text.splitlines()[0]
    match = re.match(r"^(?:/\*|//|#) *([\w.]+)", first)
    if not match:
        sys.exit(f"a {language} block that does not begin with its name: "
                 f"{first}")
    return match.group(1)


def groups(readme):
    """The examples: each a list of files and the sh or python block that
    uses them."""
    result, files = [], {}
    for language, text in blocks(readme):
        if language in ("c", "cpp", "cmake"):
            files[file_name(language, text)] = text
        elif language in ("sh", "python"):
            result.append((files, language, text))
            files = {}
    return result


def program(tolvek, arguments, listing):
    with open(listing, "rb") as stdin:
        return subprocess.run([tolvek, *arguments], stdin=stdin, check=True,
                              stdout=subprocess.PIPE).stdout


def prepare(folder, files, examples):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, text in files.items():
        (folder / name).write_text(text, encoding="utf-8")
    shutil.copy(examples / "sample.bbs", folder / "FILES.BBS")
    shutil.copy(examples / "tolvek.key", folder / "tolvek.key")


def run_sh(folder, text, env):
    subprocess.run(["sh", "-e", "-c", text], cwd=folder, env=env, check=True)


def expect(got, want, what):
    if got != want:
        sys.exit(f"{what}: not what the program writes\n"
                 f"got  {got[:300]!r}\nwant {want[:300]!r}")
    print(f"ok: {what}")


def check_programs(args, work, examples_found):
    prefix = pathlib.Path(args.prefix).resolve()
    libdir = prefix / args.libdir
    for tool in ("cc", "c++", "pkg-config", "cmake"):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is not installed")
            return SKIP
    env = dict(os.environ,
               PKG_CONFIG_PATH=str(libdir / "pkgconfig"),
               CMAKE_PREFIX_PATH=str(prefix),
               LD_LIBRARY_PATH=str(libdir))
    env.pop("PKG_CONFIG_LIBDIR", None)
    examples = pathlib.Path(args.examples)
    # What the examples ask for, as the program's arguments: the C filter
    # the defaults, the C++ program keywords and a header line.
    built = []
    for files, language, text in groups(args.readme):
        if "convert.c" in files:
            folder, arguments = work / "c", ["--no-keywords"]
            binary = folder / "convert"
        elif "count.cpp" in files:
            folder, arguments = work / "cpp", ["--header", "--keywords"]
            binary = folder / "build" / "count"
        else:
            continue
        prepare(folder, files, examples)
        run_sh(folder, text, env)
        keyword_file = folder / "tolvek.key"
        if "--keywords" in arguments:
            arguments = arguments + [str(keyword_file)]
        expect((folder / "files.csv").read_bytes(),
               program(args.tolvek, arguments, folder / "FILES.BBS"),
               f"the README's {language} block in {folder.name}/")
        built.append((files, arguments, binary))
    if len(built) != 2:
        sys.exit("the README section lacks the C or the C++ example")

    # The other way round: the C filter with find_package, linked with the
    # static library, and the C++ program with pkg-config.
    (c_files, c_arguments, _), (cpp_files, cpp_arguments, _) = built
    other = work / "other"
    shutil.rmtree(other, ignore_errors=True)
    other.mkdir()
    for name, text in {**c_files, **cpp_files}.items():
        (other / name).write_text(text, encoding="utf-8")
    (other / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(convert LANGUAGES C)\n"
        "find_package(tolvek 0.1 REQUIRED)\n"
        "add_executable(convert convert.c)\n"
        "target_link_libraries(convert PRIVATE tolvek::tolvek_static)\n",
        encoding="utf-8")
    static_env = dict(env)
    del static_env["LD_LIBRARY_PATH"]  # the archive needs no library path
    run_sh(other, "cmake -S . -B build >/dev/null && cmake --build build "
           ">/dev/null", static_env)
    run_sh(other, "c++ -std=c++17 count.cpp $(pkg-config --cflags --libs "
           "tolvek) -o count", env)
    programs = [
        ("convert, find_package, static", other / "build" / "convert",
         c_arguments, False, static_env),
        ("count, pkg-config, shared", other / "count", cpp_arguments, True,
         env),
    ]
    for files, arguments, binary in built:
        name = "convert" if "convert.c" in files else "count"
        programs.append((f"{name} as the README builds it", binary,
                         arguments, name == "count", env))
    for what, binary, arguments, by_path, run_env in programs:
        for listing in examples_found:
            command = [str(binary)]
            if by_path:
                command += [str(listing), arguments[-1]]
                got = subprocess.run(command, check=True, env=run_env,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL).stdout
            else:
                with open(listing, "rb") as stdin:
                    got = subprocess.run(command, stdin=stdin, check=True,
                                         env=run_env,
                                         stdout=subprocess.PIPE).stdout
            expect(got, program(args.tolvek, arguments, listing),
                   f"{what} on {listing.name}")
    return 0


def check_python(args, work):
    examples = pathlib.Path(args.examples)
    found = [g for g in groups(args.readme)
             if g[1] == "python" or "pip install" in g[2]]
    if len(found) != 2:
        sys.exit("the README section lacks the venv recipe or the Python "
                 "example")
    (_, _, venv_recipe), (_, _, example) = found

    # The recipe in a copy of what a source archive holds.
    tree = work / "source"
    shutil.rmtree(tree, ignore_errors=True)
    tree.mkdir(parents=True)
    source = pathlib.Path(args.source)
    for name in ("CMakeLists.txt", "pyproject.toml", "setup.py", "README.md",
                 "LICENSE"):
        shutil.copy(source / name, tree / name)
    for name in ("src", "include", "python"):
        shutil.copytree(source / name, tree / name)
    clean = {"PATH": os.environ["PATH"], "HOME": str(work)}
    made = subprocess.run([args.python, "-m", "venv", "--without-pip",
                           str(work / "probe")], capture_output=True)
    if made.returncode != 0:
        print("SKIPPED: no venv for", args.python)
        return SKIP
    run_sh(tree, venv_recipe.replace("pip install ",
                                     "pip install --no-index --quiet "),
           clean)
    venv_python = tree / "env" / "bin" / "python"
    where = subprocess.run([venv_python, "-c",
                            "import tolvek; print(tolvek.__file__)"],
                           cwd=work, env=clean, check=True,
                           capture_output=True, text=True).stdout
    if not where.startswith(str(tree / "env")):
        sys.exit(f"pip put the module in {where}")
    print("ok: the venv recipe")

    folder = work / "python"
    prepare(folder, {}, examples)
    has_pandas = subprocess.run([args.python, "-c", "import pandas"],
                                capture_output=True).returncode == 0
    if not has_pandas:
        print("SKIPPED: the Python example needs pandas (python3-pandas)")
        return SKIP
    if args.pythonpath:
        command = [args.python, "-c", example]
        env = dict(clean, PYTHONPATH=args.pythonpath)
    else:
        command, env = [str(venv_python), "-c", example], clean
    subprocess.run(command, cwd=folder, env=env, check=True)
    expect((folder / "files.csv").read_bytes(),
           program(args.tolvek, ["--utf8", "--header", "--keywords",
                                 str(folder / "tolvek.key")],
                   folder / "FILES.BBS"),
           "the README's Python example")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--tolvek", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--fixtures")
    parser.add_argument("--prefix")
    parser.add_argument("--libdir")
    parser.add_argument("--python")
    parser.add_argument("--source")
    parser.add_argument("--pythonpath")
    args = parser.parse_args()
    work = pathlib.Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    if args.prefix:
        listings = sorted(pathlib.Path(args.examples).glob("*.bbs"))
        if args.fixtures:
            listings += sorted(pathlib.Path(args.fixtures).glob("*.bbs"))
        return check_programs(args, work, listings)
    return check_python(args, work)


if __name__ == "__main__":
    sys.exit(main())
