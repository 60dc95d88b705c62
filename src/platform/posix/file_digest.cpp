// The package's hash and stamp on POSIX: OpenSSL's SHA-256 (processor hash
// instructions where present) and stat(2).
#include "platform/platform.h"

#include <openssl/evp.h>
#include <stdexcept>
#include <sys/stat.h>

namespace brimvale::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // Runs even when the constructor throws, since m_state is already built by then;
    // EVP_MD_CTX_free ignores null.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// State is complete here, as deleting it through m_state requires.
Sha256::~Sha256() = default;

void Sha256::add(std::span<const std::uint8_t> bytes)
{
    if (EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

// Ends the hash: the context takes no further add() or finish(), as nothing here initialises it
// again.
std::array<std::uint8_t, 32> Sha256::finish()
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_state->context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& path)
{
    struct stat st {};
    // Follows symbolic links, so the stamp is the target's; any failure, not only a missing file,
    // gives nullopt.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Widened before multiplying, so a 32-bit tv_sec cannot overflow: 2 s and 5 ns give
    // 2000000005.
    const auto nanoseconds = [](const timespec& t) {
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return FileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                     nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

} // namespace brimvale::platform
