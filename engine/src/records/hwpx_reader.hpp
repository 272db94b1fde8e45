#pragma once

#include "container/zip_archive.hpp"
#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/result.hpp"

namespace lumadoc::engine {

// True when the package's mimetype entry (stored or deflated, anywhere in the archive) says
// application/hwp+zip.
bool is_hwpx_package(const ZipArchive& zip);

// Reads an HWPX package: content.hpf for the part order, header.xml for the reference lists,
// one section XML per body section, BinData parts for pictures. Other parts the package lists
// (document scripts, settings) never stop a document, however damaged.
Result<Document> read_hwpx(const ZipArchive& zip);

} // namespace lumadoc::engine
