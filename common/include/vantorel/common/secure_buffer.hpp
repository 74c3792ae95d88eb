// Owning byte and text buffers for secrets (keys, API keys, tokens, decrypted bytes).
// The memory is overwritten with zeros (sodium_memzero) whenever it is given back: on
// destruction, on clear(), on resize() and when a buffer is moved over. Copies are not
// allowed so that a secret exists in exactly one place; copy explicitly with copy_of().
// A program may keep the blocks of large buffers once wiped, for the next large buffers
// (keep_large_blocks); otherwise every block goes back to the allocator.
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
    // size bytes that the caller writes, every one, before anything reads them (a file read into
    // it, a decryption, a stream written out), so they are not cleared first.
    static SecureBuffer for_overwrite(std::size_t size);
    static SecureBuffer copy_of(std::span<const std::uint8_t> bytes);

    // From now on, wiped blocks of at least kLargeBlockBytes and at most a quarter of
    // `limit_bytes` are kept, up to `limit_bytes` in all (the oldest given back first), and a
    // later large buffer takes one that fits instead of fresh pages: the kernel then neither maps,
    // clears nor unmaps them for every buffer. Zero gives every kept block back and keeps none.
    // Meant to be called at start.
    static void keep_large_blocks(std::size_t limit_bytes);
    // What the kept blocks hold now.
    [[nodiscard]] static std::size_t kept_block_bytes();
    static constexpr std::size_t kLargeBlockBytes = 256 * 1024;

    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;
    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    ~SecureBuffer();

    [[nodiscard]] std::uint8_t* data() noexcept { return bytes_; }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] std::span<std::uint8_t> span() noexcept { return {bytes_, size_}; }
    [[nodiscard]] std::span<const std::uint8_t> span() const noexcept { return {bytes_, size_}; }
    std::uint8_t& operator[](std::size_t index) noexcept { return bytes_[index]; }
    const std::uint8_t& operator[](std::size_t index) const noexcept { return bytes_[index]; }

    // Keeps the first min(size, new_size) bytes; new bytes are zero. The old storage is wiped.
    void resize(std::size_t new_size);
    void append(std::span<const std::uint8_t> bytes);
    // Wipes and releases the storage.
    void clear() noexcept;

private:
    struct Uninitialized {};
    SecureBuffer(std::size_t size, Uninitialized);

    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // of the block; larger than size_ for a kept block reused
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

// Keeps this process's memory out of core files, and that of every process it starts from now on
// (they inherit the limit and cannot raise it): a crash then leaves none of the keys or decrypted
// bytes it holds on disk. Meant to be called at start; false when the limit could not be set.
bool keep_out_of_core_files() noexcept;

}  // namespace vantorel::common
