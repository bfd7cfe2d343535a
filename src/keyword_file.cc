#include "keyword_file.h"

namespace tolvek {

KeywordList load_keywords() { return {}; }

}  // namespace tolvek
