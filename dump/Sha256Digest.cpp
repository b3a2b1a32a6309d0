/*
 * Sha256 owns one libgcrypt SHA-256 handle. Constructing it opens the handle after a one-time
 * library setup, and copying it duplicates the handle's running state. HexDigest reads the digest
 * from a private copy, so the original can be fed further. Sha256Implementation reports the
 * library version and the processor features libgcrypt lists. Sha256OfFile streams a whole file
 * through one Sha256 in 1 MiB reads.
 */
#include "dump/Sha256Digest.h"

#include <gcrypt.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"

namespace kest {

namespace {

// libgcrypt must be told once, before its first use, that the program is ready; a
// digest needs no secure memory, so none is set up (and no warning about it printed).
void InitialiseOnce()
{
    // The static's initialiser runs once even when several threads call at the same time; if it
    // throws, it is not marked done and the next call tries again.
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            throw std::runtime_error("libgcrypt is older than " GCRYPT_VERSION);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

gcry_md_hd_t Open()
{
    InitialiseOnce();
    gcry_md_hd_t handle = nullptr;
    // Every Sha256 constructor goes through Open or CopyOf, so the setup has always run before a
    // handle exists.
    if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0)
        throw std::runtime_error("libgcrypt has no SHA-256");
    return handle;
}

gcry_md_hd_t CopyOf(gcry_md_hd_t handle)
{
    gcry_md_hd_t copy = nullptr;
    if (gcry_md_copy(&copy, handle) != 0)
        throw std::runtime_error("libgcrypt could not copy a SHA-256 state");
    return copy;
}

}  // namespace

Sha256::Sha256() : handle_(Open()) {}

Sha256::~Sha256()
{
    gcry_md_close(handle_);
}

Sha256::Sha256(const Sha256& other) : handle_(CopyOf(other.handle_)) {}

Sha256& Sha256::operator=(const Sha256& other)
{
    if (this != &other) {
        // The copy is made before the old handle is closed, so a failed copy throws and leaves
        // this object with its own working state.
        gcry_md_hd_t copy = CopyOf(other.handle_);
        gcry_md_close(handle_);
        handle_ = copy;
    }
    return *this;
}

void Sha256::Update(const std::uint8_t* data, std::size_t length)
{
    gcry_md_write(handle_, data, length);
}

std::string Sha256::HexDigest() const
{
    // Reading a digest finishes the state it is read from: read it from a copy.
    gcry_md_hd_t finished = CopyOf(handle_);
    const unsigned char* digest = gcry_md_read(finished, GCRY_MD_SHA256);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Two digits per digest byte, high nibble first, so a byte 0xA5 becomes "a5".
    for (unsigned int i = 0; i < gcry_md_get_algo_dlen(GCRY_MD_SHA256); ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0xF];
    }
    gcry_md_close(finished);
    return text;
}

std::string Sha256Implementation()
{
    InitialiseOnce();
    std::string features;
    if (char* config = gcry_get_config(0, "hwflist")) {
        // "hwflist:intel-avx2:intel-shaext:...:" and a newline
        std::string list = config;
        gcry_free(config);
        const std::string prefix = "hwflist:";
        if (list.rfind(prefix, 0) == 0)
            list.erase(0, prefix.size());
        // Trailing newline and colons go first, so the colon-to-space pass leaves no trailing
        // blank.
        while (!list.empty() && (list.back() == '\n' || list.back() == ':'))
            list.pop_back();
        for (char& c : list)
            if (c == ':')
                c = ' ';
        features = list;
    }
    // gcry_check_version(nullptr) answers the running library's version string without checking
    // anything.
    return std::string("libgcrypt ") + gcry_check_version(nullptr) + " (" +
           (features.empty() ? "no processor features" : features) + ")";
}

std::string Sha256OfFile(const std::string& fileName)
{
    std::ifstream file(PathFromUtf8(fileName), std::ios::binary);
    if (!file)
        throw KestruneError("Cannot read file " + fileName);
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    // The last read is short and fails, but its gcount bytes are still hashed; an empty file
    // hashes nothing and gives the digest of no data.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hash.Update(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(file.gcount()));
    }
    // Only reaching the end sets eof; a loop ended by any other read failure is an error.
    if (!file.eof())
        throw KestruneError("Cannot read file " + fileName);
    return hash.HexDigest();
}

}  // namespace kest
