// The reader of Source's LZMA-compressed lumps: the 17-byte header's checks
// and the unpacking of the stream behind it.
//
// Input: one byte of mode, then (mode bit 0 clear) the directory's declared
// size as four bytes, then the lump. With bit 0 set, the declared size is
// the one the lump's header gives, so that most inputs pass the header and
// reach the stream.
//
// Properties: a refusal says why; an accepted lump is one by its id and,
// unless the directory declares 0, its declared size; it unpacks to exactly the
// declared size, within the limit, and to the bytes that liblzma's .lzma
// decoder, a different road into the same format, gives for that stream,
// having used all of the data.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "extractor.h"
#include "harness.h"
#include "lzmalump.h"

namespace {

// The same stream through lzma_alone_decoder: the five property bytes, the
// size as 64 bits, then the data. The dictionary is cut to what the text
// needs, as the reader does, so that the oracle allocates no more.
bool AloneDecode(const std::string& lump, std::uint32_t size, std::string* out) {
    std::string alone = lump.substr(12, 5);
    const std::uint32_t dict = std::max<std::uint32_t>(4096, std::min(GetLong(reinterpret_cast<const unsigned char*>(lump.data()) + 13), size));
    for (unsigned k = 0; k < 4; ++k) alone[1 + k] = static_cast<char>(dict >> (8 * k));
    for (int k = 0; k < 8; ++k) alone += static_cast<char>(k < 4 ? size >> (8 * k) : 0);
    const std::uint32_t packed = GetLong(reinterpret_cast<const unsigned char*>(lump.data()) + 8);
    alone += lump.substr(LzmaLumpHeaderBytes, packed);
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) fuzz::Fail("cannot start the .lzma decoder");
    out->assign(std::size_t{size} + 1, '\0');
    s.next_in = reinterpret_cast<const std::uint8_t*>(alone.data());
    s.avail_in = alone.size();
    s.next_out = reinterpret_cast<std::uint8_t*>(out->data());
    s.avail_out = out->size();
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    out->resize(out->size() - s.avail_out);
    const bool whole = r == LZMA_STREAM_END && s.avail_in == 0;
    lzma_end(&s);
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader in(data, size);
    const bool ownsize = in.Byte() & 1;
    std::uint32_t declared = 0;
    if (!ownsize)
        for (int k = 0; k < 4; ++k) declared |= std::uint32_t{in.Byte()} << (8 * k);
    const std::string lump(in.Rest());
    if (ownsize && lump.size() >= 8) declared = GetLong(reinterpret_cast<const unsigned char*>(lump.data()) + 4);
    // The lump in a block of its own size, where a read past it shows.
    fuzz::ExactCopy bytes(reinterpret_cast<const std::uint8_t*>(lump.data()), lump.size());
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    std::string out, error;
    if (!UnpackLzmaLump(view, declared, &out, &error)) {
        fuzz::Check(!error.empty(), "UnpackLzmaLump: a refusal without a reason");
        return 0;
    }
    // A directory that declares 0 marks no compressed lump; the header can
    // still agree with it, for a text of nothing.
    fuzz::Check(declared == 0 || IsLzmaLump(view, declared), "UnpackLzmaLump: a lump that is not one");
    fuzz::Check(out.size() == declared && declared <= LzmaLumpMaxUnpacked, "UnpackLzmaLump: the size");
    std::string oracle;
    fuzz::Check(AloneDecode(lump, declared, &oracle) && oracle == out,
                "UnpackLzmaLump: not what the .lzma decoder unpacks");
    return 0;
}
