// Damaged input never crashes the engine: truncations and byte flips of real and synthesised
// documents either open or fail with one of the viewer's messages. Run under the sanitizers to
// turn silent memory errors into failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "hwp5_test_builder.hpp"
#include "lumadoc/engine/engine.hpp"

namespace lumadoc::engine {
namespace {

using namespace test;
namespace fs = std::filesystem;

void expect_clean_outcome(const Bytes& bytes) {
    auto doc = open_document(bytes);
    if (doc) {
        // Reading the text walks the whole model, so broken links would show here.
        (void)extract_text(doc.value());
        return;
    }
    const Error& e = doc.error();
    EXPECT_EQ(e.message.rfind(user_message(e.kind), 0), 0u) << e.message;
}

void mutate_and_open(const Bytes& original, uint32_t seed, int flips) {
    // Truncations at spread-out lengths, including inside the first header.
    for (size_t step = 0; step <= 40; ++step) {
        size_t len = original.size() * step / 40;
        SCOPED_TRACE("truncated to " + std::to_string(len));
        expect_clean_outcome(
            Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(len)));
    }
    std::mt19937 rng(seed);
    for (int i = 0; i < flips; ++i) {
        Bytes b = original;
        size_t pos = rng() % b.size();
        b[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
        if (i % 3 == 0) {
            // Some runs flip a whole word, which reaches counts and offsets more often.
            for (size_t k = pos; k < std::min(b.size(), pos + 4); ++k) {
                b[k] = static_cast<uint8_t>(rng());
            }
        }
        SCOPED_TRACE("flip at " + std::to_string(pos));
        expect_clean_outcome(b);
    }
}

TEST(Robustness, DamagedRecordStreamsNeverCrash) {
    // Uncompressed streams, so that flips land in record headers and payloads themselves.
    Hwp5Parts plain;
    plain.flags = 0;
    std::mt19937 rng(99);
    for (int i = 0; i < 400; ++i) {
        Hwp5Parts p = plain;
        Bytes& target = i % 2 ? p.section : p.doc_info;
        for (int k = 0; k < 3; ++k) {
            target[rng() % target.size()] = static_cast<uint8_t>(rng());
        }
        SCOPED_TRACE(i);
        expect_clean_outcome(build_hwp5(p));
    }
    mutate_and_open(build_hwp5(plain), 1, 300);
    mutate_and_open(build_hwp5(Hwp5Parts{}), 2, 300);
}

TEST(Robustness, DamagedSampleDocumentsNeverCrash) {
    const fs::path dir = LUMADOC_FIXTURES_DIR;
    if (!fs::is_directory(dir)) {
        GTEST_SKIP() << "sample documents not found at " << dir;
    }
    const char* files[] = {"hwp5_headerfooter.hwp", "hwp5_distribution_small.hwp",
                           "hwp5_uncompressed_tables.hwp", "hwpx_table_simple.hwpx"};
    uint32_t seed = 10;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(dir / name, std::ios::binary);
        Bytes bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(bytes.empty());
        mutate_and_open(bytes, seed++, 250);
    }
}

} // namespace
} // namespace lumadoc::engine
