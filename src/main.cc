// tolvek: a file listing on standard input, CSV on standard output.

#include "conversion_driver.h"
#include "keyword_file.h"
#include "platform.h"

int main() {
  int status = 0;
  try {
    tolvek::platform::prepare_process();
    tolvek::platform::set_standard_input_raw();
    const tolvek::KeywordList keywords = tolvek::load_keywords();
    status =
        tolvek::convert_listing(tolvek::platform::standard_input(),
                                tolvek::platform::standard_output(), keywords);
    tolvek::platform::set_standard_input_text();
  } catch (...) {
    // Out of memory outside the conversion loop (a keyword list, or its
    // index, too large to hold): the run ends quietly like any other failure.
  }
  return status;
}
