// One input after another, converted on several threads: each input is cut into pieces at
// character boundaries, the pieces are converted at once, and written and reported in order.
#pragma once

#include "convert/files.h"
#include "convert/stream_converter.h"

#include <memory>
#include <string>

namespace convert {

// The place in a whole input of a place in a piece that starts at base.
Place PlaceInWhole(const Place &base, const Place &inPiece);

// Adds a piece's report, whose places count from base, to the report of the whole input.
void AddPieceReport(InputReport &whole, const InputReport &piece, const Place &base);

class ParallelConverter
{
public:
    // Converts on threads (at least one) beside the one that reads and writes.
    ParallelConverter(cipher::Direction direction, Encoding encoding, bool strict, unsigned threads);
    ~ParallelConverter();
    ParallelConverter(const ParallelConverter &) = delete;
    ParallelConverter &operator=(const ParallelConverter &) = delete;

    // Converts the whole input into the output, which is written only while nothing has
    // failed. False on a read or write error, with its message.
    bool convert(Input &input, Output &output, bool writing, std::string &error);

    // The report of the last input converted.
    const InputReport &report() const;

    // True once any input had an error: the output stopped there.
    bool failed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace convert
