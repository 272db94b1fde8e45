#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumadoc::host {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

// Reads the bytes as UTF-8 and replaces every maximal ill-formed subsequence (the longest
// prefix of a valid sequence that cannot be completed, or else a single byte) by one U+FFFD,
// which is the Unicode recommended practice for substitution. Well-formed input comes back
// unchanged.
std::string replace_ill_formed_utf8(std::string_view bytes);

// Values quoted inside error texts and log lines are cut to this many bytes.
inline constexpr std::size_t MAX_MESSAGE_VALUE_BYTES = 1024;

// The text itself, or its first `max_bytes` bytes (cut on a character boundary) followed by
// "…", so that a huge value cannot flood a message.
std::string shorten_for_message(std::string_view text,
                                std::size_t max_bytes = MAX_MESSAGE_VALUE_BYTES);

} // namespace lumadoc::host
