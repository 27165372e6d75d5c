#pragma once
// Columns into records: a record file holds each channel's values in a row
// of its own, the document record after record (MAX_CHANNELS values each).
// The turn is the bulk of reading a large file, so eight channels go by
// 8x8 transposes in AVX registers where the processor has them (chosen at
// run time: the program is built for any x86-64), else by 4x4 transposes in
// SSE registers; other channel counts and the records left over go one
// value at a time.
//
// Plain C++, no knowledge of the file's layout: the reader hands it where
// each column starts.

// Writes `n` records of MAX_CHANNELS floats to `values`: value c of record
// k is the 4 bytes at columns[c] + 4k (any alignment, the machine's byte
// order) for the `channels` channels in use, and 0 for the others. The
// columns hold at least 4n bytes each; `values` has room for
// n * MAX_CHANNELS floats. Nothing is read from a column past channels - 1.
void InterleaveColumns(const char* const* columns, int channels, int n, float* values);
