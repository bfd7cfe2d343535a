/* tolvek: bulletin-board file listings to CSV, as a library.
 *
 * One call converts one listing held in memory and hands the CSV to a write
 * function, byte for byte what the tolvek program writes for the same
 * listing and options. A call keeps nothing between calls and allocates
 * nothing that outlives it, so any number of threads may convert different
 * listings at once. Errors are codes (tolvek_strerror names them); nothing
 * here exits, aborts or throws.
 *
 * Link with -ltolvek (pkg-config tolvek), or tolvek::tolvek in CMake.
 */
#ifndef TOLVEK_TOLVEK_H
#define TOLVEK_TOLVEK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#define TOLVEK_EXPORT
#elif defined(__GNUC__)
#define TOLVEK_EXPORT __attribute__((visibility("default")))
#else
#define TOLVEK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** What a call can return: 0 for success, else one of these. */
enum tolvek_status {
  TOLVEK_OK = 0,
  /** A null pointer where one is needed (listing with a size, options,
      write function). */
  TOLVEK_ERROR_INVALID_ARGUMENT = 1,
  /** `code_page` is not a known DOS code page (nor 65001, UTF-8). */
  TOLVEK_ERROR_CODE_PAGE = 2,
  /** `layout` is neither "classic" nor "auto". */
  TOLVEK_ERROR_LAYOUT = 3,
  /** `columns` is not a comma-separated list of known column names, each
      at most once. */
  TOLVEK_ERROR_COLUMNS = 4,
  /** Memory ran out: for the keywords, their index, or a record. The lines
      before a record too large were written. */
  TOLVEK_ERROR_OUT_OF_MEMORY = 5,
  /** The write function returned non-zero; it was not called again. */
  TOLVEK_ERROR_STOPPED = 6
};

/** The choices of one conversion. Fill with tolvek_options_init, then set
    the fields wanted. The pointers are only read, during the call. */
struct tolvek_options {
  /** "classic" (NULL means it too) or "auto" (as --layout). */
  const char *layout;
  /** The columns of each line, in order, as the list of --columns: names
      from source, line, name, description, category, size, date,
      downloads and index, separated by commas, each at most once; NULL or
      "" for "name,description,category". */
  const char *columns;
  /** The bytes of a keyword file, read exactly as the program reads one,
      and their size; NULL for no keywords (every category "?"). No keyword
      file is ever looked for. */
  const char *keywords;
  size_t keywords_size;
  /** Non-zero: the output in UTF-8, converted from `code_page` (--utf8). */
  int utf8;
  /** The listing's DOS code page: 437 (the default), 737, 775, 850, 852,
      855, 858, 860, 861, 862, 863, 865, 866, or 65001 for a listing in
      UTF-8 already. Checked always, used under `utf8`. */
  int code_page;
  /** Non-zero: a UTF-8 byte order mark first; implies `utf8` (--bom). */
  int bom;
  /** Non-zero: a first line naming the columns (--header). */
  int header;
  /** The listing's name for the source column: non-NULL puts the column
      in front of the others unless `columns` places it (--source). Its
      bytes as given, a double quote as an apostrophe and bytes below 0x20
      as spaces, never converted. With `columns` naming source and this
      NULL, the name is "-", as for standard input. */
  const char *source;
};

/** How the lines of a listing were taken, as --stats prints them:
    lines == entries + joined + blank + dropped. */
struct tolvek_counts {
  uint64_t lines;   /**< lines read (a line over 998 bytes counts as several) */
  uint64_t entries; /**< entry lines: one CSV line each */
  uint64_t joined;  /**< lines joined to the description above */
  uint64_t blank;   /**< lines empty after normalisation */
  uint64_t dropped; /**< all other lines */
};

/** Receives the output, in blocks of any size (never 0). Returns 0 to go
    on, non-zero to stop the conversion. Must not throw. */
typedef int (*tolvek_write_fn)(void *ctx, const char *bytes, size_t n);

/** Sets `o` to the defaults: classic layout, the usual three columns, no
    keywords, no header, no source column, CP437 bytes out. */
TOLVEK_EXPORT void tolvek_options_init(struct tolvek_options *o);

/** Converts the `size` bytes at `listing` (NULL with size 0 is an empty
    listing) with options `o` (NULL for the defaults), handing the CSV to
    `write` with `ctx`. Returns TOLVEK_OK or an error code; on an error in
    the options nothing is written. */
TOLVEK_EXPORT int tolvek_convert(const char *listing, size_t size,
                                 const struct tolvek_options *o,
                                 tolvek_write_fn write, void *ctx);

/** As tolvek_convert, and fills `counts` (unless NULL) with the counts of
    the listing's lines, also when the conversion stopped early (then they
    cover the lines taken before). */
TOLVEK_EXPORT int tolvek_convert_counted(const char *listing, size_t size,
                                         const struct tolvek_options *o,
                                         tolvek_write_fn write, void *ctx,
                                         struct tolvek_counts *counts);

/** A short English message for a code returned above; never NULL. */
TOLVEK_EXPORT const char *tolvek_strerror(int code);

/** The library's version, such as "0.1.0". */
TOLVEK_EXPORT const char *tolvek_version(void);

#ifdef __cplusplus
}
#endif

#endif /* TOLVEK_TOLVEK_H */
