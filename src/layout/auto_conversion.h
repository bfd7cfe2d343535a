// The conversion of one listing by its inferred layout (--layout=auto).
#pragma once

#include "io/byte_stream.h"
#include "keywords/keyword_index.h"
#include "listing/conversion_driver.h"

namespace tolvek {

/// Converts one listing as `convert_listing` does, with the same output
/// shape, counts, observer and failures, but reads each section of it by
/// the layout its own lines show (see docs/DESIGN.md, "How layouts are
/// inferred"). Memory is bounded by the window of lines, not by the
/// listing; only a record built from very many continuation lines grows.
ListingResult convert_listing_auto(ByteSource& input, ByteSink& output,
                                   const KeywordIndex& index,
                                   const ListingOptions& options = {});

}  // namespace tolvek
