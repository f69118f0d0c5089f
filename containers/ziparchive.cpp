/*
 * Reads zip archives through libzip and writes new or changed ones. Open checks the archive's
 * consistency and records each entry's name, sizes, method and encryption in `entries`. It also
 * keeps a second plain handle with the data offsets, so stored entries can be copied straight from
 * the file. Read keeps one libzip reader open (`reading`, `readingentry`, `readpos`) and moves
 * only forward, reopening when a request goes back or to another entry. WriteReplaced compresses
 * one entry with CompressEntry and hands it to RewriteZipEntry. WriteZip builds a new archive
 * through callback sources that write to a ReplaceFile and read each entry's file, keeping the
 * first error in a Failure.
 */
#include "ziparchive.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "extractor.h"
#include "filebytes.h"
#include "osfiles.h"
#include "replacefile.h"

namespace {

// Pieces in which entry data are decompressed and copied.
constexpr std::uint64_t Piece = 65536;
// The deflate level of every entry written: archives are made once and
// read many times.
constexpr zip_uint32_t DeflateLevel = 9;

// libzip's own text, its first letter in lower case as in our messages.
std::string LibzipText(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    // "Not a zip archive", but "CRC error".
    if (text.size() > 1 && std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// What libzip says went wrong with an archive it read, as a message of ours.
std::string LibzipError(zip_error_t* error) {
    // Read and seek failures become system messages, and CRC and zlib failures blame the data.
    // Every other code is reported as a damaged archive in libzip's words.
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOZIP:
            return "not a zip archive";
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return "cannot read: " + SystemError(zip_error_code_system(error));
        case ZIP_ER_MEMORY:
            return "out of memory";
        case ZIP_ER_CRC:
        case ZIP_ER_ZLIB:
            return "damaged data: " + LibzipText(error);
        default:
            return "damaged zip archive: " + LibzipText(error);
    }
}

// Names the methods a message may mention; any other number is shown as it stands.
std::string MethodName(unsigned method) {
    switch (method) {
        case ZIP_CM_STORE:
            return "stored";
        case ZIP_CM_DEFLATE:
            return "deflated";
        case ZIP_CM_DEFLATE64:
            return "deflate64";
        case ZIP_CM_BZIP2:
            return "bzip2";
        case ZIP_CM_LZMA:
            return "LZMA";
        case ZIP_CM_XZ:
            return "xz";
        default:
            return "method " + std::to_string(method);
    }
}

}  // namespace

// The entry being read is closed before the archive it was opened from is discarded. The plain
// handle is separate and is closed last.
ZipArchive::~ZipArchive() {
    StopReading();
    if (archive) zip_discard(archive);
    if (plain) std::fclose(plain);
}

FILE* ZipArchive::PlainData(unsigned i, std::uint64_t* offset) {
    const Entry& e = entries[i];
    // Only a stored, unencrypted entry whose stored size equals its size lies in the file as its
    // bytes. `plain` is null when Open found no offsets, and every entry is then read through
    // libzip.
    if (!plain || e.method != ZIP_CM_STORE || e.encrypted || e.stored != e.size) return nullptr;
    *offset = dataat[i];
    return plain;
}

// Leaves `reading` null, which Read takes to mean that no entry is open.
void ZipArchive::StopReading() {
    if (reading) zip_fclose(reading);
    reading = nullptr;
}

// After any failure once `archive` is set, the destructor still discards it.
bool ZipArchive::Open(const std::string& filename, std::string* error) {
    path = filename;
    FILE* file = OpenFile(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open: " + SystemError(errno);
        return false;
    }
    zip_error_t why;
    zip_error_init(&why);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &why);
    // No source exists to take `file`, so it is closed here.
    if (!source) {
        std::fclose(file);
        *error = LibzipError(&why);
        zip_error_fini(&why);
        return false;
    }
    // Every local header is read and held against its central record, so
    // that an entry whose data lie past the end, or inside the central
    // directory, is found now rather than half-way through an extraction.
    archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &why);
    if (!archive) {
        zip_source_free(source);
        *error = LibzipError(&why);
        // libzip says "not a zip archive" for most damage; the records, read
        // by hand, tell which part is wrong.
        const int code = zip_error_code_zip(&why);
        zip_error_fini(&why);
        // Other codes keep their own reason. For these two, the file is opened anew for
        // DiagnoseZip, whose finding replaces the message when it has one.
        if (code != ZIP_ER_NOZIP && code != ZIP_ER_INCONS) return false;
        if (FILE* again = OpenFile(path.c_str(), "rb")) {
            const std::string found = DiagnoseZip(again);
            std::fclose(again);
            if (!found.empty()) *error = found;
        }
        return false;
    }
    zip_error_fini(&why);

    // A negative count, or one too large for `unsigned` less one, is refused, so every index fits
    // the unsigned interface.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 ||
        static_cast<std::uint64_t>(count) > std::numeric_limits<unsigned>::max() - 1u) {
        *error = "damaged zip archive: " + std::to_string(count) + " entries";
        return false;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // ZIP_FL_ENC_RAW gives each name as its stored bytes, without libzip converting them; a
        // missing name becomes empty.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) {
            *error = LibzipError(zip_get_error(archive));
            return false;
        }
        entries.push_back({st.name ? st.name : "", st.size, st.comp_size, st.comp_method,
                           st.encryption_method != ZIP_EM_NONE});
    }
    // Where stored data lie, from the records libzip has just checked; an
    // archive read by hand otherwise (zip64 records) is read through libzip.
    plain = OpenFile(path.c_str(), "rb");
    // `dataat` must give exactly one offset per entry. Otherwise the plain handle is dropped, and
    // Open still succeeds.
    if (plain && (!ZipDataOffsets(plain, &dataat) || dataat.size() != entries.size())) {
        std::fclose(plain);
        plain = nullptr;
    }
    return true;
}

bool ZipArchive::Read(unsigned i, std::uint64_t at, std::uint64_t size, std::string* bytes,
                      std::string* error) {
    const Entry& e = entries[i];
    // `at` is tested first so that `e.size - at` cannot wrap.
    if (at > e.size || size > e.size - at) {
        *error = "cannot read past the end of entry " + QuotedName(e.name);
        return false;
    }
    // Only stored and deflated entries are read. Other methods and encryption are refused before
    // libzip opens the entry.
    if (e.method != ZIP_CM_STORE && e.method != ZIP_CM_DEFLATE) {
        *error = "entry " + QuotedName(e.name) + " is compressed with " + MethodName(e.method) +
                 ", which is not read (stored and deflated entries are)";
        return false;
    }
    if (e.encrypted) {
        *error = "entry " + QuotedName(e.name) + " is encrypted, which is not read";
        return false;
    }
    // The open reader continues only for the same entry at or past its position, since a
    // compressed stream cannot go back. Example: reads at 0 of 100, then at 100, continue; a read
    // at 50 after them reopens the entry and skips 50 bytes.
    if (reading && (readingentry != i || readpos > at)) StopReading();
    if (!reading) {
        reading = zip_fopen_index(archive, i, 0);
        readingentry = i;
        readpos = 0;
        if (!reading) {
            *error = LibzipError(zip_get_error(archive));
            return false;
        }
    }
    // Every failure while reading closes the reader, so the next Read starts the entry afresh.
    auto fail = [&](const std::string& what) {
        *error = "entry " + QuotedName(e.name) + ": " + what;
        StopReading();
        return false;
    };
    // The bytes grow as they come: a damaged entry may claim any size, and
    // its data then end long before.
    auto take = [&](std::string* into, std::uint64_t n) {
        // Reads in pieces of at most 64 KiB held on the stack. Bytes are appended to `into`, or
        // discarded when it is null, while `readpos` follows each piece.
        char piece[Piece];
        while (n > 0) {
            const zip_int64_t got = zip_fread(reading, piece, std::min(n, Piece));
            if (got < 0) return fail(LibzipError(zip_file_get_error(reading)));
            // A zero from zip_fread before `n` bytes means the data end short of the size the
            // entry claims.
            if (got == 0) return fail("data cut short");
            if (into) into->append(piece, static_cast<std::size_t>(got));
            n -= static_cast<std::uint64_t>(got);
            readpos += static_cast<std::uint64_t>(got);
        }
        return true;
    };
    if (!take(nullptr, at - readpos)) return false;
    bytes->clear();
    if (!take(bytes, size)) return false;
    // Only a read that reaches the entry's end asks for one byte more. A byte that arrives means
    // data longer than the recorded size.
    if (readpos == e.size) {
        // libzip checks the CRC when it reaches the end of the data.
        char extra;
        const zip_int64_t got = zip_fread(reading, &extra, 1);
        if (got < 0) return fail(LibzipError(zip_file_get_error(reading)));
        if (got > 0) return fail("more data than its size says");
    }
    return true;
}

bool ZipArchive::WriteReplaced(const std::string& out, unsigned entry, std::string_view data,
                               std::string* who, std::string* error) {
    std::string old;
    // The whole old entry is read into memory, which runs its end-of-data checks before anything
    // is written. A failure is laid on the archive.
    if (!Read(entry, 0, entries[entry].size, &old, error)) {
        *who = path;
        return false;
    }
    // The same data give the same archive, whatever libzip's deflate would
    // make of them.
    if (old == data) return CopyArchive(path, out, who, error);
    // RewriteZipEntry receives every entry's name as Open recorded it, in index order.
    std::vector<std::string> names;
    for (const Entry& e : entries) names.push_back(e.name);
    std::string compressed;
    std::uint32_t crc = 0;
    // The old method goes in, and `method` comes back as the one the compressed bytes use, which
    // RewriteZipEntry then receives.
    unsigned method = entries[entry].method;
    if (!CompressEntry(data, method, &compressed, &crc, &method, error)) {
        *who = out;
        return false;
    }
    return RewriteZipEntry(path, names, entry, compressed, data.size(), crc, method, out, who,
                           error);
}

// A STORE method keeps the data uncompressed at level 0, and any other is deflated at level 9. On
// success `compressed` holds the entry's raw compressed bytes, `crc` the CRC libzip recorded, and
// `used` the recorded method.
bool CompressEntry(std::string_view data, unsigned method, std::string* compressed,
                   std::uint32_t* crc, unsigned* used, std::string* error) {
    // libzip deflates only on its way to an archive: one of a single entry
    // is made in memory, and the entry's compressed bytes are read back.
    zip_error_t why;
    zip_error_init(&why);
    auto failed = [&](zip_error_t* e) {
        *error = "cannot compress the entry: " + LibzipText(e);
        zip_error_fini(&why);
        return false;
    };
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &why);
    if (!memory) return failed(&why);
    // zip_source_keep adds a reference, so the buffer outlives the archive written into it. Each
    // release below drops one reference.
    zip_source_keep(memory);
    zip_t* making = zip_open_from_source(memory, ZIP_TRUNCATE, &why);
    if (!making) {
        // The failed open took no reference, so the created one and the kept one are both
        // released.
        zip_source_free(memory);
        zip_source_free(memory);
        return failed(&why);
    }
    // libzip reads `data` in place at zip_close and does not free it, so `data` must stay valid
    // until then.
    zip_source_t* input = zip_source_buffer(making, data.data(), data.size(), 0);
    zip_int64_t index = input ? zip_file_add(making, "entry", input, 0) : -1;
    if (index < 0) zip_source_free(input);
    const zip_uint32_t level = method == ZIP_CM_STORE ? 0 : DeflateLevel;
    if (index < 0 ||
        zip_set_file_compression(making, static_cast<zip_uint64_t>(index),
                                 method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 level) != 0 ||
        zip_close(making) != 0) {
        // The archive's error is copied out before zip_discard destroys it.
        zip_error_set(&why, zip_error_code_zip(zip_get_error(making)),
                      zip_error_code_system(zip_get_error(making)));
        zip_discard(making);
        zip_source_free(memory);
        return failed(&why);
    }
    // The kept buffer now holds a whole one-entry archive and is opened again to read it back.
    // zip_discard below releases that reference.
    zip_t* made = zip_open_from_source(memory, ZIP_RDONLY, &why);
    if (!made) {
        zip_source_free(memory);
        return failed(&why);
    }
    zip_stat_t st;
    zip_file_t* raw = nullptr;
    bool ok = zip_stat_index(made, 0, 0, &st) == 0;
    if (ok) {
        *crc = st.crc;
        *used = st.comp_method;
    }
    if (ok) {
        compressed->assign(static_cast<std::size_t>(st.comp_size), '\0');
        // ZIP_FL_COMPRESSED reads the entry's bytes as stored, without inflating them.
        raw = zip_fopen_index(made, 0, ZIP_FL_COMPRESSED);
        ok = raw && zip_fread(raw, compressed->data(), st.comp_size) ==
                        static_cast<zip_int64_t>(st.comp_size);
    }
    if (!ok) zip_error_set(&why, zip_error_code_zip(zip_get_error(made)), 0);
    if (raw) zip_fclose(raw);
    zip_discard(made);
    if (!ok) return failed(&why);
    zip_error_fini(&why);
    return true;
}

namespace {

// What went wrong first while libzip wrote an archive, told by the sources
// that saw it: libzip's own error names no file.
struct Failure {
    // Only the first call counts, since later errors usually follow from the first one.
    std::string who, error;
    void Set(const std::string& w, const std::string& e) {
        if (who.empty()) who = w, error = e;
    }
};

// The archive being written: libzip writes it through this source to the
// temporary file of a ReplaceFile. There is nothing to read: the archive is
// new.
struct ZipOutput {
    FILE* to;
    std::string name;
    Failure* failure;
    zip_error_t error;
};

// The output callback supports only writing, seeking and telling. Every other command is refused
// or, for the transaction commands, accepted without effect.
zip_int64_t OutputSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* out = static_cast<ZipOutput*>(state);
    // Only write failures are laid on the output in Failure; others keep libzip's report alone.
    auto failed = [&](int code, int system) -> zip_int64_t {
        zip_error_set(&out->error, code, system);
        if (code == ZIP_ER_WRITE)
            out->failure->Set(out->name, "cannot write: " + SystemError(system));
        return -1;
    };
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:  // libzip takes this for a file that is not there yet
            return failed(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&out->error, data, length);
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_COMMIT_WRITE:  // ReplaceFile::Commit flushes and renames
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_WRITE:
            // A short write fails, and errno from fwrite gives the reason.
            if (std::fwrite(data, 1, length, out->to) != length) return failed(ZIP_ER_WRITE, errno);
            return static_cast<zip_int64_t>(length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto* seek =
                ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &out->error);
            if (!seek) return -1;
            if (!SeekFile(out->to, seek->offset, seek->whence)) return failed(ZIP_ER_WRITE, errno);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            // TellFile's negative result is a failure with errno as its reason.
            const std::int64_t at = TellFile(out->to);
            return at < 0 ? failed(ZIP_ER_WRITE, errno) : at;
        }
        default:
            return failed(ZIP_ER_OPNOTSUPP, 0);
    }
}

// One entry's data, read from its file when libzip writes the entry: only
// one input file is open at a time.
struct ZipInput {
    NewEntry entry;
    Failure* failure;
    FILE* file = nullptr;
    std::uint64_t done = 0;
    zip_error_t error;
};

zip_int64_t InputSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* in = static_cast<ZipInput*>(state);
    // Every failure of an input is laid on the entry's shown name, as well as reported to libzip.
    auto failed = [&](int code, int system, const std::string& what) -> zip_int64_t {
        zip_error_set(&in->error, code, system);
        in->failure->Set(in->entry.shown, what);
        return -1;
    };
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        // libzip learns the entry's size and modification time from NewEntry without opening the
        // file.
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &in->error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = in->entry.size;
            st->mtime = static_cast<time_t>(in->entry.mtime);
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&in->error, data, length);
        case ZIP_SOURCE_OPEN: {
            // The file is opened here, not when the source is made, and `done` restarts at 0 for
            // each open.
            in->file = OpenFile(in->entry.file.c_str(), "rb");
            in->done = 0;
            if (!in->file) return failed(ZIP_ER_OPEN, errno, "cannot open: " + SystemError(errno));
            return 0;
        }
        case ZIP_SOURCE_READ: {
            // At most the bytes left of the recorded size are asked of the file.
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(length, in->entry.size - in->done));
            errno = 0;
            const std::size_t got = std::fread(data, 1, want, in->file);
            if (std::ferror(in->file))
                return failed(ZIP_ER_READ, errno, "cannot read: " + SystemError(errno));
            in->done += got;
            // Short before the size that was stat'ed, or longer than it.
            char more;
            // Example: with a recorded size of 100 and libzip asking for 8192, 100 bytes are read.
            // Then one more byte is tried, and its arrival means the file grew; fewer than 100
            // means it shrank.
            if ((got < want) || (in->done == in->entry.size && length > want &&
                                 std::fread(&more, 1, 1, in->file) == 1))
                return failed(ZIP_ER_INCONS, 0, "changed while the archive was written");
            return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE:
            if (in->file) std::fclose(in->file);
            in->file = nullptr;
            return 0;
        // FREE is the last command. The state, made with new in WriteZip, belongs to the source
        // and is deleted here.
        case ZIP_SOURCE_FREE:
            if (in->file) std::fclose(in->file);
            zip_error_fini(&in->error);
            delete in;
            return 0;
        default:
            zip_error_set(&in->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

// Each entry is added as a callback source, and libzip reads and writes them all only at
// zip_close. An error a source meets lands in `failure`, which names the file concerned and wins
// over libzip's general message.
bool WriteZip(const std::string& out, const std::vector<NewEntry>& entries, std::string* who,
              std::string* error) {
    *who = out;
    ReplaceFile target;
    if (!target.Open(out.c_str(), {.mode = ReplaceFile::Edit, .sync = true})) {
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    Failure failure;
    ZipOutput output{target.file(), out, &failure, {}};
    zip_error_init(&output.error);
    zip_error_t why;
    zip_error_init(&why);
    // Both error records are finished on every return, whichever way it goes.
    auto done = [&](bool ok) {
        zip_error_fini(&why);
        zip_error_fini(&output.error);
        return ok;
    };
    auto failed = [&](zip_error_t* e) {
        *who = failure.who.empty() ? out : failure.who;
        *error = failure.who.empty() ? "cannot write: " + LibzipText(e) : failure.error;
        return done(false);
    };

    zip_source_t* sink = zip_source_function_create(OutputSource, &output, &why);
    if (!sink) return failed(&why);
    // The output answers STAT with "no such file", so libzip treats the archive as new.
    zip_t* making = zip_open_from_source(sink, ZIP_CREATE | ZIP_TRUNCATE, &why);
    if (!making) {
        zip_source_free(sink);
        return failed(&why);
    }
    for (const NewEntry& e : entries) {
        // Until its source exists the state is deleted by hand; afterwards, freeing the source
        // deletes it through ZIP_SOURCE_FREE.
        auto* state = new ZipInput{e, &failure, nullptr, 0, {}};
        zip_error_init(&state->error);
        zip_source_t* input = zip_source_function_create(InputSource, state, &why);
        if (!input) {
            zip_error_fini(&state->error);
            delete state;
            zip_discard(making);
            return failed(&why);
        }
        const zip_int64_t index = zip_file_add(making, e.name.c_str(), input, 0);
        // An input the archive did not take is freed here, and that also deletes its state.
        if (index < 0) zip_source_free(input);
        if (index < 0 || zip_set_file_compression(making, static_cast<zip_uint64_t>(index),
                                                  ZIP_CM_DEFLATE, DeflateLevel) != 0) {
            zip_error_set(&why, zip_error_code_zip(zip_get_error(making)),
                          zip_error_code_system(zip_get_error(making)));
            zip_discard(making);
            return failed(&why);
        }
    }
    // The archive is written here: the input files are opened, read and closed, and failures of
    // input or output surface as this call's failure.
    if (zip_close(making) != 0) {
        zip_error_set(&why, zip_error_code_zip(zip_get_error(making)),
                      zip_error_code_system(zip_get_error(making)));
        zip_discard(making);
        return failed(&why);
    }
    if (!target.Commit()) {
        *who = out;
        *error = "cannot write: " + SystemError(target.error());
        return done(false);
    }
    return done(true);
}
