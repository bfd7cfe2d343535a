// tolvek._tolvek: the C API of <tolvek/tolvek.h> for Python. One call, one
// listing, with the GIL released while the core converts; the package
// tolvek (tolvek/__init__.py) builds its functions on this one.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tolvek/tolvek.h>

#include <cstddef>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace {

/// The output of one conversion, gathered in memory.
int append(void* context, const char* bytes, std::size_t size) {
  try {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

/// The exception a status stands for: ValueError for options, MemoryError
/// when memory ran out.
[[noreturn]] void raise(int status, bool out_of_memory) {
  if (status == TOLVEK_ERROR_OUT_OF_MEMORY || out_of_memory) {
    throw std::bad_alloc();
  }
  const char* message = tolvek_strerror(status);
  switch (status) {
    case TOLVEK_ERROR_CODE_PAGE:
    case TOLVEK_ERROR_LAYOUT:
    case TOLVEK_ERROR_COLUMNS:
    case TOLVEK_ERROR_UNSUPPORTED:
    case TOLVEK_ERROR_INVALID_ARGUMENT:
      throw py::value_error(message);
    default:
      throw std::runtime_error(message);
  }
}

/// The CSV of `data` as the program writes it, with the options spelled
/// out: `keywords` as the bytes of a keyword file or None, `source` as the
/// name's bytes or None.
py::bytes convert_csv(const py::bytes& data,
                      const std::optional<py::bytes>& keywords,
                      const std::string& layout,
                      const std::optional<std::string>& columns, bool utf8,
                      int code_page, bool header,
                      const std::optional<py::bytes>& source) {
  // The views stay valid while the GIL is released: the bytes objects are
  // immutable and the arguments hold them.
  const std::string_view listing = data;
  std::optional<std::string> source_name;
  if (source) source_name = std::string(std::string_view(*source));
  if (source_name && source_name->find('\0') != std::string::npos) {
    throw py::value_error("source holds a NUL byte");
  }
  if (layout.find('\0') != std::string::npos ||
      (columns && columns->find('\0') != std::string::npos)) {
    throw py::value_error("layout or columns hold a NUL byte");
  }

  tolvek_options options;
  tolvek_options_init(&options);
  options.layout = layout.c_str();
  options.columns = columns ? columns->c_str() : nullptr;
  std::string_view keyword_bytes;
  if (keywords) {
    keyword_bytes = *keywords;
    options.keywords = keyword_bytes.data();
    options.keywords_size = keyword_bytes.size();
  }
  options.utf8 = utf8 ? 1 : 0;
  options.code_page = code_page;
  options.header = header ? 1 : 0;
  options.source = source_name ? source_name->c_str() : nullptr;

  std::string output;
  int status = TOLVEK_OK;
  {
    const py::gil_scoped_release released;
    status = tolvek_convert(listing.data(), listing.size(), &options, append,
                            &output);
  }
  // A stop can only come from append, when memory ran out.
  if (status != TOLVEK_OK) raise(status, status == TOLVEK_ERROR_STOPPED);
  return {output.data(), output.size()};
}

}  // namespace

PYBIND11_MODULE(_tolvek, module) {
  module.doc() = "The converter of the tolvek package, over its C API.";
  module.def("convert_csv", &convert_csv, py::arg("data"), py::arg("keywords"),
             py::arg("layout"), py::arg("columns"), py::arg("utf8"),
             py::arg("code_page"), py::arg("header"), py::arg("source"),
             "The CSV of a listing, byte for byte what the program writes.");
  module.attr("version") = tolvek_version();
}
