/*
 * Builds, writes and reads the contents of the simulated chips straight in their image files.
 * FilledSector makes a patterned sector that can be told apart from others by its sector number
 * and filling, and FilledSectors strings such sectors together. WriteChipImage and ChipSector find
 * the chip's flashN.img under KestruneSim and invert every byte in each direction, so callers only
 * ever handle plain content while the file holds it inverted.
 */
#include "SimChip.h"

#include <fstream>
#include <stdexcept>

#include "SimFolder.h"
#include "base/Geometry.h"

namespace kest::test {

namespace fs = std::filesystem;

namespace {

fs::path ImagePath(const fs::path& simFolder, int chip)
{
    return simFolder / "KestruneSim" / ("flash" + std::to_string(chip) + ".img");
}

std::string Inverted(std::string bytes)
{
    for (char& byte : bytes)
        byte = static_cast<char>(~static_cast<unsigned char>(byte));
    return bytes;
}

}  // namespace

std::string FilledSector(std::uint32_t sector, std::uint8_t filling, std::uint8_t badBlockByte)
{
    std::string content(SectorSize, '\0');
    for (std::uint32_t at = 0; at < SectorSize; ++at)
        content[at] = static_cast<char>((at * 7 + sector * 13 + at / 251 + filling * 101u) & 0xFF);
    // This is set after the pattern so that the bad-block byte is exactly the given value,
    // whatever the pattern put there.
    content[BadBlockByteOffset] = static_cast<char>(badBlockByte);
    return content;
}

std::string FilledSectors(std::uint32_t first, std::uint32_t count, std::uint8_t filling, std::uint8_t badBlockByte)
{
    std::string content;
    // Each sector is built with its own number, so FilledSectors(2, 14, ...) matches what
    // FilledSector gives for sectors 2 to 15. A count of 0 gives an empty string.
    for (std::uint32_t sector = first; sector < first + count; ++sector)
        content += FilledSector(sector, filling, badBlockByte);
    return content;
}

std::string ErasedSector()
{
    return std::string(SectorSize, '\xFF');
}

void WriteChipImage(const fs::path& simFolder, int chip, const std::string& content)
{
    // The KestruneSim subfolder may not exist yet in a fresh folder.
    fs::create_directories(ImagePath(simFolder, chip).parent_path());
    WriteFile(ImagePath(simFolder, chip), Inverted(content));
}

std::string ChipSector(const fs::path& simFolder, int chip, std::uint32_t sector)
{
    std::ifstream image(ImagePath(simFolder, chip), std::ios::binary);
    // The offset is multiplied in 64 bits so a high sector number cannot overflow 32 bits.
    image.seekg(static_cast<std::streamoff>(std::uint64_t{sector} * SectorSize));
    std::string content(SectorSize, '\0');
    image.read(content.data(), SectorSize);
    // A missing file or a sector past the end of the image reads short and throws here, instead of
    // returning part of a sector.
    if (image.gcount() != SectorSize)
        throw std::runtime_error("chip " + std::to_string(chip) + " has no sector " + std::to_string(sector));
    return Inverted(content);
}

}  // namespace kest::test
