// Marks the functions on a typed key's way to its echo. The compiler places them together
// in the program, a few pages in all: after the process has slept for the next key, each
// code page its handling touches costs a TLB miss, and those misses, more than the code
// itself, are what a key's echo waits for.
#pragma once

#define ZIK_KEY_PATH [[gnu::hot]]
