#pragma once

#include <cstdio>
#include <cstdlib>

// A property the code under test must keep, whatever the input. A broken one aborts, so both
// libFuzzer and the corpus replay under CTest report it with the input that broke it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
