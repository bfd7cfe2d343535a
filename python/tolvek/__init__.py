"""tolvek: bulletin-board file listings to CSV, from Python.

    >>> import tolvek
    >>> tolvek.convert(b"GAME.ZIP  120345  03-11-93  A shoot-em-up\\n")
    [('GAME.ZIP', 'A shoot-em-up', '?')]

convert_csv() gives the bytes the tolvek program writes, convert() the rows
as tuples of text, read_listing() a pandas DataFrame of text. They take the
same keyword arguments, the program's options:

- keywords: the keyword file, as its bytes or as a path (str or
  os.PathLike); None for no keywords, every category "?". No keyword file
  is ever looked for.
- layout: "classic" or "auto" (--layout).
- columns: the column list of --columns, as a string such as
  "name,size,date,description" or a sequence of names, from source, line,
  name, description, category, size, date, downloads and index; None for
  the usual name, description and category.
- utf8: the output in UTF-8, converted from code_page (--utf8).
- code_page: the listing's DOS code page, 437 by default, or 65001
  ("utf-8") for a listing in UTF-8 already (--code-page).
- header: a first line naming the columns (--header); convert_csv() only.
- source: the listing's name for the source column, as str, bytes or
  os.PathLike: the column comes first unless columns place it (--source).

Bad options raise ValueError, unreadable files OSError. The conversion runs
without the GIL, so threads convert listings in parallel.
"""

import os

from . import _tolvek

__all__ = ["convert_csv", "convert", "read_listing", "__version__"]
__version__ = _tolvek.version

_USUAL_COLUMNS = ("name", "description", "category")


def _as_bytes(value, what):
    if isinstance(value, bytes):
        return value
    if isinstance(value, (bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{what} must be bytes, not {type(value).__name__}")


def _keyword_bytes(keywords):
    if keywords is None:
        return None
    if isinstance(keywords, (str, os.PathLike)):
        with open(keywords, "rb") as file:
            return file.read()
    return _as_bytes(keywords, "keywords")


def _source_bytes(source):
    if source is None:
        return None
    if isinstance(source, (str, os.PathLike)):
        return os.fsencode(source)
    return _as_bytes(source, "source")


def _code_page(code_page):
    if isinstance(code_page, str) and code_page.lower() in ("utf-8", "utf8"):
        return 65001
    if isinstance(code_page, bool) or not isinstance(code_page, int):
        raise ValueError(f"code_page must be a number or 'utf-8', not "
                         f"{code_page!r}")
    if not -2**31 <= code_page < 2**31:
        raise ValueError(f"unknown code page {code_page}")
    return code_page


def _column_list(columns):
    if columns is None or isinstance(columns, str):
        return columns
    return ",".join(columns)


def _column_names(columns, source):
    names = tuple(columns.split(",")) if columns else _USUAL_COLUMNS
    if source is not None and "source" not in names:
        names = ("source",) + names
    return names


def convert_csv(data, *, keywords=None, layout="classic", columns=None,
                utf8=False, code_page=437, header=False, source=None):
    """The CSV of the listing `data` (bytes), exactly as the program
    writes it for the same options."""
    if not isinstance(layout, str):
        raise ValueError(f"layout must be 'classic' or 'auto', not {layout!r}")
    columns = _column_list(columns)
    if columns is not None and not isinstance(columns, str):
        raise ValueError("columns must be a string or a sequence of names")
    return _tolvek.convert_csv(_as_bytes(data, "data"),
                               _keyword_bytes(keywords), layout, columns,
                               bool(utf8), _code_page(code_page),
                               bool(header), _source_bytes(source))


def convert(data, *, keywords=None, layout="classic", columns=None,
            utf8=False, code_page=437, header=False, source=None):
    """The rows of the listing `data` (bytes): one tuple of str per listed
    file, its fields in column order, decoded from the code page (the
    program's own tables, as under --utf8) or, for a listing in UTF-8, as
    UTF-8. `header` and `utf8` change nothing here."""
    del utf8, header  # the rows are text either way, and have no header
    text = convert_csv(data, keywords=keywords, layout=layout,
                       columns=columns, utf8=True, code_page=code_page,
                       source=source).decode("utf-8", "replace")
    return [_fields(line) for line in text.splitlines()]


def _fields(line):
    # Every field is quoted, and no field holds a double quote: the program
    # writes one as an apostrophe, in a keyword too.
    return tuple(line[1:-1].split('","'))


def read_listing(path, *, keywords=None, layout="classic", columns=None,
                 utf8=False, code_page=437, header=False, source=None):
    """The listing in the file `path` as a pandas DataFrame with one column
    per output column, every value text exactly as written (no NaN, no
    numbers)."""
    import pandas  # only here: the rest of the module works without it

    with open(path, "rb") as file:
        data = file.read()
    columns = _column_list(columns)
    rows = convert(data, keywords=keywords, layout=layout, columns=columns,
                   utf8=utf8, code_page=code_page, header=header,
                   source=source)
    names = _column_names(columns, source)
    return pandas.DataFrame(rows, columns=list(names), dtype=object)
