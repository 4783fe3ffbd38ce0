// SHA-256 (FIPS 180-4), for the digests of the answers the page checks.
#pragma once

#include <string>

namespace pagebuild {

// The digest of `bytes`, as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace pagebuild
