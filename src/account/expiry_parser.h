// Reads expiry texts: the session file's "expires" and the account answer's.
#pragma once

#include "account/expiry_time.h"

#include <QString>

#include <optional>

namespace brimvale::account {

class ExpiryParser final {
public:
    ExpiryParser() = delete;

    // The grammar, written by hand so it is exactly this and nothing more:
    //   [+-]YYYY..YYYYYY -?MM -?DD
    //   then optionally ("T" | " ") HH [:?MM [:?SS [("." | ",") digits]]]
    //   then, after a time only, optionally [" "] ("Z" | "z" | ("+" | "-") HH [:?MM])
    // and nothing after it. With a zone the text is an instant; without one
    // it is local time. Fraction digits past the microsecond are dropped.
    // Texts that follow the grammar but name no real date or time (month 13,
    // February 30, 25 o'clock, zone minutes 60) are refused; 24:00 is the
    // end of the day.
    static std::optional<ExpiryTime> parse(const QString& text);
};

} // namespace brimvale::account
