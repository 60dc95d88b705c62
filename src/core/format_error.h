// Outside data (an answer, a file) that is not what it claims to be: text
// that is not JSON, bytes that are not valid in their charset. The one
// exception type that callers tell apart from the rest: a reader of such
// data turns it into its own plain answer, and any other failure passes on.
#pragma once

#include <stdexcept>

namespace brimvale {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace brimvale
