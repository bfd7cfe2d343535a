// tolvek._tolvek: the C API of <tolvek/tolvek.h> for Python. One call, one
// listing, with the GIL released while the core converts; the package
// tolvek (tolvek/__init__.py) builds its functions on this one.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tolvek/tolvek.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace py = pybind11;

namespace {

/// Asks the kernel to back the whole 2 MiB pages within `size` bytes at
/// `data` by huge pages, so that writing a large output takes one page
/// fault per 2 MiB rather than per 4 KiB.
void ask_for_huge_pages([[maybe_unused]] char* data,
                        [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::size_t skip = (kHuge - begin % kHuge) % kHuge;
  if (size > skip + kHuge) {
    // Only advice: where it is not taken, the pages are small ones.
    madvise(data + skip, (size - skip) / kHuge * kHuge, MADV_HUGEPAGE);
  }
#endif
}

/// The output of one conversion, written straight into the bytes object
/// that is returned while it fits there, and into a block beyond that. Made
/// and finished with the GIL held, written without it: nothing else can
/// see the object before it is returned.
class Output {
 public:
  /// Room for `estimate` bytes; pages that are never written cost nothing.
  explicit Output(std::size_t estimate)
      : bytes_(PyBytes_FromStringAndSize(nullptr,
                                         static_cast<Py_ssize_t>(estimate))),
        capacity_(estimate) {
    if (bytes_ == nullptr) throw py::error_already_set();
    buffer_ = PyBytes_AS_STRING(bytes_);
    ask_for_huge_pages(buffer_, capacity_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { Py_XDECREF(bytes_); }

  static int write(void* context, const char* bytes, std::size_t size) {
    auto& output = *static_cast<Output*>(context);
    if (output.overflow_.empty() && size <= output.capacity_ - output.size_) {
      std::memcpy(output.buffer_ + output.size_, bytes, size);
      output.size_ += size;
      return 0;
    }
    try {
      output.overflow_.append(bytes, size);
      return 0;
    } catch (const std::bad_alloc&) {
      return 1;  // the conversion stops; the caller reports it
    }
  }

  /// The bytes written, as the object to return.
  py::bytes finish() {
    const auto total = static_cast<Py_ssize_t>(size_ + overflow_.size());
    if (overflow_.empty()) {
      if (_PyBytes_Resize(&bytes_, total) != 0) throw py::error_already_set();
      return py::reinterpret_steal<py::bytes>(std::exchange(bytes_, nullptr));
    }
    PyObject* whole = PyBytes_FromStringAndSize(nullptr, total);
    if (whole == nullptr) throw py::error_already_set();
    std::memcpy(PyBytes_AS_STRING(whole), buffer_, size_);
    std::memcpy(PyBytes_AS_STRING(whole) + size_, overflow_.data(),
                overflow_.size());
    return py::reinterpret_steal<py::bytes>(whole);
  }

 private:
  PyObject* bytes_;
  char* buffer_ = nullptr;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::string overflow_;
};

/// Room for the output of a listing of `size` bytes, enough for most: the
/// CSV of a listing is rarely much longer than the listing, and UTF-8 takes
/// at most three bytes for one.
std::size_t output_estimate(std::size_t size, bool utf8) {
  return (utf8 ? 2 * size : size + size / 4) + 65536;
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

  Output output(output_estimate(listing.size(), utf8));
  int status = TOLVEK_OK;
  {
    const py::gil_scoped_release released;
    status = tolvek_convert(listing.data(), listing.size(), &options,
                            Output::write, &output);
  }
  // A stop can only come from the output, when memory ran out.
  if (status != TOLVEK_OK) raise(status, status == TOLVEK_ERROR_STOPPED);
  return output.finish();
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
