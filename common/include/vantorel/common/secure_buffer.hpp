// Owning byte and text buffers for secrets (keys, API keys, tokens, decrypted bytes).
// The memory is overwritten with zeros (sodium_memzero) whenever it is given back: on
// destruction, on clear(), on resize() and when a buffer is moved over. Copies are not
// allowed so that a secret exists in exactly one place; copy explicitly with copy_of().
// Threading: a buffer is a plain value; distinct buffers may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::common {

class SecureBuffer {
public:
    SecureBuffer() = default;
    // size bytes, all zero.
    explicit SecureBuffer(std::size_t size);
    static SecureBuffer copy_of(std::span<const std::uint8_t> bytes);

    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;
    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    ~SecureBuffer();

    [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.get(); }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.get(); }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] std::span<std::uint8_t> span() noexcept { return {bytes_.get(), size_}; }
    [[nodiscard]] std::span<const std::uint8_t> span() const noexcept { return {bytes_.get(), size_}; }
    std::uint8_t& operator[](std::size_t index) noexcept { return bytes_[index]; }
    const std::uint8_t& operator[](std::size_t index) const noexcept { return bytes_[index]; }

    // Keeps the first min(size, new_size) bytes; new bytes are zero. The old storage is wiped.
    void resize(std::size_t new_size);
    void append(std::span<const std::uint8_t> bytes);
    // Wipes and releases the storage.
    void clear() noexcept;

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Text secret. Always NUL-terminated so that c_str() can be handed to C libraries.
class SecureString {
public:
    SecureString() = default;
    explicit SecureString(std::string_view text);
    // Copies the text out of source and wipes source's characters, leaving it empty.
    static SecureString take_from(std::string& source);

    SecureString(SecureString&&) noexcept = default;
    SecureString& operator=(SecureString&&) noexcept = default;

    [[nodiscard]] std::string_view view() const noexcept;
    [[nodiscard]] const char* c_str() const noexcept;
    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    void clear() noexcept { storage_.clear(); }

    friend bool operator==(const SecureString& a, const SecureString& b) noexcept { return a.view() == b.view(); }

private:
    // Holds the characters plus one NUL byte, or nothing when the text is empty.
    SecureBuffer storage_;
};

}  // namespace vantorel::common
