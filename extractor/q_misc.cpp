// Q_MISC: diagnostics, the optional log, memory and string routines that
// end the program instead of failing, and selection lists.
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "extractor.h"
#include "osfiles.h"

// Starts zeroed, so debug is 0 and nothing is logged until it is set to 1 and OpenLogFile runs.
ConfigRecord Config = {0};
FILE* logfile = nullptr;

namespace {

void DefaultExit(int status) { std::exit(status); }
ProgExitFn progexit = DefaultExit;

bool Logging() { return Config.debug == 1 && logfile != nullptr; }

}  // namespace

// A null hook restores DefaultExit; the previous hook is returned so the caller can put it back.
ProgExitFn SetProgExit(ProgExitFn fn) {
    ProgExitFn old = progexit;
    progexit = fn ? fn : DefaultExit;
    return old;
}

void MSleep(std::uint16_t msec) {
    std::this_thread::sleep_for(std::chrono::milliseconds(msec));
}

namespace {

// One diagnostic: `lead`, the formatted message and `tail`.
void Say(FILE* f, const char* lead, const char* tail, const char* format, va_list args) {
    va_list copy;
    // ProgError and ProgWarning pass the same va_list twice, and one can be walked only once, so
    // each Say works on its own copy.
    va_copy(copy, args);
    std::fputs(lead, f);
    std::vfprintf(f, format, copy);
    std::fputs(tail, f);
    va_end(copy);
}

}  // namespace

void ProgError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Say(stdout, "\nProgram Error: *** ", " ***\n", format, args);
    if (Logging()) Say(logfile, "\nProgram Error: *** ", " ***\n", format, args);
    va_end(args);
    // Flushes every stream before the hook runs; the std::exit(5) after it means ProgError never
    // returns, even when the hook does.
    std::fflush(nullptr);
    progexit(5);
    std::exit(5);
}

void ProgWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Say(stdout, "\nWarning: ", "\n", format, args);
    if (Logging()) {
        // The log frames warnings with *** markers, unlike stdout.
        Say(logfile, "\nWarning: *** ", " ***\n", format, args);
        std::fflush(logfile);
    }
    va_end(args);
}

void LogMessage(const char* format, ...) {
    if (!Logging()) return;
    char stamp[25];
    // A format starting with ':' gets the local time stamp before it when LocalTimeText fills
    // `stamp`; the ':' itself is still printed.
    if (format[0] == ':' && LocalTimeText(stamp)) std::fputs(stamp, logfile);
    va_list args;
    va_start(args, format);
    std::vfprintf(logfile, format, args);
    va_end(args);
    std::fflush(logfile);
}

void OpenLogFile(const char* path) {
    if (Config.debug != 1) return;
    logfile = OpenFile(path, "a");
    // When opening fails, Logging() stays false, so the start message below writes nothing.
    if (!logfile) std::printf("Warning: Could not open log file \"%s\"", path);
    LogMessage(": Starting KAM %s\n", LibraryVersion);
}

void CloseLogFile() {
    if (!logfile) return;
    LogMessage(": The end!\n\n\n");
    std::fclose(logfile);
    logfile = nullptr;
}

void* QMalloc(unsigned long size) {
    // malloc(0) may legitimately give null; one byte keeps "never null" true.
    void* block = std::malloc(size ? size : 1);
    // Because ProgError never returns, callers of QMalloc never test for null.
    if (!block) ProgError("out of memory (cannot allocate %lu far bytes)", size);
    return block;
}

void* QRealloc(void* block, unsigned long size) {
    // A null `block` makes realloc act as malloc, and a size of 0 becomes 1 byte, as in QMalloc.
    void* resized = std::realloc(block, size ? size : 1);
    if (!resized) ProgError("out of memory (cannot reallocate %lu far bytes)", size);
    return resized;
}

void QFree(void* block) { std::free(block); }

void* QMemDup(const void* block, unsigned long size) {
    if (!block) ProgError("BUG: cannot duplicate NULL pointer");
    void* copy = QMalloc(size);
    if (size) std::memcpy(copy, block, size);
    return copy;
}

char* QStrDup(const char* string) {
    if (!string) ProgError("BUG: cannot duplicate NULL pointer");
    std::size_t len = std::strlen(string);
    char* copy = static_cast<char*>(QMalloc(static_cast<unsigned long>(len + 1)));
    std::memcpy(copy, string, len + 1);
    return copy;
}

// Pads with NULs up to `n` but leaves `dest` unterminated when `src` has `n` or more characters,
// which fixed-width entry names rely on.
char* QStrNCpy(char* dest, const char* src, int n) {
    int i = 0;
    for (; i < n && src[i]; ++i) dest[i] = src[i];
    for (; i < n; ++i) dest[i] = '\0';
    return dest;
}

char* QStrNDupHack(const char* path, int n) {
    if (!path) ProgError("BUG: cannot convert a NULL string to an entry name");
    if (n <= 0) ProgError("BUG: entry size must be greater than 0 (%d)", n);
    const char* base = GetBaseName(path);
    char* name = static_cast<char*>(QMalloc(static_cast<unsigned long>(n)));
    int i = 0;
    // Takes the base name up to its first '.', in upper case: "maps\e1m1.bsp" with n 8 gives
    // "E1M1" and four NULs, with no terminator when the base has n or more characters before the
    // dot.
    for (; i < n && base[i] && base[i] != '.'; ++i)
        name[i] = (base[i] >= 'a' && base[i] <= 'z') ? static_cast<char>(base[i] - 'a' + 'A')
                                                     : base[i];
    for (; i < n; ++i) name[i] = '\0';
    return name;
}

int IsSelected(SelPtr list, std::int16_t objnum) {
    for (; list; list = list->next)
        if (list->objnum == objnum) return 1;
    return 0;
}

void SelectObject(SelPtr* list, std::int16_t objnum) {
    // Pushes on the head without a duplicate check, so the same number can be listed twice.
    auto* node = static_cast<SelPtr>(QMalloc(sizeof(SelectionList)));
    node->objnum = objnum;
    node->next = *list;
    *list = node;
}

void UnSelectObject(SelPtr* list, std::int16_t objnum) {
    // Walks links instead of nodes, so removing the head and removing later nodes are the same
    // step; every node with `objnum` is freed, duplicates included.
    SelPtr* link = list;
    while (*link) {
        SelPtr node = *link;
        if (node->objnum == objnum) {
            *link = node->next;
            QFree(node);
        } else {
            link = &node->next;
        }
    }
}

// Frees every node and leaves the head null, so the list can be reused.
void ForgetSelection(SelPtr* list) {
    SelPtr node = *list;
    while (node) {
        SelPtr next = node->next;
        QFree(node);
        node = next;
    }
    *list = nullptr;
}
