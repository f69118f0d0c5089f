// Source lumps stored LZMA-compressed (FORMATS.md, section 1c): a 17-byte
// header ("LZMA", the unpacked size, the size of the LZMA data, the five
// property bytes), then a raw LZMA stream, with or without an end marker.
// A lump is stored so when its directory entry's fourth field (the unpacked
// size) is not 0 and its bytes begin with "LZMA"; the reading programs and
// pakbsp get the entities text of such a map through these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t LzmaLumpHeaderBytes = 17;
// No entities text comes near this; a header that declares more is taken
// for a lie rather than allowed to make the reader allocate it.
constexpr std::uint32_t LzmaLumpMaxUnpacked = 256u << 20;

struct LzmaLumpHeader {
    std::uint32_t unpacked;  // bytes the stream unpacks to
    std::uint32_t packed;    // bytes of LZMA data behind the header
    unsigned char properties[5];
};

// Whether a lump's first bytes are those of a compressed lump. `unpacked`
// is the fourth field of its directory entry.
bool IsLzmaLump(std::string_view first, std::uint32_t unpacked);

// Decodes the header at the start of a compressed lump of `lumpsize` bytes
// whose directory entry declares `declared` unpacked bytes, and checks its
// sizes against both and against LzmaLumpMaxUnpacked before anything is
// allocated. False, with `error` telling what does not fit.
bool ReadLzmaLumpHeader(std::string_view head, std::uint64_t lumpsize, std::uint32_t declared,
                        LzmaLumpHeader* header, std::string* error);

// Unpacks `data`, the header.packed bytes that follow the header, into
// `out`. The stream must yield exactly header.unpacked bytes and end where
// the data ends; memory grows with what is unpacked, not with what the
// header claims. False, with `error` set, when the stream is damaged, cut
// short or not of that length.
bool UnpackLzmaData(const LzmaLumpHeader& header, std::string_view data, std::string* out,
                    std::string* error);

// Both steps over a whole lump in memory.
bool UnpackLzmaLump(std::string_view lump, std::uint32_t declared, std::string* out,
                    std::string* error);
