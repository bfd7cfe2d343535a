// tolvek: a file listing on standard input, CSV on standard output.

#include "conversion_driver.h"
#include "keyword_file.h"
#include "keyword_index.h"
#include "platform.h"

int main() {
  try {
    tolvek::platform::prepare_process();
    tolvek::platform::set_standard_input_raw();
    const tolvek::KeywordList keywords = tolvek::load_keywords();
    const tolvek::KeywordIndex index(keywords);
    tolvek::convert_listing(tolvek::platform::standard_input(),
                            tolvek::platform::standard_output(), index);
    tolvek::platform::set_standard_input_text();
  } catch (...) {
    // Out of memory outside the conversion loop (a keyword list, or its
    // index, too large to hold): the run ends quietly like any other failure.
  }
  return 0;
}
