"""The Python module tolvek against the tolvek program.

Run by CTest (tests/python/CMakeLists.txt) with the built package first on
PYTHONPATH and these in the environment:
  TOLVEK_PROGRAM   the built program
  TOLVEK_FIXTURES  tests/fixtures          TOLVEK_EXAMPLES  examples/
  TOLVEK_LISTINGS  the real listings (skipped when absent)
  TOLVEK_WORK      a scratch folder
"""

import os
import pathlib
import shutil
import subprocess
import sys
import threading
import unittest

import tolvek

PROGRAM = os.environ.get("TOLVEK_PROGRAM", "tolvek")
EXAMPLES = pathlib.Path(os.environ.get("TOLVEK_EXAMPLES", "examples"))
KEYWORD_FILE = EXAMPLES / "tolvek.key"

# The option sets compared with the program: keyword arguments of the
# module, and the program's arguments for them.
OPTION_CASES = [
    ("plain", {}, ["--no-keywords"]),
    ("keywords_bytes", {"keywords": KEYWORD_FILE.read_bytes()},
     ["--keywords", str(KEYWORD_FILE)]),
    ("keywords_path_utf8_header", {"keywords": KEYWORD_FILE, "utf8": True,
                                   "header": True},
     ["--keywords", str(KEYWORD_FILE), "--utf8", "--header"]),
    ("source_code_page_850", {"source": "area/FILES.BBS", "code_page": 850,
                              "utf8": True},
     ["--no-keywords", "--source", "--code-page=850"]),
    ("source_columns", {"columns": "source,name,description,category",
                        "keywords": str(KEYWORD_FILE)},
     ["--keywords", str(KEYWORD_FILE),
      "--columns=source,name,description,category"]),
    ("utf8_listing", {"code_page": "utf-8", "utf8": True, "header": True},
     ["--no-keywords", "--code-page=utf-8", "--header"]),
    ("every_column", {"columns": ["line", "size", "date", "downloads",
                                  "index", "name", "description",
                                  "category"],
                      "keywords": KEYWORD_FILE, "header": True},
     ["--keywords", str(KEYWORD_FILE), "--header",
      "--columns=line,size,date,downloads,index,name,description,category"]),
]
LAYOUTS = ["classic", "auto"]


def listings():
    """Every listing the program is tested on: fixtures (of both layouts),
    examples and the real listings that are there."""
    found = []
    folders = [pathlib.Path(os.environ.get(variable, "/nonexistent"))
               for variable in ("TOLVEK_FIXTURES", "TOLVEK_EXAMPLES",
                                "TOLVEK_LISTINGS")]
    folders.insert(1, folders[0] / "layout")
    for folder in folders:
        if not folder.is_dir():
            continue
        found += sorted(p for p in folder.iterdir() if p.is_file() and
                        p.suffix not in (".csv", ".py", ".md", ".key"))
    return found


def program(arguments, listing, cwd=None):
    """The program's output for `listing` read from standard input."""
    with open(listing, "rb") as stdin:
        return subprocess.run([PROGRAM, *arguments], stdin=stdin, cwd=cwd,
                              stdout=subprocess.PIPE, check=True).stdout


class SameBytesAsTheProgram(unittest.TestCase):
    def test_every_listing_under_every_option_set(self):
        all_listings = listings()
        self.assertGreater(len(all_listings), 10)
        for layout in LAYOUTS:
            for name, options, arguments in OPTION_CASES:
                for listing in all_listings:
                    with self.subTest(layout=layout, options=name,
                                      listing=listing.name):
                        args = [f"--layout={layout}", *arguments]
                        if "source" in options:
                            # The source name is the operand's path.
                            expected = program(
                                args + [options["source"]], listing,
                                cwd=self.tree_with(listing, options["source"]))
                        elif "source" in options.get("columns", ""):
                            expected = program(args + ["-"], listing)
                        else:
                            expected = program(args, listing)
                        got = tolvek.convert_csv(listing.read_bytes(),
                                                 layout=layout, **options)
                        self.assertEqual(got, expected)

    def tree_with(self, listing, relative):
        work = pathlib.Path(os.environ.get("TOLVEK_WORK", ".")) / "tree"
        target = work / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(listing, target)
        return work

    def test_bytes_like_data_and_defaults(self):
        data = (EXAMPLES / "sample.bbs").read_bytes()
        expected = (EXAMPLES / "sample.csv").read_bytes()
        self.assertEqual(tolvek.convert_csv(data), expected)
        self.assertEqual(tolvek.convert_csv(bytearray(data)), expected)
        self.assertEqual(tolvek.convert_csv(memoryview(data)), expected)
        self.assertEqual(tolvek.convert_csv(b""), b"")
        self.assertEqual(tolvek.__version__,
                         subprocess.run([PROGRAM, "--version"],
                                        stdout=subprocess.PIPE, check=True,
                                        text=True).stdout.split()[1])


    def test_output_far_longer_than_the_listing(self):
        # Each 6-byte line gives a record of 15 bytes, 16 in UTF-8: more
        # than the module sets aside from the listing's size at first.
        work = pathlib.Path(os.environ.get("TOLVEK_WORK", "."))
        work.mkdir(parents=True, exist_ok=True)
        listing = work / "short_entries.bbs"
        listing.write_bytes(b"A. \x82\n" * 100000)
        for utf8, arguments in ((False, ["--no-keywords"]),
                                (True, ["--no-keywords", "--utf8"])):
            with self.subTest(utf8=utf8):
                expected = program(arguments, listing)
                self.assertGreater(len(expected), 2 * 600000 + 65536)
                self.assertEqual(
                    tolvek.convert_csv(listing.read_bytes(), utf8=utf8),
                    expected)


class Rows(unittest.TestCase):
    def test_rows_are_the_program_lines_decoded(self):
        for listing in listings():
            with self.subTest(listing=listing.name):
                utf8 = program(["--utf8", "--keywords", str(KEYWORD_FILE)],
                               listing).decode("utf-8")
                expected = [tuple(line[1:-1].split('","'))
                            for line in utf8.splitlines()]
                rows = tolvek.convert(listing.read_bytes(),
                                      keywords=KEYWORD_FILE, header=True)
                self.assertEqual(rows, expected)

    def test_fields_around_a_keyword_with_quotes_and_commas(self):
        # The keyword holds the field separator, written with apostrophes.
        data = b'GAME.ZIP  1  A "fun", game\n'
        keywords = b'ZIP","\n'
        self.assertEqual(tolvek.convert_csv(data, keywords=keywords),
                         b'"GAME.ZIP","A \'fun\', game","ZIP\',\'"\n')
        fields = ("GAME.ZIP", "A 'fun', game", "ZIP','")
        cases = [
            (None, None, fields),
            ("source,name,description,category", "x,y", ("x,y",) + fields),
            (None, "s", ("s",) + fields),
        ]
        for columns, source, row in cases:
            with self.subTest(columns=columns, source=source):
                self.assertEqual(
                    tolvek.convert(data, keywords=keywords, columns=columns,
                                   source=source), [row])

    def test_code_pages_decoded_by_the_program_tables(self):
        # 0x94 is o-umlaut in CP437 and CP850; 0x9E is Pt in CP437, x in 850.
        data = b"J\x94RG.ZIP  1  M\x81ller \x9e\n"
        self.assertEqual(tolvek.convert(data),
                         [("J\u00f6RG.ZIP", "M\u00fcller \u20a7", "?")])
        self.assertEqual(tolvek.convert(data, code_page=850),
                         [("J\u00f6RG.ZIP", "M\u00fcller \u00d7", "?")])
        utf8 = "J\u00f6RG.ZIP  1  M\u00fcller\n".encode("utf-8")
        self.assertEqual(tolvek.convert(utf8, code_page=65001),
                         [("J\u00f6RG.ZIP", "M\u00fcller", "?")])


class ReadListing(unittest.TestCase):
    def setUp(self):
        try:
            import pandas  # noqa: F401
        except ImportError:
            self.skipTest("pandas is not installed (python3-pandas)")

    def test_every_value_stays_text(self):
        work = pathlib.Path(os.environ.get("TOLVEK_WORK", "."))
        work.mkdir(parents=True, exist_ok=True)
        path = work / "types.bbs"
        path.write_bytes(b"0001.ZIP  12  0001\n"
                         b"NA.TXT  5  NA\n"
                         b"EMPTY.ZIP  5\n"
                         b"NAN.ZIP  5  nan\n"
                         b"NULL.ZIP  5  NULL\n"
                         b"1.5  5  1.5e3\n"
                         b"TRUE.ZIP  5  True\n")
        frame = tolvek.read_listing(path, keywords=b"NA\n", source=path)
        self.assertEqual(list(frame.columns),
                         ["source", "name", "description", "category"])
        self.assertTrue(all(dtype == object for dtype in frame.dtypes))
        self.assertFalse(frame.isna().any().any())
        self.assertEqual(frame["name"].tolist(),
                         ["0001.ZIP", "NA.TXT", "EMPTY.ZIP", "NAN.ZIP",
                          "NULL.ZIP", "1.5", "TRUE.ZIP"])
        self.assertEqual(frame["description"].tolist(),
                         ["0001", "NA", "", "nan", "NULL", "1.5e3", "True"])
        self.assertEqual(frame["category"].tolist(),
                         ["?", "NA", "?", "NA", "?", "?", "?"])
        self.assertEqual(set(frame["source"]), {str(path)})
        for value in frame.to_numpy().ravel():
            self.assertIs(type(value), str)

    def test_chosen_columns_name_the_frame(self):
        work = pathlib.Path(os.environ.get("TOLVEK_WORK", "."))
        work.mkdir(parents=True, exist_ok=True)
        path = work / "columns.bbs"
        path.write_bytes(b"0001.ZIP  0012  01-02-93  NA\n"
                         b"NAN.ZIP  1e3  nan\n")
        cases = [
            ({"columns": "size,name,description"}, ["size", "name",
                                                    "description"],
             [["0012", "0001.ZIP", "NA"], ["1e3", "NAN.ZIP", "nan"]]),
            ({"columns": ["date", "name"], "source": "S"},
             ["source", "date", "name"],
             [["S", "01-02-93", "0001.ZIP"], ["S", "", "NAN.ZIP"]]),
            ({"columns": "name,source", "source": "S"}, ["name", "source"],
             [["0001.ZIP", "S"], ["NAN.ZIP", "S"]]),
        ]
        for options, columns, rows in cases:
            with self.subTest(options=options):
                frame = tolvek.read_listing(path, **options)
                self.assertEqual(list(frame.columns), columns)
                self.assertEqual(frame.values.tolist(), rows)
                self.assertFalse(frame.isna().any().any())

    def test_a_listing_without_entries_gives_the_columns(self):
        path = EXAMPLES / ".." / "tests" / "fixtures" / "no_entries.bbs"
        frame = tolvek.read_listing(path)
        self.assertEqual(len(frame), 0)
        self.assertEqual(list(frame.columns),
                         ["name", "description", "category"])


class BadOptions(unittest.TestCase):
    def test_each_raises_its_exception(self):
        data = b"A.ZIP  1  x\n"
        cases = [
            ("unknown layout", {"layout": "grid"}, ValueError),
            ("layout not text", {"layout": 1}, ValueError),
            ("unknown column", {"columns": "name,title"}, ValueError),
            ("column twice", {"columns": ["name", "name"]}, ValueError),
            ("unknown code page", {"code_page": 999}, ValueError),
            ("code page too large", {"code_page": 2**40}, ValueError),
            ("code page not a number", {"code_page": "cp437"}, ValueError),
            ("NUL in the source", {"source": b"a\0b"}, ValueError),
            ("missing keyword file", {"keywords": "/nonexistent/k.key"},
             FileNotFoundError),
            ("keyword folder", {"keywords": pathlib.Path("/")}, OSError),
            ("keywords of a wrong type", {"keywords": 5}, TypeError),
        ]
        for name, options, error in cases:
            for function in (tolvek.convert_csv, tolvek.convert):
                with self.subTest(name, function=function.__name__):
                    with self.assertRaises(error):
                        function(data, **options)
        with self.assertRaises(TypeError):
            tolvek.convert_csv("A.ZIP  1  x\n")
        with self.assertRaises(TypeError):
            tolvek.convert_csv(data, "classic")  # the options are keywords

    def test_read_listing_of_a_missing_file(self):
        with self.assertRaises(FileNotFoundError):
            tolvek.read_listing("/nonexistent/FILES.BBS")


class Threads(unittest.TestCase):
    LISTING = b"".join(b"FILE%06d.ZIP  1234  01-02-93  a file for %d\n"
                       b"                              and more of it\n"
                       % (i, i) for i in range(200000))

    def test_threads_convert_in_parallel_without_the_gil(self):
        # With no forced switches, the thread keeps the GIL but where it
        # lets go of it; if a conversion does not, the main thread runs only
        # after the last of 20 calls.
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000)
        inside = threading.Event()
        seen = threading.Event()
        calls = []

        def convert():
            inside.set()
            while not seen.is_set() and len(calls) < 20:
                calls.append(len(tolvek.convert_csv(self.LISTING)))

        try:
            thread = threading.Thread(target=convert)
            thread.start()
            inside.wait()  # returns once the thread lets go of the GIL
            seen.set()
            thread.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertLess(len(calls), 20)

    def test_threads_give_what_one_gives(self):
        inputs = [p.read_bytes() for p in listings()]
        alone = [tolvek.convert_csv(d, keywords=KEYWORD_FILE) for d in inputs]
        together = [None] * len(inputs)

        def work(k):
            together[k] = tolvek.convert_csv(inputs[k], keywords=KEYWORD_FILE)

        threads = [threading.Thread(target=work, args=(k,))
                   for k in range(len(inputs))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(together, alone)


if __name__ == "__main__":
    unittest.main()
