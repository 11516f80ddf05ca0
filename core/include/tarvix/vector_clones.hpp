// Element loops built once per instruction-set level in one portable binary: the loader picks
// the widest body the CPU runs (an ifunc). Every body keeps each element's operations and their
// order, and -ffp-contract=off holds in all of them, so they give the same bits.
#pragma once

#if defined(__x86_64__) && !defined(__clang__)
#define TARVIX_VECTOR_CLONES __attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
#else
#define TARVIX_VECTOR_CLONES
#endif
