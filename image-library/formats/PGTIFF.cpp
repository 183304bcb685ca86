// TIFF byte order and registration.
#include "image-library/formats/PGTIFF.h"

#include "framework/StreamIO.h"
#include "image-library/PGExceptions.h"
#include "image-library/PGLangStr.h"
#include "image-library/PGraphic.h"
#include "image-library/formats/PGFormatIO.h"
#include "image-library/formats/PGTIFFRead.h"
#include "image-library/formats/PGTIFFWrite.h"

#include <bit>
#include <cstring>

namespace {

// Compared at compile time with the file's order, so values already in host order pass through
// untouched.
constexpr bool HostLittleEndian = std::endian::native == std::endian::little;

} // namespace

// Example: an "MM" file read on a little-endian host holds bytes 00 2A, which load as 0x2A00;
// exchanging the two bytes gives 42.
uint16_t TIFSwap16(uint16_t Value, bool LittleEndian) {
    return LittleEndian == HostLittleEndian ? Value : uint16_t((Value >> 8) | (Value << 8));
}

uint32_t TIFSwap32(uint32_t Value, bool LittleEndian) {
    if (LittleEndian == HostLittleEndian)
        return Value;
    // Reverses all four bytes: 0x11223344 becomes 0x44332211.
    return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

void TIFRaiseEndOfFile() {
    throw EPGTIFFileFormatReader(QStringLiteral("TIFF: ") + PGLangStr(32));
}

uint16_t TIFReadWord(QIODevice& Stream, bool LittleEndian) {
    uint16_t value;
    // The bytes land in host memory order and are converted afterwards; a short read raises
    // instead of returning.
    if (!ReadExact(Stream, &value, sizeof value))
        TIFRaiseEndOfFile();
    return TIFSwap16(value, LittleEndian);
}

uint32_t TIFReadLong(QIODevice& Stream, bool LittleEndian) {
    uint32_t value;
    if (!ReadExact(Stream, &value, sizeof value))
        TIFRaiseEndOfFile();
    return TIFSwap32(value, LittleEndian);
}

void TIFCopyIndexRow(const uint8_t* Source, uint8_t* Target, size_t Bytes, uint64_t RowBits, bool Invert) {
    // Skipped when both are the same buffer, since memcpy must not copy onto overlapping memory.
    if (Target != Source)
        std::memcpy(Target, Source, Bytes);
    if (Invert)
        for (size_t i = 0; i < Bytes; ++i)
            Target[i] = uint8_t(~Target[i]);
    // Runs after inversion so filler bits end cleared either way. Example: RowBits 13 leaves 5
    // bits, and 0xFF00 >> 5 cut to a byte is 0xF8, keeping the top five bits.
    if (RowBits % 8 != 0)
        Target[Bytes - 1] &= uint8_t(0xFF00 >> (RowBits % 8));
}

void TIFSwapRedBlue(const uint8_t* Source, int SourceSize, uint8_t* Target, size_t Count) {
    if (SourceSize == 3)
        return CopySwappingRedBlue(Source, Target, int64_t(Count));
    // Reads the first three bytes of each source pixel, so a fourth byte is stepped over.
    for (size_t x = 0; x < Count; ++x, Source += SourceSize, Target += 3) {
        Target[0] = Source[2];
        Target[1] = Source[1];
        Target[2] = Source[0];
    }
}

void RegisterTIFFFileFormats() {
    RegisterFileFormatReader(std::make_unique<TTIFFileFormatReader>());
    RegisterFileFormatReader(std::make_unique<TTIFFFileFormatReader>());
    RegisterFileFormatWriter(std::make_unique<TTIFFileFormatWriter>());
    RegisterFileFormatWriter(std::make_unique<TTIFFFileFormatWriter>());
}
