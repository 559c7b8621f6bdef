// The invariants of a load run as test assertions, for the tests that make runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "loadrun.h"
#include "testsupport.h"

namespace loadrun {

// A number from the environment (the size of a run), or the fallback.
inline int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The clients' settings: the defaults (no trace file), or with PIRASQL_LOAD_TRACE=LEVEL a trace
// file per client at that level, to see what happened in a run that failed.
inline void clientSettings() {
    const char* level = std::getenv("PIRASQL_LOAD_TRACE");
    if (!level || !*level) {
        testsupport::resetRegistry();
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "\"SqlLogLevel\"=dword:%08x", static_cast<unsigned>(std::atoi(level)));
    testsupport::writeRegistry({"\"SqlLogFlags\"=dword:0003000f", line, "\"SqlLogSizeLimitLines\"=dword:000f4240"});
}

// A single server refuses no write under this load; a cluster node may refuse one now and then
// (a certification conflict or a causal read that waited too long), truthfully.
inline void expectClean(const Report& report, const char* label, bool writesMayBeRefused = false) {
    std::printf("%s: %s\n", label, report.summary().c_str());
    EXPECT_EQ(report.overlaps, 0);
    EXPECT_EQ(report.lostIncrements, 0);
    EXPECT_EQ(report.lockRowsLeft, 0);
    EXPECT_GT(report.increments, 0);
    EXPECT_GT(report.appends, 0);
    if (!writesMayBeRefused) {
        EXPECT_EQ(report.refusedWrites, 0);
    }
    size_t shown = 0;
    for (const std::string& p : report.problems) {
        if (++shown > 25) break;
        ADD_FAILURE() << p;
    }
    EXPECT_TRUE(report.problems.empty()) << report.problems.size() << " problems";
}

}  // namespace loadrun
