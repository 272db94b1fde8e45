#pragma once

// Parsers for the record streams of an HWP 5 document. Records are read with the sticky
// ByteReader: payloads shorter than the layout (older writers) leave later fields at their
// defaults, longer payloads (newer writers) are read up to what is known.

#include <span>
#include <vector>

#include "lumadoc/engine/document.hpp"
#include "lumadoc/engine/result.hpp"
#include "records/record_stream.hpp"

namespace lumadoc::engine {

// Where an embedded BIN_DATA item lives, filled into BinDataItem::name as "BinData/BIN000A".
void parse_doc_info(const std::vector<Record>& records, Document& document);

Section parse_section(const std::vector<Record>& records);
// The same, counting what it reads against the document's caps; stops early once one is over
// (budget.ok() is then false and the section is incomplete).
class ReadBudget;
Section parse_section(const std::vector<Record>& records, ReadBudget& budget);

// COLORREF (0x00BBGGRR) to 0xRRGGBB.
uint32_t colorref_to_rgb(uint32_t colorref);

} // namespace lumadoc::engine
