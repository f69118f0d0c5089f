// The extractor's fatal end, turned into a way back to the fuzzer.
//
// ProgError ends the process, which libFuzzer would count as a crash; yet
// ending with a diagnostic is the designed answer to many malformed inputs.
// The targets install an exit point that throws FatalEnd, a type only the
// harness knows, and catch it around each call into the library. The
// library never throws; it releases what it holds by scope, so the throw
// unwinds through it without leaks, and the leak checker holds it to that.
#pragma once

#include "extractor.h"
#include "harness.h"

namespace fuzz {

struct FatalEnd {
    int status;
};

[[noreturn]] inline void ThrowFatalEnd(int status) { throw FatalEnd{status}; }

// Installs the throwing exit point once per process.
inline void CatchFatalEnds() {
    static const bool installed = (SetProgExit(ThrowFatalEnd), true);
    (void)installed;
}

// Runs `call`; true when it returned, false when it ended through ProgError.
template <class Call>
bool ReturnsNormally(Call call) {
    try {
        call();
        return true;
    } catch (const FatalEnd& end) {
        if (end.status != 5) Fail("a fatal end with a status other than 5");
        return false;
    }
}

}  // namespace fuzz
