#pragma once

#include "container/compound_file.hpp"
#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

// Reads an HWP 5 document from its compound file: FileHeader checks (refusals for password,
// DRM and unknown versions), DocInfo, the body sections (ViewText for distribution documents)
// and embedded binary data.
Result<Document> read_hwp5(const CompoundFile& file);

} // namespace lumadoc::engine
