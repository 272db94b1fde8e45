#include "host/platform/gtk/file_span_stream.hpp"

#include <spdlog/spdlog.h>

#include <exception>
#include <memory>

namespace lumadoc::host::gtk {

namespace {

struct LumadocFileSpanStream {
    GInputStream parent;
    FileSpanReader* reader; // owned; null once closed
};

struct LumadocFileSpanStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(LumadocFileSpanStream, lumadoc_file_span_stream, G_TYPE_INPUT_STREAM)

LumadocFileSpanStream* self_of(gpointer stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, lumadoc_file_span_stream_get_type(),
                                      LumadocFileSpanStream);
}

// GIO runs this on a worker thread for asynchronous reads; GInputStream lets only one
// operation run at a time, so the reader needs no lock.
gssize read_span(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                 GError** error) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error))
        return -1;
    FileSpanReader* reader = self_of(stream)->reader;
    if (!reader) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "stream is closed");
        return -1;
    }
    try {
        auto got = reader->read({static_cast<char*>(buffer), count});
        if (got)
            return static_cast<gssize>(got.value());
        spdlog::error("asset body failed: {}", got.error());
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().c_str());
    } catch (const std::exception& failure) {
        // Nothing may unwind into GIO's C frames.
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, failure.what());
    }
    return -1;
}

gboolean close_span(GInputStream* stream, GCancellable*, GError**) {
    auto* self = self_of(stream);
    delete self->reader; // closes the file now rather than when the last reference goes
    self->reader = nullptr;
    return TRUE;
}

void finalize_span(GObject* object) {
    auto* self = self_of(object);
    delete self->reader;
    self->reader = nullptr;
    G_OBJECT_CLASS(lumadoc_file_span_stream_parent_class)->finalize(object);
}

void lumadoc_file_span_stream_class_init(LumadocFileSpanStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize_span;
    auto* stream_class = G_INPUT_STREAM_CLASS(klass);
    stream_class->read_fn = read_span;
    stream_class->close_fn = close_span;
}

void lumadoc_file_span_stream_init(LumadocFileSpanStream* self) {
    self->reader = nullptr;
}

} // namespace

GInputStream* file_span_stream_new(FileSpanReader reader) {
    auto owned = std::make_unique<FileSpanReader>(std::move(reader));
    auto* self = self_of(g_object_new(lumadoc_file_span_stream_get_type(), nullptr));
    self->reader = owned.release();
    return G_INPUT_STREAM(self);
}

} // namespace lumadoc::host::gtk
