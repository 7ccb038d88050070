// SPDX-License-Identifier: MIT
// Whether this build runs a transform on threads: the standard library must
// have the platform's thread support, which a WebAssembly build without it
// and a MinGW runtime of the win32 thread model lack.
#pragma once

#include <cstddef>

#if defined(__EMSCRIPTEN__) || (defined(__MINGW32__) && !defined(_GLIBCXX_HAS_GTHREADS))
#define SKELVANE_RUN_THREADS 0
#else
#define SKELVANE_RUN_THREADS 1
#endif
