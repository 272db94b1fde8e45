#include "records/hwp5_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "container/inflate.hpp"
#include "model/limits.hpp"
#include "records/distribution.hpp"
#include "records/file_header.hpp"
#include "records/hwp5_parts.hpp"
#include "records/record_stream.hpp"

namespace lumadoc::engine {
namespace {

// Far more sections than any real document has; bounds the stream probing.
constexpr int MAX_SECTIONS = 4096;

Error in_stream(const std::string& name, const Error& e) {
    return Error{e.kind, name + ": " + e.message};
}

// `what` names the stream for the reader when it is over its cap.
Result<std::vector<uint8_t>> read_record_stream(const CompoundFile& file, const std::string& name,
                                                bool compressed, bool encrypted,
                                                std::string_view what, ReadBudget& budget) {
    auto raw = file.read_stream(name);
    if (!raw) {
        return in_stream(name, raw.error());
    }
    std::vector<uint8_t> data = std::move(raw.value());
    if (encrypted) {
        auto plain = decrypt_view_text(data);
        if (!plain) {
            return in_stream(name, plain.error());
        }
        data = std::move(plain.value());
    }
    if (compressed) {
        auto inflated = inflate_raw(data, budget.unpack_room(MAX_RECORD_STREAM_BYTES));
        if (!inflated) {
            if (inflated.error().kind == ErrorKind::TooLarge) {
                return budget.unpack_overrun(what, MAX_RECORD_STREAM_BYTES);
            }
            return in_stream(name, inflated.error());
        }
        data = std::move(inflated.value());
    }
    if (auto booked = budget.unpack(what, data.size(), MAX_RECORD_STREAM_BYTES); !booked) {
        return booked.error();
    }
    return data;
}

bool has_image_magic(const std::vector<uint8_t>& b) {
    auto starts = [&](std::initializer_list<uint8_t> m) {
        return b.size() >= m.size() && std::equal(m.begin(), m.end(), b.begin());
    };
    return starts({0x89, 'P', 'N', 'G'}) || starts({0xFF, 0xD8, 0xFF}) || starts({'G', 'I', 'F'}) ||
           starts({'B', 'M'}) || starts({0xD7, 0xCD, 0xC6, 0x9A}) || starts({0x01, 0, 0, 0});
}

Result<void> load_bin_data(const CompoundFile& file, Document& document, ReadBudget& budget) {
    for (auto& item : document.bin_data) {
        if (item.kind == BinDataKind::Link) {
            continue;
        }
        // The stream's extension may differ in case from the record's, so match the stem.
        const CfbEntry* entry = nullptr;
        std::string stem = item.name + ".";
        for (const auto& e : file.entries()) {
            if (e.type == CfbEntryType::Stream && e.path.size() > stem.size() &&
                std::equal(stem.begin(), stem.end(), e.path.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                entry = &e;
                break;
            }
        }
        if (entry == nullptr) {
            continue;
        }
        item.name = entry->path;
        if (!budget.pictures()) {
            return budget.error();
        }
        auto raw = file.read_entry(*entry);
        if (!raw) {
            continue; // a missing picture is drawn as a placeholder, not a reason to refuse
        }
        bool try_inflate = item.compression == 1 || (item.compression == 0 && document.compressed);
        if (try_inflate && !has_image_magic(raw.value())) {
            auto inflated = inflate_raw(raw.value(), budget.unpack_room(MAX_PICTURE_BYTES));
            if (inflated) {
                raw = std::move(inflated);
            } else if (inflated.error().kind == ErrorKind::TooLarge) {
                return budget.unpack_overrun("그림 " + item.name, MAX_PICTURE_BYTES);
            }
        }
        if (auto booked = budget.unpack("그림 " + item.name, raw->size(), MAX_PICTURE_BYTES);
            !booked) {
            return booked.error();
        }
        if (auto booked = budget.picture_bytes(raw->size()); !booked) {
            return booked.error();
        }
        item.bytes = std::move(raw.value());
    }
    return {};
}

} // namespace

Result<Document> read_hwp5(const CompoundFile& file) {
    auto header_bytes = file.read_stream("FileHeader");
    if (!header_bytes) {
        return Error{ErrorKind::NotHwp, "HWP: no FileHeader stream"};
    }
    auto header = parse_file_header(header_bytes.value());
    if (!header) {
        return header.error();
    }
    const FileHeader& h = header.value();
    if (h.version.major != 5) {
        return Error{ErrorKind::UnsupportedVersion,
                     "HWP: version " + std::to_string(h.version.major) + "." +
                         std::to_string(h.version.minor) + " is not supported"};
    }
    if (h.flags & header_flag::PASSWORD) {
        return Error{ErrorKind::Password, "HWP: document is password-protected"};
    }
    if (h.flags &
        (header_flag::DRM | header_flag::CERTIFICATE_ENCRYPTION | header_flag::CERTIFICATE_DRM)) {
        return Error{ErrorKind::Drm, "HWP: document is DRM or certificate encrypted"};
    }

    Document doc;
    doc.format = SourceFormat::Hwp5;
    doc.version = h.version;
    doc.flags = h.flags;
    doc.compressed = h.flags & header_flag::COMPRESSED;
    doc.distribution = h.flags & header_flag::DISTRIBUTION;

    ReadBudget budget;
    auto doc_info =
        read_record_stream(file, "DocInfo", doc.compressed, false, "문서 정보 스트림", budget);
    if (!doc_info) {
        return doc_info.error();
    }
    auto doc_info_records = split_records(doc_info.value());
    if (!doc_info_records) {
        return in_stream("DocInfo", doc_info_records.error());
    }
    parse_doc_info(doc_info_records.value(), doc);

    const std::string storage = doc.distribution ? "ViewText/Section" : "BodyText/Section";
    for (int i = 0; i < MAX_SECTIONS; ++i) {
        std::string name = storage + std::to_string(i);
        if (!file.has_stream(name)) {
            break;
        }
        auto data =
            read_record_stream(file, name, doc.compressed, doc.distribution, "구역 스트림", budget);
        if (!data) {
            return data.error();
        }
        auto records = split_records(data.value());
        if (!records) {
            return in_stream(name, records.error());
        }
        doc.sections.push_back(parse_section(records.value(), budget));
        if (!budget.ok()) {
            return budget.error();
        }
    }
    if (doc.sections.empty()) {
        return make_error("HWP: no body sections");
    }
    if (auto pictures = load_bin_data(file, doc, budget); !pictures) {
        return pictures.error();
    }
    return doc;
}

} // namespace lumadoc::engine
