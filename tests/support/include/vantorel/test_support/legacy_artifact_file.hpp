// Test fixture: an artifact file of format 0 as older vaults wrote it, sealed with libsodium
// directly (not through the code under test): "VNV0", a random nonce, then the plaintext sealed
// by the vault key itself with the associated data "<id>:<content type>".
#pragma once

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test_support {

inline std::vector<std::uint8_t> legacy_artifact_file(std::span<const std::uint8_t> vault_key, std::string_view id,
                                                      std::string_view content_type,
                                                      std::span<const std::uint8_t> plaintext) {
    std::vector<std::uint8_t> file(plaintext.size() + 44);
    std::copy_n("VNV0", 4, file.begin());
    randombytes_buf(file.data() + 4, 24);
    const std::string aad = std::string(id) + ":" + std::string(content_type);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + 28, &length, plaintext.data(), plaintext.size(),
                                               reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size(), nullptr,
                                               file.data() + 4, vault_key.data());
    return file;
}

}  // namespace vantorel::test_support
