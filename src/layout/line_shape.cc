#include "layout/line_shape.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "scan/byte_scan.h"

namespace tolvek::layout {

namespace {

constexpr unsigned char kTab = '\t';
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kEndOfFile = 0x1A;
/// TABs are expanded only while the column is below this.
constexpr std::size_t kTabColumns = 256;

/// Whether `size` is that of a checksum in hexadecimal: a byte or two, a
/// CRC-16 or CRC-32, or an MD5, SHA-1 or SHA-256 digest.
constexpr bool checksum_size(std::size_t size) {
  return size == 2 || size == 4 || size == 8 || size == 16 || size == 32 ||
         size == 40 || size == 64;
}

/// 1 when `condition` holds: conditions joined by & and | are each tested,
/// without a branch for each.
constexpr unsigned flag(bool condition) { return condition ? 1U : 0U; }
constexpr bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool letter(unsigned char c) {
  return lower(c) || upper(c) || c >= 0x80;
}
bool hex_digit(unsigned char c) { return digit(c) || (c >= 'A' && c <= 'F'); }
/// CP437 box corners that open a continuation line with `>` after them.
bool box_corner(unsigned char c) {
  return c == 0xC0 || c == 0xC8 || c == 0xD3 || c == 0xD4;
}

/// Bytes that may be part of a file name.
constexpr bool name_byte(unsigned char c) {
  if (digit(c) || letter(c)) return true;
  switch (c) {
    case '_':
    case '-':
    case '$':
    case '~':
    case '!':
    case '#':
    case '%':
    case '&':
    case '@':
    case '^':
    case '\'':
    case '`':
    case '{':
    case '}':
    case '(':
    case ')':
    case '+':
    case '=':
    case '[':
    case ']':
    case '/':
    case '\\':
    case '.':
      return true;
    default:
      return false;
  }
}

/// Bytes a rule line is drawn with.
bool rule_byte(unsigned char c) {
  switch (c) {
    case '-':
    case '=':
    case '_':
    case '*':
    case '~':
    case '#':
    case '+':
    case '.':
    case ':':
    case '<':
    case '>':
    case '/':
    case '\\':
    case '|':
      return true;
    default:
      return (c >= 0xB0 && c <= 0xDF) || c == 0xFE;
  }
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (upper(x)) x = static_cast<unsigned char>(x - 'A' + 'a');
    if (upper(y)) y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

/// A three-letter English month name, in any case, maybe with a dot.
/// The letters of `text` in small letters packed into one number (a-z and
/// A-Z only; any other byte gives 0), for words of up to four letters.
std::uint32_t packed_lower(std::string_view text) {
  std::uint32_t packed = 0;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (!lower(c) && !upper(c)) return 0;
    packed = (packed << 8) | (c | 0x20U);
  }
  return packed;
}

constexpr std::uint32_t pack(const char* word) {
  std::uint32_t packed = 0;
  for (; *word != '\0'; ++word) {
    packed = (packed << 8) | static_cast<unsigned char>(*word);
  }
  return packed;
}

bool month_name(std::string_view text) {
  if (text.size() == 4 && text[3] == '.') text.remove_suffix(1);
  if (text.size() != 3) return false;
  static constexpr std::array<std::uint32_t, 12> kMonths = {
      pack("jan"), pack("feb"), pack("mar"), pack("apr"),
      pack("may"), pack("jun"), pack("jul"), pack("aug"),
      pack("sep"), pack("oct"), pack("nov"), pack("dec")};
  const std::uint32_t packed = packed_lower(text);
  return packed != 0 &&
         std::find(kMonths.begin(), kMonths.end(), packed) != kMonths.end();
}

/// A unit written after a size: 11258 Bytes, 12 K.
bool size_unit(std::string_view text) {
  if (text.size() == 5) return equal_ignoring_case(text, "bytes");
  if (text.size() > 4) return false;
  const std::uint32_t packed = packed_lower(text);
  return packed == pack("byte") || packed == pack("kb") ||
         packed == pack("k") || packed == pack("mb") || packed == pack("b");
}

bool am_pm(std::string_view text) {
  return equal_ignoring_case(text, "am") || equal_ignoring_case(text, "pm");
}

/// Digits only (and at least one).
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return digit(static_cast<unsigned char>(c));
  });
}

/// 1234 or 1,234,567.
bool plain_number(std::string_view text) {
  std::size_t group = 0;
  bool comma = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (digit(c)) {
      ++group;
    } else if (c == ',' && group > 0 && (!comma || group == 3) &&
               i + 1 < text.size()) {
      if (comma && group != 3) return false;
      if (!comma && group > 3) return false;
      comma = true;
      group = 0;
    } else {
      return false;
    }
  }
  return group > 0 && (!comma || group == 3);
}

/// YYMMDD with a month and day that can be.
bool six_digit_date(std::string_view text) {
  if (text.size() != 6 || !all_digits(text)) return false;
  const int month = (text[2] - '0') * 10 + (text[3] - '0');
  const int day = (text[4] - '0') * 10 + (text[5] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

/// Whether `c` joins the groups of a date.
constexpr bool date_separator(char c) {
  return c == '-' || c == '/' || c == '.' || c == '_';
}

/// Three groups of digits (or ?) joined by - / . or _: 03-11-93, 12/??/89,
/// 02.07.1996, 07-23-102, 12-20_93; or dd-Mon-yy.
bool separated_date(std::string_view text) {
  // The usual dates, two digits and two digits and two or four (03-11-93,
  // 12/19/1993), are told at once; the rest are read group by group.
  const auto date_digit = [](char c) {
    return digit(static_cast<unsigned char>(c)) || c == '?';
  };
  if ((text.size() == 8 || text.size() == 10) && date_separator(text[2]) &&
      date_separator(text[5]) && date_digit(text[0]) && date_digit(text[1]) &&
      date_digit(text[3]) && date_digit(text[4]) && date_digit(text[6]) &&
      date_digit(text[7]) &&
      (text.size() == 8 || (date_digit(text[8]) && date_digit(text[9])))) {
    return true;
  }
  std::array<std::size_t, 3> lengths{};
  std::size_t group = 0;
  bool month_group = false;
  std::size_t start = 0;
  // Whether the group read so far is digits and ? alone.
  bool digits = true;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const auto c = end ? 0 : static_cast<unsigned char>(text[i]);
    if (end || date_separator(static_cast<char>(c))) {
      if (group > 2) return false;
      const std::string_view part = text.substr(start, i - start);
      if (part.empty()) return false;
      if (!digits) {
        if (group != 1 || !month_name(part)) return false;
        month_group = true;
      }
      lengths[group++] = part.size();
      start = i + 1;
      digits = true;
      continue;
    }
    if (!digit(c) && c != '?') digits = false;
  }
  if (group != 3) return false;
  if (lengths[0] > 4 || lengths[2] < 2 || lengths[2] > 4) return false;
  if (!month_group && lengths[1] > 2) return false;
  return lengths[0] == 4 ? lengths[2] <= 2 : lengths[0] <= 2;
}

/// 13:54, 1:05, 13:11:36, and 9:49a or 12:00p as DOS writes them.
bool clock_time(std::string_view text) {
  if (text.size() > 3) {
    const char last = text.back();
    if ((last == 'a' || last == 'p' || last == 'A' || last == 'P') &&
        digit(static_cast<unsigned char>(text[text.size() - 2]))) {
      text.remove_suffix(1);
    }
  }
  std::size_t groups = 0;
  std::size_t length = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':') {
      if (length == 0 || length > 2 || (groups > 0 && length != 2)) {
        return false;
      }
      ++groups;
      length = 0;
    } else if (digit(static_cast<unsigned char>(text[i]))) {
      ++length;
    } else {
      return false;
    }
  }
  return groups == 2 || groups == 3;
}

/// The kinds of a token that begins with a digit.
std::uint32_t numeric_kinds(std::string_view text) {
  std::uint32_t kinds = 0;
  if (plain_number(text)) {
    kinds |= kNumber | kSize;
    if (six_digit_date(text)) kinds |= kDate;
  }
  if (checksum_size(text.size()) &&
      std::all_of(text.begin(), text.end(), [](char c) {
        return hex_digit(static_cast<unsigned char>(c));
      })) {
    kinds |= kHex;
  }
  if (kinds != 0) return kinds;
  // A size with a unit: 462K, 1.2M, 35k, 120kb.
  std::size_t i = 0;
  while (i < text.size() && digit(static_cast<unsigned char>(text[i]))) ++i;
  const std::size_t whole = i;
  std::size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && digit(static_cast<unsigned char>(text[i]))) {
      ++i;
      ++fraction;
    }
  }
  const std::string_view rest = text.substr(i);
  if (!rest.empty() && rest != "+" && (rest.size() <= 2) &&
      (rest == "K" || rest == "k" || rest == "M" || rest == "m" ||
       rest == "G" || rest == "KB" || rest == "kb" || rest == "Kb" ||
       rest == "MB" || rest == "B") &&
      (text[whole] != '.' || fraction > 0)) {
    return kSize;
  }
  if (rest == "+" && fraction == 0 && whole == text.size() - 1) {
    return kAge | kNumber;
  }
  // An age in days: 290d.
  if (rest == "d" && fraction == 0 && whole <= 4 && whole + 1 == text.size()) {
    return kAge;
  }
  // A count of downloads: 74x.
  if ((rest == "x" || rest == "X") && fraction == 0 && whole <= 6 &&
      whole + 1 == text.size()) {
    return kCounter;
  }
  // The number of an item in a numbered list: 1. 01. 12)
  if (whole <= 4 && whole + 1 == text.size() &&
      (text[whole] == '.' || text[whole] == ')')) {
    return kIndex;
  }
  if (separated_date(text)) return kDate;
  if (clock_time(text)) return kTime;
  // 1.1, 050.01, 21.2a: an index (or a version).
  const bool dot = whole < text.size() && text[whole] == '.';
  if (dot && whole <= 4 && fraction > 0 && fraction <= 3 &&
      (rest.empty() ||
       (rest.size() == 1 && lower(static_cast<unsigned char>(rest[0]))))) {
    return kIndex | kVersion;
  }
  if (hex_digit(static_cast<unsigned char>(text[0])) && text.size() == 4 &&
      std::all_of(text.begin(), text.end(), [](char c) {
        return hex_digit(static_cast<unsigned char>(c));
      })) {
    return kHex;
  }
  return 0;
}

/// Whether `text` is NAME.EXT (or a path to one): name bytes only, a dot
/// that is neither first nor last, an extension of 1 to 12 bytes after the
/// last dot, and a letter somewhere.
bool dotted_name(std::string_view text) {
  // A CP/M name with an empty extension: TUTORIAL. (capitals and digits
  // only, so that a word that ends a sentence is not taken for one).
  if (text.size() >= 3 && text.size() <= 9 && text.back() == '.') {
    bool capitals = false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (upper(c)) {
        capitals = true;
      } else if (!digit(c) && c != '_' && c != '-' && c != '$') {
        return false;
      }
    }
    return capitals;
  }
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() ||
      text.size() - dot - 1 > 12) {
    return false;
  }
  bool any_letter = false;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    // ? and * stand for any letters of a family of files: Z3TIPS??.LBR.
    if (!name_byte(c) && c != '?' && c != '*') return false;
    if (letter(c)) any_letter = true;
  }
  for (std::size_t i = dot + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!digit(c) && !letter(c) && c != '_' && c != '-' && c != '$' &&
        c != '~' && c != '!' && c != '#' && c != '&' && c != '@' && c != '?') {
      return false;
    }
  }
  const auto last = static_cast<unsigned char>(text.back());
  return any_letter && last != '-' && last != '/' && last != '\\';
}

/// Classes of bytes, for a summary of a token in one pass.
enum ByteClass : std::uint32_t {
  kDigitByte = 1U << 0,
  kUpperByte = 1U << 1,
  kLowerByte = 1U << 2,
  kHighByte = 1U << 3,
  kHexByte = 1U << 4,   ///< 0-9 and A-F
  kNameByte = 1U << 5,  ///< bytes a name may hold
  kDotByte = 1U << 6,
  kSlashByte = 1U << 7,
  kDashByte = 1U << 8,
  kWildByte = 1U << 9,  ///< ? and *
  kLetterByte = 1U << 10,
  kPatternByte = 1U << 11,    ///< a name byte, ? or *
  kExtensionByte = 1U << 12,  ///< a byte an extension may hold
  kDateByte = 1U << 13,       ///< digits, ? and the date separators - / . _
  kLowerHexByte = 1U << 14,   ///< 0-9 and a-f
  kColonByte = 1U << 15,
  kEqualsByte = 1U << 16,
};

constexpr std::array<std::uint32_t, 256> kByteClasses = [] {
  std::array<std::uint32_t, 256> classes{};
  for (std::size_t c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    std::uint32_t bits = 0;
    if (digit(byte)) bits |= kDigitByte | kHexByte;
    if (upper(byte)) bits |= kUpperByte;
    if (lower(byte)) bits |= kLowerByte;
    if (byte >= 0x80) bits |= kHighByte;
    if (letter(byte)) bits |= kLetterByte;
    if (byte >= 'A' && byte <= 'F') bits |= kHexByte;
    if (name_byte(byte)) bits |= kNameByte;
    if (byte == '.') bits |= kDotByte;
    if (byte == '/') bits |= kSlashByte;
    if (byte == '-') bits |= kDashByte;
    if (byte == '?' || byte == '*') bits |= kWildByte;
    if (name_byte(byte) || byte == '?' || byte == '*') bits |= kPatternByte;
    if (digit(byte) || letter(byte) || byte == '_' || byte == '-' ||
        byte == '$' || byte == '~' || byte == '!' || byte == '#' ||
        byte == '&' || byte == '@' || byte == '?') {
      bits |= kExtensionByte;
    }
    if (digit(byte) || byte == '?' || byte == '-' || byte == '/' ||
        byte == '.' || byte == '_') {
      bits |= kDateByte;
    }
    if (digit(byte) || (byte >= 'a' && byte <= 'f')) bits |= kLowerHexByte;
    if (byte == ':') bits |= kColonByte;
    if (byte == '=') bits |= kEqualsByte;
    classes[c] = bits;
  }
  return classes;
}();

constexpr std::uint32_t kLetterBytes = kUpperByte | kLowerByte | kHighByte;

/// Whether `text` is a key, an equals sign and a value (Path=C:\\DOORS,
/// Intro=INTRO.ANS), as configuration files set their keys.
bool assignment(std::string_view text, std::uint32_t some) {
  if ((some & kEqualsByte) == 0) return false;
  const std::size_t equals = text.find('=');
  return equals != std::string_view::npos && equals > 0 &&
         equals + 1 < text.size() &&
         letter(static_cast<unsigned char>(text[0]));
}

/// Whether `text`, made of name bytes other than a dot with a letter among
/// them, could be a name without a dot: it is not too long and does not
/// begin like a note in brackets, a quote or a dash.
bool word_name_of_letters(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  const auto first = static_cast<unsigned char>(text.front());
  return first != '(' && first != '[' && first != '\'' && first != '-';
}

/// Whether `text` could be a name without a dot.
bool word_name(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  bool any_letter = false;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (!name_byte(c) || c == '.') return false;
    if (letter(c)) any_letter = true;
  }
  if (!word_name_of_letters(text)) return false;
  // Digits joined by a hyphen or a low line name files too: 1-128.
  return any_letter || (text.size() >= 3 &&
                        text.find_first_of("-_") != std::string_view::npos);
}

/// The kinds of a token that begins with a backslash, whose bytes have the
/// classes `some` between them: a DOS folder from the root (\, \UTIL\SHELL)
/// or nothing. Out of line: such tokens are rare.
[[gnu::noinline]] std::uint32_t root_folder_kinds(std::string_view text,
                                                  std::uint32_t some) {
  if (((some & kLetterBytes) == 0 && text.size() > 1) ||
      (some & kDotByte) != 0) {
    return 0;
  }
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (!digit(c) && !letter(c) && c != '_' && c != '-' && c != '\\') return 0;
  }
  return kFolder;
}

/// The kinds of a token that begins with a letter or a dash, whose bytes
/// have the classes `some` between them.
std::uint32_t alphabetic_kinds(std::string_view text, std::uint32_t some) {
  std::uint32_t kinds = 0;
  const auto first = static_cast<unsigned char>(text[0]);
  if (text.size() == 1 && (lower(first) || upper(first))) return kFlag;
  if (text.size() >= 2 && text.back() == ':') {
    bool letters = true;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (!letter(static_cast<unsigned char>(text[i]))) letters = false;
    }
    if (letters) return kLabel;
  }
  // A count after a short label: DL:88, Hits:5.
  if (const std::size_t colon =
          (some & kColonByte) != 0 ? text.find(':') : std::string_view::npos;
      colon != std::string_view::npos && colon <= 6 &&
      colon + 1 < text.size() && text.size() - colon - 1 <= 6 &&
      all_digits(text.substr(colon + 1))) {
    bool letters = true;
    for (std::size_t i = 0; i < colon; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (!lower(c) && !upper(c)) letters = false;
    }
    if (letters && colon >= 2) return kCounter;
  }
  // A checksum in capitals: 5A, BC, DC9E.
  if (checksum_size(text.size()) && hex_digit(first) &&
      std::all_of(text.begin(), text.end(), [](char c) {
        return hex_digit(static_cast<unsigned char>(c));
      })) {
    kinds |= kHex;
  }
  // v2.1, V1.01a
  if ((first == 'v' || first == 'V') && text.size() >= 2 &&
      digit(static_cast<unsigned char>(text[1]))) {
    const std::string_view rest = text.substr(1);
    if (all_digits(rest) || (numeric_kinds(rest) & kVersion) != 0) {
      kinds |= kVersion;
      return kinds;
    }
  }
  // File attributes: -w---, ----a, rwxr-xr-x.
  if (text.size() >= 4 && text.size() <= 10 && (some & kDashByte) != 0) {
    bool attributes = true;
    bool dash = false;
    bool flag = false;
    for (const char byte : text) {
      switch (byte) {
        case '-':
          dash = true;
          break;
        case 'r':
        case 'w':
        case 'x':
        case 'a':
        case 'h':
        case 's':
        case 'd':
        case 'l':
        case 'R':
        case 'A':
        case 'H':
        case 'S':
        case 'D':
          flag = true;
          break;
        default:
          attributes = false;
      }
    }
    if (attributes && dash && flag) return kAttributes;
  }
  // A folder path: biz/dbase.
  if ((some & kSlashByte) != 0 && (some & kDotByte) == 0 && letter(first) &&
      text.back() != '/') {
    bool folder = true;
    for (const char byte : text) {
      const auto c = static_cast<unsigned char>(byte);
      if (!digit(c) && !letter(c) && c != '_' && c != '-' && c != '/') {
        folder = false;
      }
    }
    if (folder) kinds |= kFolder;
  }
  return kinds;
}

}  // namespace

std::uint32_t token_kinds(std::string_view text) {
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[0]);
  // One pass: which classes some byte has, which every byte has, where the
  // last dot is and whether every byte after it may be in an extension.
  std::uint32_t some = 0;
  std::uint32_t every = ~0U;
  std::uint32_t after_dot = ~0U;
  std::size_t last_dot = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t bits =
        kByteClasses[static_cast<unsigned char>(text[i])];
    some |= bits;
    every &= bits;
    after_dot &= bits;
    if ((bits & kDotByte) != 0) {
      last_dot = i;
      after_dot = ~0U;
    }
  }
  // A checksum in small letters and digits, as digest lists write them.
  if ((every & kLowerHexByte) != 0 && (some & kDigitByte) != 0 &&
      (some & kLetterByte) != 0 && text.size() >= 8 &&
      checksum_size(text.size())) {
    return kHex;
  }
  // A column bar, | or the CP437 bars (which are bytes of letters too).
  if (text.size() == 1 && (first == '|' || first == 0xB3 || first == 0xBA)) {
    return kBar;
  }
  // A word of letters alone, as most of a description is: a name without a
  // dot, a flag letter or a checksum in capitals.
  if ((every & kLetterByte) != 0) {
    if (text.size() == 1) return first < 0x80 ? kFlag : kWordName;
    std::uint32_t kinds = 0;
    if (text.size() <= 64) kinds |= kWordName;
    if ((every & kHexByte) != 0 && checksum_size(text.size())) {
      kinds |= kHex;
    }
    return kinds;
  }
  // Digits alone: a size, a count, a YYMMDD date, a checksum.
  if ((every & kDigitByte) != 0) {
    std::uint32_t kinds = kNumber | kSize;
    if (six_digit_date(text)) kinds |= kDate;
    if (checksum_size(text.size())) {
      kinds |= kHex;
    }
    return kinds;
  }
  std::uint32_t kinds = 0;
  // A dash or two stand for a value a line does not have (-- -- for a
  // checksum): it may fill any column.
  if ((every & kDashByte) != 0 && text.size() <= 4) {
    return kNumber | kSize | kDate | kTime | kCounter | kHex | kIndex |
           kPlaceholder;
  }
  if (first == '[' && text.back() == ']' && text.size() >= 2) {
    const std::string_view inside = text.substr(1, text.size() - 2);
    if (inside.empty() || all_digits(inside)) return kCounter;
  }
  // A count in parentheses: (45).
  if (first == '(' && text.back() == ')' && text.size() >= 3 &&
      text.size() <= 8 && all_digits(text.substr(1, text.size() - 2))) {
    return kCounter;
  }
  if (first == '<' && text.back() == '>' && text.size() >= 3) {
    bool capitals = true;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (!upper(static_cast<unsigned char>(text[i]))) capitals = false;
    }
    if (capitals) return kSize;
  }
  if (first == '#' && text.size() >= 2 && all_digits(text.substr(1))) {
    return kIndex;
  }
  // NAME.EXT, the usual name: name bytes, a letter, a dot neither first nor
  // last, and an extension of 1 to 12 bytes.
  if ((every & kPatternByte) != 0 && (some & kLetterByte) != 0 &&
      last_dot != std::string_view::npos && last_dot > 0 &&
      last_dot + 1 < text.size() && text.size() - last_dot - 1 <= 12 &&
      (after_dot & kExtensionByte) != 0 && !digit(first) &&
      !((first == 'v' || first == 'V') &&
        digit(static_cast<unsigned char>(text[1])))) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last != '-' && last != '/' && last != '\\' && !assignment(text, some)) {
      return kDottedName;
    }
  }
  // Digits and date separators: a date or an index.
  if ((every & kDateByte) != 0 && digit(first)) {
    if (separated_date(text)) return kDate;
    const std::uint32_t numeric = numeric_kinds(text);
    if (numeric != 0) return numeric;
  }
  if (digit(first)) {
    kinds = numeric_kinds(text);
  } else if (letter(first) || first == '-') {
    kinds = alphabetic_kinds(text, some);
  } else if (first == '\\') {
    kinds = root_folder_kinds(text, some);
  }
  if ((kinds & (kLabel | kAttributes | kVersion | kNumber | kDate | kTime |
                kIndex | kSize | kAge | kCounter)) == 0 &&
      (some & kLetterBytes) != 0) {
    if ((some & kDotByte) != 0) {
      std::string_view bare = text;
      if (bare.size() > 2 && bare[1] == ':' && (lower(first) || upper(first))) {
        bare.remove_prefix(2);  // B:NAME.EXT
      }
      // KEY=NAME.EXT sets a key of a configuration file: no file name.
      if (dotted_name(bare) && !assignment(bare, some)) kinds |= kDottedName;
    } else if ((every & kNameByte) != 0 && word_name_of_letters(text) &&
               !assignment(text, some)) {
      kinds |= kWordName;
    }
  } else if ((kinds & (kNumber | kDate | kTime | kIndex | kSize | kAge)) == 0 &&
             (some & (kDashByte | kDotByte)) != 0 && (every & kNameByte) != 0 &&
             word_name(text)) {
    kinds |= kWordName;  // 1-128
  }
  return kinds;
}

namespace {

/// The kinds of a token of a line's text, which has spaces behind it (16
/// bytes from the token's start may be read). The tokens most columns and
/// descriptions are made of, up to 16 bytes, are told from one load of
/// their bytes, with the answer of `token_kinds`: a word of letters (a name
/// without a dot, and a checksum in capitals when its letters are A to F
/// and its size is one) or one letter, digits alone, a count in brackets,
/// NAME.EXT, a date of two-digit groups (03-11-93, 12/19/1993), a size in
/// digits and a unit (462K, 120kb) and a word of letters, digits and low
/// lines (Orp_3_59). The others are left to `token_kinds`. Inlined where a
/// token is classified (`classify_new`, `kinds_at`): most tokens take a few
/// masks, less than the call.
[[gnu::always_inline]] inline std::uint32_t padded_token_kinds(
    std::string_view text) {
#if TOLVEK_SSE2
  constexpr std::size_t kLoad = 16;
  if (!text.empty() && text.size() <= kLoad) {
    const auto below = [](__m128i bytes, char least, char span) {
      const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(least));
      return static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset)));
    };
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    const unsigned inside = ~(0xFFFFU << text.size()) & 0xFFFFU;
    // a to z in either case (the byte with 0x20 set), or 0x80 and above.
    const unsigned letters =
        below(_mm_or_si128(chunk, _mm_set1_epi8(0x20)), 'a', 25) |
        static_cast<unsigned>(_mm_movemask_epi8(chunk));
    const unsigned digits = below(chunk, '0', 9);
    const auto first = static_cast<unsigned char>(text[0]);
    if ((letters & inside) == inside) {
      // One letter is a flag; one high byte a word, or a column bar.
      if (text.size() == 1) {
        return first < 0x80                     ? kFlag
               : first == 0xB3 || first == 0xBA ? kBar
                                                : kWordName;
      }
      const bool hex = (below(chunk, 'A', 5) & inside) == inside;
      return kWordName | (hex && checksum_size(text.size()) ? kHex : 0U);
    }
    if ((digits & inside) == inside) {
      return kNumber | kSize | (six_digit_date(text) ? kDate : 0U) |
             (checksum_size(text.size()) ? kHex : 0U);
    }
    // [14], [] (the bytes between the brackets digits).
    const unsigned between = inside & ~1U & ~(1U << (text.size() - 1));
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']' &&
        (digits & between) == between) {
      return kCounter;
    }
    // NAME.EXT of name bytes (and the wild cards ? and *) with a letter,
    // its last dot neither first nor last, an extension of up to 12
    // letters, digits and _ - $ ~ ! # & @ ?, not starting like a number or
    // a version, not ending in - / or a backslash and setting no key
    // (KEY=VALUE).
    const auto equal = [&chunk](char byte) {
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte))));
    };
    const unsigned dots = equal('.') & inside;
    if (dots != 0 && text.size() >= 3 && (letters & inside) != 0) {
      // Most names are letters, digits, dots, low lines and hyphens, and
      // most extensions letters and digits: the other bytes they may hold
      // are looked for only when there are others.
      const unsigned common = letters | digits | dots | equal('_') | equal('-');
      const bool plain = (common & inside) == inside;
      const unsigned pattern =
          plain ? common
                : (below(chunk, 0x21, 0x7E - 0x21) |
                   static_cast<unsigned>(_mm_movemask_epi8(chunk))) &
                      ~(equal('"') | equal(',') | equal(':') | equal(';') |
                        equal('<') | equal('>') | equal('|'));
      const auto last_dot = static_cast<std::size_t>(std::bit_width(dots) - 1);
      const unsigned after = inside & ~((2U << last_dot) - 1U);
      const unsigned word = digits | letters;
      const unsigned extension = (word & after) == after
                                     ? word
                                     : word | equal('_') | equal('-') |
                                           equal('$') | equal('~') |
                                           equal('!') | equal('#') |
                                           equal('&') | equal('@') | equal('?');
      const char last = text.back();
      if ((pattern & inside) == inside && last_dot > 0 &&
          last_dot + 1 < text.size() && text.size() - last_dot - 1 <= 12 &&
          (extension & after) == after && !digit(first) &&
          !((first == 'v' || first == 'V') &&
            digit(static_cast<unsigned char>(text[1]))) &&
          last != '-' && last != '/' && last != '\\' &&
          (plain || (equal('=') & inside) == 0 ||
           !assignment(text, kEqualsByte))) {
        return kDottedName;
      }
    }
    // DD-DD-DD and DD-DD-DDDD, each separator one of - / . _.
    constexpr unsigned kShortDate = 0b11011011U;
    constexpr unsigned kLongDate = 0b1111011011U;
    if (((text.size() == 8 && (digits & 0xFFU) == kShortDate) ||
         (text.size() == 10 && (digits & 0x3FFU) == kLongDate)) &&
        date_separator(text[2]) && date_separator(text[5])) {
      return kDate;
    }
    // A size in digits and a unit: 462K, 120kb, 2MB (not 12B, which reads
    // as a checksum too).
    const unsigned but_one = inside >> 1U;
    const unsigned but_two = inside >> 2U;
    const char last = text.back();
    const char unit = text.size() >= 3 ? text[text.size() - 2] : '\0';
    if (text.size() >= 2 && (digits & 1U) != 0 &&
        (((digits & but_one) == but_one &&
          (last == 'K' || last == 'k' || last == 'M' || last == 'm' ||
           last == 'G')) ||
         ((digits & but_two) == but_two &&
          (((unit == 'K' || unit == 'k') && last == 'b') ||
           ((unit == 'K' || unit == 'M') && last == 'B'))))) {
      return kSize;
    }
    // A word of letters, digits and low lines that begins with a letter
    // (Orp_3_59, RS232TS2): a name without a dot, and a checksum in
    // capitals when it is the size of one; not a version (v2, V101) nor a
    // checksum in small letters (a1b2c3d4), which the pass tells.
    const unsigned underscores = equal('_');
    const bool lower_hex = ((digits | below(chunk, 'a', 5)) & inside) == inside;
    if (text.size() >= 2 && (letters & 1U) != 0 &&
        ((letters | digits | underscores) & inside) == inside &&
        !((first == 'v' || first == 'V') && (digits & 2U) != 0) &&
        !(lower_hex && text.size() >= 8 && checksum_size(text.size()))) {
      const bool hex = ((digits | below(chunk, 'A', 5)) & inside) == inside;
      return kWordName | (hex && checksum_size(text.size()) ? kHex : 0U);
    }
  }
#endif
  return token_kinds(text);
}

}  // namespace

void normalize_text(std::string_view piece, LineText& out) {
  // The line end: LF, CR LF, and the CRs before it.
  std::size_t size = piece.size();
  if (size > 0 && piece[size - 1] == '\n') --size;
  char* const bytes = out.bytes.data();
  std::size_t length = 0;
  std::uint16_t control = 0;
  bool nul = false;
  // Most lines hold no control byte before their CR, and no quote: they
  // are copied.
  bool quote = false;
  const char* const stop =
      find_control_or_quote(piece.data(), piece.data() + size);
  auto i = static_cast<std::size_t>(stop - piece.data());
  std::memcpy(bytes, piece.data(), i);
  length = i;
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c >= 0x20) {
      quote = quote || c == '"';
      bytes[length++] = static_cast<char>(c);
      continue;
    }
    if (c == kTab) {
      std::size_t next =
          length < kTabColumns ? (length / 8 + 1) * 8 : length + 1;
      while (length < next) bytes[length++] = ' ';
      continue;
    }
    if (c == kEscape && i + 1 < size && piece[i + 1] == '[') {
      // An ANSI sequence: ESC [ parameters, then a final byte @ to ~.
      std::size_t j = i + 2;
      while (j < size && static_cast<unsigned char>(piece[j]) >= 0x20 &&
             static_cast<unsigned char>(piece[j]) < 0x40) {
        ++j;
      }
      if (j < size && static_cast<unsigned char>(piece[j]) >= 0x40 &&
          static_cast<unsigned char>(piece[j]) <= 0x7E) {
        i = j;
        continue;
      }
    }
    if (c == 0) nul = true;
    if (c != '\r' && c != kEndOfFile && c != kEscape) ++control;
    bytes[length++] = ' ';
  }
  while (length > 0 && bytes[length - 1] == ' ') --length;
  std::memset(bytes + length, ' ', kLinePadding);
  out.length = static_cast<std::uint16_t>(length);
  out.control_bytes = control;
  out.has_nul = nul;
  out.has_quote = quote;
}

void normalize_plain(const char* text, std::size_t text_size, bool quotes,
                     LineText& out) {
  char* const bytes = out.bytes.data();
  // Whole blocks, past the end of the text into the padding.
  for (std::size_t i = 0; i < text_size; i += kLinePadding) {
    std::memcpy(bytes + i, text + i, kLinePadding);
  }
  std::size_t length = text_size;
  while (length > 0 && bytes[length - 1] == ' ') --length;
  std::memset(bytes + length, ' ', kLinePadding);
  out.length = static_cast<std::uint16_t>(length);
  out.control_bytes = 0;
  out.has_nul = false;
  out.has_quote = quotes;
}

bool LineShape::is_candidate() const {
  if (!has_name() || blank || rule || binary || cut || nested) {
    return false;
  }
  return name_kind != NameKind::word || gap_after_name >= 2 || field_gap >= 2;
}

bool LineShape::is_candidate_heading_free() const {
  return is_candidate() &&
         (name_kind != NameKind::word || !heading_words(*this, 3));
}

namespace {

/// Whether tokens i and i + 1 are a name padded before its dot, as CP/M
/// catalogs write them: up to eight bytes, spaces, then .EXT at the ninth
/// column of the name.
bool padded_name(const LineShape& shape, std::string_view text, std::size_t i) {
  if (i + 1 >= shape.token_count) return false;
  const Token& base = shape.tokens[i];
  const Token& extension = shape.tokens[i + 1];
  const std::size_t base_size = base.end - base.begin;
  const std::size_t extension_size = extension.end - extension.begin;
  if (base_size > 8 || extension.begin != base.begin + 8 ||
      extension_size > 4 || text[extension.begin] != '.') {
    return false;
  }
  for (std::size_t j = base.begin; j < base.end; ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    if ((!name_byte(c) && c != '?' && c != '*') || c == '.') return false;
  }
  // The extension may be empty (P4      .) or odd (COMPARE .!!!).
  for (std::size_t j = extension.begin + 1U; j < extension.end; ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    if (!name_byte(c) || c == '.') return false;
  }
  return true;
}

std::uint32_t classify(LineShape& shape, std::size_t t);

/// Whether tokens i and i + 1 are a name and its extension written apart
/// without a dot, as a directory dump writes them: up to eight bytes, the
/// extension of up to three letters or digits at the tenth column of the
/// name, then a size (GIFVU    LZH    367969, TAXMAN65 ARJ    190751).
bool split_name(LineShape& shape, std::string_view text, std::size_t i) {
  if (i + 2 >= shape.token_count) return false;
  const Token& base = shape.tokens[i];
  const Token& extension = shape.tokens[i + 1];
  const std::size_t base_size = base.end - base.begin;
  const std::size_t extension_size = extension.end - extension.begin;
  if (base_size > 8 || extension.begin != base.begin + 9 ||
      extension_size > 3) {
    return false;
  }
  bool small = false;
  bool capital = false;
  bool any_letter = false;
  for (std::size_t j = base.begin; j < extension.end; ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    if (j >= base.end && j < extension.begin) continue;
    const bool in_extension = j >= extension.begin;
    if (in_extension ? (!digit(c) && !letter(c))
                     : (!name_byte(c) || c == '.' || c == '/' || c == '\\')) {
      return false;
    }
    small = small || lower(c);
    capital = capital || upper(c);
    any_letter = any_letter || letter(c);
  }
  if (!any_letter || (small && capital)) return false;
  const std::uint32_t size = classify(shape, i + 2);
  return (size & kSize) != 0 && (size & kPlaceholder) == 0;
}

/// Whether `text` is the mode of a file in a Unix long listing: its type,
/// then three groups of rwx (or their other letters) and dashes.
bool unix_mode(std::string_view text) {
  if (text.size() != 10) return false;
  if (std::string_view("-dlcbps").find(text[0]) == std::string_view::npos) {
    return false;
  }
  return text.find_first_not_of("rwxsStTl-", 1) == std::string_view::npos;
}

/// Whether a token may be skipped as furniture in front of the name. A
/// checksum there needs a digit, so that a short name in capitals (AD, BE)
/// is not taken for one.
/// Whether `text` is a catalog index of a letter or two, digits, a dot and
/// digits: A01.01, CD2.114.
bool lettered_index(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && i < 3 &&
         upper(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  if (i == 0 || i > 2) return false;
  const std::size_t letters = i;
  while (i < text.size() && digit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == letters || i - letters > 4 || i >= text.size() || text[i] != '.') {
    return false;
  }
  const std::size_t dot = i++;
  while (i < text.size() && digit(static_cast<unsigned char>(text[i]))) ++i;
  return i == text.size() && i - dot - 1 >= 1 && i - dot - 1 <= 3;
}

bool prefix_furniture(const Token& token, std::string_view text) {
  if ((token.kinds & kPrefixFurniture & ~kHex) != 0) return true;
  if ((token.kinds & kHex) == 0) return false;
  for (std::size_t j = token.begin; j < token.end; ++j) {
    if (digit(static_cast<unsigned char>(text[j]))) return true;
  }
  return false;
}

/// The bytes of token `t` of `shape`.
std::string_view token_text(const LineShape& shape, std::size_t t) {
  const Token& token = shape.tokens[t];
  return {shape.text + token.begin,
          static_cast<std::size_t>(token.end - token.begin)};
}

/// Whether `text` is a compression ratio: up to three digits, perhaps a
/// dot and a digit, and a percent sign (50%, 49.9%), or a fraction of
/// three decimals (0.499).
bool ratio(std::string_view text) {
  if (text.size() == 5 && text[1] == '.' &&
      (text[0] == '0' || text[0] == '1')) {
    return all_digits(text.substr(2));
  }
  if (text.size() < 2 || text.size() > 6 || text.back() != '%') return false;
  const std::string_view number = text.substr(0, text.size() - 1);
  const std::size_t dot = number.find('.');
  const std::string_view whole = number.substr(0, dot);
  if (whole.empty() || whole.size() > 3 || !all_digits(whole)) return false;
  return dot == std::string_view::npos ||
         (number.size() == dot + 2 && all_digits(number.substr(dot + 1)));
}

/// Whether the line is a row of an archive's verbose table of members
/// that puts the length first, with a ratio among the next few values
/// before any file name (12044  Implode  6011  50%  08-01-93  10:12
/// a1b2c3d4  UNARC.EXE). Its words are methods and months, and its members
/// are the contents of the entry above, not files of the listing.
bool member_row(LineShape& shape) {
  if (shape.token_count < 4 || !all_digits(token_text(shape, 0))) {
    return false;
  }
  constexpr std::size_t kLastRatio = 3;
  for (std::size_t t = 1; t <= kLastRatio && t < shape.token_count; ++t) {
    if (ratio(token_text(shape, t))) return true;
    if ((classify(shape, t) & kDottedName) != 0) return false;
  }
  return false;
}

/// Whether a line that begins with a file name is a member's row of a
/// table that puts the name first, then two sizes and the ratio
/// (UNARC.EXE  12044  6011 0.499 93-08-01 ...).
bool member_row_by_name(const LineShape& shape) {
  return shape.token_count > 3 && all_digits(token_text(shape, 2)) &&
         all_digits(token_text(shape, 1)) && ratio(token_text(shape, 3));
}

WordCase case_of(std::string_view word) {
  bool small = false;
  bool capital = false;
  bool capital_inside = false;
  bool other = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (lower(c)) small = true;
    if (upper(c)) {
      capital = true;
      if (i > 0) capital_inside = true;
    }
    if (!lower(c) && !upper(c) && c < 0x80) other = true;
  }
  if (!capital) return WordCase::lower;
  if (!small) return WordCase::upper;
  // Only a word of letters alone reads as a word of a sentence: Orp_3_59
  // is a name.
  return capital_inside || other ? WordCase::mixed : WordCase::capitalised;
}

}  // namespace

namespace {

/// Whether bytes [begin, end) are all digits.
bool digits_at(const char* text, std::size_t begin, std::size_t end) {
  return begin < end && all_digits(std::string_view(text + begin, end - begin));
}

/// Removes tokens (first, first + count] by joining them to token `first`.
void join_tokens(LineShape& shape, std::size_t first, std::size_t count) {
  shape.tokens[first].end = shape.tokens[first + count].end;
  std::copy(
      shape.tokens.begin() + static_cast<std::ptrdiff_t>(first + count + 1),
      shape.tokens.begin() + shape.token_count,
      shape.tokens.begin() + static_cast<std::ptrdiff_t>(first + 1));
  shape.token_count = static_cast<std::uint8_t>(shape.token_count - count);
}

/// Whether tokens t to t + 2 (they exist) are a date of three words, the
/// first of kinds `kinds`: 5 Oct 88, 12 Mar 1994.
bool day_month_year(const LineShape& shape, std::size_t t,
                    std::uint32_t kinds) {
  const Token& day = shape.tokens[t];
  const Token& month = shape.tokens[t + 1];
  const Token& year = shape.tokens[t + 2];
  const std::size_t year_size = year.end - year.begin;
  return (kinds & kNumber) != 0 && day.end - day.begin <= 2 &&
         month_name(std::string_view(shape.text + month.begin,
                                     month.end - month.begin)) &&
         digits_at(shape.text, year.begin, year.end) &&
         (year_size == 2 || year_size == 4);
}

/// The same for Jul 26 1994 and Mar 12 10:04, as Unix listings write them.
bool month_day_year(const LineShape& shape, std::size_t t,
                    std::uint32_t kinds) {
  const Token& month = shape.tokens[t];
  const Token& day = shape.tokens[t + 1];
  const Token& year = shape.tokens[t + 2];
  const std::string_view last(shape.text + year.begin, year.end - year.begin);
  return month.end - month.begin <= 4 && day.end - day.begin <= 2 &&
         (kinds & (kWordName | kHex)) != 0 &&
         digits_at(shape.text, day.begin, day.end) &&
         month_name(std::string_view(shape.text + month.begin,
                                     month.end - month.begin)) &&
         ((last.size() == 4 && all_digits(last)) || clock_time(last));
}

/// Classifies token `t` of `shape`, not yet classified, joining it with the
/// tokens after it when they make one value: 11258 Bytes, 06:34 PM,
/// 5 Oct 88, Nov 1991, [ 5].
std::uint32_t classify_new(LineShape& shape, std::size_t t) {
  Token& token = shape.tokens[t];
  const char* const text = shape.text;
  // A count glued to its text with a plus (8+Powerful) is two tokens. The
  // plus would be among the four bytes after the first (the text has
  // spaces behind it), which are looked at without a branch first.
  const char* const head = text + token.begin;
  if (digit(static_cast<unsigned char>(head[0])) &&
      (flag(head[1] == '+') | flag(head[2] == '+') | flag(head[3] == '+') |
       flag(head[4] == '+')) != 0 &&
      shape.token_count < kMaxTokens) {
    std::size_t digits = token.begin;
    while (digits < token.end &&
           digit(static_cast<unsigned char>(text[digits]))) {
      ++digits;
    }
    if (digits - token.begin <= 4 && digits + 1 < token.end &&
        text[digits] == '+') {
      std::copy_backward(shape.tokens.begin() + static_cast<std::ptrdiff_t>(t),
                         shape.tokens.begin() + shape.token_count,
                         shape.tokens.begin() + shape.token_count + 1);
      ++shape.token_count;
      shape.tokens[t].end = static_cast<std::uint16_t>(digits + 1);
      shape.tokens[t + 1].begin = static_cast<std::uint16_t>(digits + 1);
    }
  }
  // So is a count in brackets glued to a new-file star: [50]*Text.
  if (text[token.begin] == '[' && shape.token_count < kMaxTokens) {
    const std::size_t open = token.begin;
    std::size_t digits = open + 1U;
    while (digits < token.end &&
           digit(static_cast<unsigned char>(text[digits]))) {
      ++digits;
    }
    if (digits > open + 1U && digits - open <= 6 && digits + 2 < token.end &&
        text[digits] == ']' && text[digits + 1] == '*') {
      std::copy_backward(shape.tokens.begin() + static_cast<std::ptrdiff_t>(t),
                         shape.tokens.begin() + shape.token_count,
                         shape.tokens.begin() + shape.token_count + 1);
      ++shape.token_count;
      shape.tokens[t].end = static_cast<std::uint16_t>(digits + 1);
      shape.tokens[t + 1].begin = static_cast<std::uint16_t>(digits + 1);
    }
  }
  std::uint32_t kinds = padded_token_kinds(token_text(shape, t));
  // Each join below needs a number or a time, a bracket, or a word
  // followed by digits: most tokens are told apart from them at once.
  const bool may_join =
      t + 1 < shape.token_count &&
      (flag((kinds & (kNumber | kTime)) != 0) | flag(text[token.begin] == '[') |
       (flag((kinds & (kWordName | kHex)) != 0) &
        flag(digit(static_cast<unsigned char>(
            text[shape.tokens[t + 1].begin]))))) != 0;
  if (may_join) {
    const std::string_view here = token_text(shape, t);
    const std::string_view next = token_text(shape, t + 1);
    const Token& after = shape.tokens[t + 1];
    if ((kinds & kNumber) != 0 && (kinds & kAge) == 0 &&
        after.begin > token.end && next.size() <= 5 && size_unit(next)) {
      kinds = kSize;
      join_tokens(shape, t, 1);
    } else if ((kinds & kTime) != 0 && next.size() == 2 && am_pm(next)) {
      join_tokens(shape, t, 1);
    } else if (t + 2 < shape.token_count && (day_month_year(shape, t, kinds) ||
                                             month_day_year(shape, t, kinds))) {
      kinds = kDate;
      join_tokens(shape, t, 2);
    } else if (here.size() <= 4 && next.size() == 4 &&
               (kinds & (kWordName | kHex)) != 0 &&
               digits_at(text, after.begin, after.end) && month_name(here)) {
      kinds = kDate;
      join_tokens(shape, t, 1);
    } else if (here.size() <= 3 && here[0] == '[' &&
               here.find(']') == std::string_view::npos && next.back() == ']' &&
               next.size() <= 4) {
      kinds = kCounter;
      join_tokens(shape, t, 1);
    }
  }
  shape.tokens[t].kinds = kinds | kKnown;
  return shape.tokens[t].kinds;
}

/// Classifies token `t` of `shape` once (see `classify_new`).
std::uint32_t classify(LineShape& shape, std::size_t t) {
  const std::uint32_t kinds = shape.tokens[t].kinds;
  return (kinds & kKnown) != 0 ? kinds : classify_new(shape, t);
}

/// Whether `text` is a letter or two in capitals and up to four digits, as
/// a disk is written in a closing column: D12, CD03.
bool lettered_number(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && letters < 3 &&
         upper(static_cast<unsigned char>(text[letters]))) {
    ++letters;
  }
  return letters >= 1 && letters <= 2 && text.size() > letters &&
         text.size() - letters <= 4 && all_digits(text.substr(letters));
}

}  // namespace

void find_tail(LineShape& shape) {
  tokenize(shape);
  // Segments: runs of tokens after two or more spaces. Only the short ones
  // at the end of the line are kept (a date, a disk, a version), found from
  // the end; the first long one ends the search.
  constexpr std::size_t kShortTokens = 2;
  constexpr std::size_t kShortWidth = 16;
  // The first and the last token of each, the last segment first.
  std::array<std::uint8_t, kTailSegments> firsts{};
  std::array<std::uint8_t, kTailSegments> lasts{};
  std::size_t count = 0;
  std::size_t last_token = shape.token_count - 1U;
  std::size_t t = shape.token_count;
  while (t-- > 0 && count < kTailSegments) {
    const std::size_t tokens = last_token - t + 1;
    const std::size_t width =
        shape.tokens[last_token].end - shape.tokens[t].begin;
    if (tokens > kShortTokens || width > kShortWidth) break;
    if (t > 0 && shape.tokens[t].begin - shape.tokens[t - 1].end < 2) continue;
    firsts[count] = static_cast<std::uint8_t>(t);
    lasts[count++] = static_cast<std::uint8_t>(last_token);
    last_token = t - 1;
  }
  // In order, the last one last, each field written where it is kept: a
  // segment built aside and copied whole is read back in a wide load from
  // its narrow stores, which stalls.
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t first = firsts[count - 1 - k];
    const std::size_t last = lasts[count - 1 - k];
    Segment& segment = shape.tail[k];
    segment.begin = shape.tokens[first].begin;
    segment.first_token = static_cast<std::uint8_t>(first);
    segment.tokens = static_cast<std::uint8_t>(last - first + 1);
    segment.width = static_cast<std::uint16_t>(shape.tokens[last].end -
                                               shape.tokens[first].begin);
    // Whether it reads as a value; the first segment of a line never closes
    // it.
    segment.furniture = false;
    if (first > 0) {
      constexpr std::uint32_t kValue =
          kDate | kTime | kNumber | kSize | kIndex | kVersion | kCounter;
      std::uint32_t first_kinds = kinds_at(shape, first);
      const std::uint32_t last_kinds = kinds_at(shape, last);
      // Nov 1991
      if (segment.tokens == 2 && (last_kinds & kNumber) != 0 &&
          month_name(token_text(shape, first))) {
        first_kinds |= kDate;
        shape.tokens[first].kinds |= kDate;
      }
      segment.furniture = (first_kinds & kValue) != 0 ||
                          (segment.tokens == 2 && (last_kinds & kValue) != 0) ||
                          (segment.tokens == 1 &&
                           digit(static_cast<unsigned char>(
                               shape.text[shape.tokens[first].end - 1U])) &&
                           lettered_number(token_text(shape, first)));
    }
  }
  shape.tail_count = static_cast<std::uint8_t>(count);
}

void complete_shape(LineShape& shape) {
  if (shape.complete || shape.blank) return;
  shape.complete = true;
  tokenize(shape);
  const std::string_view text(shape.text, shape.length);
  if (shape.token_count > 0 && text[shape.tokens[0].end - 1U] == ':' &&
      letter(static_cast<unsigned char>(text[shape.tokens[0].begin]))) {
    shape.total_like = true;
  }
  // A star glued to the front of the first name marks a new file; the
  // name starts after it.
  if (shape.token_count > 0 && text[shape.tokens[0].begin] == '*' &&
      shape.tokens[0].end - shape.tokens[0].begin > 2) {
    const auto after =
        static_cast<unsigned char>(text[shape.tokens[0].begin + 1U]);
    if (digit(after) || letter(after)) {
      ++shape.tokens[0].begin;
      shape.tokens[0].kinds = 0;
    }
  }
  // A Unix long listing (-rw-r--r--  1 owner  group  size  date  name):
  // the name follows the date, after an owner and a group that are words.
  std::size_t first_name_token = 0;
  if (shape.token_count > 5 &&
      unix_mode(text.substr(shape.tokens[0].begin,
                            shape.tokens[0].end - shape.tokens[0].begin))) {
    constexpr std::size_t kLastDate = 8;
    // A size of six digits may read as a date too (111212): it is not one.
    for (std::size_t t = 3; t + 1 < shape.token_count && t <= kLastDate; ++t) {
      if ((classify(shape, t) & (kDate | kNumber)) == kDate) {
        first_name_token = t + 1;
        break;
      }
    }
  }
  if (first_name_token > 0) {
    const std::size_t t = first_name_token;
    const std::uint32_t kinds = classify(shape, t);
    if ((kinds & (kDottedName | kWordName)) != 0) {
      shape.name_kind =
          (kinds & kDottedName) != 0 ? NameKind::dotted : NameKind::word;
      shape.name_first = shape.name_last = static_cast<std::uint8_t>(t);
      shape.word_case = case_of(text.substr(
          shape.tokens[t].begin, shape.tokens[t].end - shape.tokens[t].begin));
    }
  }
  // A member of an archive's table has no name where a file's would be.
  const bool member =
      first_name_token == 0 && shape.total_like && member_row(shape);
  // The name: the first token that is one, after furniture such as an
  // index, a size or a date.
  for (std::size_t t = 0; !member && first_name_token == 0 &&
                          t < shape.token_count && t <= kMaxPrefix;
       ++t) {
    classify(shape, t);
    if (t + 1 < shape.token_count) classify(shape, t + 1);
    const Token& token = shape.tokens[t];
    const char first_byte = text[token.begin];
    if (t == 0 && first_byte == '"' && token.kinds == kKnown &&
        token.end - token.begin > 2) {
      shape.name_kind = NameKind::quoted;
      shape.name_first = shape.name_last = static_cast<std::uint8_t>(t);
      break;
    }
    // An index that starts with a letter (A01.01) reads as a name too; a
    // name after it shows what it is.
    if ((token.kinds & kDottedName) != 0 && t + 1 < shape.token_count &&
        lettered_index(text.substr(token.begin, token.end - token.begin)) &&
        ((shape.tokens[t + 1].kinds & kDottedName) != 0 ||
         padded_name(shape, text, t + 1) || split_name(shape, text, t + 1))) {
      shape.tokens[t].kinds = kIndex | kKnown;
      continue;
    }
    if ((token.kinds & kDottedName) != 0) {
      shape.name_kind = NameKind::dotted;
      shape.name_first = shape.name_last = static_cast<std::uint8_t>(t);
      break;
    }
    if (padded_name(shape, text, t) || split_name(shape, text, t)) {
      shape.name_kind = NameKind::dotted;
      shape.name_first = static_cast<std::uint8_t>(t);
      shape.name_last = static_cast<std::uint8_t>(t + 1);
      break;
    }
    if (prefix_furniture(token, text)) continue;
    // The left edge of a table drawn with bars: | NAME | ...
    if (t == 0 && token.kinds == (kBar | kKnown)) continue;
    // A disk (A01, CD03) set off from a file name after it is an index.
    if ((token.kinds & kWordName) != 0 && t + 1 < shape.token_count &&
        (shape.tokens[t + 1].kinds & kDottedName) != 0 &&
        shape.tokens[t + 1].begin >= token.end + 2 &&
        lettered_number(token_text(shape, t))) {
      shape.tokens[t].kinds = kIndex | kKnown;
      continue;
    }
    if ((token.kinds & kWordName) != 0) {
      shape.name_kind = NameKind::word;
      shape.name_first = shape.name_last = static_cast<std::uint8_t>(t);
      shape.word_case =
          case_of(std::string_view(shape.text, shape.length)
                      .substr(token.begin, token.end - token.begin));
    }
    break;
  }
  if (shape.has_name()) {
    const Token& name = shape.tokens[shape.name_first];
    // Tested from a register, not read back: the fields just stored read
    // together in one wide load stall.
    const bool drive = name.end - name.begin > 2 && text[name.begin + 1] == ':';
    shape.drive_prefix = drive ? 2 : 0;
    shape.index_prefix = 0;
    shape.short_index = false;
    if (shape.name_kind == NameKind::dotted && !drive) {
      // A capital or two may lead the digits: D1202-GAME.ZIP.
      std::size_t capitals = name.begin;
      while (capitals < name.end && capitals - name.begin < 2 &&
             upper(static_cast<unsigned char>(text[capitals]))) {
        ++capitals;
      }
      std::size_t digits = capitals;
      while (digits < name.end &&
             digit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
      }
      const std::size_t count = digits - name.begin;
      // Up to five digits (two or more after capitals: B5-CLOCK.LBR is a
      // name), a hyphen, and a name that begins with a letter and has its
      // dot (8404-1.TXT is a name of its own).
      const std::size_t least = capitals > name.begin ? 2 : 1;
      if (digits >= capitals + least && digits - capitals <= 5 &&
          digits + 2 < name.end && text[digits] == '-' &&
          letter(static_cast<unsigned char>(text[digits + 1])) &&
          text.substr(digits + 1, name.end - digits - 1).find('.') !=
              std::string_view::npos) {
        shape.index_prefix = static_cast<std::uint8_t>(count + 1);
        shape.short_index = capitals > name.begin && digits - capitals == 2;
      }
    }
    std::size_t t = shape.name_last + 1U;
    if (t < shape.token_count) {
      shape.gap_after_name =
          static_cast<std::uint16_t>(shape.tokens[t].begin - shape.name_end());
    }
    while (t < shape.token_count && shape.run_length < kMaxRun &&
           (classify(shape, t) & kFurniture) != 0) {
      // A letter with one space after it is a word of the text (A game),
      // not a flag column.
      if (shape.tokens[t].kinds == (kFlag | kKnown) &&
          t + 1 < shape.token_count &&
          shape.tokens[t + 1].begin - shape.tokens[t].end == 1) {
        break;
      }
      ++shape.run_length;
      ++t;
    }
    // Nor has the row of a member whose name comes first.
    if (shape.run_length >= 2 && shape.name_first == 0 &&
        shape.name_kind == NameKind::dotted && member_row_by_name(shape)) {
      shape.name_kind = NameKind::none;
      shape.run_length = 0;
      shape.gap_after_name = 0;
      shape.index_prefix = 0;
      shape.drive_prefix = 0;
      find_tail(shape);
      return;
    }
    // A name of a few words set off by two or more spaces (Amic PD Term):
    // its text starts after them.
    if (shape.name_kind == NameKind::word && shape.gap_after_name == 1 &&
        shape.run_length == 0) {
      std::size_t last = shape.name_last;
      while (last + 1 < shape.token_count && last - shape.name_first < 3 &&
             shape.tokens[last + 1].begin - shape.tokens[last].end == 1 &&
             (kinds_at(shape, last + 1) & (kWordName | kFlag)) != 0) {
        ++last;
      }
      if (last + 1 < shape.token_count && last - shape.name_first < 3 &&
          shape.tokens[last + 1].begin - shape.tokens[last].end >= 2) {
        shape.field_gap = static_cast<std::uint16_t>(
            shape.tokens[last + 1].begin - shape.tokens[last].end);
        t = last + 1;
      }
    }
    if (t < shape.token_count) {
      classify(shape, t);
      shape.greedy_text_column = shape.tokens[t].begin;
    }
  }

  find_tail(shape);
}

bool heading_words(const LineShape& shape, std::size_t least_columns) {
  if (shape.token_count < 3) return false;
  std::size_t columns = 1;
  for (std::size_t t = 0; t < shape.token_count; ++t) {
    const Token& token = shape.tokens[t];
    if (t > 0 && token.begin - shape.tokens[t - 1].end >= 2) ++columns;
    for (std::size_t b = token.begin; b < token.end; ++b) {
      const auto c = static_cast<unsigned char>(shape.text[b]);
      if (!letter(c) && !(b == 0 && c == '|')) return false;
    }
  }
  return columns >= least_columns;
}

bool totals_line(LineShape& shape) {
  if (shape.blank) return false;
  const std::string_view text(shape.text, shape.length);
  const auto first = static_cast<unsigned char>(text[shape.indent]);
  // Only a line that begins with a number is tokenised here; one that
  // begins with a label (Total:) must have been.
  if (!digit(first) && (!shape.tokenized || !letter(first) ||
                        text[shape.tokens[0].end - 1U] != ':')) {
    return false;
  }
  tokenize(shape);
  constexpr std::size_t kMostTokens = 10;
  if (shape.token_count > kMostTokens) return false;
  bool number = false;
  bool unit = false;
  for (std::size_t t = 0; t < shape.token_count; ++t) {
    const Token& token = shape.tokens[t];
    const std::string_view word =
        text.substr(token.begin, token.end - token.begin);
    if (plain_number(word)) {
      number = true;
      continue;
    }
    // A plural written for one or many: file(s), dir(s), Datei(en).
    const bool plural = (word.size() > 3 && word.ends_with("(s)")) ||
                        (word.size() > 4 && word.ends_with("(en)"));
    const bool counted = plural || equal_ignoring_case(word, "file") ||
                         equal_ignoring_case(word, "files") ||
                         equal_ignoring_case(word, "bytes") ||
                         equal_ignoring_case(word, "dirs") ||
                         equal_ignoring_case(word, "directories");
    if (counted) {
      unit = true;
    } else if (!equal_ignoring_case(word, "free") &&
               !(t == 0 && word.size() > 1 && word.back() == ':')) {
      return false;
    }
  }
  return number && unit;
}

std::uint32_t kinds_at(LineShape& shape, std::size_t t) {
  Token& token = shape.tokens[t];
  if ((token.kinds & kKnown) == 0) {
    token.kinds = padded_token_kinds(std::string_view(
                      shape.text + token.begin, token.end - token.begin)) |
                  kKnown;
  }
  return token.kinds;
}

void shape_line(const LineText& line, bool cut, LineShape& shape,
                int defer_beyond) {
  const std::string_view text = line.view();
  shape.text = line.bytes.data();
  shape.length = line.length;
  shape.token_count = 0;
  shape.tokenized = false;
  shape.cut = cut;
  shape.binary = line.has_nul || line.control_bytes >= 3;
  shape.name_kind = NameKind::none;
  shape.run_length = 0;
  shape.gap_after_name = 0;
  shape.field_gap = 0;
  shape.greedy_text_column = 0;
  shape.tail_count = 0;
  shape.rule = false;
  shape.marker = false;
  shape.total_like = false;
  shape.nested = false;
  shape.complete = false;
  shape.blank = text.empty();
  shape.indent = 0;
  if (shape.blank) return;
  shape.indent = static_cast<std::uint16_t>(
      find_non_space(text.data(), text.data() + text.size()) - text.data());
  shape.total_like = digit(static_cast<unsigned char>(text[shape.indent]));

  // Rules and markers.
  {
    std::size_t drawn = 0;
    bool only_rule = true;
    for (std::size_t b = shape.indent; b < text.size(); ++b) {
      const auto c = static_cast<unsigned char>(text[b]);
      if (c == ' ') continue;
      if (!rule_byte(c)) {
        only_rule = false;
        break;
      }
      ++drawn;
    }
    shape.rule = only_rule && drawn >= 3;
  }
  {
    const auto c = static_cast<unsigned char>(text[shape.indent]);
    shape.marker = (c == '|' && (shape.indent + 1U == text.size() ||
                                 text[shape.indent + 1] == ' ')) ||
                   (box_corner(c) && shape.indent + 1U < text.size() &&
                    text[shape.indent + 1] == '>');
  }

  // A line indented beyond the line counted before it is nested: it is
  // cut into tokens only if its decision needs them.
  const bool defer = defer_beyond >= 0 && shape.indent > defer_beyond;
  shape.nested = defer;
  if (!defer) complete_shape(shape);
}

namespace {

/// The last tokens of the text [`rest`, `length`) of `bytes`, which has
/// spaces behind it and a token starting at `rest`: as many as `tail`
/// holds, the last one first; returns how many there are. Each block's
/// mask is taken once, and the tokens are read from the top down from the
/// bytes where a space and a byte that is none meet.
template <std::size_t kCount>
std::size_t last_tokens(const char* bytes, std::size_t rest, std::size_t length,
                        std::array<Token, kCount>& tail) {
  // The block of the byte after the text too, where the last token's end
  // may be seen.
  constexpr std::size_t kBlocks = kLineCapacity / 64 + 1;
  const std::size_t first = rest / 64;
  const std::size_t last = length / 64;
  std::array<std::uint64_t, kBlocks> solid{};
  for (std::size_t b = first; b <= last; ++b) {
    solid[b] = ~space_mask64(bytes + b * 64);
  }
  // The bytes before `rest` are not the tail's.
  solid[first] &= ~((std::uint64_t{1} << (rest % 64)) - 1);
  std::size_t found = 0;
  for (std::size_t b = last + 1; b-- > first && found < kCount;) {
    const std::uint64_t below = b > first ? solid[b - 1] >> 63 : 0;
    // Bit i: byte i differs from the byte before it (a start when it is
    // no space, an end after a token when it is one).
    std::uint64_t edges = solid[b] ^ ((solid[b] << 1) | below);
    while (edges != 0) {
      const auto bit = static_cast<std::size_t>(63 - std::countl_zero(edges));
      edges &= ~(std::uint64_t{1} << bit);
      const auto at = static_cast<std::uint16_t>(b * 64 + bit);
      if (((solid[b] >> bit) & 1U) == 0) {
        tail[found].end = at;
      } else {
        tail[found++].begin = at;
        if (found == kCount) break;
      }
    }
  }
  return found;
}

}  // namespace

void tokenize(LineShape& shape) {
  if (shape.tokenized || shape.blank) return;
  shape.tokenized = true;
  const std::string_view text(shape.text, shape.length);
  // Tokens: runs of bytes other than spaces, found from masks of 64 bytes
  // (the text has spaces behind it): the bytes where a space and a byte
  // that is none meet, the starts and the ends of a block taken as two
  // chains of bits side by side, each start with the next end. Only the
  // first kHeadTokens and the last kTailTokens matter to a decision (the
  // name, the columns after it, the columns that close the line); what lies
  // between them in a long line is one token of text.
  constexpr std::size_t kHeadTokens = 24;
  constexpr std::size_t kTailTokens = 8;
  static_assert(kHeadTokens + 1 + kTailTokens + 2 <= kMaxTokens);
  {
    const char* const bytes = shape.text;
    const std::size_t length = shape.length;
    // One start more than the head, to know whether the line goes on.
    constexpr std::size_t kStarts = kHeadTokens + 1;
    // A token that runs past its block is given an end in it for now: the
    // end's bits have their top bit set, so that the count of zeros below
    // them never meets an empty mask. The next block gives its true end,
    // and a text that ends with a block has one more, of the spaces behind
    // it, to give its last token its end.
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    std::size_t count = 0;
    std::uint64_t carry = 0;
    for (std::size_t base = 0; base <= length && count < kStarts; base += 64) {
      const std::uint64_t solid = ~space_mask64(bytes + base);
      const std::uint64_t before = (solid << 1) | carry;
      std::uint64_t starts = solid & ~before;
      std::uint64_t ends = ~solid & before;
      // A token that runs on from the block before ends at the first end.
      // (With none running on, the end written goes to the next token,
      // which overwrites it.)
      shape.tokens[count - carry].end = static_cast<std::uint16_t>(
          base + static_cast<std::size_t>(std::countr_zero(ends | kTop)));
      ends &= ends - carry;
      carry = solid >> 63;
      // Each start has the next end.
      while (starts != 0) {
        shape.tokens[count++] = Token{
            static_cast<std::uint16_t>(
                base + static_cast<std::size_t>(std::countr_zero(starts))),
            static_cast<std::uint16_t>(
                base + static_cast<std::size_t>(std::countr_zero(ends | kTop))),
            0};
        starts &= starts - 1;
        ends &= ends - 1;
        if (count == kStarts) break;
      }
    }
    if (count < kStarts) {
      shape.token_count = static_cast<std::uint8_t>(count);
    } else {
      // The tail, found from the end, then the text between as one token.
      const std::size_t rest = shape.tokens[kHeadTokens].begin;
      std::array<Token, kTailTokens> tail{};
      const std::size_t found = last_tokens(bytes, rest, length, tail);
      const std::size_t at = found > 0 ? tail[found - 1].begin : length;
      std::size_t kept = kHeadTokens;
      if (at > rest) {
        std::size_t end = at;
        while (end > rest && bytes[end - 1] == ' ') --end;
        shape.tokens[kept++] = Token{static_cast<std::uint16_t>(rest),
                                     static_cast<std::uint16_t>(end), kKnown};
      }
      for (std::size_t k = found; k-- > 0;) shape.tokens[kept++] = tail[k];
      shape.token_count = static_cast<std::uint8_t>(kept);
    }
  }
  // A quoted name at the start of the line is one token up to its closing
  // quote.
  if (text[shape.indent] == '"') {
    const std::size_t close = text.find('"', shape.indent + 1U);
    if (close != std::string_view::npos && close > shape.indent + 1U) {
      std::size_t k = 0;
      while (k + 1 < shape.token_count && shape.tokens[k].end <= close) ++k;
      if (shape.tokens[k].end == close + 1) {
        if (k > 0) join_tokens(shape, 0, k);
      } else {
        if (k > 1) join_tokens(shape, 0, k - 1);
        const std::size_t split = k > 0 ? 1 : 0;
        if (split == 0 || shape.tokens[1].begin <= close) {
          // The rest of the token with the quote in it stays a token.
          const Token rest{static_cast<std::uint16_t>(close + 1),
                           shape.tokens[split].end, 0};
          shape.tokens[0].end = static_cast<std::uint16_t>(close + 1);
          if (split == 1) {
            shape.tokens[1] = rest;
          } else if (shape.token_count < kMaxTokens) {
            std::copy_backward(shape.tokens.begin() + 1,
                               shape.tokens.begin() + shape.token_count,
                               shape.tokens.begin() + shape.token_count + 1);
            shape.tokens[1] = rest;
            ++shape.token_count;
          }
        }
      }
      shape.tokens[0].kinds = kKnown;
    }
  }
}

}  // namespace tolvek::layout
