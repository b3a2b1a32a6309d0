/*
 * Finds a dump's ECC scheme by recomputing codes rather than decoding them. DetectScheme reads
 * written pages spread over the dump and hands them to DetectInPages. DetectInPages builds every
 * candidate: Hamming and BCH codes, each in the spare and the interleaved layout. For each
 * possible ECC offset it counts the steps whose computed ECC equals the bytes found there, and
 * keeps the best candidate and offset. Candidates are first tried on kFirstPages pages, and only
 * those with a match go on to the rest. The winner is named only with enough matches, well above
 * chance.
 */
#include "dump/ecc/EccDetect.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "base/Geometry.h"
#include "dump/DumpInput.h"
#include "dump/ecc/BchCode.h"
#include "dump/ecc/GaloisField.h"
#include "dump/ecc/HammingCode.h"

namespace kest::ecc {

namespace {

// Pages every candidate is tried on first; only those that match one of them go on to
// the whole sample.
constexpr std::size_t kFirstPages = 16;

// matches[k] counts the steps whose computed ECC was found at offset firstOffset + k. informative
// counts the steps compared at all and is the denominator of the confidence.
struct Candidate {
    Scheme scheme;  // eccOffset not yet known
    std::shared_ptr<const StepCode> code;
    std::uint32_t firstOffset = 0;
    std::vector<std::uint64_t> matches;  // per offset from firstOffset
    std::uint64_t informative = 0;
};

// Every byte but the last must equal fill; the last is compared only in the bits of lastMask, the
// part the code uses. count must be at least 1.
bool IsUniform(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t lastMask, std::uint8_t fill)
{
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (bytes[i] != fill)
            return false;
    return ((bytes[count - 1] ^ fill) & lastMask) == 0;
}

bool SameEcc(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t count, std::uint8_t lastMask)
{
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (a[i] != b[i])
            return false;
    return ((a[count - 1] ^ b[count - 1]) & lastMask) == 0;
}

// Where the first step's ECC may start: in the spare, every byte its steps' ECC fits
// from; interleaved, every byte after the step's data that leaves room for it.
bool OffsetRange(const Scheme& scheme, std::uint32_t& first, std::uint32_t& last)
{
    const std::uint32_t steps = scheme.StepsPerPage();
    if (scheme.layout == Layout::Spare) {
        // In the spare, all steps' ECC lie back to back, so the whole block must fit. Example: 8
        // steps of 7 bytes in a 64-byte spare leave offsets 0 to 8.
        if (steps * scheme.eccBytes > PageSpareBytes)
            return false;
        first = 0;
        last = PageSpareBytes - steps * scheme.eccBytes;
        return true;
    }
    // When interleaved, offsets count from the step's data start, so the ECC must lie after the
    // data and end within the stride.
    if (scheme.stepBytes + scheme.eccBytes > scheme.stride)
        return false;
    first = scheme.stepBytes;
    last = scheme.stride - scheme.eccBytes;
    return true;
}

void AddCandidate(std::vector<Candidate>& candidates, Scheme scheme, const std::shared_ptr<const StepCode>& code)
{
    // Each code is tried in both layouts. A layout whose ECC cannot fit is dropped, so a code
    // yields two candidates, one or none.
    for (Layout layout : {Layout::Spare, Layout::Interleaved}) {
        scheme.layout = layout;
        // Interleaved steps are taken to split the page evenly, so the stride is PageSize divided
        // by the step count.
        scheme.stride = layout == Layout::Interleaved ? PageSize / scheme.StepsPerPage() : 0;
        Candidate candidate{scheme, code, 0, {}, 0};
        std::uint32_t last = 0;
        if (!OffsetRange(scheme, candidate.firstOffset, last))
            continue;
        // One counter for each offset in the range, both ends included.
        candidate.matches.assign(last - candidate.firstOffset + 1, 0);
        candidates.push_back(std::move(candidate));
    }
}

std::vector<Candidate> Candidates(const DetectOptions& options)
{
    std::vector<Candidate> candidates;
    for (std::uint32_t step : {256U, 512U})
        for (HammingOrder order : {HammingOrder::SmartMedia, HammingOrder::Swapped}) {
            Scheme scheme;
            scheme.family = Family::Hamming;
            scheme.stepBytes = step;
            scheme.t = 1;
            scheme.eccBytes = kHammingEccBytes;
            scheme.byteOrder = order;
            AddCandidate(candidates, scheme, std::make_shared<HammingCode>(step, order));
        }
    // The two default polynomials come first. Given ones are added once each, so repeating a
    // default adds no candidates.
    std::vector<std::uint32_t> polynomials = {DefaultPolynomial(13), DefaultPolynomial(14)};
    for (std::uint32_t polynomial : options.polynomials)
        if (std::find(polynomials.begin(), polynomials.end(), polynomial) == polynomials.end())
            polynomials.push_back(polynomial);
    for (std::uint32_t polynomial : polynomials) {
        Scheme probe;
        probe.polynomial = polynomial;
        const int m = probe.FieldBits();
        // One field per polynomial, shared by all of its BCH codes.
        const auto field = std::make_shared<GaloisField>(m, polynomial);
        for (std::uint32_t step : {512U, 1024U})
            for (std::uint32_t t = 1; t <= kMaxBchT; ++t) {
                // A codeword must be shorter than the field's order. Example: 1024-byte steps
                // carry 8192 data bits, so with m = 13 every t is skipped and only GF(2^14) tries
                // them.
                if (std::uint64_t{step} * 8 + std::uint64_t(m) * t >= field->Order())
                    continue;
                Scheme scheme;
                scheme.family = Family::Bch;
                scheme.stepBytes = step;
                scheme.t = t;
                scheme.eccBytes = BchEccBytes(m, t);
                scheme.polynomial = polynomial;
                AddCandidate(candidates, scheme, std::make_shared<BchCode>(field, t, step));
            }
    }
    return candidates;
}

void Tally(Candidate& candidate, const std::vector<const std::uint8_t*>& pages, std::size_t begin, std::size_t end)
{
    const Scheme& scheme = candidate.scheme;
    const StepCode& code = *candidate.code;
    const std::uint8_t mask = code.LastByteMask();
    const std::uint32_t bytes = scheme.eccBytes;
    std::uint8_t ecc[64];
    for (std::size_t index = begin; index < end; ++index) {
        const std::uint8_t* page = pages[index];
        for (std::uint32_t step = 0; step < scheme.StepsPerPage(); ++step) {
            code.Encode(page + scheme.DataAt(step), ecc);
            // Such steps are left out of both counts, so a blank or zeroed spare cannot raise the
            // confidence.
            if (IsUniform(ecc, bytes, mask, 0xFF) || IsUniform(ecc, bytes, mask, 0x00))
                continue;
            ++candidate.informative;
            // base is where offsets count from: in the spare, this step's slot in the back-to-back
            // ECC block after the data; when interleaved, the start of this step's data.
            const std::uint8_t* base = scheme.layout == Layout::Spare
                                           ? page + PageDataBytes + step * bytes
                                           : page + scheme.DataAt(step);
            // Every offset in the range is tested, so matches becomes a histogram over positions.
            // The true place stands out as the one most steps agree on.
            for (std::size_t k = 0; k < candidate.matches.size(); ++k)
                if (SameEcc(ecc, base + candidate.firstOffset + k, bytes, mask))
                    ++candidate.matches[k];
        }
    }
}

bool AnyMatch(const Candidate& candidate)
{
    return std::any_of(candidate.matches.begin(), candidate.matches.end(), [](std::uint64_t m) { return m != 0; });
}

bool IsWritten(const std::uint8_t* page)
{
    bool allFF = true, allZero = true;
    // The scan stops as soon as the page is known to be neither all 0xFF nor all 0x00.
    for (std::uint32_t at = 0; at < PageSize && (allFF || allZero); at += 8) {
        const std::uint64_t word = LoadWord(page + at);
        allFF = allFF && word == ~std::uint64_t{0};
        allZero = allZero && word == 0;
    }
    return !allFF && !allZero;
}

}  // namespace

void CheckPolynomials(const std::vector<std::uint32_t>& polynomials)
{
    for (std::uint32_t polynomial : polynomials) {
        Scheme probe;
        probe.polynomial = polynomial;
        const int m = probe.FieldBits();
        // FieldBits derives m from the polynomial, and only 13 or 14 pass. Building the field then
        // checks the polynomial itself, and its error is passed on with a prefix.
        if (m != 13 && m != 14)
            throw EccSchemeError("The polynomial " + HexText(polynomial) + " is of no field GF(2^13) or GF(2^14)");
        try {
            GaloisField field(m, polynomial);
        } catch (const EccSchemeError& error) {
            throw EccSchemeError(std::string("The polynomial cannot be used: ") + error.what());
        }
    }
}

Detection DetectInPages(const std::vector<const std::uint8_t*>& pages, const DetectOptions& options)
{
    CheckPolynomials(options.polynomials);
    Detection detection;
    detection.sampledPages = pages.size();
    std::vector<Candidate> candidates = Candidates(options);
    // Candidates with no match in the first pages skip the rest, so their counts cover only those
    // pages.
    const std::size_t first = std::min(kFirstPages, pages.size());
    for (Candidate& candidate : candidates) {
        Tally(candidate, pages, 0, first);
        if (AnyMatch(candidate))
            Tally(candidate, pages, first, pages.size());
    }
    const Candidate* best = nullptr;
    std::size_t bestOffset = 0;
    for (const Candidate& candidate : candidates)
        for (std::size_t k = 0; k < candidate.matches.size(); ++k)
            if (best == nullptr || candidate.matches[k] > best->matches[bestOffset]) {
                best = &candidate;
                bestOffset = k;
            }
    // With no candidate, or no informative step in the sample, the detection keeps zero counts and
    // no scheme.
    if (best == nullptr || best->informative == 0)
        return detection;
    const std::uint64_t matches = best->matches[bestOffset];
    detection.sampledSteps = best->informative;
    detection.codewordSteps = matches;
    detection.confidence = static_cast<double>(matches) / static_cast<double>(best->informative);
    // Parity bits of the best code: m·t for BCH; for Hamming, twice 9 or 8, plus 6. Example: BCH
    // with m = 13 and t = 8 has 104 bits, giving a chance of 2^-104. Hamming on 512-byte steps has
    // 24 bits, on 256-byte steps 22.
    const double parityBits = best->scheme.family == Family::Bch
                                  ? static_cast<double>(best->scheme.FieldBits()) * best->scheme.t
                                  : 2.0 * (best->scheme.stepBytes == 512 ? 9 : 8) + 6;
    detection.chance = std::pow(2.0, -parityBits);
    // Two codewords at least, a fair share, and far more than chance gives any place.
    if (matches >= 2 && detection.confidence >= kLeastConfidence && detection.confidence > 1000 * detection.chance) {
        detection.scheme = best->scheme;
        // The offset stays in the layout's own terms: from the spare's start, or from the step's
        // data start.
        detection.scheme.eccOffset = best->firstOffset + static_cast<std::uint32_t>(bestOffset);
    }
    return detection;
}

Detection DetectScheme(const std::string& dumpName, const DetectOptions& options)
{
    // Polynomials are checked before the dump is opened, so a bad polynomial is reported even for
    // an unusable dump.
    CheckPolynomials(options.polynomials);
    const DumpInput input = CheckDumpInput(dumpName);
    std::ifstream file = OpenDumpStream(dumpName);
    const std::uint32_t sectors = input.Sectors();
    const std::uint32_t looks = std::min(sectors, options.sampleSectors);
    std::vector<std::uint8_t> sector(SectorSize);
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t{looks} * options.pagesPerSector * PageSize);
    for (std::uint32_t look = 0; look < looks; ++look) {
        // Looks are spread evenly: with 1000 sectors and 256 looks, look 1 reads sector 3 and look
        // 255 reads sector 996. With fewer sectors than sampleSectors, every sector is read.
        const auto index = static_cast<std::uint32_t>(std::uint64_t{look} * sectors / looks);
        const std::uint64_t at = std::uint64_t{index} * SectorSize;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(SectorSize, input.size - at));
        file.seekg(static_cast<std::streamoff>(at));
        ReadDumpBytes(file, dumpName, at, sector.data(), length);
        if (input.IsBad(index, sector.data()))
            continue;
        // Pages from spread places of the sector, the first written one from each.
        const auto pages = static_cast<std::uint32_t>(length / PageSize);
        std::uint32_t taken = 0;
        for (std::uint32_t page = 0; page < pages && taken < options.pagesPerSector; ++page) {
            // The start moves by 29 pages per look and by an even share of the sector per page
            // taken. After a page is taken, pages / (pagesPerSector + 1) are skipped. Example:
            // with 64 pages, 2 per sector and look 0, page 0 is taken, then place (22 + 32) % 64 =
            // 54.
            const std::uint32_t place = (page + (look * 29 + taken * pages / options.pagesPerSector)) % pages;
            const std::uint8_t* bytes = sector.data() + std::size_t{place} * PageSize;
            if (!IsWritten(bytes))
                continue;
            samples.insert(samples.end(), bytes, bytes + PageSize);
            ++taken;
            page += pages / (options.pagesPerSector + 1);
        }
    }
    // Pointers are taken only after all pages are copied, since growing samples could move its
    // storage.
    std::vector<const std::uint8_t*> pages;
    for (std::size_t at = 0; at < samples.size(); at += PageSize)
        pages.push_back(samples.data() + at);
    return DetectInPages(pages, options);
}

}  // namespace kest::ecc
