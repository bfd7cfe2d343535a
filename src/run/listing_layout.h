// The two ways of reading a listing.
#pragma once

namespace tolvek {

/// How the listings of a run are read.
enum class ListingLayout {
  classic,    ///< the fixed rules, byte for byte as always
  automatic,  ///< each section by the layout its own lines show
};

}  // namespace tolvek
