// The digest wrapper over libgcrypt: the published vectors however the data arrives,
// copies and digests taken midway, whole files.
#include <gtest/gtest.h>

#include <string>

#include "SimFolder.h"
#include "driver/KestruneError.h"
#include "dump/Sha256Digest.h"

namespace kest::test {
namespace {

// Feeds the text to a fresh Sha256 in pieces of pieceSize bytes, the last piece shorter when the
// size does not divide evenly: 10 bytes in pieces of 7 go in as 7, then 3. Empty text makes no
// Update call at all, so the empty vector checks a wrapper that was never fed. pieceSize must be
// nonzero, or the loop never advances on non-empty text.
std::string DigestOf(const std::string& text, std::size_t pieceSize)
{
    Sha256 sha;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += pieceSize)
        sha.Update(bytes + at, std::min(pieceSize, text.size() - at));
    return sha.HexDigest();
}

struct Vector {
    std::string message;
    const char* digest;
};

// The published test vectors, plus lengths on either side of the padding's block boundary.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Each vector goes in at piece sizes 1, 7, 64 and 135168: pieces that split blocks, pieces that
// straddle them, pieces that match SHA-256's 64-byte block, and pieces larger than every message
// but the million-byte one. The failure message shows the size rather than the text because one
// message is a million bytes long.
TEST(Sha256, KnownVectorsWholeAndInPieces)
{
    for (const Vector& vector : kVectors)
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{135168}})
            EXPECT_EQ(DigestOf(vector.message, piece), vector.digest)
                << vector.message.size() << " bytes in pieces of " << piece;
}

// Taking HexDigest midway must leave the state ready to be fed on. The first check expects the
// digest of "ab". After "c" is fed, the result must equal the published "abc" vector.
TEST(Sha256, ADigestCanBeTakenAndFedOn)
{
    Sha256 sha;
    sha.Update(reinterpret_cast<const std::uint8_t*>("ab"), 2);
    EXPECT_EQ(sha.HexDigest(), DigestOf("ab", 2));
    sha.Update(reinterpret_cast<const std::uint8_t*>("c"), 1);
    EXPECT_EQ(sha.HexDigest(), kVectors[1].digest);
}

// A verify copies the digest at the first sector that differs and feeds both on.
TEST(Sha256, ACopyCarriesOnFromTheSamePointOnItsOwn)
{
    Sha256 original;
    original.Update(reinterpret_cast<const std::uint8_t*>("a"), 1);
    // The copy starts from the state after "a". Feeding it "bc" must give the "abc" digest, while
    // the original, fed nothing more, still gives the digest of "a" alone.
    Sha256 copy(original);
    copy.Update(reinterpret_cast<const std::uint8_t*>("bc"), 2);
    EXPECT_EQ(copy.HexDigest(), kVectors[1].digest);
    EXPECT_EQ(original.HexDigest(), DigestOf("a", 1));

    Sha256 assigned;
    assigned.Update(reinterpret_cast<const std::uint8_t*>("xyz"), 3);
    // Assignment must discard the "xyz" already fed to the target and take the copy's state in
    // full.
    assigned = copy;
    EXPECT_EQ(assigned.HexDigest(), kVectors[1].digest);
}

// Covers the million-byte vector, an empty file, and a name that does not exist. The missing file
// must throw KestruneError. rfind at position 0 checks only that the message starts with the read
// error and the file name.
TEST(Sha256, OfAWholeFile)
{
    SimFolder folder;
    WriteFile("million.bin", kVectors[7].message);
    WriteFile("empty.bin", "");
    EXPECT_EQ(Sha256OfFile("million.bin"), kVectors[7].digest);
    EXPECT_EQ(Sha256OfFile("empty.bin"), kVectors[0].digest);
    try {
        Sha256OfFile("nosuch.bin");
        // Reached only if Sha256OfFile returned instead of throwing.
        ADD_FAILURE() << "a missing file has no digest";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot read file nosuch.bin", 0), 0u) << error.what();
    }
}

}  // namespace
}  // namespace kest::test
