/*
 * Checks the SHA-256 class against known digests, fed whole and in pieces, through both the Best
 * engine and the portable engine. A second test checks that a digest can be taken mid-stream.
 * DigestOf splits the text into pieces of the given size and feeds them in order to a single
 * Sha256. The 55, 56 and 64 byte messages fall where the padding and length still fit in the last
 * block, no longer fit, and where the message fills a block exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flash/Sha256.h"

namespace kest::test {
namespace {

std::string DigestOf(const std::string& text, std::size_t pieceSize, Sha256::Engine engine = Sha256::Engine::Best)
{
    Sha256 sha(engine);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The last piece is whatever remains. An empty text makes no Update call at all and must still
    // give the empty digest.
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

// Both engines, where the processor has the fast one; the portable one everywhere.
TEST(Sha256, KnownVectorsWholeAndInPieces)
{
    // Best is run and must match even here; the note only says that no accelerated engine exists
    // to test.
    if (!Sha256::HasAcceleratedEngine())
        std::printf("this processor has no SHA instructions: only the portable engine is tested\n");
    for (Sha256::Engine engine : {Sha256::Engine::Best, Sha256::Engine::Portable})
        for (const Vector& vector : kVectors)
            for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{135168}})
                EXPECT_EQ(DigestOf(vector.message, piece, engine), vector.digest)
                    << vector.message.size() << " bytes in pieces of " << piece << ", engine "
                    << static_cast<int>(engine);
}

TEST(Sha256, ADigestCanBeTakenAndFedOn)
{
    Sha256 sha;
    sha.Update(reinterpret_cast<const std::uint8_t*>("ab"), 2);
    // HexDigest leaves the hash open. Feeding "c" afterwards gives the digest of "abc".
    EXPECT_EQ(sha.HexDigest(), DigestOf("ab", 2));
    sha.Update(reinterpret_cast<const std::uint8_t*>("c"), 1);
    EXPECT_EQ(sha.HexDigest(), kVectors[1].digest);
}

}  // namespace
}  // namespace kest::test
