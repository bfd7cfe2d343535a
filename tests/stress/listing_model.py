"""A small, slow, independent model of what tolvek writes for a listing.

The stress suite compares the built program with this model on inputs that
are too odd or too large to spell out by hand: random bytes, every byte value
at every column of an entry line, listings cut at awkward places. It is
written straight from the format's rules, line by line, with no attempt at
speed, so that it shares no code and no shortcut with the program.

Everything works on bytes; a line is a `bytes` object and `at(line, i)` is
its byte at `i`, or -1 beyond its end, so that a test of a place past the end
of a line matches no byte value.
"""

import re

LISTING_PIECE = 998
KEYWORD_LENGTH = 79
SPACE = 0x20
BOX_CORNERS = (0xC0, 0xC8, 0xD3, 0xD4)
CONTROL_BYTE = re.compile(rb"[\x00-\x1f]")


def at(line, i):
    return line[i] if 0 <= i < len(line) else -1


def word_end(line, pos):
    """The index of the first space at or after `pos`, or the line's end."""
    space = line.find(b" ", pos)
    return len(line) if space < 0 else space


def is_digit(byte):
    return 0x30 <= byte <= 0x39


def is_letter_or_digit(byte):
    return is_digit(byte) or 0x41 <= byte <= 0x5A or 0x61 <= byte <= 0x7A


def upper(text):
    return bytes(b - 0x20 if 0x61 <= b <= 0x7A else b for b in text)


def starts_with_header(text):
    return upper(text[:6]) == b"DATE: " or upper(text[:7]) == b"DWNLDS:"


def cut(data, size):
    """Up to and including the next LF, at most `size` bytes, or the rest:
    the pieces of a listing, or the slices of a keyword file."""
    start = 0
    while start < len(data):
        lf = data.find(b"\n", start, start + size)
        end = lf + 1 if lf >= 0 else min(start + size, len(data))
        yield data[start:end]
        start = end


def normalize(piece):
    line = piece.split(b"\0", 1)[0]
    line = line.replace(b"\x1a", b" ").rstrip(b" \r\n")
    return line.replace(b'"', b"'")


def read_position(line):
    if len(line) >= 9 and line[2] == 0x2D and line[5] == 0x5F and line[8] == SPACE:
        position = 9
        while line[position] == SPACE:
            position += 1
        return position
    return 0


def is_entry_line(line, column, pending):
    first = at(line, 0)
    if first in (0x2A, 0x1B):
        return False
    if not is_letter_or_digit(first) and at(line, 1) == SPACE:
        return False
    if len(line) == 1 and not is_letter_or_digit(first):
        return False
    if column >= 0 and pending:
        indent = column if column < 10 else column - 5
        if len(line) >= indent and all(b == SPACE for b in line[:indent]):
            return False
    text_start = len(line) - len(line.lstrip(b" "))
    dot = line.find(b".")
    if dot >= 0 and dot < text_start + 10:
        return any(at(line, dot + k) == SPACE for k in range(1, 5))
    if len(line) < 14:
        return False
    if starts_with_header(line):
        return False
    word_end = 0
    while word_end < 14 and at(line, word_end) != SPACE:
        word_end += 1
    while at(line, word_end) == SPACE:
        word_end += 1
    return is_digit(at(line, word_end))


class Model:
    """The conversion state of one run and the steps that change it."""

    def __init__(self, keywords):
        self.keywords = keywords
        self.column = -1
        self.separator_mode = False
        self.record = b""
        self.out = []

    def parse_entry(self, line, pos):
        column = 0
        while at(line, pos) == SPACE:
            pos += 1
            column += 1
        name_start = pos
        pos = word_end(line, pos)
        column += pos - name_start
        name = line[name_start:pos]
        if self.separator_mode:
            bar = line.find(b"|", pos)
            pos = len(line) if bar < 0 else bar + 1
        while at(line, pos) == SPACE:
            pos += 1
            column += 1
        if is_digit(at(line, pos)):
            size_start = pos
            pos = word_end(line, pos)
            column += pos - size_start
            while at(line, pos) == SPACE:
                pos += 1
                column += 1
        for separator in (0x2F, 0x2D):
            if (is_digit(at(line, pos)) and at(line, pos + 2) == separator
                    and at(line, pos + 5) == separator):
                pos = min(pos + 8, len(line))
        if at(line, pos) == 0x5B and is_digit(at(line, pos + 1)):
            pos += 1
            while is_digit(at(line, pos)):
                pos += 1
        if at(line, pos) == 0x5D:
            pos += 1
        if (at(line, pos + 2) == 0x2D and at(line, pos + 5) == 0x2D
                and at(line, pos + 8) == SPACE):
            pos += 8
            column += 8
        while at(line, pos) == SPACE:
            pos += 1
            column += 1
        description_start = pos
        control = CONTROL_BYTE.search(line, pos)
        pos = len(line) if control is None else control.start()
        self.record = (b'"' + name + b'","' + line[description_start:pos] +
                       b'",')
        self.column = column

    def handle_other_line(self, line, pos):
        if at(line, pos) in BOX_CORNERS and at(line, pos + 1) == 0x3E:
            pos += 2
        if starts_with_header(line[pos:]):
            bar = line.find(b"|", pos)
            if bar < 0:
                pos = len(line)
            else:
                pos = bar + 1
                self.separator_mode = True
        if self.column >= 0 and len(line) > self.column and at(line, pos) == SPACE:
            while at(line, pos) == SPACE:
                pos += 1
            self.record = self.record[:-2] + b" " + line[pos:] + b'",'

    def first_keyword_in(self, text):
        for keyword in self.keywords:
            if keyword in text:
                return keyword
        return None

    def flush(self, end_of_input):
        record = self.record
        if end_of_input:
            keyword = self.first_keyword_in(upper(record))
            category = keyword
        else:
            keyword = self.first_keyword_in(upper(record[record.find(b","):]))
            if keyword is None:
                keyword = self.first_keyword_in(upper(record))
            category = None if keyword is None else keyword.lstrip(b" ")
        if category is not None:
            record += b'"' + category + b'"'
        if record.endswith(b","):
            record += b'"?"'
        self.out.append(record + b"\n")
        self.record = b""

    def line(self, line):
        pos = read_position(line)
        if is_entry_line(line, self.column, self.record != b""):
            if self.record:
                self.flush(end_of_input=False)
            self.parse_entry(line, pos)
        else:
            self.handle_other_line(line, pos)


def convert(listing, keywords=()):
    """The bytes tolvek writes for `listing` with the keyword list given."""
    model = Model(list(keywords))
    for piece in cut(listing, LISTING_PIECE):
        model.line(normalize(piece))
    if model.record:
        model.flush(end_of_input=True)
    return b"".join(model.out)


def read_keywords(data):
    """The keyword list that a keyword file holding `data` gives."""
    end_of_file = data.find(b"\x1a")
    if end_of_file >= 0:
        data = data[:end_of_file]
    keywords = []
    for slice_ in cut(data.replace(b"\r", b""), KEYWORD_LENGTH):
        if slice_[0] == 0:
            break
        keyword = slice_.split(b"\0", 1)[0]
        if keyword.endswith(b"\n"):
            keyword = keyword[:-1]
        keywords.append(keyword)
    return keywords
