// Writing the state of the layout reader into bytes that two readers can
// compare (see LayoutReader::snapshot).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolvek::layout {

/// Appends the bytes of `value`, a number or a flag, to `out`.
template <typename T>
void put_value(std::string& out, T value) {
  static_assert(std::is_arithmetic_v<T>);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

/// Appends `bytes` with their size in front, so that two snapshots are
/// equal only when each of their texts is.
inline void put_bytes(std::string& out, std::string_view bytes) {
  put_value(out, static_cast<std::uint64_t>(bytes.size()));
  out.append(bytes);
}

}  // namespace tolvek::layout
