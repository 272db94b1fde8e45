/*
 * Words the refusals for documents over the caps and keeps the running totals that lead to them.
 * Element counts go through take(), which stores its first failure in m_error; from then on the
 * counting and booking calls all refuse. unpack() and picture_bytes() only return their error, so
 * a caller that wants the other calls to stop as well must hand it to fail(). A total is raised
 * only after the amount was found to fit, which is why subtracting it from its cap can't wrap.
 */
#include "model/limits.hpp"

#include <algorithm>

namespace lumadoc::engine {
namespace {

constexpr std::string_view TOO_LARGE = "문서가 너무 큽니다: ";

std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // The comma goes in where the digits left are a multiple of three: in 65704 that is i = 2,
        // giving "65,704". The i > 0 test keeps 500000 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

// 1 decimal below 10 of a unit, whole numbers above: "4.5 MB", "450 MB", "1.2 GB".
std::string bytes_text(uint64_t n) {
    static constexpr const char* UNITS[] = {"KB", "MB", "GB"};
    if (n < 1024) {
        return grouped(n) + " 바이트";
    }
    double v = static_cast<double>(n);
    size_t unit = 0;
    v /= 1024;
    // Stops at the last unit, so 2 TiB reads "2,048 GB".
    while (v >= 1024 && unit + 1 < std::size(UNITS)) {
        v /= 1024;
        ++unit;
    }
    // Rounds to whole tenths, so the last digit is the decimal: 4.5 gives 45, then "4.5". 9.96
    // gives 100, then "10.0", which the trim below shortens to "10".
    std::string number = v < 10 ? std::to_string(static_cast<int>(v * 10 + 0.5)) : "";
    if (v < 10) {
        number = number.size() > 1 ? number.substr(0, number.size() - 1) + "." + number.back()
                                   : "0." + number;
        if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) {
            number.resize(number.size() - 2);
        }
    } else {
        number = grouped(static_cast<uint64_t>(v + 0.5));
    }
    return number + " " + UNITS[unit];
}

std::string amount_text(uint64_t n, Measure measure) {
    switch (measure) {
    case Measure::Bytes:
        return bytes_text(n);
    case Measure::Pages:
        return grouped(n) + "쪽";
    case Measure::Count:
        break;
    }
    return grouped(n) + "개";
}

} // namespace

Error too_large(std::string_view what, uint64_t amount, uint64_t limit, Measure measure) {
    std::string message(TOO_LARGE);
    message += what;
    message += ' ';
    message += amount_text(amount, measure);
    message += " (최대 " + amount_text(limit, measure) + ")";
    return Error{ErrorKind::TooLarge, std::move(message)};
}

Error over_limit(std::string_view what, uint64_t limit, Measure measure) {
    std::string message(TOO_LARGE);
    message += what;
    message += ' ';
    message += amount_text(limit, measure) + " 초과";
    return Error{ErrorKind::TooLarge, std::move(message)};
}

bool ReadBudget::take(size_t& used, size_t n, size_t cap, std::string_view what) {
    if (m_error) {
        return false;
    }
    // Comparing with the room left avoids used + n, which could wrap for a huge n. Landing exactly
    // on the cap is allowed.
    if (n > cap - used) {
        m_error = over_limit(what, cap, Measure::Count);
        return false;
    }
    used += n;
    return true;
}

uint64_t ReadBudget::unpack_room(uint64_t part_cap) const {
    return std::min(part_cap, MAX_UNPACKED_BYTES - m_unpacked);
}

Result<void> ReadBudget::unpack(std::string_view what, uint64_t size, uint64_t part_cap) {
    if (m_error) {
        return *m_error;
    }
    if (size > part_cap) {
        return too_large(what, size, part_cap, Measure::Bytes);
    }
    if (size > MAX_UNPACKED_BYTES - m_unpacked) {
        return too_large("풀어낸 내용 전체", m_unpacked + size, MAX_UNPACKED_BYTES, Measure::Bytes);
    }
    m_unpacked += size;
    return {};
}

Error ReadBudget::unpack_overrun(std::string_view what, uint64_t part_cap) const {
    // Names the bound that unpack_room() applied. With 500 MB booked, 12 MB are left, less than a
    // 64 MB part cap, so the total is named; on a tie it is the part.
    if (MAX_UNPACKED_BYTES - m_unpacked < part_cap) {
        return over_limit("풀어낸 내용 전체", MAX_UNPACKED_BYTES, Measure::Bytes);
    }
    return over_limit(what, part_cap, Measure::Bytes);
}

Result<void> ReadBudget::picture_bytes(uint64_t size) {
    if (m_error) {
        return *m_error;
    }
    if (size > MAX_PICTURE_BYTES - m_picture_bytes) {
        return too_large("그림 전체", m_picture_bytes + size, MAX_PICTURE_BYTES, Measure::Bytes);
    }
    m_picture_bytes += size;
    return {};
}

void ReadBudget::fail(Error e) {
    if (!m_error) {
        m_error = std::move(e);
    }
}

} // namespace lumadoc::engine
