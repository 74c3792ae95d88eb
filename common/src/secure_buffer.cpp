#include "vantorel/common/secure_buffer.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>

namespace vantorel::common {

namespace {

void wipe(std::uint8_t* bytes, std::size_t size) noexcept {
    if (bytes != nullptr && size != 0) {
        sodium_memzero(bytes, size);
    }
}

}  // namespace

SecureBuffer::SecureBuffer(std::size_t size) : bytes_(size == 0 ? nullptr : new std::uint8_t[size]()), size_(size) {}

SecureBuffer SecureBuffer::copy_of(std::span<const std::uint8_t> bytes) {
    SecureBuffer copy(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.data());
    return copy;
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecureBuffer::~SecureBuffer() {
    clear();
}

void SecureBuffer::resize(std::size_t new_size) {
    if (new_size == size_) {
        return;
    }
    SecureBuffer grown(new_size);
    std::copy_n(data(), std::min(size_, new_size), grown.data());
    *this = std::move(grown);
}

void SecureBuffer::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::size_t old_size = size_;
    resize(old_size + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data() + old_size);
}

void SecureBuffer::clear() noexcept {
    wipe(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
}

SecureString::SecureString(std::string_view text) {
    if (text.empty()) {
        return;
    }
    storage_ = SecureBuffer(text.size() + 1);
    std::copy(text.begin(), text.end(), reinterpret_cast<char*>(storage_.data()));
}

SecureString SecureString::take_from(std::string& source) {
    SecureString taken(source);
    wipe(reinterpret_cast<std::uint8_t*>(source.data()), source.size());
    source.clear();
    return taken;
}

std::string_view SecureString::view() const noexcept {
    return {c_str(), size()};
}

const char* SecureString::c_str() const noexcept {
    return storage_.empty() ? "" : reinterpret_cast<const char*>(storage_.data());
}

std::size_t SecureString::size() const noexcept {
    return storage_.empty() ? 0 : storage_.size() - 1;
}

}  // namespace vantorel::common
