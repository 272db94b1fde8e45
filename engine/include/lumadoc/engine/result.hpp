#pragma once

#include <optional>
#include <string>
#include <utility>

namespace lumadoc::engine {

// Why a document cannot be shown. Everything but Damaged is a deliberate refusal.
enum class ErrorKind {
    Damaged,
    NotHwp,
    Hwp3,
    Password,
    Drm,
    UnsupportedVersion,
    TooLarge, // over one of the engine's size caps; the message names which
};

struct Error {
    ErrorKind kind = ErrorKind::Damaged;
    std::string message;
};

inline Error make_error(std::string message) {
    return Error{ErrorKind::Damaged, std::move(message)};
}

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *m_value; }
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }

    const Error& error() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

private:
    bool m_failed = false;
    Error m_error;
};

} // namespace lumadoc::engine
