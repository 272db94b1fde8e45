#pragma once

#include "host/app/file_span_reader.hpp"

#include <gio/gio.h>

namespace lumadoc::host::gtk {

// A stream that yields exactly the reader's span, in the reader's bounded pieces, and fails
// rather than ending early when the file turns out shorter. Returns a new reference.
GInputStream* file_span_stream_new(FileSpanReader reader);

} // namespace lumadoc::host::gtk
