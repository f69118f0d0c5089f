// Writes a zip archive in memory with an entry compressed by xz (libzip
// through liblzma), reads the entry back and compares it, and compresses a
// buffer with liblzma directly. Prints both versions; exit status 1 on any
// failure.
#include <lzma.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

int main() {
    const std::string text(10000, 'x');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(mem);
    zip_t* archive = zip_open_from_source(mem, ZIP_TRUNCATE, &error);
    zip_source_t* data = zip_source_buffer(archive, text.data(), text.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "maps/e1m1.ent", data, ZIP_FL_ENC_UTF_8);
    if (!archive || index < 0 || zip_set_file_compression(archive, index, ZIP_CM_XZ, 9) != 0 ||
        zip_close(archive) != 0) {
        std::puts("libzip: cannot write an xz-compressed entry");
        return 1;
    }
    // Each archive opened on the source takes a reference and drops it when
    // closed; the last one is ours.
    zip_source_keep(mem);
    archive = zip_open_from_source(mem, ZIP_RDONLY, &error);
    zip_file_t* entry = archive ? zip_fopen(archive, "maps/e1m1.ent", 0) : nullptr;
    std::string back(text.size() + 1, '\0');
    const zip_int64_t n = entry ? zip_fread(entry, back.data(), back.size()) : -1;
    back.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    if (entry) zip_fclose(entry);
    if (archive) zip_close(archive);
    zip_source_free(mem);
    if (back != text) {
        std::puts("libzip: the entry read back differs");
        return 1;
    }

    std::string packed(lzma_stream_buffer_bound(text.size()), '\0');
    std::size_t used = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                reinterpret_cast<std::uint8_t*>(packed.data()), &used,
                                packed.size()) != LZMA_OK) {
        std::puts("liblzma: cannot compress");
        return 1;
    }
    std::printf("libzip %s and liblzma %s work (%zu bytes in %zu)\n", zip_libzip_version(),
                lzma_version_string(), text.size(), used);
    return 0;
}
