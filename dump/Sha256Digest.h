// SHA-256 for the verify and the command line, computed by libgcrypt, which uses the
// processor's SHA instructions where it has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct gcry_md_handle;

namespace kest {

// Fed in pieces of any length. A copy carries on from the same point.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);

    void Update(const std::uint8_t* data, std::size_t length);
    // The digest of everything fed so far, as 64 lower-case hexadecimal digits. The
    // object is left as it was, so it can be fed on.
    std::string HexDigest() const;

private:
    gcry_md_handle* handle_ = nullptr;
};

// Which libgcrypt computes the digests and the processor features it found and uses,
// for a benchmark to print beside its figures: "libgcrypt 1.10.1 (intel-shaext, ...)".
std::string Sha256Implementation();

// The digest of a whole file (its name in UTF-8). Raises KestruneError "Cannot read file
// <name>" when it cannot be read whole.
std::string Sha256OfFile(const std::string& fileName);

}  // namespace kest
