#include "listing_generator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

namespace tolvek::bench {

namespace {

// Ranked by how often they appear in the descriptions of real file areas:
// glue words first, then the common words of software descriptions, then
// the rarer ones. A few hold CP437 bytes above 0x7F, as real listings do.
// clang-format off
constexpr std::array kVocabulary = std::to_array<std::string_view>({
    // 0-39: glue and the most common words
    "the", "and", "for", "of", "a", "with", "to", "in", "version", "program",
    "files", "is", "utility", "game", "on", "from", "your", "DOS", "you", "all",
    "support", "shareware", "by", "new", "it", "BBS", "or", "door", "an",
    "that", "can", "file", "this", "list", "menu", "use", "system", "text",
    "data", "graphics",
    // 40-99: common words of descriptions
    "VGA", "display", "source", "code", "editor", "windows", "mode", "manager",
    "mouse", "screen", "disk", "directory", "memory", "printer", "archive",
    "update", "fix", "release", "color", "users", "easy", "full", "includes",
    "features", "allows", "fast", "small", "simple", "adds", "more", "than",
    "one", "any", "other", "C", "Pascal", "BASIC", "library", "routines",
    "demo", "player", "sound", "music", "modem", "terminal", "communications",
    "network", "drive", "hard", "floppy", "backup", "compression", "viewer",
    "GIF", "picture", "font", "fonts", "printing", "word", "processor",
    // 100-159: less common
    "spreadsheet", "database", "calendar", "clock", "timer", "calculator",
    "finance", "tax", "budget", "checkbook", "inventory", "mailing", "labels",
    "address", "phone", "dialer", "fax", "scanner", "joystick", "keyboard",
    "macro", "batch", "script", "language", "compiler", "assembler", "debugger",
    "tutorial", "guide", "reference", "manual", "documentation", "help",
    "hypertext", "reader", "message", "mail", "offline", "echo", "netmail",
    "node", "sysop", "callers", "bulletin", "board", "online", "registered",
    "registration", "author", "requires", "needs", "works", "compatible",
    "fully", "configurable", "supports", "enhanced", "improved", "bugs",
    "fixed",
    // 160-344: rare words; the keyword files take single words from rank
    // 240 (kFirstRareRank) on
    "adventure", "arcade", "puzzle", "strategy", "chess", "checkers",
    "solitaire", "poker", "blackjack", "trivia", "quiz", "maze", "space",
    "shooter", "flight", "simulator", "wargame", "tetris", "pinball", "golf",
    "baseball", "football", "hockey", "racing", "dungeon", "dragon", "wizard",
    "castle", "quest", "empire", "galaxy", "starship", "robot", "monster",
    "zombie", "ninja", "pirate", "treasure", "casino", "lottery", "bingo",
    "crossword", "wordsearch", "hangman", "astrology", "astronomy",
    "planetarium", "weather", "geography", "atlas", "history", "biology",
    "chemistry", "physics", "mathematics", "algebra", "geometry", "calculus",
    "statistics", "genealogy", "recipe", "cookbook", "gardening", "fishing",
    "hunting", "aviation", "railroad", "amateur", "radio", "morse", "ham",
    "antenna", "satellite", "bible", "scripture", "hymn", "poetry", "novel",
    "story", "humor", "jokes", "cartoon", "animation", "fractal", "mandelbrot",
    "raytracer", "morphing", "digitizer", "sampler", "tracker", "MIDI",
    "synthesizer", "karaoke", "guitar", "piano", "drums", "screensaver",
    "wallpaper", "icons", "cursor", "benchmark", "diagnostic", "defragmenter",
    "partition", "formatter", "undelete", "encryption", "password", "virus",
    "antivirus", "sniffer", "firewall", "packet", "ethernet", "novell",
    "lantastic", "serial", "parallel", "hayes", "zmodem", "kermit", "xmodem",
    "ymodem", "fossil", "mailer", "tosser", "echomail", "nodelist", "pointlist",
    "uucp", "usenet", "gopher", "telnet", "ftp", "internet", "SoundBlaster",
    "Gravis", "Adlib", "Tseng", "Trident", "Cirrus", "Hercules", "CGA", "EGA",
    "SVGA", "XGA", "OS/2", "Unix", "Xenix", "Amiga", "Atari", "Commodore",
    "CP/M", "Z80", "i386", "Pentium", "coprocessor", "EMS", "XMS", "DPMI",
    "TSR", "Turbo", "Borland", "Microsoft", "Clipper", "dBASE", "FoxPro",
    "Paradox", "Lotus", "WordPerfect", "Ventura", "PostScript", "LaserJet",
    "DeskJet", "dot-matrix", "plotter", "CAD", "blueprint", "schematic",
    "circuit", "electronics", "soldering", "Stra\xE1" "e", "M\x81nchen",
    "caf\x82",
});
// clang-format on

constexpr std::array kExtensions = std::to_array<std::string_view>(
    {"ZIP", "ZIP", "ZIP", "ZIP", "ARJ", "LZH", "ARC", "EXE", "TXT", "DOC",
     "GIF", "LBR", "PAK", "ZOO", "COM", "RAR"});

/// Word k is drawn with a weight of 1 / (k + kRankOffset): a flattened Zipf
/// law, under which the commonest word makes about one word in fifteen.
constexpr std::size_t kRankOffset = 3;

/// Words below this rank are the commonest, never used for file names.
constexpr std::size_t kFirstContentRank = 17;

/// Words below this rank are common; the keyword files draw their rare
/// keywords from the ranks at and above it.
constexpr std::size_t kFirstRareRank = 240;
static_assert(kFirstRareRank < kVocabulary.size());

bool is_letter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool is_letter_or_digit(char byte) {
  return is_letter(byte) || (byte >= '0' && byte <= '9');
}

char upper(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A')
                                    : byte;
}

char lower(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                    : byte;
}

/// Spaces up to `column` bytes after `line_start`, at least one.
void pad_to(std::string& out, std::size_t line_start, std::size_t column) {
  const std::size_t used = out.size() - line_start;
  out.append(column > used ? column - used : 1, ' ');
}

/// `value` in decimal, right-aligned in `width` bytes.
void append_number(std::string& out, std::uint64_t value,
                   std::size_t width = 0) {
  std::array<char, 24> digits{};
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const auto length = static_cast<std::size_t>(result.ptr - digits.data());
  if (length < width) out.append(width - length, ' ');
  out.append(digits.data(), length);
}

void append_two_digits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::uint64_t Random::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

ListingGenerator::ListingGenerator(std::uint64_t seed, ListingOptions options)
    : random_(seed), options_(options) {
  std::uint32_t total = 0;
  for (std::size_t rank = 0; rank < kVocabulary.size(); ++rank) {
    total += static_cast<std::uint32_t>(1'000'000 / (rank + kRankOffset));
    cumulative_weights_.push_back(total);
  }
}

void ListingGenerator::next_line(std::string& out) {
  if (header_next_ < pending_header_.size()) {
    out.append(pending_header_[header_next_++]);
  } else if (continuations_left_ > 0) {
    continuation_line(out);
    --continuations_left_;
  } else if (entries_left_ == 0) {
    start_area();
    next_line(out);
    return;
  } else if (random_.chance(3)) {
    // Blank lines between entries, some of them a lone space.
    if (random_.chance(30)) out.push_back(' ');
  } else {
    entry_line(out);
    --entries_left_;
    const std::uint64_t draw = random_.below(100);
    continuations_left_ = draw < 70   ? 0
                          : draw < 87 ? 1
                          : draw < 96 ? 2
                          : draw < 99 ? 3
                                      : 4;
  }
  out.append("\r\n");
}

std::size_t ListingGenerator::word_rank() {
  const auto pick =
      static_cast<std::uint32_t>(random_.below(cumulative_weights_.back()));
  const auto found = std::upper_bound(cumulative_weights_.begin(),
                                      cumulative_weights_.end(), pick);
  return static_cast<std::size_t>(found - cumulative_weights_.begin());
}

std::string_view ListingGenerator::word() { return kVocabulary[word_rank()]; }

std::string_view ListingGenerator::content_word() {
  std::size_t rank = word_rank();
  while (rank < kFirstContentRank || !is_letter(kVocabulary[rank].front())) {
    rank = word_rank();
  }
  return kVocabulary[rank];
}

std::string_view ListingGenerator::letter_word() {
  std::string_view next = word();
  while (!is_letter(next.front())) next = word();
  return next;
}

void ListingGenerator::words(std::string& out, std::size_t length) {
  const std::size_t start = out.size();
  bool sentence_start = true;
  while (out.size() - start < length) {
    // The text opens with a word of letters, never with a digit, a dot or a
    // quote, so that no continuation line can pass for an entry line.
    if (out.size() == start) {
      const std::string_view first = letter_word();
      out.push_back(upper(first.front()));
      out.append(first.substr(1));
      sentence_start = false;
      continue;
    }
    out.push_back(' ');
    if (random_.chance(3)) {
      out.append(random_.chance(50) ? "v" : "");
      append_number(out, random_.below(5));
      out.push_back('.');
      append_number(out, random_.below(100));
      if (random_.chance(10)) out.push_back('\xE1');  // beta, as in v1.08ß
      out.push_back(' ');
    }
    const std::string_view next = word();
    const bool quoted = random_.chance(1);
    if (quoted) out.push_back('"');
    out.push_back(sentence_start ? upper(next.front()) : next.front());
    out.append(next.substr(1));
    if (quoted) out.push_back('"');
    sentence_start = false;
    if (random_.chance(6)) {
      sentence_start = random_.chance(50);
      out.push_back(sentence_start ? '.' : ',');
    }
  }
}

void ListingGenerator::file_name(std::string& out) {
  std::string stem;
  while (stem.size() < 8) {
    for (const char byte : content_word()) {
      if (is_letter_or_digit(byte)) stem.push_back(byte);
    }
  }
  const std::string_view extension =
      kExtensions[random_.below(kExtensions.size())];
  if (layout_ == Layout::long_names) {
    // Amiga and Unix names of up to 14 bytes: mixed case, a version after
    // an underscore, a lower-case extension. Those of ten bytes or more
    // before the dot are recognised by their size column, not by their dot.
    stem.resize(static_cast<std::size_t>(random_.between(3, 6)));
    stem.front() = upper(stem.front());
    for (std::size_t i = 1; i < stem.size(); ++i) stem[i] = lower(stem[i]);
    out.append(stem);
    out.push_back('_');
    append_number(out, random_.below(10));
    out.push_back('_');
    append_number(out, random_.below(100));
    if (random_.chance(10)) return;
    out.append(stem.size() >= 5 ? ".gz" : ".lha");
    return;
  }
  // 8.3 names: a stem of up to eight bytes, often ending in a version.
  stem.resize(static_cast<std::size_t>(random_.between(3, 8)));
  if (stem.size() <= 6 && random_.chance(60)) {
    append_number(stem, random_.below(100));
    stem.resize(std::min<std::size_t>(stem.size(), 8));
  }
  for (char& byte : stem) byte = lower_case_names_ ? lower(byte) : upper(byte);
  out.append(stem);
  // A few names carry no extension; they are recognised by the size after
  // them, so only in layouts that have one.
  if (layout_ != Layout::counter_only && random_.chance(3)) return;
  out.push_back('.');
  for (const char byte : extension) {
    out.push_back(lower_case_names_ ? lower(byte) : byte);
  }
}

void ListingGenerator::date(std::string& out, char separator) {
  append_two_digits(out, random_.between(1, 12));
  out.push_back(separator);
  append_two_digits(out, random_.between(1, 28));
  out.push_back(separator);
  append_two_digits(out, random_.between(86, 99));
}

void ListingGenerator::entry_line(std::string& out) {
  const std::size_t start = out.size();
  file_name(out);
  const auto size = [&](std::size_t width) {
    const int digits = random_.between(3, 7);
    std::uint64_t low = 1;
    for (int i = 1; i < digits; ++i) low *= 10;
    append_number(out, low + random_.below(low * 9), width);
  };
  const auto counter = [&]() {
    out.push_back('[');
    append_number(out, random_.below(random_.chance(70) ? 10 : 1000));
    out.push_back(']');
  };
  switch (layout_) {
    case Layout::size_dash_date:
    case Layout::size_slash_date:
      pad_to(out, start, 13);
      size(8);
      out.append("  ");
      date(out, layout_ == Layout::size_dash_date ? '-' : '/');
      break;
    case Layout::counter_only:
      pad_to(out, start, 14);
      counter();
      break;
    case Layout::size_counter:
      pad_to(out, start, 13);
      size(8);
      out.push_back(' ');
      counter();
      break;
    case Layout::slash_date_only:
      pad_to(out, start, 14);
      date(out, '/');
      break;
    case Layout::long_names:
      pad_to(out, start, 16);
      append_number(out, random_.below(2000), 4);
      out.push_back('K');
      break;
  }
  if (options_.separator_headers) {
    pad_to(out, start, description_offset_ - 2);
    out.append("| ");
  } else {
    pad_to(out, start, description_offset_);
  }
  // Most descriptions fit an 80-column screen; newer programs write longer.
  const std::uint64_t draw = random_.below(100);
  const int length = draw < 60   ? random_.between(20, 46)
                     : draw < 88 ? random_.between(47, 120)
                                 : random_.between(121, 260);
  words(out, static_cast<std::size_t>(length));
  if (random_.chance(10)) out.append(random_.chance(50) ? " " : "   ");
}

void ListingGenerator::continuation_line(std::string& out) {
  const std::size_t start = out.size();
  if (box_continuations_) {
    out.push_back(random_.chance(80) ? '\xC0' : '\xC8');
    out.push_back('>');
  }
  pad_to(out, start, description_offset_);
  words(out, static_cast<std::size_t>(random_.between(20, 46)));
}

void ListingGenerator::start_area() {
  layout_ = static_cast<Layout>(random_.below(kLayoutCount));
  lower_case_names_ = layout_ != Layout::long_names && random_.chance(10);
  box_continuations_ = random_.chance(12);
  entries_left_ = random_.between(20, 400);
  switch (layout_) {
    case Layout::size_dash_date:
    case Layout::size_slash_date:
      description_offset_ = 33;
      break;
    case Layout::counter_only:
      description_offset_ = 20;
      break;
    case Layout::size_counter:
      description_offset_ = 28;
      break;
    case Layout::slash_date_only:
      description_offset_ = 23;
      break;
    case Layout::long_names:
      description_offset_ = 22;
      break;
  }
  if (options_.separator_headers) description_offset_ += 2;

  pending_header_.clear();
  header_next_ = 0;
  if (random_.chance(70)) pending_header_.emplace_back();
  std::string title(random_.chance(40) ? 20 : 0, ' ');  // some are centred
  const int title_words = random_.between(2, 5);
  for (int i = 0; i < title_words; ++i) {
    const std::string_view next = content_word();
    if (i > 0) title.push_back(' ');
    title.push_back(upper(next.front()));
    title.append(next.substr(1));
  }
  title.append(random_.chance(50) ? " Files" : " Area");
  pending_header_.push_back(std::move(title));
  if (random_.chance(50)) {
    std::string path = "path: ";
    const int depth = random_.between(1, 3);
    for (int i = 0; i < depth; ++i) {
      path.push_back('\\');
      for (const char byte : content_word()) {
        if (is_letter(byte)) path.push_back(lower(byte));
      }
    }
    pending_header_.push_back(std::move(path));
  }
  // The column header; in separator mode it also switches the reader to
  // taking descriptions from the bar (no space after the bar, so that the
  // header itself is never joined to a record).
  pending_header_.emplace_back(
      options_.separator_headers
          ? "DwnLds: Name          Size     Date    |Description"
          : "Name           Size      Date    Description");
  const char rule = random_.chance(50) ? '=' : '-';
  pending_header_.push_back(
      std::string(12, rule) + ' ' + std::string(8, rule) + "  " +
      std::string(8, rule) + "  " +
      std::string(static_cast<std::size_t>(random_.between(5, 45)), rule));
}

std::string generate_listing(std::uint64_t seed, std::size_t size,
                             ListingOptions options) {
  ListingGenerator generator(seed, options);
  std::string listing;
  listing.reserve(size + 512);
  while (listing.size() < size) generator.next_line(listing);
  return listing;
}

std::vector<std::string> generate_keywords(std::uint64_t seed,
                                           std::size_t count) {
  Random random(seed);
  const auto upper_cased = [](std::string_view word) {
    std::string keyword(word);
    for (char& byte : keyword) byte = upper(byte);
    return keyword;
  };
  const auto pick = [&](std::size_t low, std::size_t high) {
    return kVocabulary[low + random.below(high - low)];
  };
  // Two words of rank 40 or more, each drawn in its own statement so that
  // the order of the draws is fixed.
  const auto phrase = [&]() {
    std::string keyword = upper_cased(pick(40, kVocabulary.size()));
    keyword.push_back(' ');
    keyword.append(upper_cased(pick(40, kVocabulary.size())));
    return keyword;
  };
  const std::size_t common_count = count / 10;
  std::set<std::string> taken;
  std::vector<std::string> keywords;

  // Rare keywords: each rare word once, in a shuffled order, mixed with
  // phrases of two words that are seldom found side by side.
  std::vector<std::string_view> rare_words(kVocabulary.begin() + kFirstRareRank,
                                           kVocabulary.end());
  for (std::size_t i = rare_words.size(); i > 1; --i) {
    std::swap(rare_words[i - 1], rare_words[random.below(i)]);
  }
  std::size_t next_rare_word = 0;
  while (keywords.size() < count - common_count) {
    std::string keyword;
    if (next_rare_word < rare_words.size() && random.chance(50)) {
      keyword = upper_cased(rare_words[next_rare_word++]);
    } else {
      keyword = phrase();
    }
    if (taken.insert(keyword).second) keywords.push_back(std::move(keyword));
  }
  // Frequent words and the stems of frequent words last, so that the rare
  // keywords are all tried first.
  std::vector<std::string> common;
  for (std::size_t rank = 8; rank < 100; ++rank) {
    const std::string keyword = upper_cased(kVocabulary[rank]);
    if (keyword.size() >= 3) common.push_back(keyword);
    if (keyword.size() >= 6) common.push_back(keyword.substr(0, 4));
  }
  for (std::size_t i = common.size(); i > 1; --i) {
    std::swap(common[i - 1], common[random.below(i)]);
  }
  for (std::string& keyword : common) {
    if (keywords.size() == count) break;
    if (taken.insert(keyword).second) keywords.push_back(std::move(keyword));
  }
  while (keywords.size() < count) {  // more frequent ones asked than exist
    std::string keyword = phrase();
    if (taken.insert(keyword).second) keywords.push_back(std::move(keyword));
  }
  return keywords;
}

bool parse_size(std::string_view text, std::uint64_t& size) {
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest == text.data()) return false;
  std::uint64_t multiple = 1;
  if (rest != end) {
    if (rest + 1 != end) return false;
    switch (upper(*rest)) {
      case 'K':
        multiple = std::uint64_t{1} << 10;
        break;
      case 'M':
        multiple = std::uint64_t{1} << 20;
        break;
      case 'G':
        multiple = std::uint64_t{1} << 30;
        break;
      default:
        return false;
    }
  }
  if (value > UINT64_MAX / multiple) return false;
  size = value * multiple;
  return true;
}

}  // namespace tolvek::bench
