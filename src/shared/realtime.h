#pragma once

// ORVANE_REALTIME marks every function that runs on an audio device callback (or is called
// from one). Such a function must not:
//   - wait on a lock (try_lock only, and fall back when it fails),
//   - allocate or free memory, unless its own comment says where and why it may,
//   - do file or network I/O, sleep, or throw.
// Its diagnostic lines are rate-limited. The macro expands to nothing: it is for readers
// and for grep.
#define ORVANE_REALTIME
