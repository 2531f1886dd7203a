// The memory checker's settings for a fuzz target, built into it so that a
// target run by hand behaves as in CI. A target makes and frees large blocks
// for every input (page runs of a database, the PPM coder's model of up to
// 256 MB), and two defaults cost more than the input's own work there:
//
//   clear_shadow_mmap_threshold  the checker marks a freed large block by
//     remapping its shadow memory, which on a machine of many cores flushes
//     every core's address cache; clearing shadow of up to 4 MB (blocks up to
//     32 MB) with a plain store is cheaper.
//   quarantine_size_mb  freed blocks wait this long before reuse, so that a
//     use after a free is caught; the default 256 MB keeps taking fresh
//     pages (a fault each) for hundreds of inputs. 32 MB still holds every
//     block freed during one input (a database target frees about 1 MB an
//     input).
//
// Include it in exactly one source of each target.
#pragma once

extern "C" const char* __asan_default_options() {
  return "clear_shadow_mmap_threshold=4194304:quarantine_size_mb=32";
}
