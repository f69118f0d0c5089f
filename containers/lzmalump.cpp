#include "lzmalump.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "extractor.h"

namespace {

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Properties beyond 4*5*9 + 4*9 + 8 name no (lc, lp, pb).
constexpr unsigned MaxPropertyByte = 9 * 5 * 5 - 1;

// Ends the decoder however the unpacking ends.
struct Decoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~Decoder() { lzma_end(&stream); }
};

}  // namespace

bool IsLzmaLump(std::string_view first, std::uint32_t unpacked) {
    return unpacked != 0 && first.size() >= 4 && first.substr(0, 4) == "LZMA";
}

bool ReadLzmaLumpHeader(std::string_view head, std::uint64_t lumpsize, std::uint32_t declared,
                        LzmaLumpHeader* header, std::string* error) {
    if (head.size() < LzmaLumpHeaderBytes || lumpsize < LzmaLumpHeaderBytes) {
        *error = "the lump is shorter than its 17-byte LZMA header (" +
                 std::to_string(std::min<std::uint64_t>(lumpsize, head.size())) + " bytes)";
        return false;
    }
    if (head.substr(0, 4) != "LZMA") {
        *error = "the lump holds no LZMA header";
        return false;
    }
    header->unpacked = GetLong(U(head) + 4);
    header->packed = GetLong(U(head) + 8);
    std::memcpy(header->properties, head.data() + 12, sizeof header->properties);
    if (header->unpacked != declared) {
        *error = "the LZMA header's unpacked size (" + std::to_string(header->unpacked) +
                 " bytes) is not the lump directory's (" + std::to_string(declared) + ")";
        return false;
    }
    if (header->unpacked > LzmaLumpMaxUnpacked) {
        *error = "the LZMA header's unpacked size (" + std::to_string(header->unpacked) +
                 " bytes) is past the limit of " + std::to_string(LzmaLumpMaxUnpacked) + " bytes";
        return false;
    }
    if (LzmaLumpHeaderBytes + std::uint64_t{header->packed} > lumpsize) {
        *error = "the LZMA data's size (" + std::to_string(header->packed) +
                 " bytes) runs past the end of the lump (" + std::to_string(lumpsize) + " bytes)";
        return false;
    }
    return true;
}

bool UnpackLzmaData(const LzmaLumpHeader& header, std::string_view data, std::string* out,
                    std::string* error) {
    out->clear();
    const std::uint32_t size = header.unpacked;
    if (data.size() != header.packed) {
        *error = "the LZMA data is cut short (" + std::to_string(data.size()) + " of " +
                 std::to_string(header.packed) + " bytes)";
        return false;
    }
    unsigned p = header.properties[0];
    if (p > MaxPropertyByte) {
        *error = "the LZMA properties are not valid (first byte " + std::to_string(p) + ")";
        return false;
    }
    lzma_options_lzma options{};
    options.lc = p % 9;
    p /= 9;
    options.lp = p % 5;
    options.pb = p / 5;
    // The format allows more; liblzma, like the encoders in use, stops at 4.
    if (options.lc + options.lp > LZMA_LCLP_MAX) {
        *error = "the LZMA properties are not supported (lc " + std::to_string(options.lc) + ", lp " +
                 std::to_string(options.lp) + ", pb " + std::to_string(options.pb) + ")";
        return false;
    }
    // No match reaches further back than the text is long, so a dictionary
    // of the text's size reads the stream as the declared one would; a
    // header that asks for 4 GB does not get it.
    options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN,
                                                std::min(GetLong(header.properties + 1), size));
    // The size is known, and Valve's encoder writes no end marker; other
    // encoders may, right after the last byte.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = size;
    options.ext_size_high = 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    Decoder decoder;
    lzma_stream& s = decoder.stream;
    lzma_ret r = lzma_raw_decoder(&s, filters);
    s.next_in = U(data);
    s.avail_in = data.size();
    // One byte more than the text: the decoder must stop short of it, and a
    // full buffer never hides an end marker still to be read.
    const std::size_t room = std::size_t{size} + 1;
    while (r == LZMA_OK) {
        if (s.total_out == out->size())
            out->resize(std::min(room, std::max<std::size_t>(out->size() * 2, 1u << 16)));
        s.next_out = reinterpret_cast<std::uint8_t*>(out->data()) + s.total_out;
        s.avail_out = out->size() - s.total_out;
        r = lzma_code(&s, LZMA_FINISH);
    }
    const std::uint64_t unpacked = s.total_out;
    switch (r) {
    case LZMA_STREAM_END:
        break;
    case LZMA_BUF_ERROR:  // no progress: the data ran out first
        *error = "the LZMA data is cut short (" + std::to_string(unpacked) + " of " +
                 std::to_string(size) + " bytes unpacked)";
        return false;
    case LZMA_DATA_ERROR:
        *error = "the LZMA data is damaged (after " + std::to_string(unpacked) + " of " +
                 std::to_string(size) + " bytes)";
        return false;
    case LZMA_MEM_ERROR:
        *error = "out of memory unpacking the LZMA data";
        return false;
    default:
        *error = "the LZMA data cannot be unpacked (liblzma error " + std::to_string(r) + ")";
        return false;
    }
    if (unpacked != size) {
        *error = "the LZMA data unpacks to " + std::to_string(unpacked) + " bytes, not " +
                 std::to_string(size);
        return false;
    }
    if (s.avail_in != 0) {
        *error = "the LZMA stream ends " + std::to_string(s.avail_in) +
                 " bytes before the data's declared size";
        return false;
    }
    out->resize(size);
    return true;
}

bool UnpackLzmaLump(std::string_view lump, std::uint32_t declared, std::string* out,
                    std::string* error) {
    LzmaLumpHeader header;
    return ReadLzmaLumpHeader(lump, lump.size(), declared, &header, error) &&
           UnpackLzmaData(header, lump.substr(LzmaLumpHeaderBytes, header.packed), out, error);
}
