#include "app/keyword_files.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace tolvek {

SearchedKeywords search_keywords() {
  return search_keywords(platform::search_path());
}

SearchedKeywords search_keywords(const disk::SearchPath& where) {
  SearchedKeywords found;
  found.path = disk::find_on_search_path(where, kKeywordFileName);
  if (!found.path) return found;
  const std::unique_ptr<ByteSource> file =
      platform::open_regular_file(*found.path);
  if (file) found.keywords = read_keywords(*file, found.end);
  return found;
}

KeywordList load_keywords() { return search_keywords().keywords; }

KeywordFileResult load_keyword_file(const std::string& path) {
  platform::OpenedFile opened =
      platform::open_file(path, platform::FileKinds::regular);
  if (!opened.file) return {{}, std::move(opened.error)};
  KeywordReadEnd end = KeywordReadEnd::complete;
  KeywordList keywords = read_keywords(*opened.file, end);
  switch (end) {
    case KeywordReadEnd::complete:
      break;
    case KeywordReadEnd::read_error: {
      std::string reason = opened.file->error_text();
      return {{}, reason.empty() ? "read error" : "read error: " + reason};
    }
    case KeywordReadEnd::out_of_memory:
      return {{}, "out of memory"};
  }
  return {std::move(keywords), {}};
}

}  // namespace tolvek
