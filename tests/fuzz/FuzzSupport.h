#pragma once

#include <cstdio>
#include <cstdlib>

/** Aborts the fuzz run with the failed condition, so that libFuzzer keeps the input. */
#define FUZZ_REQUIRE(condition)                                                                          \
    do                                                                                                   \
    {                                                                                                    \
        if (! (condition))                                                                               \
        {                                                                                                \
            std::fprintf (stderr, "Requirement failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                                \
        }                                                                                                \
    } while (false)
