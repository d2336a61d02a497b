// The order of texts a Latvian reader expects: ICU's Latvian collation
// ("Čakste" after "Cukurs", "Ģertrūdes" before "Zaļā", "Ēriks" before
// "Sandra", case only after the letters). Each thread keeps a collator of
// its own; where ICU has no collator, texts compare by their bytes. Safe
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvo::text {

// Negative, zero or positive as `a` comes before, with or after `b`.
int compare_latvian(std::string_view a, std::string_view b);

// A key whose byte order is the Latvian order of the texts.
std::string latvian_sort_key(std::string_view text);

}  // namespace korvo::text
